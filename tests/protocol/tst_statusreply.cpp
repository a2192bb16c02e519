// The decoder: the check, every effect of a good reply in order, and the edges of the layout.
#include "protocol/frames.h"
#include "protocol/statusreply.h"
#include "recordingtargets.h"
#include "replybuilder.h"

#include <QtTest>

#include <limits>

namespace {

// Returns all that the recorder holds, so a second decode into the same targets would add to the
// first one's calls. Tests that preset the recorder or look at it afterwards pass their own.
QStringList Decode(const rtu::ByteString& block, RecordingTargets& targets,
                   const std::string& separator = ".") {
    rtu::DecodeStatusReply(block, targets, separator);
    return targets.calls;
}

// Uses a fresh recorder, so results of two calls can be compared directly.
QStringList Decode(const rtu::ByteString& block) {
    RecordingTargets targets;
    return Decode(block, targets);
}

const QStringList kCrcFailed{QString("log ") + rtu::kCrcFailedLine};

} // namespace

class StatusReplyTest : public QObject {
    Q_OBJECT
private slots:
    // The order is part of the contract: log, cell and gauge for each analog channel, then the
    // eight labels, then log, cell and LED for each input, and log, cell and rocker for each
    // output. Cells 9 and 14 are skipped. Halves round away from zero: 4.0625 becomes 4.063 and
    // 0.125 becomes 0.13, where an exact tie under printf would usually go to the even digit.
    // Gauges get the unrounded float widened to double, hence 0.10000000149011612.
    void workedReplyDrivesEveryTargetInOrder() {
        const QStringList expected{"log AI0=1.000",  "cell 1 1.000",  "gauge 1 1",
                                   "log AI1=12.500", "cell 2 12.500", "gauge 2 12.5",
                                   "log AI2=0.100",  "cell 3 0.100",  "gauge 3 0.10000000149011612",
                                   "log AI3=4.063",  "cell 4 4.063",  "gauge 4 4.0625",
                                   "log AI4=0.125",  "cell 5 0.125",  "gauge 5 0.125",
                                   "log AI5=0.000",  "cell 6 0.000",  "gauge 6 0",
                                   "log AI6=0.000",  "cell 7 0.000",  "gauge 7 0",
                                   "log AI7=0.000",  "cell 8 0.000",  "gauge 8 0",
                                   "label 1 1.00",   "label 2 12.50", "label 3 0.10",
                                   "label 4 4.06",   "label 5 0.13",  "label 6 0.00",
                                   "label 7 0.00",   "label 8 0.00",  "log DI1=01 ",
                                   "cell 10 01 ",    "led 1 off",     "log DI2=00 ",
                                   "cell 11 00 ",    "led 2 on",      "log DI3=00 ",
                                   "cell 12 00 ",    "led 3 on",      "log DI4=02 ",
                                   "cell 13 02 ",    "led 4 on",      "log DO1=01 ",
                                   "cell 15 01 ",    "rocker 1 on",   "log DO2=00 ",
                                   "cell 16 00 ",    "rocker 2 off",  "log DO3=00 ",
                                   "cell 17 00 ",    "rocker 3 off",  "log DO4=01 ",
                                   "cell 18 01 ",    "rocker 4 on"};
        QCOMPARE(Decode(WorkedReply()), expected);
    }

    // The separator reaches all three kinds of analog text: log, cell and label. The label for
    // 0.125 turns into 0,13.
    void decimalSeparatorComesFromCaller() {
        RecordingTargets targets;
        Decode(WorkedReply(), targets, ",");
        QVERIFY(targets.calls.contains("log AI1=12,500"));
        QVERIFY(targets.calls.contains("cell 2 12,500"));
        QVERIFY(targets.calls.contains("label 5 0,13"));
    }

