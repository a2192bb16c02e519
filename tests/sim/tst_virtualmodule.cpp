// The slave logic: answers, exceptions, silences, link mode, and a reply the tool's decoder reads.
#include "hexbytes.h"
#include "protocol/frames.h"
#include "protocol/statusreply.h"
#include "sim/virtualmodule.h"
#include "tests/protocol/recordingtargets.h"

#include <QtTest>

#include <cmath>

using namespace rtu;
using namespace rtu::sim;

namespace {

// One instant serves nearly every call, so only requests change the replies, not the clock.
constexpr Seconds kAt{1.0};

// A module whose inputs stand still at known values.
VirtualModule StillModule(int address = 1, std::array<std::uint16_t, kRelays> relays = {}) {
    SignalSettings s;
    s.still = true;
    // Both ends of the analog block get values that binary floats hold exactly, so they print as
    // 12.500 and -3.250 with no rounding.
    s.fixedAnalog[0] = 12.5f;
    s.fixedAnalog[7] = -3.25f;
    // The only input at 1: a reply shifted by one register would show it in the wrong place.
    s.fixedInput[2] = 1;
    return VirtualModule(address, LiveSignals(s), relays);
}

} // namespace

// Each test builds its own module, so no relay, counter or link mode carries over from one to the
// next.
class VirtualModuleTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");

        auto row = [](const char* name, const ByteString& req, const ByteString& rep) {
            QTest::newRow(name) << QByteArray::fromStdString(req) << QByteArray::fromStdString(rep);
        };
        // The CRC is written out here, so the module's checksum is held against a literal and not
        // just against WithCrc. Relay n sits at register 19 + n: relay 2 is 21, 0x15.
        row("relay 2 on: standard answer", RelayCommand(1, 2, RelayState::On),
            Hex("01 10 00 15 00 01 10 0D"));
        row("relay 4 off", RelayCommand(1, 4, RelayState::Off), WithCrc(Hex("01 10 00 17 00 01")));
        // Registers 16 to 23 are DI0..DI3, then DO1..DO4. Eight registers make 16 data bytes,
        // hence the count 0x10; the lone 1 is DI2.
        row("read DI0..DO4", WithCrc(Hex("01 03 00 10 00 08")),
            WithCrc(Hex("01 03 10 0000 0000 0001 0000 0000 0000 0000 0000")));
        // An exception answer repeats the function with its top bit set, 0x04 becoming 0x84, then
        // gives one code byte.
        row("function 4: illegal function", WithCrc(Hex("01 04 00 00 00 01")),
            WithCrc(Hex("01 84 01")));
        row("function 6: illegal function", WithCrc(Hex("01 06 00 14 00 01")),
            WithCrc(Hex("01 86 01")));
        // 16 + 9 registers would end at 24, one too far, and the whole read is refused with code
        // 02.
        row("read past register 23", WithCrc(Hex("01 03 00 10 00 09")), WithCrc(Hex("01 83 02")));
        row("read of no registers", WithCrc(Hex("01 03 00 00 00 00")), WithCrc(Hex("01 83 03")));
        row("write to an analog register", WithCrc(Hex("01 10 00 00 00 01 02 00 01")),
            WithCrc(Hex("01 90 02")));
        row("write to a digital input", WithCrc(Hex("01 10 00 13 00 01 02 00 01")),
            WithCrc(Hex("01 90 02")));
        // Register 23 exists and 24 does not: a range that is partly valid is still refused as a
        // whole.
        row("write past register 23", WithCrc(Hex("01 10 00 17 00 02 04 00 01 00 01")),
            WithCrc(Hex("01 90 02")));
        // One register needs 2 data bytes but the count says 4. The CRC is right, so the frame
        // gets as far as the exception.
        row("write with a wrong byte count", WithCrc(Hex("01 10 00 14 00 01 04 00 01")),
            WithCrc(Hex("01 90 03")));
        // An empty reply stands for silence from here on.
        row("other slave address", ReadAllRequest(2), {});
        row("wrong CRC", Hex("01 03 00 00 00 18 45 C1"), {});
        row("too short to be a frame", Hex("01 03 00"), {});
        row("broadcast write is not answered", RelayCommand(0, 1, RelayState::On), {});
    }
    void answers() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        VirtualModule module = StillModule();
        // Compared as hex text, so that a mismatch prints readable bytes.
        QCOMPARE(HexText(module.Handle(request.toStdString(), kAt).reply),
                 HexText(reply.toStdString()));
    }

    void readAllIsTheStatusReplyTheToolDecodes() {
        VirtualModule module = StillModule(7, {1, 0, 2, 0});
        const ByteString reply = module.Handle(ReadAllRequest(7), kAt).reply;
        QCOMPARE(reply.size(), kStatusReplyLength);
        // 0x30 is 48 data bytes, 24 registers of two bytes each.
        QCOMPARE(HexText(reply.substr(0, 3)), QString("07 03 30"));

        RecordingTargets targets;
        // The decoder numbers inputs from 1, so the fixture's input 2 is logged as DI3. Relay 3's
        // value 2 must come through as it is, not turned into 1.
        DecodeStatusReply(reply, targets);
        QCOMPARE(
            targets.Filtered("log"),
            QStringList({"log AI0=12.500", "log AI1=4.000", "log AI2=6.000", "log AI3=8.000",
                         "log AI4=10.000", "log AI5=12.000", "log AI6=14.000", "log AI7=-3.250",
                         "log DI1=00 ", "log DI2=00 ", "log DI3=01 ", "log DI4=00 ", "log DO1=01 ",
                         "log DO2=00 ", "log DO3=02 ", "log DO4=00 "}));
    }

    void relayWritesShowInTheNextRead() {
        VirtualModule module = StillModule();
        module.Handle(RelayCommand(1, 3, RelayState::On), kAt);
        // One write covers registers 20 and 21, and relay 3, set just before, must keep its state.
        module.Handle(WithCrc(Hex("01 10 00 14 00 02 04 00 01 00 01")), kAt); // relays 1 and 2
        QCOMPARE(module.Registers().Relay(1), 1);
        QCOMPARE(module.Registers().Relay(2), 1);
        QCOMPARE(module.Registers().Relay(3), 1);
        module.Handle(RelayCommand(1, 3, RelayState::Off), kAt);
        const ByteString reply = module.Handle(ReadAllRequest(1), kAt).reply;
        // Relays start at byte 43: 3 header bytes, 32 of analog values and 8 of digital inputs.
        QCOMPARE(HexText(reply.substr(43, 8)), QString("00 01 00 01 00 00 00 00"));
    }

    void fixtureLoopBacksAndABadModule() {
        VirtualModule module = StillModule(); // DI2 fixed at 1 by the field
        FixtureSettings fixture;
        // The index is the input, counted from 0; the value is the relay, counted from 1.
        fixture.loopback[0] = 1; // DI0 follows DO1
        fixture.loopback[1] = 2; // DI1 follows DO2, which is stuck
        fixture.loopback[2] = 3; // DI2 would follow DO3, but its wire is broken
        fixture.brokenInput = 2;
        fixture.stuckRelay = 2;
        module.SetFixture(fixture);
        for (int relay = 1; relay <= 3; ++relay) {
            const Answer echo = module.Handle(RelayCommand(1, relay, RelayState::On), kAt);
            QCOMPARE(echo.reply.size(), std::size_t(8)); // the stuck relay answers all the same
        }
        const ByteString on = module.Handle(ReadAllRequest(1), kAt).reply;
        QCOMPARE(HexText(on.substr(35, 8)), QString("00 01 00 00 00 01 00 00")); // DI0..DI3
        // Relay 2 acknowledged its command, yet its register still reads 0; only this read reveals
        // the stuck relay.
        QCOMPARE(HexText(on.substr(43, 8)), QString("00 01 00 00 00 01 00 00")); // DO1..DO4
        module.Handle(RelayCommand(1, 1, RelayState::Off), kAt);
        const ByteString off = module.Handle(ReadAllRequest(1), kAt).reply;
        // The input must fall with its relay too, not just rise.
        QCOMPARE(HexText(off.substr(35, 2)), QString("00 00"));
    }

    void broadcastWriteIsActedOn() {
        VirtualModule module = StillModule();
        module.Handle(RelayCommand(0, 4, RelayState::On), kAt);
        QCOMPARE(module.Registers().Relay(4), 1);
    }

    void notAnsweredFramesAreCounted() {
        VirtualModule module = StillModule();
        module.Handle(ReadAllRequest(2), kAt);
        module.Handle(Hex("01 03 00 00 00 18 45 C1"), kAt);
        // Each frame lands in one counter: a bad CRC is not also counted as another address, and
        // neither counts as a read.
        QCOMPARE(module.Counters().otherAddress, 1L);
        QCOMPARE(module.Counters().badFrames, 1L);
        QCOMPARE(module.Counters().reads, 0L);
    }

    void dataCentreModeTakesTextAndIsLeftByTheLocalFrame() {
        VirtualModule module = StillModule();
        QCOMPARE(module.Mode(), LinkMode::Local);

        const Answer toDataCentre = module.Handle(DataCenterModeFrame(), kAt);
        QVERIFY(toDataCentre.reply.empty());
        QCOMPARE(module.Mode(), LinkMode::DataCentre);

        // Transparent to the data centre: text and Modbus requests alike are taken, not answered.
        QVERIFY(module.Handle("hello data centre", kAt).reply.empty());
        QVERIFY(module.Handle(ReadAllRequest(1), kAt).reply.empty());
        QVERIFY(module.Handle(RelayCommand(1, 1, RelayState::On), kAt).reply.empty());
        // The command went by as text, so the relay did not move.
        QCOMPARE(module.Registers().Relay(1), 0);
        QCOMPARE(module.Counters().dataCentreTexts, 3L);
        // 17 characters of text, 8 bytes of read request and 11 of relay command make 36; the mode
        // frame itself is not counted.
        QCOMPARE(module.Counters().dataCentreBytes, 17L + 8 + 11);

        QVERIFY(module.Handle(LocalModeFrame(), kAt).reply.empty());
        QCOMPARE(module.Mode(), LinkMode::Local);
        QCOMPARE(module.Handle(ReadAllRequest(1), kAt).reply.size(), kStatusReplyLength);
        QCOMPARE(module.Counters().modeSwitches, 2L);
    }

    void analogValuesMoveBetweenReads() {
        VirtualModule module(1, LiveSignals{});
        const ByteString first = module.Handle(ReadAllRequest(1), Seconds{1.0}).reply;
        const ByteString later = module.Handle(ReadAllRequest(1), Seconds{3.0}).reply;
        // Only the 32 analog bytes are compared, so a change elsewhere, such as in the CRC, cannot
        // pass for movement.
        QVERIFY(first.substr(3, 32) != later.substr(3, 32));
        QVERIFY(module.Registers().Analog(1) >= 0.0f && module.Registers().Analog(1) <= 20.0f);
    }

    void fixedValuesGoOutBitExact() {
        SignalSettings s;
        // NaN equals nothing, itself included, so it is checked with isnan below and not by
        // comparison.
        s.fixedAnalog[3] = std::nanf("");
        s.fixedAnalog[4] = std::numeric_limits<float>::infinity();
        VirtualModule module(1, LiveSignals(s));
        const ByteString reply = module.Handle(ReadAllRequest(1), kAt).reply;
        QVERIFY(std::isnan(module.Registers().Analog(3)));
        // AI4 starts at byte 3 + 4 * 4 = 19; these bytes are float infinity, high byte first.
        QCOMPARE(HexText(reply.substr(19, 4)), QString("7F 80 00 00"));
    }
};

// Returns 0 only when no test failed.
int RunVirtualModuleTests(int argc, char** argv) {
    VirtualModuleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_virtualmodule.moc"
