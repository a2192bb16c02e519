// The picture of the trend page for the README: the tool reading the virtual module
// automatically for a while, span "1 min". Run under a display server:
//   xvfb-run -a trend_screenshot docs [SECONDS]
#include "moduleonpty.h"
#include "pictures.h"
#include "ui/rtutest.h"
#include "ui/trend/trendtab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 45;

    ModuleOnPty module;
    TfrmRTUTest window;
    if (!ShowForPicture(window)) {
        return 1;
    }
    window.PageControl1->setCurrentWidget(window.TabSheet3);
    window.TabSheet3->SpanBox->setCurrentText(QStringLiteral("1 min"));
    window.Edit1->setText(module.Link());
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    window.CheckBox3->setChecked(true);
    QTest::qWait(seconds * 1000);
    window.CheckBox3->setChecked(false);
    QTest::qWait(600);
    const QString path = folder.filePath(QStringLiteral("trend.png"));
    const bool saved = window.grab().save(path);
    std::fprintf(saved ? stdout : stderr, "%s %s (%zu samples)\n", saved ? "wrote" : "cannot write",
                 qPrintable(path), window.Trend().Size());
    return saved ? 0 : 1;
}
