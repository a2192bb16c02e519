#pragma once

#include <string>
#include <string_view>

namespace rtu::check {

// Where and by what a record was made, for the records' station and software columns.

// This computer's name: the station's name unless one is given.
std::string HostName();

// "ktw5093-check 1.3": the program and the version it was built as.
std::string SoftwareText(std::string_view program);

} // namespace rtu::check
