// The pieces around the slave logic: live field, framing by silence, fault plans, options.
#include "hexbytes.h"
#include "sim/faults.h"
#include "sim/frameassembler.h"
#include "sim/livesignals.h"
#include "sim/simoptions.h"

#include <QtTest>

using namespace rtu;
using namespace rtu::sim;
using namespace std::chrono_literals;

// Drives signal generation, frame assembly, fault planning and option parsing directly, with no
// running program and no real line. Time is an argument in these calls, so two minutes of signals
// or a few milliseconds of silence cost no waiting and give no timing noise. The slots share no
// members: each builds what it needs, so they can run alone or in any order. A slot with a partner
// ending in _data runs once per row of that table, and QFETCH picks the values up by column name
// and type, which must therefore match in both.
class SimPartsTest : public QObject {
    Q_OBJECT

private slots:
    // Samples two minutes in half-second steps, 240 samples, and keeps the extremes of each
    // channel. The range is checked on every sample, the movement only at the end, since a slow
    // channel may hardly move between two neighbouring samples.
    void analogInputsWanderWithinTheScale() {
        LiveSignals field;
        std::array<float, kAnalogInputs> lowest{}, highest{};
        // Starts above the 20.0 limit so that the first sample replaces it. The zeros in highest
        // serve the same way from below, as no accepted value is negative.
        lowest.fill(100.0f);
        for (double t = 0.0; t < 120.0; t += 0.5) {
            const SignalSample s = field.Sample(Seconds{t});
            for (std::size_t ch = 0; ch < kAnalogInputs; ++ch) {
                QVERIFY2(s.analog[ch] >= 0.0f && s.analog[ch] <= 20.0f,
                         qPrintable(QString::number(t)));
                lowest[ch] = std::min(lowest[ch], s.analog[ch]);
                highest[ch] = std::max(highest[ch], s.analog[ch]);
            }
        }
        for (std::size_t ch = 0; ch < kAnalogInputs; ++ch) {
            // More than a quarter of the 0 to 20 range: a channel that is constant, or only
            // trembles around one value, fails here.
            QVERIFY2(highest[ch] - lowest[ch] > 5.0f, "a gauge should swing visibly");
        }
    }

    // Counts changes between neighbouring samples: 119 comparisons for each input, from 0.5 s to
    // 59.5 s against the sample before.
    void digitalInputsFlipNowAndThen() {
        LiveSignals field;
        std::array<int, kDigitalInputs> flips{};
        SignalSample previous = field.Sample(Seconds{0});
        for (double t = 0.5; t < 60.0; t += 0.5) {
            const SignalSample s = field.Sample(Seconds{t});
            for (std::size_t i = 0; i < kDigitalInputs; ++i) {
                // The comparison gives 0 or 1, so adding it counts the changes without a branch.
                flips[i] += s.inputs[i] != previous.inputs[i];
                QVERIFY(s.inputs[i] <= 1);
            }
            // Must come after the loop over the inputs, otherwise each sample would be compared
            // with itself and no change counted.
            previous = s;
        }
        for (int f : flips) {
            // The lower bound catches a stuck input. The upper one, 40 of 119 comparisons, catches
            // an input that toggles at nearly every sample.
            QVERIFY2(f >= 3 && f <= 40, "every input should change, but not at every read");
        }
    }

    // Two generators with equal settings, the seed among them, are asked for the same moments and
    // must agree on every channel, the free ones included. Fixed channels must hold their value
    // throughout, whatever the others do.
    void fixedChannelsStayAndTheSeedRepeats() {
        SignalSettings settings;
        settings.fixedAnalog[5] = 23.5f;
        settings.fixedInput[0] = 1;
        LiveSignals a(settings), b(settings);
        for (double t = 0.0; t < 30.0; t += 0.7) {
            const SignalSample sa = a.Sample(Seconds{t});
            const SignalSample sb = b.Sample(Seconds{t});
            QCOMPARE(sa.analog[5], 23.5f);
            QCOMPARE(sa.inputs[0], std::uint16_t{1});
            QCOMPARE(sa.analog, sb.analog);
            QCOMPARE(sa.inputs, sb.inputs);
        }
    }

