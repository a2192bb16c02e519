#include "check/recordorigin.h"

#include <array>

#ifdef _WIN32
#include "check/utf8path.h"

#include <windows.h>
#else
#include <unistd.h>
#endif

namespace rtu::check {

std::string HostName() {
#ifdef _WIN32
    // The wide name, as UTF-8 like every field of the records: a Chinese computer name in the
    // ANSI code page would put bytes that are no UTF-8 into the results file.
    std::array<wchar_t, MAX_COMPUTERNAME_LENGTH + 1> name{};
    DWORD size = static_cast<DWORD>(name.size());
    if (GetComputerNameW(name.data(), &size) == 0) {
        return {};
    }
    return Utf8FromWide(std::wstring_view(name.data(), size));
#else
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
#endif
}

std::string SoftwareText(std::string_view program) {
    return std::string(program) + " " + RTU_SOFTWARE_VERSION;
}

} // namespace rtu::check
