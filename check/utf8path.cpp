/*
 * Converts names between UTF-8 and the platform's own path form. On Windows the path and open
 * functions go through the two wide converters; elsewhere the bytes pass unchanged.
 */
#include "check/utf8path.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace rtu::check {

#ifdef _WIN32
std::wstring WideFromUtf8(std::string_view utf8) {
    // The API treats a size of 0 as an error, so empty text is answered here.
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // Called twice: without a buffer it returns the units needed, then it fills that many. The
    // size is explicit, so no terminator is counted: "é" is 2 bytes in, 1 unit out.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::filesystem::path PathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(WideFromUtf8(utf8));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    return Utf8FromWide(path.native());
}

std::FILE* OpenUtf8File(const std::string& utf8, const char* mode) {
    // Both temporaries last until the call returns; closing the file is left to the caller.
    return ::_wfopen(WideFromUtf8(utf8).c_str(), WideFromUtf8(mode).c_str());
}
#else
std::filesystem::path PathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(utf8);
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    return path.native();
}

std::FILE* OpenUtf8File(const std::string& utf8, const char* mode) {
    return std::fopen(utf8.c_str(), mode);
}
#endif

} // namespace rtu::check
