#pragma once

#include "bytes.h"

#include <cstdint>

namespace rtu {

// CRC-16/MODBUS (reflected 0xA001, init 0xFFFF, no final XOR).
std::uint16_t ModbusCRC16(const ByteString& data);

// The CRC as it stands at the end of an RTU frame: low byte, then high byte.
ByteString ModbusCRC(const ByteString& data);

} // namespace rtu
