// The window as created: controls, texts, start state, docking, the list and its drawing.
#include "errorboxcloser.h"
#include "windowfixture.h"

#include "protocol/statusreply.h"
#include "tests/protocol/replybuilder.h"
#include "ui/docksplitter.h"
#include "ui/instruments/angulargauge.h"
#include "ui/instruments/instrumentpanel.h"
#include "ui/instruments/ledround.h"
#include "ui/instruments/switchrocker.h"
#include "ui/portcompletions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Searches all levels below the window by object name, so a control is found whatever panel or
// page holds it. The result is null if no widget has the name; callers verify it before use.
QWidget* Control(const WindowFixture& f, const QString& name) {
    return f.window->findChild<QWidget*>(name);
}

// These control types share no base class with a text accessor, so each cast is tried in turn.
// QAbstractButton covers push buttons and check boxes alike. An unlisted type falls through to a
// null string, so a new kind of control in the text table needs a branch here.
QString TextOf(QWidget* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        return button->text();
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        return label->text();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        return edit->text();
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        return combo->currentText();
    }
    if (auto* box = qobject_cast<QGroupBox*>(control)) {
        return box->title();
    }
    return {};
}

// Expected both in the brush that the drawing handler sets and in the pixels grabbed from the
// screen.
const QColor kSectionBackground(250, 150, 150);

} // namespace

// Checks the main window through its controls, without opening a port. The tests of the window
// each make their own WindowFixture, so no selection, size or text passes from one to the next;
// the port completions are tested on a bare form. Texts and places are compared with fixed tables,
// and drawing is judged by pixels of a grabbed image. Status replies are built in memory and
// decoded straight into the window, which then has to update its list, its instruments and its log
// together.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void startState();
    void applicationIcon();
    void controlTexts_data();
    void controlTexts();
    void designPlaces_data();
    void designPlaces();
    void enlargingKeepsBands();
    void splitterMovesOnlyTheBoundary();
    void listRows();
    void listSettings();
    void sectionRowsDrawnByTheRule();
    void selectionShownOnlyWithFocus();
    void decodedReplyFillsCellsAndInstruments();
    void badReplyChangesNothing();
    void nanLeavesGaugeAlone();
    void rangeSelectorBoundToBothChanges();
    void trendTabInTheTabRow();
    void portStatusReadable_data();
    void portStatusReadable();
    void portCompletionsFollowPlugging();
};

void TestWindow::startState() {
    WindowFixture f;
    TfrmRTUTest& w = *f.window;
    QCOMPARE(w.windowTitle(), QString("KTW5093 RTU串口测试 V1.3"));
    QCOMPARE(w.SlaveAddress(), 1);
    QCOMPARE(w.LinkMode(), -1);
    QCOMPARE(w.ComboBox1->count(), 15);
    QCOMPARE(w.ComboBox1->currentIndex(), 5);
    QCOMPARE(w.ComboBox6->count(), 12);
    QCOMPARE(w.ComboBox6->currentIndex(), 0);
    QVERIFY(w.ComboBox1->isEditable() && w.ComboBox6->isEditable() && w.ComboBox2->isEditable());
    QCOMPARE(w.ComboBox2->count(), 4);
    // No item is selected, although the box shows "0-20mA" as controlTexts checks: an editable
    // combo box holds its text apart from its current index.
    QCOMPARE(w.ComboBox2->currentIndex(), -1);
    QVERIFY(w.CheckBox1->isChecked());
    QVERIFY(!w.CheckBox3->isChecked());
    // isHidden() is true only for a control that was itself hidden. Testing isVisible() would not
    // do, since a control on a page that is not current is invisible as well. The casts give the
    // list a single element type.
    for (QWidget* hidden :
         {static_cast<QWidget*>(w.CheckBox1), static_cast<QWidget*>(w.RadioGroup1),
          static_cast<QWidget*>(w.Edit2), static_cast<QWidget*>(w.Button11)}) {
        QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
    }
    QCOMPARE(w.PageControl1->count(), 3);
    QCOMPARE(w.PageControl1->currentIndex(), 0);
    QCOMPARE(w.PageControl1->tabText(0), QString("仪表面板"));
    QCOMPARE(w.PageControl1->tabText(1), QString("按钮面板"));
    QCOMPARE(w.PageControl1->tabText(2), QString("趋势"));
    QVERIFY(w.Memo1->toPlainText().isEmpty());
    QVERIFY(!w.Memo1->isReadOnly());
    QVERIFY(w.StatusPanelText(0).isEmpty());
    QVERIFY(w.StatusPanelText(1).isEmpty());
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Timer1->interval(), 200);
    QVERIFY(w.Timer2->isActive());
    QCOMPARE(w.Timer2->interval(), 500);
    QVERIFY(w.Edit1->completer() != nullptr);
    QVERIFY(!w.StatusBar1->font().families().contains(QStringLiteral("微软雅黑")));
    QVERIFY(w.Memo1->font().families().contains(QStringLiteral("微软雅黑")));
    // Both tab-row controls stay on top of the page control, on every page.
    for (int page : {0, 1, 2}) {
        w.PageControl1->setCurrentIndex(page);
        QVERIFY(w.CheckBox3->isVisible() && w.ComboBox2->isVisible());
        // childAt() returns the topmost visible child at the point, so a page control raised above
        // the box would be found in its place.
        QCOMPARE(w.Panel2->childAt(w.CheckBox3->geometry().center()), w.CheckBox3);
    }
}

