#pragma once

// `ktw5093-check stats ...`: the measurement statistics of results files.
// Exit codes: 0 done, 2 usage or input error (a file that cannot be read, a bad option).
int RunStatsCommand(int argc, const char* const* argv);
