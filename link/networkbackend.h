#pragma once

#include "link/netaddress.h"
#include "link/serialcomm.h"

#include <memory>

namespace rtu {

// The backend of a network port: raw TCP, RFC 2217 or Modbus TCP, as the address says.
std::unique_ptr<SerialBackend> MakeNetworkBackend(const NetAddress& address);

} // namespace rtu