// The icon comes from the PNG set compiled into the window's library: a resource that does not
// reach the program leaves the window with no icon and no error.
void TestWindow::applicationIcon() {
    WindowFixture f;
    const QIcon icon = f.window->windowIcon();
    // The sizes are read before any pixmap is requested, because QIcon would scale a larger image
    // down to 16 by 16 and hide that the small one is absent.
    const QList<QSize> sizes = icon.availableSizes();
    QVERIFY2(sizes.contains(QSize(16, 16)), "the title bar's size, drawn for it, not scaled");
    QVERIFY2(sizes.contains(QSize(256, 256)), "task switchers want a large one");
    const QImage small = icon.pixmap(QSize(16, 16)).toImage();
    QCOMPARE(small.size(), QSize(16, 16));
    QCOMPARE(small.pixelColor(0, 0).alpha(), 0);         // a transparent corner
    QCOMPARE(small.pixelColor(4, 8), QColor(0, 0, 128)); // the module's body
    QCOMPARE(small.pixelColor(3, 5), QColor(0, 255, 0)); // a channel lamp
}

void TestWindow::controlTexts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // The trailing spaces of Label1 and Label2 belong to the expected texts and must be kept when
    // rows are edited.
    const char* rows[][2] = {
        {"GroupBox3", "串口设置"},
        {"Edit1", "COM1"},
        {"Button1", "打开串口"},
        {"ComboBox1", "9600"},
        {"ComboBox6", "8N1"},
        {"CheckBox1", "显示数据"},
        {"GroupBox4", "MODBUS设置"},
        {"Label2", "子站地址 "},
        {"edmodaddr", "1"},
        {"Button2", "确定"},
        {"CheckBox3", "自动读取"},
        {"ComboBox2", "0-20mA"},
        {"GroupBox1", "RTU IO状态"},
        {"Label1", "读取所有通道状态        "},
        {"BitBtn1", "读取"},
        {"GroupBox2", "RTU DO控制"},
        {"Button3", "继电器1开"},
        {"Button4", "继电器1关"},
        {"Button5", "继电器2开"},
        {"Button6", "继电器2关"},
        {"Button7", "继电器3开"},
        {"Button8", "继电器3关"},
        {"Button9", "继电器4开"},
        {"Button10", "继电器4关"},
        {"RadioGroup1", "向数据中心发送"},
        {"Edit2", ""},
        {"Button11", "发送"},
    };
    for (const auto& row : rows) {
        QTest::newRow(row[0]) << QString(row[0]) << QString::fromUtf8(row[1]);
    }
}

void TestWindow::controlTexts() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    WindowFixture f;
    QWidget* control = Control(f, name);
    QVERIFY(control);
    QCOMPARE(TextOf(control), text);
}

