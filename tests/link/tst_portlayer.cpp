// The serial-port component over a real pseudo-terminal pair: settings as the tty reports them,
// exclusive open, errors, exact bytes both ways, stalls and a device that goes away.
#include "tst_portlayer.h"

#include "link/portsettings.h"
#include "link/posixtermios.h"
#include "link/serialcomm.h"
#include "ptymodule.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

#include <termios.h>
#include <unistd.h>

using namespace rtu;

// Test tables carry their cells as QVariant, so addColumn and QFETCH need each of these enums
// registered as a meta-type.
Q_DECLARE_METATYPE(rtu::OpenFailureKind)

Q_DECLARE_METATYPE(rtu::TDataBits)
Q_DECLARE_METATYPE(rtu::TParity)
Q_DECLARE_METATYPE(rtu::TStopBits)

namespace {

// Returns 256 bytes, 0x00 to 0xFF in order. That includes 0x0A, 0x0D, 0x11 and 0x13, which a tty
// would translate or swallow if line processing or software flow control were left on.
ByteString AllByteValues() {
    ByteString bytes;
    // The counter is an int because an eight-bit one could not reach 256 and the loop would not
    // end.
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// Returns the text of the EDeviceError the action throws, or an empty string if it throws nothing,
// so a missing error fails the comparison with the expected text. Exceptions of other types pass
// through to the test.
template <typename F> QString DeviceErrorOf(F&& action) {
    try {
        action();
    } catch (const EDeviceError& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

} // namespace

void TestPortLayer::baudTextSetsLineRate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lineRate");
    for (const int rate : {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 33600, 38400,
                           57600, 76800, 115200, 230400, 460800, 921600}) {
        QTest::addRow("%d", rate) << QString::number(rate) << rate;
    }
    // The text has to match a rate as a whole, without trimming: "115200 " gives 9600, not 115200.
    // The rows below fall back to 9600 in the same way.
    QTest::newRow("trailing blank") << "115200 " << 9600;
    QTest::newRow("leading blank") << " 19200" << 9600;
    QTest::newRow("not in the table") << "1000" << 9600;
    QTest::newRow("56000 is no row") << "56000" << 9600;
    QTest::newRow("empty") << "" << 9600;
}

void TestPortLayer::baudTextSetsLineRate() {
    QFETCH(QString, text);
    QFETCH(int, lineRate);
    PtyModule module;
    QVERIFY(module.IsValid());
    SerialComm port;
    port.DeviceName = module.SlavePath();
    port.SetBaudRate(TBaudRate::brCustom);
    port.BaudValue = 921600; // an earlier click's rate must not survive an unknown text
    ApplyBaudRateText(port, text.toStdString());
    port.Open();
    QVERIFY(port.Connected());
    // The rate is asked for on both ends of the pair, so a port that only repeated its own setting
    // would not pass.
    QCOMPARE(port.LineRate(), lineRate);
    QCOMPARE(module.LineRate(), lineRate);
}

void TestPortLayer::formatTexts_data() {
    QTest::addColumn<QStringList>("texts"); // applied one after the other, as successive clicks
    QTest::addColumn<rtu::TDataBits>("dataBits");
    QTest::addColumn<rtu::TParity>("parity");
    QTest::addColumn<rtu::TStopBits>("stopBits");
    // With no text applied this row fixes the starting values of TDataControl: 8 data bits, no
    // parity, one stop bit.
    QTest::newRow("design value") << QStringList{} << TDataBits::db8 << TParity::paNone
                                  << TStopBits::sb1;
    QTest::newRow("8E1") << QStringList{"8E1"} << TDataBits::db8 << TParity::paEven
                         << TStopBits::sb1;
    QTest::newRow("7O2") << QStringList{"7O2"} << TDataBits::db7 << TParity::paOdd
                         << TStopBits::sb2;
    // Each character is judged on its own: X is no parity letter, so the odd parity from 7O2
    // stays, while 8 and 1 still take effect.
    QTest::newRow("7O2 then 8X1 keeps odd")
        << QStringList{"7O2", "8X1"} << TDataBits::db8 << TParity::paOdd << TStopBits::sb1;
    QTest::newRow("lower case is unknown")
        << QStringList{"7E2", "8n1"} << TDataBits::db8 << TParity::paEven << TStopBits::sb1;
    // A short text changes only the positions it has: "8" after 7O2 sets 8 data bits and leaves
    // odd parity and two stop bits.
    QTest::newRow("one character")
        << QStringList{"7O2", "8"} << TDataBits::db8 << TParity::paOdd << TStopBits::sb2;
    QTest::newRow("two characters")
        << QStringList{"7O2", "8N"} << TDataBits::db8 << TParity::paNone << TStopBits::sb2;
    QTest::newRow("beyond the third ignored")
        << QStringList{"7E1O2"} << TDataBits::db7 << TParity::paEven << TStopBits::sb1;
    // The wide 8 is three bytes in UTF-8 but fills one position. It matches no digit, so 7 data
    // bits stay, and O and 1 are still read as the second and third characters. Counting bytes
    // would move them out of place.
    QTest::newRow("wide first character counts as one")
        << QStringList{"7E2", "８O1"} << TDataBits::db7 << TParity::paOdd << TStopBits::sb1;
}

void TestPortLayer::formatTexts() {
    QFETCH(QStringList, texts);
    QFETCH(rtu::TDataBits, dataBits);
    QFETCH(rtu::TParity, parity);
    QFETCH(rtu::TStopBits, stopBits);
    TDataControl dataControl;
    // The same TDataControl takes the texts in turn, so an unknown character shows the value left
    // by the text before it, not the default.
    for (const QString& text : texts) {
        ApplyCharacterFormatText(dataControl, text.toStdString());
    }
    QCOMPARE(dataControl.DataBits, dataBits);
    QCOMPARE(dataControl.Parity, parity);
    QCOMPARE(dataControl.StopBits, stopBits);
}

void TestPortLayer::emptyFormatTextFails() {
    TDataControl dataControl;
    ApplyCharacterFormatText(dataControl, "7O2");
    // Only the empty text throws; other unknown texts are accepted quietly. The 7 set beforehand
    // differs from the default 8, so the last check would notice a reset to defaults.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ApplyCharacterFormatText(dataControl, ""));
    QCOMPARE(dataControl.DataBits, TDataBits::db7);
}

void TestPortLayer::lineFlags_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<unsigned>("size");
    QTest::addColumn<bool>("parityOn");
    QTest::addColumn<bool>("odd");
    QTest::addColumn<bool>("twoStopBits");
    // The casts match the column's type exactly: Qt Test rejects a cell whose type differs from
    // its column, and the termios constants are plain integers.
    QTest::newRow("8N1") << "8N1" << unsigned(CS8) << false << false << false;
    QTest::newRow("8E1") << "8E1" << unsigned(CS8) << true << false << false;
    QTest::newRow("7O2") << "7O2" << unsigned(CS7) << true << true << true;
    QTest::newRow("7E2") << "7E2" << unsigned(CS7) << true << false << true;
}

// A pty keeps the rate, PARODD and CSTOPB it is given but forces CS8 and drops PARENB, so the
// data bits and the parity switch are checked on the termios the backend hands the tty.
void TestPortLayer::lineFlags() {
    QFETCH(QString, format);
    QFETCH(unsigned, size);
    QFETCH(bool, parityOn);
    QFETCH(bool, odd);
    QFETCH(bool, twoStopBits);
    TDataControl dataControl;
    ApplyCharacterFormatText(dataControl, format.toStdString());

    struct termios tio {};
    // The flags start switched on so that each row proves they are cleared and not merely left
    // unset. For 7O2 the size bits must be masked first: on Linux the bits of CS7 are part of CS8,
    // so OR-ing CS7 in would leave CS8.
    tio.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CRTSCTS; // leftovers of an earlier owner
    tio.c_iflag = IXON | IXOFF | ICRNL;
    ConfigureRawTermios(tio, dataControl);
    QCOMPARE(unsigned(tio.c_cflag & CSIZE), size);
    QCOMPARE(bool(tio.c_cflag & PARENB), parityOn);
    QCOMPARE(bool(tio.c_cflag & PARODD), odd);
    QCOMPARE(bool(tio.c_cflag & CSTOPB), twoStopBits);
    // Binary frames need all of these off: IXON would take 0x11 and 0x13 out of the data as flow
    // control, and ICRNL would turn 0x0D into 0x0A.
    QCOMPARE(unsigned(tio.c_cflag & CRTSCTS), 0u);
    QCOMPARE(unsigned(tio.c_iflag & (IXON | IXOFF | ICRNL)), 0u);

    PtyModule module;
    SerialComm port;
    port.DeviceName = module.SlavePath();
    port.DataControl = dataControl;
    port.Open();
    QVERIFY(port.Connected());
    QCOMPARE(bool(module.ControlFlags() & PARODD), odd);
    QCOMPARE(bool(module.ControlFlags() & CSTOPB), twoStopBits);
}

void TestPortLayer::reopenAppliesNewFormat() {
    PtyModule module;
    SerialComm port;
    port.DeviceName = module.SlavePath();
    ApplyCharacterFormatText(port.DataControl, "7O2");
    port.Open();
    // Shows the second stop bit was really set, so its absence after the reopen is the work of the
    // new format. The X in 8X1 leaves parity odd, hence PARODD must still be there.
    QVERIFY(module.ControlFlags() & CSTOPB);
    port.Close();
    ApplyCharacterFormatText(port.DataControl, "8X1");
    port.Open();
    QVERIFY(port.Connected());
    QVERIFY(!(module.ControlFlags() & CSTOPB));
    QVERIFY(module.ControlFlags() & PARODD);
}

void TestPortLayer::secondOpenFails_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("same path") << "path";
    QTest::newRow("name under /dev") << "name";
    QTest::newRow("symlink") << "symlink";
}

