/*
 * Translates the port's character format and line rate into termios terms. ConfigureRawTermios
 * edits a structure already read from the device and leaves its speed alone; the caller chooses
 * that through StandardSpeed, where B0 is a signal to set the rate by number and not a speed to
 * apply.
 */
#include "link/posixtermios.h"

namespace rtu {

namespace {

tcflag_t DataBitsFlag(TDataBits bits) {
    switch (bits) {
    case TDataBits::db4: // no 4-bit characters on POSIX ttys; the nearest there is
    case TDataBits::db5:
        return CS5;
    case TDataBits::db6:
        return CS6;
    case TDataBits::db7:
        return CS7;
    case TDataBits::db8:
        return CS8;
    }
    return CS8;
}

tcflag_t ParityFlags(TParity parity) {
    switch (parity) {
    case TParity::paNone:
        return 0;
    case TParity::paOdd:
        return PARENB | PARODD;
    case TParity::paEven:
        return PARENB;
#ifdef CMSPAR
    case TParity::paMark:
        return PARENB | PARODD | CMSPAR;
    case TParity::paSpace:
        return PARENB | CMSPAR;
#else
    case TParity::paMark:
    case TParity::paSpace:
        return PARENB;
#endif
    }
    return 0;
}

} // namespace

void ConfigureRawTermios(struct termios& tio, const TDataControl& dataControl) {
    ::cfmakeraw(&tio);
    // With software flow control on, the bytes 0x11 and 0x13 inside a binary frame would be taken
    // as start and stop signals.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Cleared first because the OR below can only add bits: cfmakeraw leaves CS8, which on Linux
    // contains the bits of CS7, so seven data bits would otherwise stay eight.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
    tio.c_cflag &= ~CMSPAR;
#endif
    tio.c_cflag |=
        CLOCAL | CREAD | DataBitsFlag(dataControl.DataBits) | ParityFlags(dataControl.Parity);
    if (dataControl.StopBits != TStopBits::sb1) {
        tio.c_cflag |= CSTOPB; // 1.5 stop bits exist only as "more than one" here
    }
    // With VMIN at 0 an empty queue could read as 0 bytes, which ReadQueued takes for a hung-up
    // device.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

speed_t StandardSpeed(int rate) {
    switch (rate) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
#ifdef B230400
    case 230400:
        return B230400;
#endif
    default:
        return B0; // not a termios constant: set by number
    }
}

} // namespace rtu
