#pragma once

namespace ktw5093check {

// Whether the command line asks for a bus scan (--scan anywhere in it).
bool WantsScan(int argc, const char* const* argv);

// ktw5093-check --scan: looks for modules on a port and prints them as a table (and CSV).
// Exit codes: 0 a module found, 1 none, 2 usage, 3 a line fault.
int RunScan(int argc, const char* const* argv);

} // namespace ktw5093check
