#pragma once

#include "link/serialcomm.h"

#include <memory>
#include <string>

namespace rtu {

// The platform's own serial ports (termios, Win32): the ports that are no network address.
std::unique_ptr<SerialBackend> MakeLocalSerialBackend();
OpenFailure LocalPortAbsence(const std::string& deviceName);

} // namespace rtu
