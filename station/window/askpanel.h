#pragma once

#include "check/askplan.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace rtu::station {

struct SocketPane;

// An operator step as a socket's pane asks it, in the place of the steps table while it is
// open: the instruction and its picture large enough to read at a glance, "是"/"否" or "完成"
// (or a field for a value), and the keys: Enter or F9 for yes / done / the value, Esc or F10
// for no (F9 and F10 are what foot switches are usually set to send). It only shows and takes
// the answer; the worker waits for it and decides when the time is up.
class AskPanel : public QFrame {
    Q_OBJECT

public:
    enum class Size { Large, Compact };
    AskPanel(Size size, QWidget* parent);

    void Show(const check::AskStep& ask);
    void Clear();
    bool Asking() const { return !m_ask.name.empty(); }
    // Its wrapped text claims no height for a width: the pane would grow for a question (the
    // steps table's place is all it takes).
    bool hasHeightForWidth() const override { return false; }
    const std::string& AskName() const { return m_ask.name; }

    // For the tests and the screenshots.
    QLabel* TextLabel() const { return m_text; }
    QLabel* Picture() const { return m_picture; }
    QPushButton* YesButton() const { return m_yes; }
    QPushButton* NoButton() const { return m_no; }
    QPushButton* DoneButton() const { return m_done; }
    QLineEdit* ValueEdit() const { return m_value; }
    QLabel* Hint() const { return m_hint; }

signals:
    // The operator's answer to the ask named `ask`, in check::AnswerOfText's form.
    void answered(const std::string& ask, const std::string& answer);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Answer(const std::string& answer);
    void ValueEntered();
    void ShowPicture();
    void Tick();

    Size m_size;
    check::AskStep m_ask;
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_hint = nullptr;
    QLineEdit* m_value = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
    QPushButton* m_done = nullptr;
    QPushButton* m_enter = nullptr;
    QTimer* m_clock = nullptr;
    QElapsedTimer m_shown;
    // A scanner's characters end in Enter: an Enter that follows typed characters so closely
    // is a scan's, not the operator's answer.
    QElapsedTimer m_lastTyped;
};

// Shows the socket's asks in its pane as its worker reports them and hands the answers back to
// that worker (through the pane's own run, never anything shared between sockets).
void ConnectAskPanel(SocketPane& pane);

} // namespace rtu::station