    // Walks one eight-byte request through the assembler in three pieces. At 9600 baud with 10
    // bits per character the silence is 3646 µs, so gaps of 2 ms and 3 ms keep the frame open and
    // one of 4 ms ends it.
    void frameEndsAfterTheLineIsSilent() {
        using Clock = FrameAssembler::Clock;
        const LineTiming timing{9600, 10};
        FrameAssembler assembler(timing.FrameSilence());
        const Clock::time_point t0{};
        assembler.Feed(Hex("01 03 00"), t0);
        assembler.Feed(Hex("00 00 18"), t0 + 2ms); // within 3.5 characters: same frame
        QVERIFY(!assembler.TakeFrame(t0 + 4ms));
        assembler.Feed(Hex("45 C0"), t0 + 5ms);
        // 8 ms after the first byte but only 3 ms after the last one: the silence is counted from
        // the latest piece, not from the start of the frame.
        QVERIFY(!assembler.TakeFrame(t0 + 8ms));
        const auto frame = assembler.TakeFrame(t0 + 9ms);
        QVERIFY(frame);
        QCOMPARE(HexText(*frame), QString("01 03 00 00 00 18 45 C0"));
        // Taking the frame empties the assembler. A later call, however long the silence, must not
        // hand out the same frame again.
        QVERIFY(!assembler.Pending());
        QVERIFY(!assembler.TakeFrame(t0 + 100ms));
    }

