/*
 * Asks the system for the computer's name, giving an empty string when that fails, and joins a
 * program's name to the built-in version.
 */
#include "check/recordorigin.h"

#include <array>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace rtu::check {

std::string HostName() {
#ifdef _WIN32
    std::array<char, MAX_COMPUTERNAME_LENGTH + 1> name{};
    DWORD size = static_cast<DWORD>(name.size());
    if (GetComputerNameA(name.data(), &size) == 0) {
        return {};
    }
    return std::string(name.data(), size);
#else
    std::array<char, 256> name{};
    // The last byte is not offered, so its zero ends even a name that was cut.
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
