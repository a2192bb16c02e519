#pragma once

#include <QtGlobal>

// Whether process `pid` has a handler of its own for `signal` (Linux: its SigCgt mask), so that
// a test sends a signal once the program is ready to take it, not after a guessed pause.
bool CatchesSignal(qint64 pid, int signal);
