#include "link/ttylinerate.h"

#ifdef __linux__
// termios2 lives only in the kernel headers, which clash with <termios.h>: keep them apart here.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#else
#include <termios.h>
#endif

namespace rtu {

#ifdef __linux__

bool SetTtyLineRate(int fd, int rate) {
    struct termios2 tio {};
    if (rate <= 0 || ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_cflag &= ~(CBAUD << IBSHIFT); // input rate follows the output rate
    tio.c_ispeed = static_cast<speed_t>(rate);
    tio.c_ospeed = static_cast<speed_t>(rate);
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        return false;
    }
    return TtyLineRate(fd) == rate;
}

int TtyLineRate(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return -1;
    }
    return static_cast<int>(tio.c_ospeed);
}

#else

bool SetTtyLineRate(int fd, int rate) {
    struct termios tio {};
    if (rate <= 0 || tcgetattr(fd, &tio) != 0) {
        return false;
    }
    // The BSDs take the number itself as the speed value.
    if (cfsetspeed(&tio, static_cast<speed_t>(rate)) != 0 || tcsetattr(fd, TCSANOW, &tio) != 0) {
        return false;
    }
    return TtyLineRate(fd) == rate;
}

int TtyLineRate(int fd) {
    struct termios tio {};
    if (tcgetattr(fd, &tio) != 0) {
        return -1;
    }
    return static_cast<int>(cfgetospeed(&tio));
}

#endif

} // namespace rtu
