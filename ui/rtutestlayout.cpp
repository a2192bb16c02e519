// The window's design values: every control with its name, parent, place, texts and looks, and
// the handler bound to each event. Places are design pixels relative to the parent.
#include "ui/rtutest.h"

#include "link/portsettings.h"
#include "ui/docklayout.h"
#include "ui/docksplitter.h"
#include "ui/gaptabbar.h"
#include "ui/instruments/instrumentpanel.h"
#include "ui/instruments/switchrocker.h"
#include "ui/iolistdelegate.h"
#include "ui/look/appicons.h"
#include "ui/look/designfonts.h"
#include "ui/trend/trendtab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <chrono>

namespace {

using Align = DockLayout::Align;

// Builds the window's controls at fixed design positions and then binds their signals to the
// handlers. The small helpers create a named, parented control with its text, place and colour;
// CreateControls nests them in docked panels, group boxes and three tab pages. ConnectHandlers
// must run after it, because it dereferences the finished controls, and the later binding also
// keeps the initial texts and selections from running handlers. The timers are only configured
// here, and the window's constructor starts them once everything else is ready.
constexpr auto kReceivePollInterval = std::chrono::milliseconds(200); // Timer1
// The shortest spacing of automatic reads, at most two a second: Timer2Timer skips a tick while
// the line is busy, so a reply still running at 500 ms moves the next request to 1000 ms or later.
constexpr auto kAutoReadInterval = std::chrono::milliseconds(500);    // Timer2

const QColor kSilver(192, 192, 192);
const QColor kPortGroupColour(172, 196, 213);
const QColor kSkyBlue(166, 202, 240);
const QColor kInactiveCaptionGradient(215, 228, 242);

// A raised panel's docked children start inside its one-pixel edge; a group box's below its
// title.
constexpr QMargins kPanelInset(1, 1, 1, 1);
// Left, top, right, bottom. A group 297 wide leaves 297 - 2 - 2 = 293 pixels for its docked
// children.
constexpr QMargins kGroupBoxInset(2, 21, 2, 2);

// A function and not a constant like the colours above: the palette belongs to the application
// object, which does not exist yet when namespace-level constants are initialised.
QColor ButtonFace() {
    return QApplication::palette().color(QPalette::Button);
}

// The parent owns the control and deletes it, so callers keep plain pointers. Names are read as
// Latin-1 and must stay ASCII, while the visible captions in the helpers below go through fromUtf8
// because they are Chinese.
template <class Control> Control* Make(QWidget* parent, const char* name) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// Changes one role in a copy of the control's palette, so its other colours stay as they were.
void Colour(QWidget* control, const QColor& colour, QPalette::ColorRole role = QPalette::Window) {
    QPalette palette = control->palette();
    palette.setColor(role, colour);
    control->setPalette(palette);
    // A child widget does not normally paint its Window colour; without the automatic fill the
    // parent's background would show through. The Base role needs no such step, as entry fields
    // and lists paint it themselves.
    if (role == QPalette::Window) {
        control->setAutoFillBackground(true);
    }
}

QFrame* Panel(QWidget* parent, const char* name) {
    auto* panel = Make<QFrame>(parent, name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Must agree with the one-pixel kPanelInset, or docked children would cover the raised edge or
    // leave a gap beside it.
    panel->setLineWidth(1);
    Colour(panel, ButtonFace());
    return panel;
}

QGroupBox* GroupBox(QWidget* parent, const char* name, const char* caption) {
    auto* box = Make<QGroupBox>(parent, name);
    box->setTitle(QString::fromUtf8(caption));
    return box;
}

QLabel* Label(QWidget* parent, const char* name, const char* text, QPoint at) {
    auto* label = Make<QLabel>(parent, name);
    label->setText(QString::fromUtf8(text));
    // No layout manages the label, so it has to take its size from the text here. Trailing spaces
    // in a caption therefore widen it.
    label->adjustSize();
    label->move(at);
    return label;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, QRect place) {
    auto* button = Make<QPushButton>(parent, name);
    button->setText(QString::fromUtf8(caption));
    button->setGeometry(place);
    return button;
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* text, QRect place) {
    auto* edit = Make<QLineEdit>(parent, name);
    edit->setText(QString::fromUtf8(text));
    edit->setGeometry(place);
    Colour(edit, Qt::white, QPalette::Base);
    return edit;
}

QStringList Items(const std::vector<std::string>& texts) {
    QStringList items;
    for (const std::string& text : texts) {
        items << QString::fromStdString(text);
    }
    return items;
}

// An editable drop-down: the operator may type any text, and typing never adds an item.
QComboBox* DropDown(QWidget* parent, const char* name, QRect place, const QStringList& items) {
    auto* combo = Make<QComboBox>(parent, name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Filling an empty combo box selects its first item, so callers that want another start value
    // set the index afterwards.
    combo->addItems(items);
    combo->setGeometry(place);
    Colour(combo, Qt::white, QPalette::Base);
    return combo;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* caption, QRect place) {
    auto* box = Make<QCheckBox>(parent, name);
    box->setText(QString::fromUtf8(caption));
    box->setGeometry(place);
    return box;
}

} // namespace

void TfrmRTUTest::CreateControls() {
    setObjectName(QStringLiteral("frmRTUTest"));
    setWindowTitle(QStringLiteral("KTW5093 RTU串口测试 V1.3"));
    setWindowIcon(appicons::ApplicationIcon());
    // Children inherit this font unless they or a parent between set their own, as GroupBox3,
    // Button1 and the status bar do.
    setFont(designfonts::YaHei(13));
    Colour(this, kSilver);
    resize(626, 664);
    move(333, 148); // where designed, not centred

    auto* windowDock = new DockLayout(this, QMargins());
    Panel1 = Panel(this, "Panel1");
    windowDock->AddDocked(Panel1, Align::Top, 65);
    Panel2 = Panel(this, "Panel2");
    windowDock->AddDocked(Panel2, Align::Fill);

    // Top band: port settings and slave address.
    auto* panel1Dock = new DockLayout(Panel1, kPanelInset);
    GroupBox3 = GroupBox(Panel1, "GroupBox3", "串口设置");
    Colour(GroupBox3, kPortGroupColour);
    GroupBox3->setFont(designfonts::Arial(14));
    // The window is 626 wide and Panel1 loses one pixel on each side, so 424 here leaves 624 - 424
    // = 200 for GroupBox4. Its rightmost control, Button2, ends at 134 + 60 = 194.
    panel1Dock->AddDocked(GroupBox3, Align::Left, 424);
    Edit1 = Edit(GroupBox3, "Edit1", "COM1", {9, 25, 62, 24});
    Button1 = Button(GroupBox3, "Button1", "打开串口", {77, 25, 75, 25});
    Button1->setFont(designfonts::SimSun(14));
    // The rates and formats as the link defines them.
    ComboBox1 =
        DropDown(GroupBox3, "ComboBox1", {158, 25, 78, 24}, Items(rtu::ListedBaudRateTexts()));
    // A position in the link's list, not a rate: index 5 is the sixth entry. Reordering that list
    // changes the rate the window starts with.
    ComboBox1->setCurrentIndex(5);
    ComboBox6 =
        DropDown(GroupBox3, "ComboBox6", {254, 25, 59, 24}, Items(rtu::CharacterFormatTexts()));
    ComboBox6->setCurrentIndex(0);
    CheckBox1 = CheckBox(GroupBox3, "CheckBox1", "显示数据", {323, 29, 105, 17});
    CheckBox1->setChecked(true);
    CheckBox1->hide();
    GroupBox4 = GroupBox(Panel1, "GroupBox4", "MODBUS设置");
    panel1Dock->AddDocked(GroupBox4, Align::Fill);
    Label2 = Label(GroupBox4, "Label2", "子站地址 ", {16, 26});
    edmodaddr = Edit(GroupBox4, "edmodaddr", "1", {80, 24, 41, 27});
    Button2 = Button(GroupBox4, "Button2", "确定", {134, 24, 60, 25});

    // Lower area: pages, splitter, traffic log, status bar.
    auto* panel2Dock = new DockLayout(Panel2, kPanelInset);
    // The typed pointer is kept beside PageControl1, which is a plain QTabWidget, because Bar() is
    // needed once the third tab exists.
    auto* pages = Make<GapTabWidget>(Panel2, "PageControl1");
    PageControl1 = pages;
    panel2Dock->AddDocked(PageControl1, Align::Top, 488);
    Splitter1 = new DockSplitter(panel2Dock, PageControl1, Panel2);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    panel2Dock->AddDocked(Splitter1, Align::Top, 2);
    StatusBar1 = Make<QStatusBar>(Panel2, "StatusBar1");
    // The system's status-bar font, not the window's: every property is set, none inherited.
    QFont statusFont = QApplication::font(StatusBar1);
    statusFont.setResolveMask(QFont::AllPropertiesResolved);
    StatusBar1->setFont(statusFont);
    // The port status panel takes the rest of the bar (200 at least) so that the opened rate and
    // format are readable, not cut off after the port name.
    for (std::size_t i = 0; i < m_statusPanels.size(); ++i) {
        auto* panel = new QLabel(StatusBar1);
        // Panel 0 keeps 100 pixels and stretch 0 and later receives the health light; panel 1
        // shows the port status and, with stretch 1, takes the growth when the window widens.
        if (i == 0) {
            panel->setFixedWidth(100);
        } else {
            panel->setMinimumWidth(200);
        }
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        StatusBar1->addWidget(panel, i == 0 ? 0 : 1);
        m_statusPanels[i] = panel;
    }
    panel2Dock->AddDocked(StatusBar1, Align::Bottom, 19);
    Memo1 = Make<QPlainTextEdit>(Panel2, "Memo1");
    // Wrapping at the widget's width means no line runs out of sight sideways, so hiding the
    // horizontal bar loses nothing. The text still scrolls vertically by wheel and keys.
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel2Dock->AddDocked(Memo1, Align::Fill);
    // In the tab row, in front of the page control, visible on both pages.
    CheckBox3 = CheckBox(Panel2, "CheckBox3", "自动读取", {160, 8, 97, 17});
    CheckBox3->raise();
    // ComboBox2Change passes the index of the chosen item to ApplyRange, so the order of these
    // texts is part of their meaning.
    ComboBox2 =
        DropDown(Panel2, "ComboBox2", {427, 0, 197, 27}, {"0-20mA", "0-5V", "0-10V", "0-20V"});
    // Undoes the automatic choice of the first item. The field then shows "0-20mA" with index -1,
    // so picking even that first item later is a change from -1 to 0 and runs the handler. The
    // text must be set second, since clearing the index also clears the field.
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setEditText(QStringLiteral("0-20mA"));
    ComboBox2->raise();

    // First tab: the instrument panel.
    TabSheet1 = new InstrumentPanel;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("仪表面板"));

    // Second tab: the IO status list and the relay buttons.
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("按钮面板"));
    PageControl1->setCurrentIndex(0);
    auto* sheet2Dock = new DockLayout(TabSheet2, QMargins());
    Panel3 = Panel(TabSheet2, "Panel3");
    sheet2Dock->AddDocked(Panel3, Align::Top, 480);
    auto* panel3Dock = new DockLayout(Panel3, kPanelInset);
    GroupBox1 = GroupBox(Panel3, "GroupBox1", "RTU IO状态");
    Colour(GroupBox1, kSkyBlue);
    GroupBox1->setFont(designfonts::YaHei(13));
    panel3Dock->AddDocked(GroupBox1, Align::Left, 297);
    GroupBox2 = GroupBox(Panel3, "GroupBox2", "RTU DO控制");
    Colour(GroupBox2, kSkyBlue);
    panel3Dock->AddDocked(GroupBox2, Align::Fill);

