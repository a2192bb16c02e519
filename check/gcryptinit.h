#pragma once

namespace rtu::check {

// libgcrypt wants its version checked once before any other call; every user calls this first.
void InitialiseGcrypt();

} // namespace rtu::check
