#include "check/gcryptinit.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace rtu::check {

namespace {

// libgcrypt's information lines are for its own developers: on Windows its entropy gatherer says
// "NOTE: you should run 'diskperf -y' ..." the first time it runs, which would land on the check
// program's stderr, after its verdict, where scripts read the last line. Warnings and errors still
// reach stderr as libgcrypt's own handler would print them.
bool IsNoise(int level) {
    return level == GCRY_LOG_INFO || level == GCRY_LOG_DEBUG;
}

void LogHandler(void*, int level, const char* format, va_list args) {
    // A continuation line belongs to the line it continues.
    thread_local bool lastWasNoise = false;
    const bool noise = level == GCRY_LOG_CONT ? lastWasNoise : IsNoise(level);
    lastWasNoise = noise;
    if (!noise) {
        std::vfprintf(stderr, format, args);
    }
}

} // namespace

// No secure memory is taken (only long-lived keys need it); then libgcrypt says nothing on
// stderr. Random bytes come from the system's generator: libgcrypt's own one also takes entropy
// on Windows from the desktop's state (GetDesktopWindow and the like), and a console program
// that asks Wine for the desktop waits ten seconds for one to start, then leaves it holding its
// output. The choice counts only before the version check.
void InitialiseGcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_set_log_handler(LogHandler, nullptr);
        gcry_control(GCRYCTL_SET_PREFERRED_RNG_TYPE, GCRY_RNG_TYPE_SYSTEM);
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            throw std::runtime_error("libgcrypt is older than the one built against");
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

} // namespace rtu::check
