#pragma once

#include "link/serialcomm.h"

#include <termios.h>

namespace rtu {

// Raw 8-bit-clean line without handshake, in the given character format. The line rate is set
// separately. Reads are set up for O_NONBLOCK: an empty queue reads as EAGAIN and a hung-up
// device as end of file.
void ConfigureRawTermios(struct termios& tio, const TDataControl& dataControl);

// The termios constant of a standard line rate, or B0 when the rate has none and must be set
// by number.
speed_t StandardSpeed(int rate);

} // namespace rtu
