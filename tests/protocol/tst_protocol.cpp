// CRC, hex text and request frames; main() runs every protocol test class.
#include "protocol/frames.h"
#include "protocol/hextext.h"
#include "protocol/modbuscrc.h"
#include "replybuilder.h"

#include <QRandomGenerator>
#include <QtTest>

// These runners are declared by hand, not through a header, so a renamed one or one with other
// parameters fails only at link time.
int RunNumberTextTests(int argc, char** argv);
int RunStatusReplyTests(int argc, char** argv);

namespace {

// Bit by bit, as the CRC is defined; the table version must agree with it everywhere.
std::uint16_t ReferenceCrc(const rtu::ByteString& data) {
    // The register starts at all ones, so empty input returns 0xFFFF, the value the "empty" row of
    // crc_data expects.
    std::uint16_t crc = 0xFFFF;
    // Read as unsigned: a signed byte of 0x80 or more would be sign-extended and would disturb the
    // high half of the register too.
    for (unsigned char b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        }
    }
    return crc;
}

} // namespace

class ProtocolTest : public QObject {
    Q_OBJECT
private slots:
    void crc_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("crc");
        // The two CRC bytes come low byte first: 0x4B37 for the digits 1-9 is written as 37 4B.
        QTest::newRow("empty") << QByteArray() << QByteArray("FF FF");
        QTest::newRow("digits 1-9") << QByteArray("123456789") << QByteArray("37 4B");
        QTest::newRow("read-all body")
            << QByteArray::fromHex("010300000018") << QByteArray("45 C0");
        // The same body with its own CRC appended low byte first brings the register to zero.
        // everyRequestChecksToZero relies on this property.
        QTest::newRow("whole frame")
            << QByteArray::fromHex("01030000001845C0") << QByteArray("00 00");
        // Zero bytes still change the result because the register does not start at zero, so
        // blocks of different length do not look alike.
        QTest::newRow("zero bytes") << QByteArray(4, '\0') << QByteArray("00 24");
    }
    void crc() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, crc);
        const rtu::ByteString result = rtu::ModbusCRC(input.toStdString());
        QCOMPARE(result.size(), 2u);
        QCOMPARE(ToHex(result), crc);
    }

    void crcAgreesWithBitwiseReference() {
        auto* random = QRandomGenerator::global();
        // The global generator is seeded differently in each run, so each run tries other data.
        // Lengths run from 0 to 299, since the upper bound is exclusive, and the first mismatch
        // ends the test.
        for (int round = 0; round < 2000; ++round) {
            rtu::ByteString data(random->bounded(0, 300), '\0');
            for (char& c : data) {
                c = static_cast<char>(random->bounded(256));
            }
            QCOMPARE(rtu::ModbusCRC16(data), ReferenceCrc(data));
        }
    }

    void byteToHex_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("hex");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("10") << 10 << "0A";
        QTest::newRow("171") << 171 << "AB";
        QTest::newRow("255") << 255 << "FF";
    }
    void byteToHex() {
        QFETCH(int, value);
        QFETCH(QString, hex);
        QCOMPARE(QString::fromStdString(rtu::ByteToHex(static_cast<unsigned char>(value))), hex);
    }

    void strToHexText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << "";
        // The length is given explicitly because the byte is a zero. Each byte becomes two digits
        // and a space, the last byte included.
        QTest::newRow("zero") << QByteArray(1, '\0') << "00 ";
        QTest::newRow("two") << QByteArray::fromHex("0AFF") << "0A FF ";
        QTest::newRow("frame") << QByteArray::fromHex("01030000001845C0")
                               << "01 03 00 00 00 18 45 C0 ";
    }
    void strToHexText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(rtu::StrToHexText(bytes.toStdString())), text);
    }

    void frames_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        using rtu::RelayState;
        // The size is passed along because frames contain zero bytes. Built from the pointer
        // alone, a QByteArray would stop at the first one, and read(0) would come out empty.
        auto relay = [](int address, int n, RelayState s) {
            const rtu::ByteString f = rtu::RelayCommand(address, n, s);
            return QByteArray(f.data(), static_cast<qsizetype>(f.size()));
        };
        auto read = [](int address) {
            const rtu::ByteString f = rtu::ReadAllRequest(address);
            return QByteArray(f.data(), static_cast<qsizetype>(f.size()));
        };
        QTest::newRow("read 1") << read(1) << QByteArray("01 03 00 00 00 18 45 C0");
        QTest::newRow("read 2") << read(2) << QByteArray("02 03 00 00 00 18 45 F3");
        QTest::newRow("read 17") << read(17) << QByteArray("11 03 00 00 00 18 47 50");
        QTest::newRow("read 0") << read(0) << QByteArray("00 03 00 00 00 18 44 11");
        // Only the low byte of the address is sent: 256 is 0x100 and gives 00, 300 is 0x12C and
        // gives 2C, and -1 gives FF. The CRC is taken over that reduced byte.
        QTest::newRow("read 256 = 0") << read(256) << QByteArray("00 03 00 00 00 18 44 11");
        QTest::newRow("read 300 = 2C") << read(300) << QByteArray("2C 03 00 00 00 18 43 BD");
        QTest::newRow("read -1 = FF") << read(-1) << QByteArray("FF 03 00 00 00 18 50 1E");
        // Row n - 1 holds relay n, first on, then off. Relay n is written to register 0x13 + n, so
        // relay 1 is 00 14 and relay 4 is 00 17; the value 00 01 or 00 00 stands just before the
        // CRC.
        const char* relayFrames[4][2] = {
            {"01 10 00 14 00 01 02 00 01 64 84", "01 10 00 14 00 01 02 00 00 A5 44"},
            {"01 10 00 15 00 01 02 00 01 65 55", "01 10 00 15 00 01 02 00 00 A4 95"},
            {"01 10 00 16 00 01 02 00 01 65 66", "01 10 00 16 00 01 02 00 00 A4 A6"},
            {"01 10 00 17 00 01 02 00 01 64 B7", "01 10 00 17 00 01 02 00 00 A5 77"}};
        for (int n = 1; n <= 4; ++n) {
            QTest::addRow("relay %d on", n)
                << relay(1, n, RelayState::On) << QByteArray(relayFrames[n - 1][0]);
            QTest::addRow("relay %d off", n)
                << relay(1, n, RelayState::Off) << QByteArray(relayFrames[n - 1][1]);
        }
        QTest::newRow("local mode") << QByteArray::fromStdString(rtu::LocalModeFrame())
                                    << QByteArray("AA 55 00 05 E0 50 00 01 35");
        QTest::newRow("data-centre mode") << QByteArray::fromStdString(rtu::DataCenterModeFrame())
                                          << QByteArray("AA 55 00 05 E0 50 01 01 36");
    }
    void frames() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        // toHex puts the space between bytes only, so the expected texts have no trailing space,
        // unlike those of StrToHexText.
        QCOMPARE(frame.toHex(' ').toUpper(), expected);
    }

    void everyRequestChecksToZero() {
        for (int address : {0, 1, 2, 17, 127, 255, 256, 300, -1}) {
            QCOMPARE(rtu::ModbusCRC16(rtu::ReadAllRequest(address)), 0);
            for (int n = 1; n <= 4; ++n) {
                for (auto s : {rtu::RelayState::On, rtu::RelayState::Off}) {
                    QCOMPARE(rtu::ModbusCRC16(rtu::RelayCommand(address, n, s)), 0);
                }
            }
        }
    }

    // The ninth byte is the low byte of the sum of the first eight. For local mode AA + 55 + 00 +
    // 05 + E0 + 50 + 00 + 01 is 0x235, which leaves 35; data-centre mode adds one more and ends in
    // 36.
    void modeFramesCarryTheirOwnSum() {
        for (const rtu::ByteString& f : {rtu::LocalModeFrame(), rtu::DataCenterModeFrame()}) {
            unsigned sum = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                sum += rtu::ByteAt(f, i);
            }
            QCOMPARE(rtu::ByteAt(f, 8), static_cast<unsigned char>(sum & 0xFF));
        }
    }
};

// The classes run one after another with the same arguments, and their failure counts are added,
// so main returns 0 when nothing failed. A new test class has to be added here to run.
int main(int argc, char** argv) {
    int failures = 0;
    {
        ProtocolTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    failures += RunNumberTextTests(argc, argv);
    failures += RunStatusReplyTests(argc, argv);
    return failures;
}

#include "tst_protocol.moc"