void TestPortLayer::secondOpenFails() {
    QFETCH(QString, how);
    PtyModule module;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The link lies outside /dev and has another name, so the refusal must depend on the device
    // reached and not on how its name is spelled. The temporary folder removes it at the end.
    const std::string link = dir.filePath("ttyKTW").toStdString();
    QCOMPARE(::symlink(module.SlavePath().c_str(), link.c_str()), 0);

    SerialComm first;
    first.DeviceName = module.SlavePath();
    first.Open();
    QVERIFY(first.Connected());

    SerialComm second;
    second.DeviceName = how == "path"   ? module.SlavePath()
                        : how == "name" ? module.SlaveName()
                                        : link;
    // A busy port does not throw: the caller learns of it from Connected() and LastOpenFailure().
    second.Open();
    QVERIFY(!second.Connected());
    QCOMPARE(second.LastOpenFailure().text, std::string("in use by another program"));
    QCOMPARE(second.LastOpenFailure().kind, OpenFailureKind::InUse);

    // Closing must release the device for others, and the successful open must also reset the
    // stored failure, or a caller would go on reading InUse.
    first.Close();
    second.Open();
    QVERIFY(second.Connected());
    QVERIFY(second.LastOpenFailure().text.empty());
    QCOMPARE(second.LastOpenFailure().kind, OpenFailureKind::None);
}

