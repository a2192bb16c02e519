# rtu_cli11: CLI11, the option parser of the programs and the benchmarks, header-only from its
# Debian package (libcli11-dev). Include this wherever a target links it; the target is made once.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/hostheaders.cmake)
rtu_host_header_library(rtu_cli11 CLI CLI.hpp)
