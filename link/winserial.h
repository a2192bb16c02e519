#pragma once

namespace rtu {

// Whether a Win32 error code of a read or write means that the port's device has gone away (the
// port is then closed and reported lost, once). `code` is a DWORD.
bool IsWin32DeviceGone(unsigned long code);

} // namespace rtu