// Each place is relative to the control's own parent, as geometry() reports it, so equal numbers
// under different parents do not mean the same spot on screen.
void TestWindow::designPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::newRow("Panel1") << "Panel1" << QRect(0, 0, 626, 65);
    QTest::newRow("GroupBox3") << "GroupBox3" << QRect(1, 1, 424, 63);
    QTest::newRow("GroupBox4") << "GroupBox4" << QRect(425, 1, 200, 63);
    QTest::newRow("Edit1") << "Edit1" << QRect(9, 25, 62, 24);
    QTest::newRow("Button1") << "Button1" << QRect(77, 25, 75, 25);
    QTest::newRow("ComboBox1") << "ComboBox1" << QRect(158, 25, 78, 24);
    QTest::newRow("ComboBox6") << "ComboBox6" << QRect(254, 25, 59, 24);
    QTest::newRow("edmodaddr") << "edmodaddr" << QRect(80, 24, 41, 27);
    QTest::newRow("Button2") << "Button2" << QRect(134, 24, 60, 25);
    // The bands add up: Panel1 is 65 high, so Panel2 starts at 65, and 65 + 599 gives the window
    // height of 664. Inside Panel2, behind a 1-pixel frame, the page control ends at 1 + 488 =
    // 489, the splitter at 491, the log at 579 and the status bar at 598. Changing one height
    // moves every band below it.
    QTest::newRow("Panel2") << "Panel2" << QRect(0, 65, 626, 599);
    QTest::newRow("PageControl1") << "PageControl1" << QRect(1, 1, 624, 488);
    QTest::newRow("Splitter1") << "Splitter1" << QRect(1, 489, 624, 2);
    QTest::newRow("Memo1") << "Memo1" << QRect(1, 491, 624, 88);
    QTest::newRow("StatusBar1") << "StatusBar1" << QRect(1, 579, 624, 19);
    QTest::newRow("CheckBox3") << "CheckBox3" << QRect(160, 8, 97, 17);
    QTest::newRow("ComboBox2") << "ComboBox2" << QRect(427, 0, 197, 27);
    QTest::newRow("GroupBox1") << "GroupBox1" << QRect(1, 1, 297, 478);
    QTest::newRow("Panel4") << "Panel4" << QRect(2, 21, 293, 34);
    QTest::newRow("BitBtn1") << "BitBtn1" << QRect(217, 6, 64, 25);
    QTest::newRow("ListView1") << "ListView1" << QRect(2, 55, 293, 421);
    QTest::newRow("Button3") << "Button3" << QRect(56, 56, 75, 25);
    QTest::newRow("Button10") << "Button10" << QRect(176, 264, 75, 25);
    QTest::newRow("Edit2") << "Edit2" << QRect(32, 360, 265, 27);
    QTest::newRow("Button11") << "Button11" << QRect(224, 408, 75, 25);
}

void TestWindow::designPlaces() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    WindowFixture f;
    f.window->PageControl1->setCurrentIndex(1); // lays out the second page too
    // Verified first because the docked places follow from the window's size; a wrong size would
    // otherwise show up as a wrong place of some control.
    QCOMPARE(f.window->size(), QSize(626, 664));
    QWidget* control = Control(f, name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
}

void TestWindow::enlargingKeepsBands() {
    WindowFixture f;
    TfrmRTUTest& w = *f.window;
    w.resize(900, 800);
    // Retried because the children may be laid out only when the resize event is handled. Once
    // this width is right, the other places can be compared directly.
    QTRY_COMPARE(w.Panel1->width(), 900);
    QCOMPARE(w.Panel1->height(), 65);
    QCOMPARE(w.GroupBox3->width(), 424);
    // The left group keeps its 424 pixels and this one takes the rest of the row inside the two
    // frame pixels, 900 - 2 - 424 = 474.
    QCOMPARE(w.GroupBox4->geometry(), QRect(425, 1, 900 - 2 - 424, 63));
    QCOMPARE(w.Panel2->geometry(), QRect(0, 65, 900, 800 - 65));
    QCOMPARE(w.PageControl1->geometry(), QRect(1, 1, 898, 488));
    // The window grew by 800 - 664 = 136 pixels in height, and the log takes all of them; the page
    // control keeps its 488.
    QCOMPARE(w.Memo1->geometry(), QRect(1, 491, 898, 88 + 136));
    QCOMPARE(w.StatusBar1->geometry(), QRect(1, 800 - 65 - 1 - 19, 898, 19));
    // The tab-row controls keep their design places.
    QCOMPARE(w.ComboBox2->geometry(), QRect(427, 0, 197, 27));
}