void TestPortLayer::missingDeviceStaysClosed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason"); // kept for the check's and the station's line faults
    QTest::newRow("empty") << ""
                           << "no port named";
    // A bare name is looked up under /dev, so this row and the next give the same reason, with the
    // full path in it.
    QTest::newRow("no such name") << "ttyNoSuchPort"
                                  << "no such port (/dev/ttyNoSuchPort does not exist)";
    QTest::newRow("no such path") << "/dev/ttyNoSuchPort"
                                  << "no such port (/dev/ttyNoSuchPort does not exist)";
    QTest::newRow("a folder") << "/dev"
                              << "not a serial port (/dev is a folder)";
    // /dev/null exists and is a character device, so existence alone is not enough: the device
    // also has to be a terminal.
    QTest::newRow("no terminal") << "/dev/null"
                                 << "not a serial port (/dev/null is no terminal device)";
}

void TestPortLayer::missingDeviceStaysClosed() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    SerialComm port;
    port.DeviceName = name.toStdString();
    port.Open(); // no error: the open button reports it
    QVERIFY(!port.Connected());
    QCOMPARE(QString::fromStdString(port.LastOpenFailure().text), reason);
}

// A front end says a port is missing before anyone uses it, without opening (and so holding)
// it.
void TestPortLayer::portAbsenceIsToldWithoutOpening_data() {
    QTest::addColumn<QString>("name"); // "pty": the pseudo-terminal's slave
    QTest::addColumn<OpenFailureKind>("kind");
    QTest::newRow("a port") << "pty" << OpenFailureKind::None;
    QTest::newRow("empty") << "" << OpenFailureKind::NoSuchPort;
    QTest::newRow("no such name") << "ttyNoSuchPort" << OpenFailureKind::NoSuchPort;
    QTest::newRow("a folder") << "/dev" << OpenFailureKind::NotASerialPort;
}

