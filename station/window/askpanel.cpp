/*
 * Shows one operator step, takes the answer by button, key or typed value, and emits it with the
 * step's name. Show copies the step into m_ask, whose non-empty name marks the question as open;
 * Clear empties it. Buttons and keys all end in Answer, which emits but leaves the question open
 * until the run reports its end. ConnectAskPanel joins the panel to a socket's run and swaps it
 * with the steps table. The countdown is display only and answers nothing when it reaches zero.
 */
#include "station/window/askpanel.h"

#include "check/judge.h"
#include "check/operatordesk.h"
#include "station/window/qtext.h"
#include "station/window/socketpane.h"
#include "station/window/stationlook.h"
#include "ui/look/designfonts.h"

#include <QApplication>
#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace rtu::station {

namespace {

constexpr const char* kAskTitle = "操作员步骤：%1";
constexpr const char* kYes = "是";
constexpr const char* kNo = "否";
constexpr const char* kDone = "完成";
constexpr const char* kEnterValue = "确定";
constexpr const char* kYesNoKeys = "Enter / F9＝是　Esc / F10＝否";
constexpr const char* kDoneKeys = "完成后按 Enter / F9";
constexpr const char* kValueKeys = "输入读数（%1），按 Enter";
constexpr const char* kNotAValue = "“%1”不是数值，请重新输入";
constexpr const char* kTimeLeft = "剩余 %1 秒";
constexpr const char* kNoPicture = "图片无法显示：%1";

// A scan's characters come a few milliseconds apart; a person's Enter after a look much later.
constexpr qint64 kScanEnterMs = 300;
// Four ticks a second, so the shown second changes about a quarter of a second late at worst.
constexpr auto kClockTick = std::chrono::milliseconds(250);

// A picture drawn as large as its place allows, its shape kept: the panel takes the steps
// table's place and size, whatever they are.
class PictureLabel : public QLabel {
public:
    using QLabel::QLabel;
    void SetImage(QImage image) {
        m_image = std::move(image);
        Fit();
    }
    // The stored image has to go as well: after clear() alone, the next resize would draw the old
    // picture again.
    void ClearImage() {
        m_image = QImage();
        clear();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Fit();
    }

private:
    void Fit() {
        // A label not yet laid out has no room to scale into; the resize that gives it a size
        // calls Fit again.
        if (m_image.isNull() || width() < 2 || height() < 2) {
            return;
        }
        setPixmap(QPixmap::fromImage(
            m_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // The image as it was read. Each Fit scales from this and not from the pixmap on show, so
    // repeated resizing does not blur it.
    QImage m_image;
};

struct Sizes {
    int textPixels;
    int buttonPixels;
    // Not the label's size, which the layout decides: ShowPicture takes twice this as the limit
    // for decoding.
    QSize picture;
};
Sizes SizesOf(AskPanel::Size size) {
    return size == AskPanel::Size::Large ? Sizes{30, 26, QSize(520, 300)}
                                         : Sizes{18, 16, QSize(300, 120)};
}

} // namespace

AskPanel::AskPanel(Size size, QWidget* parent) : QFrame(parent), m_size(size) {
    const Sizes sizes = SizesOf(size);
    // It takes the steps table's place as it is: the pane never grows or moves for a question.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setFrameShape(QFrame::StyledPanel);
    // The panel itself must be able to hold the focus, since keyPressEvent takes the keys of
    // yes/no and done steps.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette amber = palette();
    amber.setColor(QPalette::Window, look::kAmber.lighter(170));
    setPalette(amber);

    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_title->setFont(designfonts::YaHei(look::kTextPixels));
    m_text = new QLabel(this);
    QFont textFont = designfonts::YaHei(sizes.textPixels);
    textFont.setBold(true);
    m_text->setFont(textFont);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_picture = new PictureLabel(this);
    m_picture->setAlignment(Qt::AlignCenter);
    // A pixmap sets its label's size hint. Ignoring the hint keeps a fitted picture from pushing
    // the layout, which would resize the label and fit it again.
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_value = new QLineEdit(this);
    m_value->setFont(designfonts::YaHei(sizes.buttonPixels));
    // During a value step the field normally has the focus, so its Enter and F9 are caught in
    // eventFilter.
    m_value->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    m_yes = new QPushButton(T(kYes), this);
    m_no = new QPushButton(T(kNo), this);
    m_done = new QPushButton(T(kDone), this);
    m_enter = new QPushButton(T(kEnterValue), this);
    for (QPushButton* button : {m_yes, m_no, m_done, m_enter}) {
        button->setFont(designfonts::YaHei(sizes.buttonPixels));
        button->setMinimumHeight(sizes.buttonPixels * 2);
        // In a dialog, Enter could click an auto-default button and so get past the scan test in
        // keyPressEvent.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus); // the keys go to the panel
        buttons->addWidget(button);
    }
    m_hint = new QLabel(this);
    m_hint->setFont(designfonts::YaHei(look::kTextPixels));
    m_hint->setAlignment(Qt::AlignCenter);

    // Large: the picture under the text. Compact (a grid's pane is wide and low): beside it, so
    // that it has the pane's whole height.
    auto* words = new QVBoxLayout;
    words->addWidget(m_title);
    // The spare height goes to the picture when it stands in this column (Large), otherwise to the
    // text.
    words->addWidget(m_text, size == Size::Large ? 0 : 1);
    if (size == Size::Large) {
        words->addWidget(m_picture, 1);
    }
    words->addWidget(m_value);
    words->addLayout(buttons);
    words->addWidget(m_hint);
    if (size == Size::Large) {
        layout->addLayout(words);
    } else {
        auto* row = new QHBoxLayout;
        row->addWidget(m_picture, 2);
        row->addLayout(words, 3);
        layout->addLayout(row);
        layout->setContentsMargins(4, 4, 4, 4);
    }

    // The answers sent are fixed English words, independent of the Chinese on the buttons.
    connect(m_yes, &QPushButton::clicked, this, [this] { Answer("yes"); });
    connect(m_no, &QPushButton::clicked, this, [this] { Answer("no"); });
    connect(m_done, &QPushButton::clicked, this, [this] { Answer("done"); });
    connect(m_enter, &QPushButton::clicked, this, &AskPanel::ValueEntered);
    m_clock = new QTimer(this);
    m_clock->setInterval(kClockTick);
    connect(m_clock, &QTimer::timeout, this, &AskPanel::Tick);
    // Comes last because it uses the clock and the picture label made above.
    Clear();
}

void AskPanel::Show(const check::AskStep& ask) {
    // A copy, because the keys, the clock and the answer read the step long after this call has
    // returned.
    m_ask = ask;
    m_title->setText(T(kAskTitle).arg(Q(ask.name)));
    m_text->setText(Q(ask.text));
    const bool yesNo = ask.answer == check::AskAnswer::YesNo;
    const bool value = ask.answer == check::AskAnswer::Value;
    m_yes->setVisible(yesNo);
    m_no->setVisible(yesNo);
    m_done->setVisible(ask.answer == check::AskAnswer::Done);
    m_value->setVisible(value);
    m_enter->setVisible(value);
    m_value->clear();
    QString unit;
    if (ask.limits) {
        // With the unit "V" the hint reads "V，" followed by the limits; without a unit it is the
        // limits alone.
        unit = Q(ask.limits->unit.empty() ? check::LimitsText(*ask.limits)
                                          : ask.limits->unit + "，" + check::LimitsText(*ask.limits));
    }
    m_value->setPlaceholderText(value ? T(kValueKeys).arg(unit) : QString());
    m_hint->setText(yesNo ? T(kYesNoKeys) : value ? T(kValueKeys).arg(unit) : T(kDoneKeys));
    ShowPicture();
    // Must be started before Tick, which reads it for the time left.
    m_shown.start();
    // Keys typed during the last question must not make this question's first Enter look like the
    // end of a scan.
    m_lastTyped.invalidate();
    // Called once directly, so that the time left shows at once and not only after the first timer
    // interval.
    Tick();
    if (ask.timeLimit) {
        m_clock->start();
    }
    // The operator's keys come here, unless a serial is being typed (a scan goes on there).
    auto* typing = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // An empty or disabled field counts as not being typed in and gives up the focus. Otherwise
    // the focus stays there, and the answer keys work only once the panel is given the focus; the
    // buttons work regardless.
    if (!typing || typing->text().isEmpty() || !typing->isEnabled()) {
        if (value) {
            m_value->setFocus();
        } else {
            setFocus();
        }
    }
}

void AskPanel::Clear() {
    // From here Asking() is false, so a late click, key or tick does nothing.
    m_ask = check::AskStep{};
    m_clock->stop();
    // The header knows only a QLabel, since PictureLabel is local to this file; the cast holds
    // because the constructor makes no other kind.
    static_cast<PictureLabel*>(m_picture)->ClearImage();
}

void AskPanel::ShowPicture() {
    auto* picture = static_cast<PictureLabel*>(m_picture);
    picture->ClearImage();
    m_picture->setVisible(!m_ask.picture.empty());
    if (m_ask.picture.empty()) {
        return;
    }
    // The bytes the plan's version covers, not the file as it may be now.
    QByteArray bytes = QByteArray::fromStdString(m_ask.pictureBytes);
    // The buffer reads from bytes without copying them, so bytes must live until read() is done.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Read no larger than twice the room it has: a camera's picture is not kept at full size.
    const QSize room = SizesOf(m_size).picture * 2;
    // For Large the limit is 1040×600, so a 4000×3000 picture is decoded at 800×600. Smaller
    // pictures are not enlarged, and a format that cannot tell its size beforehand is read in
    // full.
    if (reader.size().isValid() &&
        (reader.size().width() > room.width() || reader.size().height() > room.height())) {
        reader.setScaledSize(reader.size().scaled(room, Qt::KeepAspectRatio));
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        // The label's stored image is still null here, so a later resize leaves this message
        // standing.
        m_picture->setText(T(kNoPicture).arg(Q(m_ask.picturePath)));
        return;
    }
    picture->SetImage(image);
}

void AskPanel::Tick() {
    if (!Asking() || !m_ask.timeLimit) {
        return;
    }
    // Whole elapsed seconds are taken off: with a limit of 60 and 12400 ms gone, 48 is shown. Past
    // the limit it stays at 0 until the run ends the ask.
    const qint64 left = m_ask.timeLimit->count() - m_shown.elapsed() / 1000;
    // The seconds are put into their own string before joining, so a "%1" in a step's name is not
    // replaced by them.
    m_title->setText(T(kAskTitle).arg(Q(m_ask.name)) + QStringLiteral("　") +
                     T(kTimeLeft).arg(std::max<qint64>(left, 0)));
}

void AskPanel::Answer(const std::string& answer) {
    if (!Asking()) {
        return;
    }
    // A copy, because a slot may end the ask and Clear would empty m_ask while the signal still
    // refers to the name.
    const std::string name = m_ask.name;
    emit answered(name, answer);
}

void AskPanel::ValueEntered() {
    // What is sent on is the form AnswerOfText returns, not the typed text. When it returns
    // nothing the question stays open.
    const auto answer = check::AnswerOfText(m_ask, m_value->text().toStdString());
    if (!answer) {
        m_hint->setText(T(kNotAValue).arg(m_value->text()));
        // The wrong text is selected, so that the next characters typed replace it.
        m_value->selectAll();
        return;
    }
    Answer(*answer);
}

void AskPanel::keyPressEvent(QKeyEvent* event) {
    if (!Asking()) {
        QFrame::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F9;
    const bool no = key == Qt::Key_Escape || key == Qt::Key_F10;
    // Enter's own text is a control character and not printable, so it does not restart this
    // timer.
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        m_lastTyped.start();
    }
    // An Enter 20 ms after the last character is taken for a scan's and dropped; one 900 ms after
    // it answers. With nothing typed the timer is invalid and Enter answers at once. F9 is exempt,
    // as a scan does not end in it.
    const bool scanned = m_lastTyped.isValid() && m_lastTyped.elapsed() < kScanEnterMs &&
                         key != Qt::Key_F9;
    if (enter && !scanned) {
        switch (m_ask.answer) {
        case check::AskAnswer::YesNo:
            Answer("yes");
            break;
        case check::AskAnswer::Done:
            Answer("done");
            break;
        case check::AskAnswer::Value:
            // Reached when the panel and not the field has the focus, for instance after a click
            // beside the field.
            ValueEntered();
            break;
        }
        return;
    }
    // Esc and F10 answer only a yes/no step; in the others they are swallowed below.
    if (no && m_ask.answer == check::AskAnswer::YesNo) {
        Answer("no");
        return;
    }
    event->accept(); // nothing typed here reaches another control
}

// Characters typed in the field do not reach m_lastTyped, so a reading followed quickly by Enter
// is accepted. Returning true ends the key here; passed on, it could reach keyPressEvent and
// submit the value a second time.
bool AskPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_value && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            key->key() == Qt::Key_F9) {
            ValueEntered();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ConnectAskPanel(SocketPane& pane) {
    AskPanel* panel = pane.ask;
    QStackedWidget* area = pane.stepsArea;
    StationRun* run = &pane.run;
    QObject::connect(run, &StationRun::askStarted, panel, [panel, area](const check::AskStep& ask) {
        // Filled before it is brought to the front, so that the last step's text does not flash
        // up.
        panel->Show(ask);
        area->setCurrentWidget(panel);
    });
    // The pane is captured by reference and its steps table is looked up when the ask ends, so the
    // pane must stay at its address while this connection lives.
    QObject::connect(run, &StationRun::askEnded, panel, [panel, area, &pane] {
        panel->Clear();
        area->setCurrentWidget(pane.steps);
    });
    // The step's name travels back with the answer, so the run can tell which question it belongs
    // to.
    QObject::connect(panel, &AskPanel::answered, run,
                     [run](const std::string& ask, const std::string& answer) {
                         run->Answer(ask, answer);
                     });
}

} // namespace rtu::station