void TestWindow::splitterMovesOnlyTheBoundary() {
    WindowFixture f;
    TfrmRTUTest& w = *f.window;
    const QRect panel1 = w.Panel1->geometry();
    const QRect statusBar = w.StatusBar1->geometry();
    // The splitter is only 2 pixels high, so y = 1 is still on it. The mouse positions are in the
    // splitter's own coordinates.
    const QPoint grip(100, 1);
    QTest::mousePress(w.Splitter1, Qt::LeftButton, {}, grip);
    QTest::mouseMove(w.Splitter1, grip + QPoint(0, -100));
    QTest::mouseRelease(w.Splitter1, Qt::LeftButton, {}, grip + QPoint(0, -100));
    // Going up by 100 takes 488 to 388 for the page control and gives the same 100 to the log, 88
    // to 188. The splitter lands at 1 + 388 = 389.
    QCOMPARE(w.PageControl1->height(), 388);
    QCOMPARE(w.Splitter1->y(), 389);
    QCOMPARE(w.Memo1->geometry(), QRect(1, 391, 624, 188));
    QCOMPARE(w.Panel1->geometry(), panel1);
    QCOMPARE(w.StatusBar1->geometry(), statusBar);

    // Dragged far down, the log keeps a usable height.
    const QPoint from(100, 1);
    QTest::mousePress(w.Splitter1, Qt::LeftButton, {}, from);
    // 1000 pixels is more than the whole window height, so the splitter has to stop at a limit of
    // its own and cannot simply follow the pointer.
    QTest::mouseMove(w.Splitter1, from + QPoint(0, 1000));
    QTest::mouseRelease(w.Splitter1, Qt::LeftButton, {}, from + QPoint(0, 1000));
    QVERIFY(w.Memo1->height() >= 30);
    QCOMPARE(w.StatusBar1->geometry(), statusBar);
}

void TestWindow::listRows() {
    WindowFixture f;
    QTableWidget* list = f.window->ListView1;
    // Three section titles, eight analog inputs, four digital inputs and four outputs make 19
    // rows. Titles are rows 0, 9 and 14. AIN and DI count from 0, so AINn is row 1 + n and DIn is
    // row 10 + n; DO counts from 1, so DOn is row 14 + n. The other tests use these row numbers
    // directly.
    QCOMPARE(list->rowCount(), 19);
    QCOMPARE(list->columnCount(), 3);
    const char* rows[19][2] = {
        {"", "AIN通道状态"}, {"AIN0", ""}, {"AIN1", ""}, {"AIN2", ""}, {"AIN3", ""},
        {"AIN4", ""},        {"AIN5", ""}, {"AIN6", ""}, {"AIN7", ""}, {"", "DIN通道状态"},
        {"DI0", ""},         {"DI1", ""},  {"DI2", ""},  {"DI3", ""},  {"", "DO通道状态"},
        {"DO1", ""},         {"DO2", ""},  {"DO3", ""},  {"DO4", ""},
    };
    // Every cell must have an item from the start, even an empty one: item() returns null for a
    // cell without one, and the calls here use the result at once.
    for (int row = 0; row < 19; ++row) {
        QCOMPARE(list->item(row, 0)->text(), QString::fromUtf8(rows[row][0]));
        QCOMPARE(list->item(row, 1)->text(), QString::fromUtf8(rows[row][1]));
        QCOMPARE(list->item(row, 2)->text(), QString());
    }
}