    // Expected silence is 3.5 × bits × 1000000 / baud in microseconds. For 9600 8E1 that is
    // 38500000 / 9600 = 4010.4, hence 4011; rounding down would end a frame slightly early.
    void frameSilence_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bits");
        QTest::addColumn<long>("micros");
        // 3.5 characters rounded up, as the master keeps it.
        QTest::newRow("1200 8N1") << 1200 << 10 << 29167L;
        QTest::newRow("9600 8N1") << 9600 << 10 << 3646L;
        QTest::newRow("9600 8E1") << 9600 << 11 << 4011L;
        QTest::newRow("19200 8N1") << 19200 << 10 << 1823L;
        // The formula would give 304 µs here. Above 19200 baud the silence no longer shrinks with
        // the speed but stays at 1750 µs.
        QTest::newRow("above 19200: fixed") << 115200 << 10 << 1750L;
    }
    void frameSilence() {
        QFETCH(int, baud);
        QFETCH(int, bits);
        QFETCH(long, micros);
        QCOMPARE(static_cast<long>(LineTiming{baud, bits}.FrameSilence().count()), micros);
    }

    // Each row holds the fault words, the number of the reply and the steps expected for the reply
    // 01 02 03 04. An empty list means nothing is sent at all, which differs from one clean step
    // with pause 0.
    void faultPlans_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<long>("replyNumber");
        QTest::addColumn<QStringList>("steps"); // "pause-us:hex"
        QTest::newRow("none") << "" << 1L << QStringList{"0:01 02 03 04"};
        QTest::newRow("drop") << "drop" << 1L << QStringList{};
        // The fault inverts the second last byte, the first of the two CRC bytes: 03 becomes FC.
        // In the exception row below, C1 becomes 3E by the same rule.
        QTest::newRow("bad CRC") << "crc" << 1L << QStringList{"0:01 02 FC 04"};
        QTest::newRow("late") << "late" << 1L << QStringList{"300000:01 02 03 04"};
        QTest::newRow("split") << "split" << 1L << QStringList{"0:01 02", "80000:03 04"};
        // One character at 1200 baud takes 10 / 1200 s = 8333 µs, rounded down. The first byte has
        // no pause, as a pause stands before its own piece.
        QTest::newRow("byte by byte at 1200")
            << "bytes" << 1L << QStringList{"0:01", "8333:02", "8333:03", "8333:04"};
        // Both faults combine: the lateness goes before the first piece and the split pause before
        // the second, so the second pause is not lengthened.
        QTest::newRow("late and split")
            << "late split" << 1L << QStringList{"300000:01 02", "80000:03 04"};
        // The whole reply is replaced: address 01 is kept, function 02 gets its top bit set to
        // make 82, then come the code and a new CRC. Adding the CRC fault, as in the next row,
        // damages that new CRC, so the exception is built first.
        QTest::newRow("exception 2") << "exception" << 1L << QStringList{"0:01 82 02 C1 61"};
        QTest::newRow("exception 2, bad CRC")
            << "exception crc" << 1L << QStringList{"0:01 82 02 3E 61"};
        // The CRC is computed anew for the changed address: 86 21 is right for 09 02. The reply
        // thus passes a CRC check and only its address gives it away.
        QTest::newRow("answered as address 9") << "answeras" << 1L << QStringList{"0:09 02 86 21"};
        QTest::newRow("every 3rd: 2nd clean")
            << "drop every3" << 2L << QStringList{"0:01 02 03 04"};
        QTest::newRow("every 3rd: 3rd hit") << "drop every3" << 3L << QStringList{};
        QTest::newRow("every 3rd: 6th hit") << "drop every3" << 6L << QStringList{};
        QTest::newRow("replies 2 to 4: 1st clean")
            << "drop window" << 1L << QStringList{"0:01 02 03 04"};
        QTest::newRow("replies 2 to 4: 2nd hit") << "drop window" << 2L << QStringList{};
        QTest::newRow("replies 2 to 4: 4th hit") << "drop window" << 4L << QStringList{};
        QTest::newRow("replies 2 to 4: 5th clean")
            << "drop window" << 5L << QStringList{"0:01 02 03 04"};
    }
    // Turns the words of the row into settings by substring search, so a new fault word must not
    // contain another one or be part of it.
    void faultPlans() {
        QFETCH(QString, fault);
        QFETCH(long, replyNumber);
        QFETCH(QStringList, steps);
        FaultSettings f;
        f.drop = fault.contains("drop");
        f.badCrc = fault.contains("crc");
        f.late = fault.contains("late") ? 300ms : 0ms;
        f.splitPause = fault.contains("split") ? 80ms : 0ms;
        f.byteByByte = fault.contains("bytes");
        f.exceptionCode = fault.contains("exception") ? 2 : 0;
        f.answerAs = fault.contains("answeras") ? 9 : 0;
        // 1 makes every reply a candidate, so rows without this word are hit at reply 1.
        f.every = fault.contains("every3") ? 3 : 1;
        if (fault.contains("window")) {
            // The window is a first reply and a length: from 2 with count 3 covers replies 2, 3
            // and 4, and reply 5 is clean again.
            f.from = 2;
            f.count = 3;
        }
        const Delivery d = PlanDelivery(Hex("01 02 03 04"), replyNumber, f, LineTiming{1200, 10});
        QStringList got;
        for (const DeliveryStep& s : d.steps) {
            got << QString("%1:%2").arg(s.pauseBefore.count()).arg(HexText(s.bytes));
        }
        QCOMPARE(got, steps);
        // The note tells whether a fault struck. It must be empty when the reply goes out
        // unchanged, even with a fault configured, as for reply 2 of every 3rd. A dropped reply
        // has no steps but still needs a note.
        QCOMPARE(d.note.empty(), fault.isEmpty() || got == QStringList{"0:01 02 03 04"});
    }

    // Mixes both ways of giving a value, as the next argument and after an equals sign. In
    // --di=2=1 only the first equals sign ends the option's name; the second belongs to the value
    // and separates channel from level.
    void goodOptions() {
        const SimOptions o = ParseSimOptions({"--link",
                                              "/tmp/x",
                                              "--address=7",
                                              "--baud",
                                              "1200",
                                              "--format",
                                              "7E2",
                                              "--ain",
                                              "3=23.5",
                                              "--di=2=1",
                                              "--do",
                                              "4=1",
                                              "--late",
                                              "250",
                                              "--split=40",
                                              "--bad-crc",
                                              "--byte-by-byte",
                                              "--fault-every",
                                              "5",
                                              "--exception",
                                              "11",
                                              "--still",
                                              "-v",
                                              "--seed",
                                              "42"});
        QCOMPARE(o.linkPath, std::string("/tmp/x"));
        QCOMPARE(o.address, 7);
        QCOMPARE(o.Timing().baud, 1200);
        // 7E2 is one start bit, 7 data bits, one parity bit and 2 stop bits: 11 in all. The
        // default format below comes to 10.
        QCOMPARE(o.Timing().bitsPerChar, 11);
        QCOMPARE(*o.field.fixedAnalog[3], 23.5f);
        QCOMPARE(*o.field.fixedInput[2], std::uint16_t{1});
        // Relays are numbered from 1 on the command line but stored from 0, so 4=1 lands in
        // element 3. The analog and digital channels above count from 0 in both places.
        QCOMPARE(o.relays[3], std::uint16_t{1});
        QCOMPARE(o.faults.late, 250ms);
        QCOMPARE(o.faults.splitPause, 40ms);
        QVERIFY(o.faults.badCrc && o.faults.byteByByte && !o.faults.drop);
        QCOMPARE(o.faults.every, 5L);
        QCOMPARE(o.faults.exceptionCode, 11);
        QVERIFY(o.field.still && o.verbose);
        QCOMPARE(o.field.seed, 42u);

        const SimOptions defaults = ParseSimOptions({});
        QCOMPARE(defaults.linkPath, std::string(kDefaultLinkPath));
        QCOMPARE(defaults.address, 1);
        QCOMPARE(defaults.Timing().bitsPerChar, 10);
        QVERIFY(!defaults.faults.Any());
    }

    void fixtureOptions() {
        const SimOptions o =
            ParseSimOptions({"--loopback", "DI0=DO1,DI3=DO2", "--no-follow", "DI3", "--stuck-relay",
                             "4", "--paced", "--fault-from", "7", "--fault-count", "2"});
        // The index is the input, from 0, while the stored value is the relay's number, from 1 and
        // not shifted. Inputs that the list does not name stay without a value.
        QCOMPARE(o.fixture.loopback[0].value(), 1);
        QVERIFY(!o.fixture.loopback[1] && !o.fixture.loopback[2]);
        QCOMPARE(o.fixture.loopback[3].value(), 2);
        QCOMPARE(o.fixture.brokenInput, 3);
        QCOMPARE(o.fixture.stuckRelay, 4);
        QVERIFY(o.paced);
        QCOMPARE(o.faults.from, 7L);
        QCOMPARE(o.faults.count, 2L);
        const SimOptions defaults = ParseSimOptions({});
        // The two "none" values differ because the numbering does: input 0 exists, so -1 is
        // needed, whereas no relay has the number 0.
        QCOMPARE(defaults.fixture.brokenInput, -1);
        QCOMPARE(defaults.fixture.stuckRelay, 0);
        QVERIFY(!defaults.paced);
    }

    void severalModulesEachWithTheirOwnOptions() {
        const SimCommandLine one = ParseSimCommandLine({"--still"});
        QCOMPARE(one.modules.size(), std::size_t{1});
        QCOMPARE(one.modules[0].linkPath, std::string(kDefaultLinkPath)); // as ever

        const SimCommandLine three = ParseSimCommandLine(
            {"--still", "--next", "--stuck-relay", "2", "--link", "/tmp/b", "--next", "--paced"});
        QCOMPARE(three.modules.size(), std::size_t{3});
        // With several modules, one without a link of its own gets the default path plus its
        // position. The third is -3 although the second brought its own path, so the suffix counts
        // modules, not default links.
        QCOMPARE(three.modules[0].linkPath, std::string(kDefaultLinkPath) + "-1");
        QCOMPARE(three.modules[1].linkPath, std::string("/tmp/b"));
        QCOMPARE(three.modules[2].linkPath, std::string(kDefaultLinkPath) + "-3");
        // Nothing passes from one module to the next.
        QVERIFY(three.modules[0].field.still && !three.modules[1].field.still);
        QCOMPARE(three.modules[0].fixture.stuckRelay, 0);
        QCOMPARE(three.modules[1].fixture.stuckRelay, 2);
        QVERIFY(three.modules[2].paced && !three.modules[1].paced);
        QVERIFY(!three.help);
        // Help is asked for in the second module's part, yet it holds for the whole command line.
        QVERIFY(ParseSimCommandLine({"--next", "--help"}).help);
    }

    // Modules are counted from 1 in the messages, and a clash names the later module first. In the
    // device row the clash is between modules 1 and 3 with an empty one between them, so comparing
    // neighbours alone would not find it.
    void severalModulesRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("one link twice")
            << QStringList{"--link", "/tmp/a", "--next", "--link", "/tmp/a"}
            << "module 2 is on module 1's link /tmp/a";
        QTest::newRow("one device twice") << QStringList{"--device", "/dev/ttyUSB1", "--next",
                                                         "--next",   "--device",     "/dev/ttyUSB1"}
                                          << "module 3 is on module 1's device /dev/ttyUSB1";
        QTest::newRow("a bad option names its module")
            << QStringList{"--still", "--next", "--address", "0"} << "module 2: --address";
    }
    void severalModulesRefused() {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        std::vector<std::string> argv;
        for (const QString& a : args) {
            argv.push_back(a.toStdString());
        }
        try {
            ParseSimCommandLine(argv);
            // Reached only when the parser throws nothing, which is the failure this test looks
            // for.
            QFAIL("accepted");
        } catch (const UsageError& error) {
            // Compares the start only, so rows may leave out the rest of the message, as the bad
            // address row does.
            QVERIFY2(QString(error.what()).startsWith(reason), error.what());
        }
    }

    // Many rows sit just outside a limit: addresses 0 and 248 around 1 to 247, exception codes 0
    // and 256 around 1 to 255, relay 0 and stuck relay 5 around 1 to 4. Others break the form: no
    // value, a value for a plain flag, a trailing comma.
    void badOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown") << QStringList{"--frobnicate"};
        QTest::newRow("address 0") << QStringList{"--address", "0"};
        QTest::newRow("address 248") << QStringList{"--address", "248"};
        QTest::newRow("address text") << QStringList{"--address", "one"};
        QTest::newRow("value missing") << QStringList{"--baud"};
        QTest::newRow("format 9N1") << QStringList{"--format", "9N1"};
        QTest::newRow("format 8X1") << QStringList{"--format", "8X1"};
        QTest::newRow("channel 8") << QStringList{"--ain", "8=1"};
        QTest::newRow("no channel value") << QStringList{"--ain", "3"};
        QTest::newRow("value not a number") << QStringList{"--ain", "3=abc"};
        QTest::newRow("relay 0") << QStringList{"--do", "0=1"};
        QTest::newRow("flag given a value") << QStringList{"--drop=1"};
        QTest::newRow("exception 0") << QStringList{"--exception", "0"};
        QTest::newRow("exception 256") << QStringList{"--exception", "256"};
        QTest::newRow("loop-back input 4") << QStringList{"--loopback", "DI4=DO1"};
        QTest::newRow("loop-back without relay") << QStringList{"--loopback", "DI0"};
        QTest::newRow("loop-back relay 0") << QStringList{"--loopback", "DI0=DO0"};
        QTest::newRow("loop-back trailing comma") << QStringList{"--loopback", "DI0=DO1,"};
        QTest::newRow("no-follow a relay") << QStringList{"--no-follow", "DO1"};
        QTest::newRow("stuck relay 5") << QStringList{"--stuck-relay", "5"};
        QTest::newRow("also-address 0") << QStringList{"--also-address", "0"};
        QTest::newRow("also-address without format") << QStringList{"--also-address", "12:9600"};
        QTest::newRow("also-address format 8X1") << QStringList{"--also-address", "12:9600:8X1"};
        QTest::newRow("line noise 0") << QStringList{"--line-noise", "0"};
    }
    void badOptions() {
        QFETCH(QStringList, args);
        std::vector<std::string> argv;
        for (const QString& a : args) {
            argv.push_back(a.toStdString());
        }
        // Passes only for a UsageError: another exception type fails the row just as acceptance
        // does. The wording of the message is not looked at here.
        QVERIFY_THROWS_EXCEPTION(UsageError, ParseSimOptions(argv));
    }
};

// Returns what qExec returns: 0 when all tests passed, otherwise not 0, so the caller can combine
// it with the results of other test classes.
int RunSimPartsTests(int argc, char** argv) {
    SimPartsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_simparts.moc"
