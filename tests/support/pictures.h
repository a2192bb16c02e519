#pragma once

// For the programs that make the README's pictures under a display server (xvfb-run).
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <cstdio>

// Shows `widget` and waits until it is on the screen; false, said on stderr, if it never is.
inline bool ShowForPicture(QWidget& widget) {
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) {
        std::fputs("the window never showed\n", stderr);
        return false;
    }
    return true;
}

// Saves what `widget` shows as `name` in `folder`; says which file it wrote on stdout, or that it
// could not on stderr.
inline bool SavePicture(QWidget& widget, const QDir& folder, const char* name) {
    QApplication::processEvents();
    const QString path = folder.filePath(QLatin1String(name));
    const bool saved = widget.grab().save(path);
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "cannot write",
                 qPrintable(path));
    return saved;
}