void TestPortLayer::portAbsenceIsToldWithoutOpening() {
    QFETCH(QString, name);
    QFETCH(OpenFailureKind, kind);
    PtyModule module;
    // The slave's path is known only once the pair exists, so the table holds the marker "pty" and
    // the path is filled in here.
    const std::string port = name == "pty" ? module.SlavePath() : name.toStdString();
    // Asked before any SerialComm touches the port. As a port already open refuses a second open,
    // the successful open in the last branch shows that this call kept no hold on it.
    const OpenFailure absence = PortAbsence(port);
    QCOMPARE(absence.kind, kind);
    if (kind != OpenFailureKind::None) {
        SerialComm opened; // the open says the same
        opened.DeviceName = port;
        opened.Open();
        QCOMPARE(absence.text, opened.LastOpenFailure().text);
    } else {
        SerialComm opened; // and nothing holds it
        opened.DeviceName = port;
        opened.Open();
        QVERIFY(opened.Connected());
    }
}

void TestPortLayer::errorMessages() {
    SerialComm port;
    // Using a port that was never opened throws, unlike opening a missing one, which only stores a
    // reason. The texts are compared letter for letter.
    QCOMPARE(DeviceErrorOf([&] { port.Close(); }), "Device not opened.");
    QCOMPARE(DeviceErrorOf([&] { port.SendString("\x01"); }), "Device not opened.");
    QCOMPARE(DeviceErrorOf([&] { port.ReadString(); }), "Device not opened.");

    PtyModule module;
    port.DeviceName = module.SlavePath();
    port.Open();
    // Opening an open port throws too, but must leave the existing connection as it is.
    QCOMPARE(DeviceErrorOf([&] { port.Open(); }), "Device is allready opened.");
    QVERIFY(port.Connected());
}

void TestPortLayer::bytesGoOutExactly() {
    PtyModule module;
    SerialComm port;
    port.DeviceName = module.SlavePath();
    port.Open();
    // 512 bytes, each value twice. Output processing would show at once: turning 0x0A into 0x0D
    // 0x0A, for example, would shift everything after it.
    const ByteString bytes = AllByteValues() + AllByteValues();
    QVERIFY(port.SendString(bytes));
    QCOMPARE(module.Receive(bytes.size()), bytes);
    // Sending nothing counts as success, not as a stall.
    QVERIFY(port.SendString(ByteString()));
}

