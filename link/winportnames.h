#pragma once

#include <string>
#include <vector>

namespace rtu {

// The serial ports Windows knows of, by the names the operator types ("COM3", "CNCA0"), in UTF-8:
// the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, where each serial driver enters its ports and
// which Windows' own tools list. Sorted by name, numbers in numeric order (COM2 before COM10);
// empty when the key is missing (a machine without serial ports).
std::vector<std::string> WindowsSerialPortNames();

// The order the names are offered in: case-insensitive, a run of digits by its value.
bool PortNameLess(const std::string& left, const std::string& right);

} // namespace rtu