    auto* groupBox1Dock = new DockLayout(GroupBox1, kGroupBoxInset);
    Panel4 = Panel(GroupBox1, "Panel4");
    Colour(Panel4, kInactiveCaptionGradient);
    groupBox1Dock->AddDocked(Panel4, Align::Top, 34);
    Label1 = Label(Panel4, "Label1", "读取所有通道状态        ", {8, 8});
    BitBtn1 = Button(Panel4, "BitBtn1", "读取", {217, 6, 64, 25});
    BitBtn1->setIcon(appicons::ReadGlyph());
    ListView1 = Make<QTableWidget>(GroupBox1, "ListView1");
    groupBox1Dock->AddDocked(ListView1, Align::Fill);
    ListView1->setColumnCount(3);
    ListView1->setHorizontalHeaderLabels({"IO名称", "数据", "说明"});
    // Lets the third column be set to width 0 below: it exists with its heading but takes no
    // space, leaving 100 + 180 = 280 pixels of visible columns.
    ListView1->horizontalHeader()->setMinimumSectionSize(0);
    ListView1->setColumnWidth(0, 100);
    ListView1->setColumnWidth(1, 180);
    ListView1->setColumnWidth(2, 0);
    ListView1->horizontalHeader()->setSectionsClickable(false);
    ListView1->horizontalHeader()->setHighlightSections(false);
    ListView1->verticalHeader()->hide();
    // Rows as high as a line of the list's font, so the nineteen rows fit without scrolling.
    ListView1->verticalHeader()->setMinimumSectionSize(0);
    // Measures the window's font, which equals the list's only because GroupBox1 is given the same
    // YaHei(13); change both together. With a font 17 pixels high, a row takes 21 and nineteen
    // rows take 399.
    ListView1->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    ListView1->setShowGrid(true);
    // Status values and the greying address cells by row number, so a sorted list would put them
    // on the wrong channels.
    ListView1->setSortingEnabled(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setWordWrap(false);
    Colour(ListView1, Qt::white, QPalette::Base);
    // The view does not take ownership of a delegate, so the list is also passed as its parent and
    // deletes it.
    ListView1->setItemDelegate(new IoListDelegate(
        [this](const QString& caption, QStyleOptionViewItem& option) {
            ListView1AdvancedCustomDrawItem(caption, option);
        },
        ListView1));

    auto* groupBox2Dock = new DockLayout(GroupBox2, kGroupBoxInset);
    // Relay n has button 2n + 1 for on, at the left, and 2n + 2 for off, at the right: relay 3 has
    // Button7 and Button8. The handlers of the same numbers rely on this pairing.
    Button3 = Button(GroupBox2, "Button3", "继电器1开", {56, 56, 75, 25});
    Button4 = Button(GroupBox2, "Button4", "继电器1关", {176, 56, 75, 25});
    Button5 = Button(GroupBox2, "Button5", "继电器2开", {56, 125, 75, 25});
    Button6 = Button(GroupBox2, "Button6", "继电器2关", {176, 125, 75, 25});
    Button7 = Button(GroupBox2, "Button7", "继电器3开", {56, 194, 75, 25});
    Button8 = Button(GroupBox2, "Button8", "继电器3关", {176, 194, 75, 25});
    Button9 = Button(GroupBox2, "Button9", "继电器4开", {56, 264, 75, 25});
    Button10 = Button(GroupBox2, "Button10", "继电器4关", {176, 264, 75, 25});
    // The data-centre group stays hidden for the whole run; its handler is bound all the same.
    RadioGroup1 = GroupBox(GroupBox2, "RadioGroup1", "向数据中心发送");
    groupBox2Dock->AddDocked(RadioGroup1, Align::Bottom, 148);
    RadioGroup1->hide();
    Edit2 = Edit(GroupBox2, "Edit2", "", {32, 360, 265, 27});
    // Edit2 and Button11 are children of GroupBox2, not of RadioGroup1, so hiding that group does
    // not hide them and each is hidden by itself.
    Edit2->hide();
    Button11 = Button(GroupBox2, "Button11", "发送", {224, 408, 75, 25});
    Button11->hide();

    // Third tab, after the two designed ones: the trend of the analog inputs. The auto-read box
    // stays where designed, in the tab row; the tab starts right of it.
    TabSheet3 = new TrendTab(m_readings.Trend());
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, QStringLiteral("趋势"));
    // Has to follow addTab: before that, indexOf finds no such page and returns -1.
    pages->Bar()->KeepClearOf(PageControl1->indexOf(TabSheet3), CheckBox3);

