// The tool, offscreen, against the virtual module over a pseudo-terminal.
#include "errorboxcloser.h"
#include "moduleonpty.h"
#include "protocol/statusreply.h"
#include "testmain.h"
#include "ui/instruments/instrumentpanel.h"
#include "ui/instruments/switchrocker.h"
#include "ui/rtutest.h"
#include "ui/trafficlog.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace rtu;
using namespace rtu::sim;
using namespace std::chrono_literals;

namespace {

constexpr int kReplyTimeoutMs = 3000;
constexpr int kAutoReadTimeoutMs = 15000;  // a few automatic reads, every 500 ms, under load
constexpr int kSlowReplyTimeoutMs = 15000; // 53 bytes one by one at 1200 baud, under load
constexpr int kValueColumn = 1;
const QString kCrcFailed = QString::fromUtf8(kCrcFailedLine);

QStringList LogLines(TfrmRTUTest& frm) {
    frm.Log().Flush();
    return frm.Memo1->toPlainText().split('\n');
}

QStringList Matching(const QStringList& lines, const QString& part) {
    return lines.filter(part);
}

int Count(TfrmRTUTest& frm, const QString& part) {
    return static_cast<int>(Matching(LogLines(frm), part).size());
}

// Register `reg` of a status reply: three header bytes, then 24 registers, high byte first.
std::uint16_t Register(const ByteString& reply, int reg) {
    const auto at = static_cast<std::size_t>(3 + 2 * reg);
    return static_cast<std::uint16_t>(static_cast<unsigned char>(reply.at(at)) << 8 |
                                      static_cast<unsigned char>(reply.at(at + 1)));
}

// Three decimals, a value exactly halfway rounded away from zero. value * 1000 is exact in a
// double, so llround sees the true tie. The module's field stays within 0..20: always finite.
QString ThreeDecimals(float value) {
    const long long n = std::llround(static_cast<double>(value) * 1000.0);
    return QString::asprintf("%s%lld.%03lld", n < 0 ? "-" : "", std::llabs(n) / 1000,
                             std::llabs(n) % 1000);
}

// The sixteen value lines the tool must show for the values the module sent in `reply`, written
// out here from the reply's registers (AINk in registers 2k and 2k+1, high half first; the
// inputs in 16..19 and the relays in 20..23, their low byte shown) rather than by the decoder.
QStringList SentLines(const ByteString& reply) {
    QStringList lines;
    for (int k = 0; k < 8; ++k) {
        const auto bits =
            static_cast<std::uint32_t>(Register(reply, 2 * k)) << 16 | Register(reply, 2 * k + 1);
        lines << QString("AI%1=%2").arg(k).arg(ThreeDecimals(std::bit_cast<float>(bits)));
    }
    for (int i = 1; i <= 4; ++i) {
        lines << QString::asprintf("DI%d=%02X ", i, Register(reply, 15 + i) & 0xFF);
    }
    for (int i = 1; i <= 4; ++i) {
        lines << QString::asprintf("DO%d=%02X ", i, Register(reply, 19 + i) & 0xFF);
    }
    return lines;
}

QStringList ValueLinesOf(TfrmRTUTest& frm) {
    QStringList lines;
    for (const QString& line : LogLines(frm)) {
        if (line.startsWith("AI") || line.startsWith("DI") || line.startsWith("DO")) {
            lines << line;
        }
    }
    return lines;
}

QStringList ListValues(TfrmRTUTest& frm) {
    QStringList cells;
    for (int row : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18}) {
        cells << frm.ListView1->item(row, kValueColumn)->text();
    }
    return cells;
}

QStringList ValueLabels(TfrmRTUTest& frm) {
    QStringList labels;
    for (int k = 1; k <= 8; ++k) {
        labels << frm.TabSheet1->ValueLabel(k)->text();
    }
    return labels;
}

QStringList ListValuesOf(const ByteString& reply) {
    QStringList cells;
    for (const QString& line : SentLines(reply)) {
        cells << line.mid(line.indexOf('=') + 1);
    }
    return cells;
}