void TestWindow::listSettings() {
    WindowFixture f;
    QTableWidget* list = f.window->ListView1;
    QCOMPARE(list->horizontalHeaderItem(0)->text(), QString("IO名称"));
    QCOMPARE(list->horizontalHeaderItem(1)->text(), QString("数据"));
    QCOMPARE(list->horizontalHeaderItem(2)->text(), QString("说明"));
    QCOMPARE(list->columnWidth(0), 100);
    QCOMPARE(list->columnWidth(1), 180);
    // The third column exists and has a header, but takes no room on screen.
    QCOMPARE(list->columnWidth(2), 0);
    QVERIFY(list->showGrid());
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->font(), f.window->font());

    // A click on a header neither sorts nor selects.
    f.window->PageControl1->setCurrentIndex(1);
    QHeaderView* header = list->horizontalHeader();
    // Half of the 100-pixel column puts the click in the middle of the header, away from the edges
    // where a press would begin a column resize.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(0) + 50, header->height() / 2));
    // Sorted by name, the three section rows with their empty names would gather at one end and
    // AIN0 would leave row 1.
    QCOMPARE(list->item(1, 0)->text(), QString("AIN0"));
    QVERIFY(list->selectedItems().isEmpty());
    // Nothing the operator does edits a cell.
    list->setCurrentCell(1, 1);
    // F2 and plain typing are the usual ways to begin editing in an item view, so both are tried
    // on the current cell.
    QTest::keyClick(list, Qt::Key_F2);
    QTest::keyClicks(list, "9");
    QCOMPARE(list->item(1, 1)->text(), QString());
}

void TestWindow::sectionRowsDrawnByTheRule() {
    WindowFixture f;
    f.window->PageControl1->setCurrentIndex(1);
    QTableWidget* list = f.window->ListView1;

    QStyleOptionViewItem section;
    const QFont listFont = list->font();
    section.font = listFont;
    // The handler is called directly with the text of the first column. An empty name is what
    // marks a section row, and the result is written into the style option passed in.
    f.window->ListView1AdvancedCustomDrawItem(QString(), section);
    QVERIFY(section.font.bold());
    QCOMPARE(section.palette.color(QPalette::Text), QColor(Qt::white));
    QCOMPARE(section.backgroundBrush.color(), kSectionBackground);

    QStyleOptionViewItem channel;
    channel.font = listFont;
    const QColor text = channel.palette.color(QPalette::Text);
    f.window->ListView1AdvancedCustomDrawItem(QStringLiteral("AIN0"), channel);
    // A named row has to leave the option as it came: same font, same text colour and no
    // background brush.
    QCOMPARE(channel.font, listFont);
    QCOMPARE(channel.palette.color(QPalette::Text), text);
    QCOMPARE(channel.backgroundBrush.style(), Qt::NoBrush);

    // On screen: every column of a section row on the section colour, channel rows white.
    const QImage shot = list->viewport()->grab().toImage();
    for (int row : {0, 9, 14}) {
        for (int column : {0, 1}) {
            const QRect cell = list->visualRect(list->model()->index(row, column));
            // Read close to the cell's corner, to keep clear of the title text and of the grid
            // lines.
            QCOMPARE(QColor(shot.pixel(cell.left() + 3, cell.top() + 2)), kSectionBackground);
        }
    }
    for (int row : {1, 10, 18}) {
        const QRect cell = list->visualRect(list->model()->index(row, 1));
        // The centre is usable here because the data cells of channel rows are still empty, so no
        // text can lie under the pixel.
        QCOMPARE(QColor(shot.pixel(cell.center())), QColor(Qt::white));
    }
}

void TestWindow::selectionShownOnlyWithFocus() {
    WindowFixture f;
    f.window->PageControl1->setCurrentIndex(1);
    // Only a widget in the active window can have keyboard focus; without this, hasFocus() below
    // would stay false.
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QTableWidget* list = f.window->ListView1;
    // Each call grabs the list anew, because the drawing changes with focus and selection. The
    // pixel lies near the right edge of the data column, away from its text.
    const auto pixelOf = [list](int row) {
        const QRect cell = list->visualRect(list->model()->index(row, 1));
        return QColor(list->viewport()->grab().toImage().pixel(cell.right() - 3, cell.top() + 2));
    };
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    list->selectRow(9); // a section row
    const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
    QCOMPARE(pixelOf(9), highlight);
    f.window->Memo1->setFocus();
    QTRY_VERIFY(!list->hasFocus());
    // The row is still selected; only its highlight goes with the focus, and the section colour
    // shows again.
    QCOMPARE(pixelOf(9), kSectionBackground);
    list->selectRow(3);
    QCOMPARE(pixelOf(3), QColor(Qt::white));
}