void TestPortLayer::readTakesWhatIsQueued() {
    PtyModule module;
    module.Send("before the open");
    SerialComm port;
    port.DeviceName = module.SlavePath();
    port.Open();
    QCOMPARE(port.ReadString(), ByteString()); // the open emptied the queue

    const ByteString bytes = AllByteValues();
    module.Send(bytes);
    ByteString read;
    // The bytes may arrive in pieces, so each try appends what one read gives until 256 are there.
    // QTRY_VERIFY may evaluate the expression again once it holds; the size test allows for that,
    // and the comparison below would reveal surplus bytes.
    QTRY_VERIFY((read += port.ReadString()).size() >= bytes.size());
    QCOMPARE(read, bytes);
    QCOMPARE(port.ReadString(), ByteString());
}

// A line that keeps delivering must not keep one read going: each read stops at the input
// buffer's size, and nothing is lost between reads.
void TestPortLayer::readTakesAtMostTheInputBuffer() {
    PtyModule module;
    SerialComm port;
    port.DeviceName = module.SlavePath();
    // Set before Open. With 1024 bytes to come, a limit of 100 needs at least eleven reads.
    port.Buffers.InputSize = 100;
    port.Open();
    ByteString bytes;
    for (int round = 0; round < 4; ++round) {
        bytes += AllByteValues();
    }
    // Sending from a second thread lets input keep arriving while the reads go on. The thread uses
    // bytes by reference, so the string must stay unchanged until the join.
    std::thread line([&] { module.Send(bytes); });
    ByteString read;
    std::size_t largest = 0;
    QTRY_VERIFY(([&] {
        const ByteString piece = port.ReadString();
        largest = std::max(largest, piece.size());
        read += piece;
        return read.size() >= bytes.size();
    }()));
    line.join();
    QCOMPARE(read, bytes);
    // Exactly 100: more would break the limit, and less would mean no read ever reached it,
    // leaving the limit untested.
    QCOMPARE(largest, std::size_t(100));
}

// A read could never take a byte: refused like any other setting, the device left open.
void TestPortLayer::noInputBufferIsRefused() {
    PtyModule module;
    SerialComm port;
    port.DeviceName = module.SlavePath();
    port.Buffers.InputSize = 0;
    // This Open throws and yet leaves the port connected, so a caller that catches the error still
    // has a port to close.
    QCOMPARE(DeviceErrorOf([&] { port.Open(); }), "Unable to update IO buffers.");
    QVERIFY(port.Connected());
}

void TestPortLayer::stalledSendGivesUp() {
    PtyModule module; // never reads: the line stalls once the kernel's buffer is full
    SerialComm port;
    port.DeviceName = module.SlavePath();
    port.Buffers.OutputTimeout = std::chrono::milliseconds(200);
    port.Open();
    // 1 << 20 is 1048576 bytes, more than the tty queues. False does not mean nothing went out:
    // the part the kernel accepted is already on its way. A stall is not a lost device, so there
    // is no exception and the port stays open.
    QVERIFY(!port.SendString(ByteString(1 << 20, 'x')));
    QVERIFY(port.Connected());
}

void TestPortLayer::lostDeviceClosesPort_data() {
    QTest::addColumn<bool>("sending");
    QTest::newRow("read") << false;
    QTest::newRow("send") << true;
}

void TestPortLayer::lostDeviceClosesPort() {
    QFETCH(bool, sending);
    PtyModule module;
    SerialComm port;
    port.DeviceName = module.SlavePath();
    port.Open();
    // The device goes while the port is open, so the next call on it is the first to notice.
    module.Unplug();
    bool lost = false;
    try {
        if (sending) {
            port.SendString("\x01\x03");
        } else {
            port.ReadString();
        }
    } catch (const EDeviceError& error) {
        // DeviceLost() tells this error from others of the same type, such as "Device not opened."
        // If nothing is thrown, lost stays false and the test fails.
        lost = error.DeviceLost();
    }
    QVERIFY(lost);
    // The port has closed itself by the time the caller sees the error.
    QVERIFY(!port.Connected());
}
