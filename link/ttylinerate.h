#pragma once

namespace rtu {

// The line rate of an open tty as a plain number. Any rate the driver takes works, not only the
// B-constants of termios (Linux: termios2 with BOTHER).
bool SetTtyLineRate(int fd, int rate);
// The output rate the tty reports, or -1.
int TtyLineRate(int fd);

} // namespace rtu