void TestWindow::decodedReplyFillsCellsAndInstruments() {
    WindowFixture f;
    ErrorBoxCloser boxes; // a switch turned by the reply must not start a command
    ReplyBuilder reply;
    // The second and third values lie outside the gauges' 0 to 20 range on purpose, and the fourth
    // is exactly halfway between two roundings to two decimals.
    reply.analog = {1.0f, 23.5f, -2.0f, 0.125f, 0, 0, 0, 0};
    reply.inputs = {0, 1, 2, 0};
    reply.outputs = {0, 1, 0, 0};
    // The decoder writes its results through the window it is given, so this one call is expected
    // to fill the list, the instruments and the log.
    rtu::DecodeStatusReply(reply.Build(), *f.window, f.window->DecimalSeparator());

    const QString sep = QString::fromStdString(f.window->DecimalSeparator());
    QTableWidget* list = f.window->ListView1;
    QCOMPARE(list->item(1, 1)->text(), "1" + sep + "000");
    // The list shows the value as received, 23.5 with three decimals, while the gauge and its
    // label for the same channel are limited to 20.
    QCOMPARE(list->item(2, 1)->text(), "23" + sep + "500");
    QCOMPARE(list->item(3, 1)->text(), "-2" + sep + "000");
    // Row 11 is DI1 and row 16 is DO2, the second entry of each array. A byte is shown as two
    // digits with a space after it.
    QCOMPARE(list->item(11, 1)->text(), QString("01 "));
    QCOMPARE(list->item(16, 1)->text(), QString("01 "));
    QCOMPARE(list->item(0, 1)->text(), QString("AIN通道状态"));
    QCOMPARE(list->item(9, 1)->text(), QString("DIN通道状态"));
    QCOMPARE(list->item(14, 1)->text(), QString("DO通道状态"));

    InstrumentPanel& panel = *f.window->TabSheet1;
    // Instruments count from 1 and the reply arrays from 0, so Gauge(2) belongs to analog[1].
    QCOMPARE(panel.Gauge(2)->Position(), 20.0); // clamped to the 0..20 range
    QCOMPARE(panel.ValueLabel(2)->text(), "20" + sep + "00");
    QCOMPARE(panel.ValueLabel(3)->text(), "0" + sep + "00");
    // 0.125 is exact in binary, so the expected 0.13 means that halves round away from zero. Plain
    // printf formatting would commonly round to even and give 0.12.
    QCOMPARE(panel.ValueLabel(4)->text(), "0" + sep + "13");
    // The lamp is dark for input value 1 and lit for 0 and 2, while the rocker is on for output
    // value 1. The two kinds must not share one conversion.
    QVERIFY(panel.Led(1)->Active());
    QVERIFY(!panel.Led(2)->Active());
    QVERIFY(panel.Led(3)->Active());
    QVERIFY(!panel.Rocker(1)->Active());
    QVERIFY(panel.Rocker(2)->Active());
    // The count equals one line for each channel, 8 + 4 + 4.
    QCOMPARE(f.LogLines().size(), 16);
    QVERIFY(boxes.texts.isEmpty());
}

void TestWindow::badReplyChangesNothing() {
    WindowFixture f;
    ReplyBuilder reply;
    // These values differ from the start state, so a reply applied even in part would show in the
    // cell, the gauge or the rocker.
    reply.analog[0] = 7.0f;
    reply.outputs = {1, 1, 1, 1};
    rtu::ByteString block = reply.Build();
    // XOR with a non-zero value changes the byte whatever it was, so the block can no longer match
    // its checksum.
    block.back() = static_cast<char>(block.back() ^ 0x55);
    rtu::DecodeStatusReply(block, *f.window, f.window->DecimalSeparator());
    QCOMPARE(f.window->ListView1->item(1, 1)->text(), QString());
    QCOMPARE(f.window->TabSheet1->Gauge(1)->Position(), 0.0);
    QVERIFY(!f.window->TabSheet1->Rocker(1)->Active());
    // The list must hold exactly this line; a channel line before or after it would mean that
    // decoding had gone on.
    QCOMPARE(f.LogLines(), QStringList{QString::fromUtf8(rtu::kCrcFailedLine)});
}

