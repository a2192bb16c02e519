#include "check/gcryptinit.h"

#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

namespace rtu::check {

// No secure memory is taken (only long-lived keys need it); then libgcrypt says nothing on
// stderr.
void InitialiseGcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            throw std::runtime_error("libgcrypt is older than the one built against");
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

} // namespace rtu::check
