#pragma once

#include <functional>

class QWidget;

// Runs one event handler. An error it lets escape is shown in the standard error box (its text,
// a stop icon, OK) and goes no further: it must not unwind through Qt's event dispatch, and the
// program goes on. Timer ticks keep coming while the box is open.
void RunHandler(QWidget* owner, const std::function<void()>& handler);
