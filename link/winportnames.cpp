/*
 * Enumerates the values of one registry key and returns their text as a sorted list of UTF-8 names
 * without duplicates. RegistryKey keeps the key open for the length of the call, TextOfValue cuts
 * a string value at its terminator, and Utf8FromWide converts what is left. PortNameLess then
 * orders the list, which puts equal names side by side, as the removal of duplicates needs.
 */
#include "link/winportnames.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <tuple>

namespace rtu {
namespace {

std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // With no output buffer the call only measures the bytes needed. The length is passed
    // explicitly, so no terminator is counted or written.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), size, nullptr, nullptr);
    }
    return utf8;
}

// A REG_SZ value need not end with its terminator, and may hold one or more: keep the text up to
// the first.
std::wstring TextOfValue(const std::vector<wchar_t>& data, DWORD bytes) {
    // The registry counts in bytes: the division drops an odd last byte, and the minimum keeps the
    // copy inside the buffer.
    const std::size_t chars = std::min<std::size_t>(bytes / sizeof(wchar_t), data.size());
    const std::wstring text(data.data(), chars);
    return text.substr(0, text.find(L'\0'));
}

// Owns the key handle. Copying is deleted because two owners would close it twice. A failed open
// leaves a null handle, which the user of the class must test for.
class RegistryKey {
public:
    explicit RegistryKey(const wchar_t* path) {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &m_key) != ERROR_SUCCESS) {
            m_key = nullptr;
        }
    }
    ~RegistryKey() {
        if (m_key != nullptr) {
            RegCloseKey(m_key);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY Handle() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

} // namespace

bool PortNameLess(const std::string& left, const std::string& right) {
    // "COM10" is ("COM", 10): the text before the trailing digits, then their value.
    struct Key {
        std::string stem;
        std::size_t digits = 0;
        std::string number;
    };
    auto keyOf = [](const std::string& name) {
        std::size_t stemEnd = name.size();
        // The cast matters for UTF-8 names: isdigit is undefined for the negative values a plain
        // char may hold.
        while (stemEnd > 0 && std::isdigit(static_cast<unsigned char>(name[stemEnd - 1])) != 0) {
            --stemEnd;
        }
        Key key;
        for (std::size_t i = 0; i < stemEnd; ++i) {
            key.stem += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        }
        // Leading zeros are dropped so that a longer number is a greater one and equal lengths
        // compare as text, with no integer to overflow: "COM007" gives "7" with 1 digit, "COM10"
        // gives "10" with 2. No digits, or only zeros, gives an empty number.
        const std::size_t first = name.find_first_not_of('0', stemEnd);
        key.number = first == std::string::npos ? std::string() : name.substr(first);
        key.digits = key.number.size();
        return key;
    };
    const Key a = keyOf(left);
    const Key b = keyOf(right);
    // The full names come last, so "COM3" and "com03", equal in the other parts, still have a
    // fixed order and only identical names tie.
    return std::tie(a.stem, a.digits, a.number, left) < std::tie(b.stem, b.digits, b.number, right);
}

std::vector<std::string> WindowsSerialPortNames() {
    std::vector<std::string> names;
    const RegistryKey key(L"HARDWARE\\DEVICEMAP\\SERIALCOMM");
    if (key.Handle() == nullptr) {
        return names;
    }
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (RegQueryInfoKeyW(key.Handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        return names;
    }
    // The longest name is reported in characters without its terminator, the longest data in
    // bytes.
    std::vector<wchar_t> valueName(longestName + 1);
    std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 1);
    // A value added or grown since the sizes were asked for is read again with room for it.
    int regrowths = 0;
    constexpr int kRegrowthLimit = 8;
    for (DWORD index = 0;;) {
        // The call overwrites both sizes with what it used, so each pass sets them again from the
        // buffers.
        DWORD nameChars = static_cast<DWORD>(valueName.size());
        DWORD type = 0;
        DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LSTATUS status =
            RegEnumValueW(key.Handle(), index, valueName.data(), &nameChars, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &bytes);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        // The index stays put, so the same value is tried again. After eight regrowths a further
        // ERROR_MORE_DATA ends the loop below, and the names found so far are still returned.
        if (status == ERROR_MORE_DATA && regrowths++ < kRegrowthLimit) {
            valueName.resize(std::max<std::size_t>(valueName.size() * 2, 256));
            data.resize(std::max<std::size_t>(data.size() * 2, bytes / sizeof(wchar_t) + 1));
            continue;
        }
        if (status != ERROR_SUCCESS) {
            break;
        }
        ++index;
        const std::wstring port = type == REG_SZ ? TextOfValue(data, bytes) : std::wstring();
        if (!port.empty()) {
            names.push_back(Utf8FromWide(port));
        }
    }
    std::sort(names.begin(), names.end(), PortNameLess);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace rtu