void TestWindow::nanLeavesGaugeAlone() {
    WindowFixture f;
    // Starting from 12 lets an ignored value be told from one that resets the gauge to 0.
    f.window->SetGaugePosition(1, 12.0);
    f.window->SetGaugePosition(1, std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(f.window->GaugePosition(1), 12.0);
    // Infinity can be ordered against the limits and is clamped to 20. NaN compares false with
    // everything, so clamping cannot place it and it has to be dropped beforehand.
    f.window->SetGaugePosition(1, std::numeric_limits<double>::infinity());
    QCOMPARE(f.window->GaugePosition(1), 20.0);
}

void TestWindow::rangeSelectorBoundToBothChanges() {
    WindowFixture f;
    InstrumentPanel& panel = *f.window->TabSheet1;
    f.window->SetGaugePosition(1, 12.0);
    f.window->ComboBox2->setCurrentIndex(1); // "0-5V"
    QCOMPARE(panel.Gauge(1)->PositionMax(), 5.0);
    QCOMPARE(panel.Gauge(8)->PositionMax(), 5.0);
    // The old position of 12 does not fit the new range and is pulled down to its maximum.
    QCOMPARE(panel.Gauge(1)->Position(), 5.0);
    // Typing keeps the selected item, and a change of text applies it again: with the gauges
    // put back to 0-20 behind the selector's back, typed text brings them to 0-5V once more.
    panel.ApplyRange(0);
    f.window->ComboBox2->setEditText(QStringLiteral("0-10V"));
    // The typed text names another range than the selected item. The index decides, so the gauges
    // go to 5 and not to 10.
    QCOMPARE(f.window->ComboBox2->currentIndex(), 1);
    QCOMPARE(panel.Gauge(1)->PositionMax(), 5.0);
    QCOMPARE(panel.Gauge(8)->PositionMax(), 5.0);
    f.window->ComboBox2->setCurrentIndex(2);
    QCOMPARE(panel.Gauge(1)->PositionMax(), 10.0);
}

void TestWindow::portStatusReadable_data() {
    QTest::addColumn<QString>("status");
    QTest::newRow("virtual module")
        << QStringLiteral("/tmp/ttyKTW5093打开成功,BaudRate=921600,参数=8N1");
    QTest::newRow("pseudo-terminal")
        << QStringLiteral("/dev/pts/12打开成功,BaudRate=115200,参数=8E2");
    QTest::newRow("failed") << QStringLiteral("/dev/ttyUSB0打开失败");
}

// Mended: the port status panel was 200 pixels wide and showed "/tmp/ttyKTW5093打开成功,BaudR":
// never the rate and format that were opened.
void TestWindow::portStatusReadable() {
    QFETCH(QString, status);
    WindowFixture f;
    f.window->SetPortStatus(status.toStdString());
    QCOMPARE(f.window->StatusPanelText(1), status);
    QLabel* panel = nullptr;
    // The panel is found by the text it shows. If no label has it, the pointer stays null and the
    // check below fails before any use.
    for (QLabel* label : f.window->StatusBar1->findChildren<QLabel*>()) {
        panel = label->text() == status ? label : panel;
    }
    QVERIFY(panel);
    const QFontMetrics metrics = panel->fontMetrics();
    // The text starts half an 'x' in from the frame.
    const auto fits = [&] {
        // One full 'x' allows half of it at each end of the text. The second condition rejects a
        // panel that became wide enough only by running past the bar.
        return metrics.horizontalAdvance(status) + metrics.horizontalAdvance(QLatin1Char('x')) <=
                   panel->contentsRect().width() &&
               panel->geometry().right() < f.window->StatusBar1->width();
    };
    // Retried because the status bar may give the panel its new width in a later layout pass. On
    // failure the message shows the width it had.
    QTRY_VERIFY2(fits(), qPrintable(QString::number(panel->width())));
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->toolTip(), status);
    // The first panel keeps its 100 pixels, left of it.
    QLabel* first = f.window->StatusBar1->findChildren<QLabel*>().value(0);
    QVERIFY(first && first != panel);
    QCOMPARE(first->width(), 100);
    QVERIFY(first->geometry().right() < panel->geometry().left());
}

