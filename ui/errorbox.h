#pragma once

#include <functional>

class QString;
class QWidget;

// Runs one event handler. An error it lets escape is shown in the standard error box (its text,
// a stop icon, OK) and goes no further: it must not unwind through Qt's event dispatch, and the
// program goes on. Timer ticks keep coming while the box is open; an error they raise then is
// not shown, so that a fault repeating on every tick leaves one box for the operator to close
// rather than a new box inside the last one every 200 ms. Once the box is closed, the next
// error shows again.
void RunHandler(QWidget* owner, const std::function<void()>& handler);

// Shows `text` in the owner's error box once the event loop runs again, and if another error box
// of the owner is open then, as soon as that one is closed. For reports that must not be lost.
void ShowErrorBoxWhenFree(QWidget* owner, const QString& text);
