// The tail drawn over Memo1 while its view follows the end: the same pixels Memo1 draws there,
// and Memo1 up to date whenever somebody looks or reaches for it.
#include "ui/look/designfonts.h"
#include "ui/trafficlog.h"
#include "ui/trafficlogtail.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>

#include <memory>
#include <string>

namespace {

// A memo shaped and dressed as the window's Memo1, shown.
std::unique_ptr<QPlainTextEdit> ShownMemo(QSize size) {
    auto memo = std::make_unique<QPlainTextEdit>();
    memo->setFont(designfonts::YaHei(13));
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->resize(size);
    memo->show();
    if (QTest::qWaitForWindowExposed(memo.get())) {
        memo->clearFocus(); // a window of its own: it took the focus
    }
    return memo;
}

// What the window shows: its backing store, as the painting left it (QWidget::grab would
// paint it all anew).
QImage Picture(QWidget& window) {
    QApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage();
}

// Lines of the kinds a poll writes, one of them long enough to wrap.
std::string PollLine(int i) {
    switch (i % 4) {
    case 0:
        return "10:00:0" + std::to_string(i % 10) + ".125 发送：01 03 00 00 00 10 44 06 ";
    case 1:
        return "10:00:0" + std::to_string(i % 10) +
               ".250 接收：01 03 20 41 20 00 00 41 A0 00 00 41 F0 00 00 42 20 00 00 42 48 00 00 "
               "42 70 00 00 42 8C 00 00 42 A0 00 00 8E 2B ";
    case 2:
        return "AIN" + std::to_string(i % 8 + 1) + " = " + std::to_string(i) + ".000";
    default:
        return "";
    }
}

} // namespace

class TestTrafficLogTail : public QObject {
    Q_OBJECT

private slots:
    void drawsWhatMemoDraws_data();
    void drawsWhatMemoDraws();
    void memoUpToDateWhenLookedAt();
    void stepsAsideForTheOperator();
};

void TestTrafficLogTail::drawsWhatMemoDraws_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("perEventLoop");
    QTest::newRow("one line, below the top margin") << QSize(624, 88) << 1 << 100 << 1;
    QTest::newRow("fewer lines than the view holds") << QSize(624, 88) << 3 << 100 << 1;
    QTest::newRow("a line at a time") << QSize(624, 88) << 41 << 100000 << 1;
    QTest::newRow("a poll at a time") << QSize(624, 88) << 90 << 100000 << 18;
    QTest::newRow("past the limit") << QSize(624, 88) << 300 << 50 << 17;
    QTest::newRow("a limit smaller than the view") << QSize(624, 300) << 40 << 5 << 7;
    QTest::newRow("narrow: every line wraps") << QSize(200, 120) << 60 << 1000 << 5;
    QTest::newRow("tall") << QSize(898, 600) << 500 << 100000 << 18;
}

// The tail over the view and Memo1 alone, brought up to date, look the same to the pixel.
void TestTrafficLogTail::drawsWhatMemoDraws() {
    QFETCH(QSize, size);
    QFETCH(int, lines);
    QFETCH(int, limit);
    QFETCH(int, perEventLoop);
    const auto memo = ShownMemo(size);
    TrafficLog log(memo.get(), limit);
    for (int i = 0; i < lines; ++i) {
        log.Append(PollLine(i));
        if ((i + 1) % perEventLoop == 0) {
            QApplication::processEvents();
        }
    }
    QApplication::processEvents();
    QVERIFY(log.TailCovers());
    const QImage withTail = Picture(*memo);

    log.Flush();
    auto* tail = memo->viewport()->findChild<TrafficLogTail*>();
    QVERIFY(tail);
    tail->Uncover();
    QApplication::processEvents();
    const QImage alone = Picture(*memo);
    if (withTail != alone) {
        withTail.save(QStringLiteral("tail-%1.png").arg(QTest::currentDataTag()));
        alone.save(QStringLiteral("memo-%1.png").arg(QTest::currentDataTag()));
        QFAIL("the tail does not draw what Memo1 draws (both pictures saved)");
    }
}

// Memo1 holds every line once anybody reads it, in the order appended, the limit kept.
void TestTrafficLogTail::memoUpToDateWhenLookedAt() {
    const auto memo = ShownMemo(QSize(624, 88));
    TrafficLog log(memo.get(), 100);
    for (int i = 1; i <= 40; ++i) {
        log.Append("line " + std::to_string(i));
        QApplication::processEvents();
    }
    QVERIFY(log.TailCovers());
    QCOMPARE(log.LineCount(), 40);
    QStringList expected;
    for (int i = 1; i <= 40; ++i) {
        expected << QStringLiteral("line %1").arg(i);
    }
    QCOMPARE(memo->toPlainText(), expected.join('\n'));

    // A batch reaches Memo1 on its own after a few seconds of lines.
    const auto other = ShownMemo(QSize(624, 88));
    TrafficLog batched(other.get(), TrafficLog::kMaxLines);
    for (int i = 0; i < TrafficLog::kBatchLines; ++i) {
        batched.Append("x");
        QApplication::processEvents();
    }
    QVERIFY(batched.TailCovers());
    QCOMPARE(other->document()->blockCount() + other->toPlainText().count(QChar::LineSeparator),
             TrafficLog::kBatchLines);
}

// A click, the wheel or the focus: the tail gives way, Memo1 shows the same end with every line.
void TestTrafficLogTail::stepsAsideForTheOperator() {
    const auto memo = ShownMemo(QSize(624, 88));
    TrafficLog log(memo.get(), 1000);
    auto fill = [&log](int from) {
        for (int i = from; i < from + 30; ++i) {
            log.Append("line " + std::to_string(i));
            QApplication::processEvents();
        }
    };
    fill(0);
    QVERIFY(log.TailCovers());
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!log.TailCovers());
    QVERIFY(memo->hasFocus());
    QVERIFY(memo->toPlainText().endsWith(QStringLiteral("line 29")));
    // The click placed the cursor where it fell, in a line the view showed.
    QVERIFY(memo->textCursor().block().text().startsWith(QStringLiteral("line 2")));
    memo->clearFocus();

    // While the operator has Memo1, lines go straight to it.
    memo->setFocus();
    fill(30);
    QVERIFY(!log.TailCovers());
    QVERIFY(memo->toPlainText().endsWith(QStringLiteral("line 59")));
    memo->clearFocus();
    fill(60);
    QVERIFY(log.TailCovers());

    // Scrolled back by the wheel: Memo1 shows itself and stays where it was taken.
    QWheelEvent up(QPointF(20, 20), memo->mapToGlobal(QPoint(20, 20)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(memo->viewport(), &up);
    QVERIFY(!log.TailCovers());
    QScrollBar* bar = memo->verticalScrollBar();
    QVERIFY(bar->value() < bar->maximum());
    const int scrolledTo = bar->value();
    fill(90);
    QVERIFY(!log.TailCovers());
    QCOMPARE(bar->value(), scrolledTo);
    QCOMPARE(log.LineCount(), 120);
}

int RunTrafficLogTailTests(int argc, char** argv) {
    TestTrafficLogTail test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trafficlogtail.moc"
