#pragma once

// A station of one socket per virtual module on one temporary folder, for the tests of the grid
// of sockets: scanned as a scanner types, its records read back.
#include "check/recordlayout.h"
#include "socketmodules.h"
#include "station/window/stationwindow.h"
#include "stationfixture.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

namespace gridfixture {

using namespace rtu;
using namespace rtu::station;
using State = StationWindow::State;

inline constexpr int kRunTimeoutMs = 60000;
// A held answer is still on time: the check waits for it as for a slow module.
inline constexpr int kHeldResponseMs = 60000;

inline QString T(const char* text) {
    return QString::fromUtf8(text);
}

// The CSV's records as fields (none of them quoted in these tests).
inline QList<QStringList> CsvRecords(const QString& path) {
    QFile file(path);
    QList<QStringList> records;
    if (!file.open(QIODevice::ReadOnly)) {
        return records;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    for (int k = 1; k < lines.size(); ++k) {
        records << lines[k].split(',');
    }
    return records;
}

// AIN1 judged within 11.9 .. 12.1 V with a band of 10 % (0.02 V) at each end.
inline constexpr const char* kMarginalPlan =
    "[analog]\n"
    "AIN1 = { low = 11.9, high = 12.1, unit = \"V\", marginal = 10 }\n"
    "[timing]\nreads = 1\nresponse_ms = 200\nretries = 2\n";

// Where a widget is in its window, and its size.
inline QRect InWindow(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The layouts as the window's next paint would have them.
inline void SettleLayouts() {
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

inline QString Field(const QStringList& record, check::RecordColumn column) {
    return record.value(static_cast<int>(column));
}

// A station of one socket per module, on one temporary folder.
struct Sockets {
    // `wholePlan`, when given, is the plan as it is, instead of the test plan.
    explicit Sockets(SocketModules& modules, int responseMs = 200,
                     const char* wholePlan = nullptr) {
        options.planPath =
            wholePlan ? WritePlanText(dir, wholePlan) : WriteTestPlan(dir, {}, responseMs);
        for (const QString& link : modules.Links()) {
            options.sockets.push_back(link.toStdString());
        }
        options.resultsPath = dir.filePath("line.csv").toStdString();
        options.junitDir = dir.filePath("junit").toStdString();
        options.station = "line-3";
        options.operatorId = "E1042";
        window = std::make_unique<StationWindow>(options);
        window->show();
        window->activateWindow();
    }
    // What the scanner does: its characters and Enter go wherever the focus is.
    void Scan(const QString& serial) {
        QWidget* focus = window->focusWidget();
        QVERIFY(focus);
        QTest::keyClicks(focus, serial);
        QTest::keyClick(focus, Qt::Key_Return);
    }
    // A scanner as the keyboard it is: each character goes to whatever has the focus then, the
    // window itself when nothing in it has.
    void ScanByKeyboard(const QString& serial) {
        const auto key = [this](Qt::Key code, QChar character) {
            QWidget* active =
                QApplication::activeWindow() ? QApplication::activeWindow() : window.get();
            QWidget* focus = active->focusWidget() ? active->focusWidget() : active;
            if (character.isNull()) {
                QTest::keyClick(focus, code);
            } else {
                QTest::keyClick(focus, character.toLatin1());
            }
        };
        for (const QChar character : serial) {
            key(Qt::Key_unknown, character);
        }
        key(Qt::Key_Return, QChar());
    }
    QString Csv() const { return QString::fromStdString(options.resultsPath); }

    QTemporaryDir dir;
    StationOptions options;
    std::unique_ptr<StationWindow> window;
};

} // namespace gridfixture
