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
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
    tio.c_cflag &= ~CMSPAR;
#endif
    tio.c_cflag |=
        CLOCAL | CREAD | DataBitsFlag(dataControl.DataBits) | ParityFlags(dataControl.Parity);
    if (dataControl.StopBits != TStopBits::sb1) {
        tio.c_cflag |= CSTOPB; // 1.5 stop bits exist only as "more than one" here
    }
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

} // namespace rtu
