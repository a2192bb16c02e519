// The port list of the port field's completions on Windows: the registry's SERIALCOMM values, as
// a serial driver enters them. The test enters its own ports there and takes them away again.
#include "link/winportnames.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rtu {
namespace {

constexpr const wchar_t* kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// One expected ordering: `smaller` must sort strictly before `larger`.
struct NameOrder {
    std::string smaller;
    std::string larger;
};

class PortNameOrderTest : public ::testing::TestWithParam<NameOrder> {};

// Both directions are checked because a sort needs a strict order: a comparison that answered true
// both ways would pass the first line and fail the second.
TEST_P(PortNameOrderTest, SortsAsTheOperatorCounts) {
    EXPECT_TRUE(PortNameLess(GetParam().smaller, GetParam().larger));
    EXPECT_FALSE(PortNameLess(GetParam().larger, GetParam().smaller));
}

// COM2 before COM10 needs the digits compared as a number, since plain text puts '1' before '2'.
// com3 before COM4 needs case ignored, since 'c' comes after 'C' in ASCII. COM07 and COM7 have the
// same number but must still not tie.
INSTANTIATE_TEST_SUITE_P(Names, PortNameOrderTest,
                         ::testing::Values(NameOrder{"COM2", "COM10"}, NameOrder{"COM9", "COM10"},
                                           NameOrder{"COM1", "COM1A"}, NameOrder{"CNCA0", "COM1"},
                                           NameOrder{"com3", "COM4"}, NameOrder{"COM", "COM0"},
                                           NameOrder{"COM007", "COM8"},
                                           NameOrder{"COM07", "COM7"}));

// Values entered under SERIALCOMM for the length of a test, as a driver enters its ports.
class SerialCommEntries {
public:
    // RegCreateKeyExW opens the key if it exists, and the volatile option matters only when it has
    // to be created. A failure is kept in `m_status` instead of asserted, so that a test can skip
    // itself.
    SerialCommEntries() {
        m_status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &m_key, nullptr);
    }
    // Runs on a skip or a failed assertion too. If the key never opened, `m_names` is empty and
    // the null key is not used.
    ~SerialCommEntries() {
        for (const std::wstring& name : m_names) {
            RegDeleteValueW(m_key, name.c_str());
        }
        if (m_status == ERROR_SUCCESS) {
            RegCloseKey(m_key);
        }
    }
    // A copy would delete the same values and close the same key a second time.
    SerialCommEntries(const SerialCommEntries&) = delete;
    SerialCommEntries& operator=(const SerialCommEntries&) = delete;

    bool Writable() const { return m_status == ERROR_SUCCESS; }

    // Stores `bytes` bytes of `data` (so a value may lack its terminator) with the given type.
    void Add(const std::wstring& name, DWORD type, const void* data, DWORD bytes) {
        // ASSERT_EQ returns from this function only, so the calling test goes on after a failure,
        // and the name is not recorded for deletion.
        ASSERT_EQ(
            RegSetValueExW(m_key, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes),
            ERROR_SUCCESS);
        m_names.push_back(name);
    }
    void AddText(const std::wstring& name, const std::wstring& port) {
        // The size is in bytes and includes the terminator: "COM210" is 7 characters of 2 bytes,
        // so 14.
        Add(name, REG_SZ, port.c_str(), static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
    }

private:
    LSTATUS m_status = ERROR_SUCCESS;
    HKEY m_key = nullptr;
    std::vector<std::wstring> m_names;
};

bool Lists(const std::vector<std::string>& names, const std::string& port) {
    return std::find(names.begin(), names.end(), port) != names.end();
}

TEST(WindowsSerialPortNames, ListsTheRegisteredPortsInTheirOrder) {
    SerialCommEntries entries;
    if (!entries.Writable()) {
        GTEST_SKIP() << "SERIALCOMM cannot be written here (the test needs an administrator)";
    }
    // Entered out of order on purpose, so that the expected list below can't come from the order
    // of entry.
    entries.AddText(L"\\Device\\RtuTest10", L"COM210");
    entries.AddText(L"\\Device\\RtuTest2", L"COM202");
    entries.AddText(L"\\Device\\RtuTestPair", L"CNCA200");
    // A second driver naming the same port: offered once.
    entries.AddText(L"\\Device\\RtuTestAgain", L"COM202");

    std::vector<std::string> names = WindowsSerialPortNames();
    // The machine's own ports may be listed too. Removing them keeps the order and any duplicates
    // of the rest, so the comparison still checks both.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) {
                                   return name != "COM210" && name != "COM202" && name != "CNCA200";
                               }),
                names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CNCA200", "COM202", "COM210"}));
}

TEST(WindowsSerialPortNames, TakesTextValuesOnlyAndToTheirEnd) {
    SerialCommEntries entries;
    if (!entries.Writable()) {
        GTEST_SKIP() << "SERIALCOMM cannot be written here (the test needs an administrator)";
    }
    const DWORD number = 203;
    entries.Add(L"\\Device\\RtuTestNumber", REG_DWORD, &number, sizeof number);
    entries.AddText(L"\\Device\\RtuTestEmpty", L"");
    // Stored without its terminator, and one stored with text after a terminator.
    const std::wstring bare = L"COM204";
    // 6 characters, 12 bytes: the stored data ends at the '4'.
    entries.Add(L"\\Device\\RtuTestBare", REG_SZ, bare.data(),
                static_cast<DWORD>(bare.size() * sizeof(wchar_t)));
    // The explicit length 13 (6 + 1 + 6) keeps the text after the embedded null, where the
    // constructor would otherwise stop.
    const std::wstring twoTexts(L"COM205\0COM206", 13);
    entries.Add(L"\\Device\\RtuTestTwo", REG_SZ, twoTexts.data(),
                static_cast<DWORD>(twoTexts.size() * sizeof(wchar_t)));

    const std::vector<std::string> names = WindowsSerialPortNames();
    EXPECT_TRUE(Lists(names, "COM204"));
    EXPECT_TRUE(Lists(names, "COM205"));
    EXPECT_FALSE(Lists(names, "COM206"));
    EXPECT_FALSE(Lists(names, ""));
    // Searches for the digits inside each name, so the number fails the test whatever prefix it
    // was given.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) { return name.find("203") != name.npos; }),
              0);
}

} // namespace
} // namespace rtu