    // Interval only. A tick uses the link and the traffic log, and the log is created after this
    // method returns.
    Timer1 = Make<QTimer>(this, "Timer1");
    Timer1->setInterval(kReceivePollInterval);
    Timer2 = Make<QTimer>(this, "Timer2");
    Timer2->setInterval(kAutoReadInterval);
}

// To be called once: a second call would connect every signal again, and one click would then run
// its handler twice.
void TfrmRTUTest::ConnectHandlers() {
    connect(Button1, &QPushButton::clicked, this, &TfrmRTUTest::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmRTUTest::Button2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmRTUTest::BitBtn1Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmRTUTest::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TfrmRTUTest::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TfrmRTUTest::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TfrmRTUTest::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TfrmRTUTest::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TfrmRTUTest::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TfrmRTUTest::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TfrmRTUTest::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &TfrmRTUTest::Button11Click);
    connect(Timer1, &QTimer::timeout, this, &TfrmRTUTest::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TfrmRTUTest::Timer2Timer);
    // Only the operator's own flip runs a relay command: a switch turned by a reply just shows
    // the reported state, so a stale reply cannot undo the operator's command.
    connect(TabSheet1->Rocker(1), &SwitchRocker::ChangedByUser, this,
            &TfrmRTUTest::iSwitchRocker1Change);
    connect(TabSheet1->Rocker(2), &SwitchRocker::ChangedByUser, this,
            &TfrmRTUTest::iSwitchRocker2Change);
    connect(TabSheet1->Rocker(3), &SwitchRocker::ChangedByUser, this,
            &TfrmRTUTest::iSwitchRocker3Change);
    connect(TabSheet1->Rocker(4), &SwitchRocker::ChangedByUser, this,
            &TfrmRTUTest::iSwitchRocker4Change);
    // Picking an item can change both index and text and so run the handler twice, which only
    // applies the same range again. Typing changes the text alone; the handler still goes by the
    // current index, not by the typed words.
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TfrmRTUTest::ComboBox2Change);
    connect(ComboBox2, &QComboBox::editTextChanged, this, &TfrmRTUTest::ComboBox2Change);
}