// An operator waits for the module's answer before the next command; answers that come within
// one receive poll would be read as one block. (Not every answer shows in the log: one made only
// of bytes up to 20 hex, such as the answer for relay 2, is collected but not logged.) The
// window has collected it once its link has ended the exchange.
bool AnswerCollected(WindowFixture& f) {
    return f.WaitForExchanges(std::chrono::milliseconds(kReplyTimeoutMs));
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void opensReadsOnceAndReadsAutomatically() {
        ModuleOnPty module;
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(f.Open(module.Link()));
        QCOMPARE(frm.StatusPanelText(1), module.Link() + "打开成功,BaudRate=9600,参数=8N1");
        QCOMPARE(module.Server().Mode(), LinkMode::Local);
        QCOMPARE(module.Server().Counters().modeSwitches, 1L);

        f.Click(frm.BitBtn1);
        QTRY_COMPARE_WITH_TIMEOUT(Count(frm, "AI0="), 1, kReplyTimeoutMs);
        QCOMPARE(module.StatusReplies().size(), std::size_t{1});
        QCOMPARE(ValueLinesOf(frm), SentLines(module.StatusReplies().front()));

        frm.CheckBox3->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(module.StatusReplies().size() >= 3, kAutoReadTimeoutMs);
        frm.CheckBox3->setChecked(false);
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<std::size_t>(Count(frm, "AI0=")),
                                  module.StatusReplies().size(), kReplyTimeoutMs);
        const auto replies = module.StatusReplies();
        QVERIFY2(replies.size() >= 3, "automatic reading asks every 500 ms");
        // Every reply decoded, in order, and the list shows the last one.
        QStringList expected;
        for (const ByteString& reply : replies) {
            expected << SentLines(reply);
        }
        QCOMPARE(ValueLinesOf(frm), expected);
        QCOMPARE(ListValues(frm), ListValuesOf(replies.back()));
        QCOMPARE(Count(frm, kCrcFailed), 0);
        QCOMPARE(Count(frm, "发送：01 03 00 00 00 18 45 C0"), static_cast<int>(replies.size()));
    }

    void relayButtonsAndRockerSwitchTheModulesRelays() {
        ModuleOnPty module;
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(f.Open(module.Link()));
        const std::array<QPushButton*, 8> buttons{frm.Button3, frm.Button4, frm.Button5,
                                                  frm.Button6, frm.Button7, frm.Button8,
                                                  frm.Button9, frm.Button10};
        for (int relay = 1; relay <= 4; ++relay) {
            const auto at = static_cast<std::size_t>(relay - 1);
            for (const int state : {1, 0}) {
                f.Click(buttons[2 * at + (state ? 0 : 1)]);
                QVERIFY(AnswerCollected(f));
                QCOMPARE(module.Server().Relays()[at], std::uint16_t(state));
            }
        }
        QCOMPARE(Count(frm, kCrcFailed), 0);
        // Right after the open the link is local: no further mode frame went out.
        QCOMPARE(module.Server().Counters().modeSwitches, 1L);

        frm.PageControl1->setCurrentWidget(frm.TabSheet1);
        SwitchRocker* rocker = frm.TabSheet1->Rocker(3);
        QTest::mouseClick(rocker, Qt::LeftButton);
        QVERIFY(rocker->Active());
        QVERIFY(AnswerCollected(f));
        QCOMPARE(module.Server().Relays()[2], std::uint16_t{1});

        // The next reply reports relay 3 on: the switch stays on and nothing more is sent.
        const long writes = module.Server().Counters().relayWrites;
        f.Click(frm.BitBtn1);
        QTRY_COMPARE_WITH_TIMEOUT(Count(frm, "DO3=01"), 1, kReplyTimeoutMs);
        QVERIFY(rocker->Active());
        QVERIFY(f.WaitForExchanges()); // a relay command sent now would have been answered
        QCOMPARE(module.Server().Counters().relayWrites, writes);
    }

    void dataCentreTextThenRelayCommand() {
        ModuleOnPty module;
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(f.Open(module.Link()));
        frm.Edit2->setText("T=21.5");
        frm.Button11Click(); // its group is hidden from the operator; the handler is bound all the
                             // same
        QTRY_COMPARE_WITH_TIMEOUT(module.Server().Counters().dataCentreTexts, 1L, kReplyTimeoutMs);
        QCOMPARE(module.Server().Mode(), LinkMode::DataCentre);
        QCOMPARE(module.Server().Counters().dataCentreBytes, 6L);

        f.Click(frm.Button7);
        QVERIFY(AnswerCollected(f));
        QCOMPARE(module.Server().Relays()[2], std::uint16_t{1});
        QCOMPARE(module.Server().Mode(), LinkMode::Local);
        const QStringList sent = Matching(LogLines(frm), "发送：");
        QCOMPARE(sent.size(), 5);
        QVERIFY(sent[1].endsWith("AA 55 00 05 E0 50 01 01 36 "));
        QVERIFY(sent[2].endsWith("54 3D 32 31 2E 35 "));
        QVERIFY(sent[3].endsWith("AA 55 00 05 E0 50 00 01 35 "));
        QVERIFY(sent[4].endsWith("01 10 00 16 00 01 02 00 01 65 66 "));
    }

    void aSlaveAddressTheModuleDoesNotHaveGetsNoAnswer() {
        ModuleOnPty module;
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(f.Open(module.Link()));
        frm.edmodaddr->setText("2");
        QTest::mouseClick(frm.Button2, Qt::LeftButton);
        f.Click(frm.BitBtn1);
        QTRY_COMPARE_WITH_TIMEOUT(module.Server().Counters().otherAddress, 1L, kReplyTimeoutMs);
        QVERIFY(f.WaitForExchanges()); // the read's deadline has passed
        QCOMPARE(Count(frm, "发送：02 03 00 00 00 18 45 F3"), 1);
        QCOMPARE(Count(frm, "接收："), 0);
        QCOMPARE(ListValues(frm), QStringList(16, QString()));
    }

    void injectedFaults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("dropped") << "drop" << 9600 << "8N1" << false;
        QTest::newRow("corrupted CRC") << "crc" << 9600 << "8N1" << false;
        QTest::newRow("split, 30 ms pause") << "split" << 9600 << "8N1" << true;
        QTest::newRow("late, 300 ms") << "late" << 9600 << "8N1" << true;
        QTest::newRow("byte by byte at 1200 baud") << "bytes" << 1200 << "8N1" << true;
        // 1.06 s and 1.77 s on the wire: longer than a collection took at most before.
        QTest::newRow("byte by byte at 600 baud 8E2") << "bytes" << 600 << "8E2" << true;
        QTest::newRow("byte by byte at 300 baud") << "bytes" << 300 << "8N1" << true;
    }
    void injectedFaults() {
        QFETCH(QString, fault);
        QFETCH(int, baud);
        QFETCH(QString, format);
        QFETCH(bool, decoded);
        const QMap<QString, QStringList> faultOptions{{"drop", {"--drop"}},
                                                      {"crc", {"--bad-crc"}},
                                                      {"split", {"--split", "30"}},
                                                      {"late", {"--late", "300"}},
                                                      {"bytes", {"--byte-by-byte"}}};
        // The first reply is clean, so "nothing changed" can be seen.
        ModuleOnPty module(faultOptions[fault] + QStringList{"--fault-every", "2", "--baud",
                                                             QString::number(baud), "--format",
                                                             format});
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        frm.ComboBox6->setCurrentText(format);
        frm.ComboBox1->setCurrentText(QString::number(baud));
        QVERIFY(f.Open(module.Link()));
        QStringList labelsAfterClean;
        for (std::size_t read = 1; read <= 2; ++read) {
            f.Click(frm.BitBtn1);
            QTRY_COMPARE_WITH_TIMEOUT(module.StatusReplies().size(), read, kReplyTimeoutMs);
            if (read == 1 || decoded) {
                // Late and byte-by-byte replies take a while, longer on a loaded machine.
                QTRY_COMPARE_WITH_TIMEOUT(ValueLinesOf(frm).size(),
                                          static_cast<qsizetype>(16 * read), kSlowReplyTimeoutMs);
            }
            // The exchange has ended: every block of the reply has come, or its deadline passed.
            QVERIFY(f.WaitForExchanges());
            if (read == 1) {
                labelsAfterClean = ValueLabels(frm);
            }
        }
        const auto replies = module.StatusReplies();
        const ByteString& clean = replies[0];
        const ByteString& faulty = replies[1];
        if (decoded) {
            QCOMPARE(Count(frm, "接收："), 2); // one answer, one block
            QCOMPARE(ValueLinesOf(frm), SentLines(clean) + SentLines(faulty));
            QCOMPARE(ListValues(frm), ListValuesOf(faulty));
        } else {
            QCOMPARE(ValueLinesOf(frm), SentLines(clean));
            QCOMPARE(Count(frm, kCrcFailed), fault == "crc" ? 1 : 0);
            QCOMPARE(Count(frm, "接收："), fault == "crc" ? 2 : 1);
            QCOMPARE(ListValues(frm), ListValuesOf(clean));
            QCOMPARE(ValueLabels(frm), labelsAfterClean);
        }
    }

    void theModulesLinkRemovedWhileReading() {
        ModuleOnPty module;
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(f.Open(module.Link()));
        frm.CheckBox3->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(Count(frm, "AI0=") >= 1, kReplyTimeoutMs);

        ErrorBoxCloser closer;
        module.Remove();
        QTRY_COMPARE_WITH_TIMEOUT(closer.texts.size(), 1, kReplyTimeoutMs);
        const int sentBefore = Count(frm, "发送：");
        QSignalSpy reads(frm.Timer2, &QTimer::timeout);
        QSignalSpy polls(frm.Timer1, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(reads.size() >= 3 && polls.size() >= 7, kAutoReadTimeoutMs);
        QCOMPARE(closer.texts.size(), 1);
        QCOMPARE(Count(frm, "发送："), sentBefore);
        QVERIFY(frm.StatusPanelText(1).startsWith(module.Link()));
        QVERIFY(!frm.StatusPanelText(1).contains("打开成功"));
    }
};

int RunTrendTests(int argc, char** argv);

int main(int argc, char** argv) {
    return RunTests<QApplication>(argc, argv, {RunTestClass<EndToEndTest>, RunTrendTests});
}

#include "tst_e2e.moc"
