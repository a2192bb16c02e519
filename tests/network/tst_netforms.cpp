// The network port's address forms, and the two encodings the transports put around the frames:
// Telnet with COM-PORT-OPTION, and Modbus TCP's header.
#include "link/mbapframes.h"
#include "link/netaddress.h"
#include "link/telnetcodec.h"
#include "protocol/frames.h"
#include "protocol/modbuscrc.h"

#include <QtTest>

using namespace rtu;

namespace {
// Turns hex text into raw bytes. The length travels with the data, so zero bytes, common in these
// frames, don't cut the string short.
ByteString Hex(const char* text) {
    return QByteArray::fromHex(text).toStdString();
}
} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus "_data", and just once
// where there is none. The tests need no device or connection: bytes go in as hex and are compared
// as hex.
class NetFormsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row streams its values in the order of the columns, and addressForms() fetches them by
    // these names, so a column renamed or moved here must change there and in every row too.
    void addressForms_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("transport"); // -1: refused
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("why"); // part of the refusal
        // The transports are held as int so that the same column can carry -1 for a refused
        // address.
        const int raw = static_cast<int>(NetTransport::RawTcp);
        const int telnet = static_cast<int>(NetTransport::Rfc2217);
        const int mbtcp = static_cast<int>(NetTransport::ModbusTcp);
        QTest::newRow("raw") << "socket://127.0.0.1:7000" << raw << "127.0.0.1" << 7000 << "";
        QTest::newRow("rfc2217, a name")
            << "rfc2217://box-3.plant:4001" << telnet << "box-3.plant" << 4001 << "";
        QTest::newRow("modbus tcp, default port")
            << "modbus-tcp://gw" << mbtcp << "gw" << 502 << "";
        QTest::newRow("modbus tcp, own port")
            << "modbus-tcp://10.0.0.7:1502" << mbtcp << "10.0.0.7" << 1502 << "";
        // The brackets only mark where the host ends. They are gone from the parsed host, which is
        // "::1".
        QTest::newRow("IPv6 bracketed") << "socket://[::1]:7000" << raw << "::1" << 7000 << "";
        QTest::newRow("IPv6 without port")
            << "modbus-tcp://[fe80::1]" << mbtcp << "fe80::1" << 502 << "";
        QTest::newRow("form in capitals") << "RFC2217://h:1" << telnet << "h" << 1 << "";
        QTest::newRow("unknown form") << "tcp://h:1" << -1 << "" << 0 << "unknown form";
        QTest::newRow("raw without port") << "socket://h" << -1 << "" << 0 << "no TCP port";
        QTest::newRow("port 0") << "socket://h:0" << -1 << "" << 0 << "'0' is no TCP port";
        // 65536 is one more than a 16-bit port number can hold, so it must be refused and not wrap
        // round to 0.
        QTest::newRow("port too big") << "socket://h:65536" << -1 << "" << 0 << "no TCP port";
        QTest::newRow("port not a number") << "socket://h:x1" << -1 << "" << 0 << "no TCP port";
        QTest::newRow("no host") << "rfc2217://:4001" << -1 << "" << 0 << "no host";
        // Without brackets nothing tells the colons of the address from the one before the port,
        // so the refusal has to mention brackets.
        QTest::newRow("IPv6 unbracketed") << "socket://::1:7000" << -1 << "" << 0 << "brackets";
        QTest::newRow("IPv6 unclosed") << "socket://[::1:7000" << -1 << "" << 0 << "closing ']'";
        QTest::newRow("brackets around a name")
            << "socket://[gw]:1" << -1 << "" << 0 << "no IPv6 address";
        // What follows the colon is judged whole: "1/x" is refused as a port, not read as port 1
        // with a rest.
        QTest::newRow("a path after it") << "socket://h:1/x" << -1 << "" << 0 << "no TCP port";
        QTest::newRow("space in host") << "socket://a b:1" << -1 << "" << 0 << "no host name";
    }
    void addressForms() {
        QFETCH(QString, name);
        QFETCH(int, transport);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, why);
        QVERIFY(IsNetworkPortName(name.toStdString()));
        std::string error;
        const auto address = ParseNetAddress(name.toStdString(), &error);
        // For a refused row the host and port columns are only fillers and are not compared.
        if (transport < 0) {
            QVERIFY(!address);
            QVERIFY2(error.find(why.toStdString()) != std::string::npos, error.c_str());
            // Every refusal names the forms there are.
            QVERIFY2(error.find("socket://HOST:PORT, rfc2217://HOST:PORT or "
                                "modbus-tcp://HOST[:PORT]") != std::string::npos,
                     error.c_str());
            return;
        }
        // On failure this leaves the test at once, so the lines below never dereference an empty
        // result.
        QVERIFY2(address, error.c_str());
        QCOMPARE(static_cast<int>(address->transport), transport);
        QCOMPARE(QString::fromStdString(address->host), host);
        QCOMPARE(address->port, port);
    }

    void localNamesAreNoNetworkNames() {
        for (const char* name : {"ttyUSB0", "/dev/ttyS0", "COM3", "\\\\.\\COM12", ""}) {
            QVERIFY2(!IsNetworkPortName(name), name);
        }
    }

    // Each piece is the hex of one chunk as it might arrive; "data" is the hex left once the
    // Telnet commands are taken out, and "events" the number of those commands.
    void telnetSeparatesDataFromCommands_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("events");
        QTest::newRow("plain data") << QList<QByteArray>{"0103"} << QByteArray("0103") << 0;
        QTest::newRow("escaped 0xFF") << QList<QByteArray>{"01ffff02"} << QByteArray("01ff02") << 0;
        // FF FD 2C is one whole command, DO for option 44, so three bytes vanish from between 01
        // and 02 and one event remains.
        QTest::newRow("option between data")
            << QList<QByteArray>{"01fffd2c02"} << QByteArray("0102") << 1;
        // The doubled FF inside is one value byte and must not end the sub-negotiation; FF F0
        // does, and AA after it is data again.
        QTest::newRow("sub-negotiation with 0xFF in it")
            << QList<QByteArray>{"fffa2c6500ffff0000fff0aa"} << QByteArray("aa") << 1;
        // The cuts fall inside the escape, the sub-negotiation and its end. 01, FF FF and the last
        // 02 give the data 01 FF 02; the sub-negotiation and FF FB 03 are the two events.
        QTest::newRow("split in every place")
            << QList<QByteArray>{"01ff", "ff", "ff", "fa", "2c", "65", "00",
                                 "ff",   "f0", "ff", "fb", "03", "02"}
            << QByteArray("01ff02") << 2;
    }
    void telnetSeparatesDataFromCommands() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, data);
        QFETCH(int, events);
        // One decoder takes all the pieces of a row, since a command cut between two chunks can
        // only be completed from what it remembers.
        telnet::Decoder decoder;
        ByteString got;
        for (const QByteArray& piece : pieces) {
            got += decoder.Feed(Hex(piece.constData()));
        }
        QCOMPARE(QByteArray::fromStdString(got).toHex(), data);
        QCOMPARE(static_cast<int>(decoder.TakeEvents().size()), events);
    }

    void telnetSettingsAndReplies() {
        TDataControl format;
        format.DataBits = TDataBits::db7;
        format.Parity = TParity::paEven;
        format.StopBits = TStopBits::sb2;
        // 19200 = 0x4B00; 7 data bits, even parity (3), 2 stop bits.
        QCOMPARE(QByteArray::fromStdString(telnet::LineSettingCommands(19200, format)).toHex(),
                 QByteArray("fffa2c0100004b00fff0fffa2c0207fff0fffa2c0303fff0fffa2c0402fff0"));
        // A rate whose bytes hold 0xFF goes escaped.
        QCOMPARE(QByteArray::fromStdString(telnet::ComPortCommand(1, Hex("0000ff00"))).toHex(),
                 QByteArray("fffa2c010000ffff00fff0"));
        // Its own options are agreed already; any other offer is refused.
        QVERIFY(!telnet::Reply({telnet::kDo, telnet::kComPortOption, {}}));
        // A refusal repeats the option number: WILL 1 is answered with DONT 1 (FE 01), and below
        // DO 24 with WONT 24 (FC 18, as 24 is 0x18).
        QCOMPARE(QByteArray::fromStdString(*telnet::Reply({telnet::kWill, 1, {}})).toHex(),
                 QByteArray("fffe01"));
        QCOMPARE(QByteArray::fromStdString(*telnet::Reply({telnet::kDo, 24, {}})).toHex(),
                 QByteArray("fffc18"));
    }

    void mbapCarriesTheFramesWithoutCrc() {
        const ByteString request = ReadAllRequest(7);
        const auto adu = mbap::FromRtu(request, 0x1234);
        QVERIFY(adu);
        // Transaction 1234, protocol 0000, length 0006, then unit 07 and the request 03 0000 0018.
        // The length counts the unit byte and the five request bytes; the CRC is dropped.
        QCOMPARE(QByteArray::fromStdString(*adu).toHex(), QByteArray("12340000000607030000"
                                                                     "0018"));
        QVERIFY2(!mbap::FromRtu(LocalModeFrame(), 1), "the link-mode frames have no such form");
        ByteString bad = request;
        // One flipped bit in the last byte spoils the CRC. Such a frame must be refused, because
        // without its CRC the receiver could no longer notice the damage.
        bad.back() = static_cast<char>(bad.back() ^ 1);
        QVERIFY(!mbap::FromRtu(bad, 1));
    }

    void mbapAnswersReassembled_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<QByteArray>>("frames"); // RTU frames out, CRC added
        QTest::addColumn<bool>("noAnswer");            // a gateway's "no answer" exception
        // Relay 1 on, answered: 01 10 00 14 00 01 and its CRC.
        const QByteArray answer = "0001000000060110"
                                  "00140001";
        // The expected RTU frame is the answer from its unit byte on, without the six header bytes
        // before it, with the CRC computed afresh.
        const QByteArray frame = QByteArray::fromStdString(ByteString(Hex("011000140001")) +
                                                           ModbusCRC(Hex("011000140001")));
        QTest::newRow("whole") << QList<QByteArray>{answer} << QList<QByteArray>{frame.toHex()}
                               << false;
        QTest::newRow("byte by byte") <<
            [&] {
                QList<QByteArray> bytes;
                for (int i = 0; i < answer.size(); i += 2) {
                    // Two hex digits make one byte, so the 12-byte answer is fed in 12 pieces and
                    // no frame may come out before the last.
                    bytes << answer.mid(i, 2);
                }
                return bytes;
            }() << QList<QByteArray>{frame.toHex()}
                                      << false;
        QTest::newRow("two in one") << QList<QByteArray>{answer + answer}
                                    << QList<QByteArray>{frame.toHex(), frame.toHex()} << false;
        // The text has "TP" where a Modbus TCP header has protocol 0. It comes out byte for byte
        // as it came, with no CRC added.
        QTest::newRow("web server text, never a frame")
            << QList<QByteArray>{QByteArray("HTTP/1.0 400 Bad").toHex()}
            << QList<QByteArray>{QByteArray("HTTP/1.0 400 Bad").toHex()} << false;
        // Length 3 covers unit 01, function 8B with the exception bit 0x80 set, and exception code
        // 0B, the Modbus code for a gateway whose target did not respond.
        QTest::newRow("gateway: target gave no answer") << QList<QByteArray>{"000100000003018b0b"}
                                                        << QList<QByteArray>{"018b0b"
                                                                             "9216"}
                                                        << true;
    }
    void mbapAnswersReassembled() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<QByteArray>, frames);
        QFETCH(bool, noAnswer);
        mbap::Reassembler reassembler;
        QList<QByteArray> got;
        bool gatewaySilent = false;
        for (const QByteArray& piece : pieces) {
            // One chunk may complete no frame, one or several, so the results are gathered over
            // all the pieces before anything is compared.
            for (const auto& out : reassembler.Feed(Hex(piece.constData()))) {
                got << QByteArray::fromStdString(out.rtu).toHex();
                gatewaySilent = gatewaySilent || mbap::IsGatewayNoAnswer(out);
            }
        }
        if (!noAnswer) {
            QCOMPARE(got, frames);
        }
        QCOMPARE(gatewaySilent, noAnswer);
    }
};

// Returns what qExec returns: 0 when all tests passed, otherwise a nonzero count of failures. The
// .moc include below is needed because the Q_OBJECT class is defined in a source file.
int RunNetFormsTests(int argc, char** argv) {
    NetFormsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_netforms.moc"