// Mended: the ports were read once at start, so an adapter plugged in later was not offered.
void TestWindow::portCompletionsFollowPlugging() {
    QStringList ports{"/dev/ttyS0"};
    QWidget form;
    auto* edit = new QLineEdit(&form);
    auto* other = new QLineEdit(&form);
    other->move(0, 40);
    // The source of port names reads the local list by reference, so changing that list plays the
    // part of plugging and unplugging.
    auto* completions = new PortCompletions(edit, [&ports] { return ports; });
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(completions->Offered(), ports);

    // Setting focus on a field that already has it sends no event, so focus goes to the other
    // field and back to make the completions read the ports again.
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    ports << "/dev/ttyUSB0";
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(completions->Offered(), ports);

    // Plugged in while the field has focus: the list opens with it as the operator types.
    ports << "/dev/ttyUSB1";
    QCompleter* completer = edit->completer();
    QTest::keyClicks(edit, "/dev/ttyU");
    QTRY_VERIFY(completer->popup()->isVisible());
    // Of the three ports only ttyUSB0 and ttyUSB1 begin with the typed text; ttyS0 does not.
    QCOMPARE(completer->completionCount(), 2);
    // An open popup takes the keyboard input, so it is closed before focus moves between the
    // fields again.
    completer->popup()->hide();

    // Pulled out: no longer offered.
    ports = QStringList{"/dev/ttyS0"};
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(completions->Offered(), ports);
}

int RunWindowTests(int argc, char** argv) {
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"

// The third tab sits in the tab row between the auto-read box and the range selector, which
// keep their design places and stay clickable; the two designed tabs lie where they always did.
void TestWindow::trendTabInTheTabRow() {
    WindowFixture f;
    TfrmRTUTest& w = *f.window;
    QTabBar* bar = w.PageControl1->tabBar();
    QCOMPARE(w.CheckBox3->geometry(), QRect(160, 8, 97, 17));
    QCOMPARE(w.ComboBox2->geometry(), QRect(427, 0, 197, 27));
    // QRect::right() is the last pixel inside the rectangle, so adding 1 means that the second tab
    // begins directly after the first.
    QCOMPARE(bar->tabRect(1).left(), bar->tabRect(0).right() + 1);
    // The tab bar and the box have different parents; both are compared in Panel2's coordinates,
    // hence mapTo().
    QVERIFY(bar->mapTo(w.Panel2, bar->tabRect(1).topRight()).x() < w.CheckBox3->x());

    // The visible part of the trend tab: right of the box, left of the selector.
    const QRect trend = bar->tabRect(2);
    const QPoint right = bar->mapTo(w.Panel2, trend.topRight());
    QVERIFY(right.x() < w.ComboBox2->x());
    // Ten pixels in from the right end of the tab. The box ends at 160 + 97 - 1 = 256 in Panel2,
    // and the next check makes sure that this point lies beyond it.
    const QPoint label(trend.right() - 10, trend.center().y());
    QVERIFY(bar->mapTo(w.Panel2, label).x() > w.CheckBox3->geometry().right());
    QTest::mouseClick(bar, Qt::LeftButton, {}, label);
    QCOMPARE(w.PageControl1->currentIndex(), 2);

    // The stretch under the box is the box's, not the tab's.
    QTest::mouseClick(w.CheckBox3, Qt::LeftButton);
    QVERIFY(w.CheckBox3->isChecked());
    // Back to the first page, so that a click wrongly taken by the trend tab would show as a
    // change to page 2.
    w.PageControl1->setCurrentIndex(0);
    // The event goes straight to the tab bar, past the box lying over it, so the bar itself has to
    // refuse a click at the left end of the trend tab.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(trend.left() + 2, trend.center().y()));
    QCOMPARE(w.PageControl1->currentIndex(), 0);
}