    // The loop also covers the two CRC bytes at the end, so damage to the check itself is rejected
    // like damage to the data. A CRC detects any single flipped bit, so no position needs an
    // exception.
    void anySingleBitFlipFailsTheCheck() {
        const rtu::ByteString good = WorkedReply();
        for (std::size_t i = 0; i < good.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                rtu::ByteString bad = good;
                bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
                QCOMPARE(Decode(bad), kCrcFailed);
            }
        }
    }

    // The recorder notes every call the decoder makes, so the CRC line alone means no value,
    // cell, gauge, LED or switch was touched.
    void failedCheckLeavesTargetsAlone() {
        // Turns over all eight bits of one byte among the values. The changed bits lie within 16
        // neighbouring ones, which a 16-bit CRC is certain to notice.
        rtu::ByteString bad = WorkedReply();
        bad[10] = static_cast<char>(bad[10] ^ 0xFF);
        QCOMPARE(Decode(bad), kCrcFailed);
    }

    // Two different refusals: a block with a bad CRC leaves one log line whatever its length,
    // while a block with a good CRC that is too short for a status reply leaves no call at all.
    void blocksOtherThanAReply_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QStringList>("calls");
        const QByteArray relay =
            QByteArray::fromStdString(rtu::RelayCommand(1, 1, rtu::RelayState::On));
        QTest::newRow("11-byte relay command echoed") << relay << QStringList();
        // The cut block gets a CRC of its own, so its length is the only thing wrong with it. A
        // reply carrying 0x18 registers has 3 + 48 + 2 = 53 bytes, which makes 52 one too few.
        QByteArray shortReply = QByteArray::fromStdString(WorkedReply()).left(50);
        shortReply += QByteArray::fromStdString(rtu::ModbusCRC(shortReply.toStdString()));
        QTest::newRow("52 bytes, good CRC") << shortReply << QStringList();
        // All zeros do not pass the check, because the CRC starts from 0xFFFF and not from zero.
        QTest::newRow("eleven zero bytes") << QByteArray(11, '\0') << kCrcFailed;
        QTest::newRow("garbage") << QByteArray("hello, module") << kCrcFailed;
    }
    void blocksOtherThanAReply() {
        QFETCH(QByteArray, block);
        QFETCH(QStringList, calls);
        QCOMPARE(Decode(block.toStdString()), calls);
    }

    void addressAndFunctionAreNotChecked() {
        ReplyBuilder reply;
        reply.analog[0] = 3.5f;
        const QStringList asSent = Decode(reply.Build());
        reply.address = 0x7F;
        reply.function = 0x04;
        QCOMPARE(Decode(reply.Build()), asSent);
        // Without this line the comparison above would also hold if both replies had been refused
        // in the same way.
        QCOMPARE(asSent.first(), "log AI0=3.500");
    }

    // The old CRC is cut off, seven filler bytes are added, and a new CRC is computed over the
    // longer body. AI7 and DO4 must still come from their usual places, so the decoder has to
    // count from the start of the block, not back from its end.
    void longerBlockIsReadFromFixedPositions() {
        ReplyBuilder reply;
        reply.analog[7] = 2.0f;
        reply.outputs[3] = 1;
        rtu::ByteString body = reply.Build();
        body.resize(body.size() - 2);
        body += "\x07\x07\x07\x07\x07\x07\x07";
        body += rtu::ModbusCRC(body);
        RecordingTargets targets;
        const QStringList calls = Decode(body, targets);
        QVERIFY(calls.contains("log AI7=2.000"));
        QCOMPARE(calls.last(), "rocker 4 on");
        // Eight analog, four input and four output lines make 16; the filler adds no further
        // channel.
        QCOMPARE(targets.Filtered("log").size(), 16);
    }

    // Each row fills all inputs and outputs with one register value, so it states both meanings of
    // the same byte.
    void digitalRegisters_data() {
        QTest::addColumn<int>("reg");
        QTest::addColumn<QString>("cellText");
        QTest::addColumn<bool>("ledOn");
        QTest::addColumn<bool>("rockerOn");
        // Only the low byte counts; inputs are active low, outputs active high.
        QTest::newRow("00 00") << 0x0000 << "00 " << true << false;
        QTest::newRow("00 01") << 0x0001 << "01 " << false << true;
        QTest::newRow("01 01") << 0x0101 << "01 " << false << true;
        QTest::newRow("01 00") << 0x0100 << "00 " << true << false;
        // Only a low byte of exactly 01 counts as set. 02 and FF are non-zero, yet they light the
        // LED and leave the rocker off, just as 00 does.
        QTest::newRow("00 02") << 0x0002 << "02 " << true << false;
        QTest::newRow("00 FF") << 0x00FF << "FF " << true << false;
    }
    void digitalRegisters() {
        QFETCH(int, reg);
        QFETCH(QString, cellText);
        QFETCH(bool, ledOn);
        QFETCH(bool, rockerOn);
        ReplyBuilder reply;
        reply.inputs.fill(static_cast<std::uint16_t>(reg));
        reply.outputs.fill(static_cast<std::uint16_t>(reg));
        RecordingTargets targets;
        Decode(reply.Build(), targets);
        for (int i = 1; i <= 4; ++i) {
            // Input i goes to cell i + 9, that is 10 to 13, and output i to cell i + 14, that is
            // 15 to 18.
            QVERIFY(targets.calls.contains(QString("cell %1 %2").arg(i + 9).arg(cellText)));
            QVERIFY(targets.calls.contains(QString("cell %1 %2").arg(i + 14).arg(cellText)));
            QVERIFY(targets.calls.contains(QString("led %1 %2").arg(i).arg(ledOn ? "on" : "off")));
            QVERIFY(targets.calls.contains(
                QString("rocker %1 %2").arg(i).arg(rockerOn ? "on" : "off")));
        }
        QVERIFY(targets.calls.contains(QString("log DI4=%1").arg(cellText)));
        QVERIFY(targets.calls.contains(QString("log DO4=%1").arg(cellText)));
    }

    // Log and cell show the value as received, while the label shows the gauge position, held here
    // between 0 and 20. So 23.5 is logged as 23.500 but labelled 20.00.
    void analogEdges_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("label");
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("above range") << 25.0f << "AI0=25.000"
                                     << "25.000"
                                     << "20.00";
        QTest::newRow("23.5") << 23.5f << "AI0=23.500"
                              << "23.500"
                              << "20.00";
        QTest::newRow("negative") << -3.0f << "AI0=-3.000"
                                  << "-3.000"
                                  << "0.00";
        // Infinities are padded on the left to five characters, the width of a text such as 0.000.
        // The label still shows a number, because the gauge stops at its end.
        QTest::newRow("inf") << inf << "AI0=  INF"
                             << "  INF"
                             << "20.00";
        QTest::newRow("-inf") << -inf << "AI0= -INF"
                              << " -INF"
                              << "0.00";
        // A value that rounds to zero loses its minus sign, so the text is 0.000 and not -0.000.
        QTest::newRow("rounds to zero") << -0.0004f << "AI0=0.000"
                                        << "0.000"
                                        << "0.00";
    }
    void analogEdges() {
        QFETCH(float, value);
        QFETCH(QString, logLine);
        QFETCH(QString, cell);
        QFETCH(QString, label);
        ReplyBuilder reply;
        reply.analog[0] = value;
        RecordingTargets targets;
        Decode(reply.Build(), targets);
        // Channel 0 is decoded first, so its log line and cell are the first two calls. The label
        // comes only after the gauges and is therefore searched for.
        QCOMPARE(targets.calls.at(0), "log " + logLine);
        QCOMPARE(targets.calls.at(1), "cell 1 " + cell);
        QVERIFY(targets.calls.contains("label 1 " + label));
    }

    // A NaN gets its texts but does not move its gauge; the rest of the reply still applies.
    void nanLeavesItsGaugeAndAppliesTheRest() {
        ReplyBuilder reply;
        reply.analog[0] = std::numeric_limits<float>::quiet_NaN();
        reply.analog[1] = 5.0f;
        reply.outputs[0] = 1;
        RecordingTargets targets;
        // Gives gauge 1 a position from before the reply. The label is taken from the gauge and
        // not from the reply, so it must show 12.00 although the new value is NaN.
        targets.positions[0] = 12.0;
        Decode(reply.Build(), targets);
        QCOMPARE(targets.calls.at(0), "log AI0=  NAN");
        QCOMPARE(targets.calls.at(1), "cell 1   NAN");
        QVERIFY(targets.Filtered("gauge 1 ").isEmpty());
        QVERIFY(targets.calls.contains("label 1 12.00"));
        // The next channel, and the rockers at the end of the reply, show that the NaN did not
        // stop the decoding.
        QVERIFY(targets.calls.contains("gauge 2 5"));
        QCOMPARE(targets.calls.last(), "rocker 4 off");
        QVERIFY(targets.calls.contains("rocker 1 on"));
    }

    // Labels are written after all eight gauges and show their clamped positions.
    void labelsFollowTheGaugeRange() {
        ReplyBuilder reply;
        reply.analog.fill(4.25f);
        RecordingTargets targets;
        // The range belongs to the target, not to the decoder. The gauge call still carries 4.25,
        // and only the position read back for the label is cut to 2.00; the cell keeps 4.250.
        targets.rangeMax = 2.0;
        Decode(reply.Build(), targets);
        const QStringList labels = targets.Filtered("label");
        QCOMPARE(labels.size(), 8);
        QCOMPARE(labels.first(), "label 1 2.00");
        QVERIFY(targets.calls.indexOf("gauge 8 4.25") < targets.calls.indexOf("label 1 2.00"));
        QVERIFY(targets.calls.contains("cell 1 4.250"));
    }
};

// Called by main() of the protocol tests, which adds the returned failure count to its own.
int RunStatusReplyTests(int argc, char** argv) {
    StatusReplyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statusreply.moc"
