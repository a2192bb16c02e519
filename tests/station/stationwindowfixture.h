#pragma once

// The station window on a temporary folder of its own (plan, results, JUnit files), driven as an
// operator drives it: a badge scanned, serial numbers scanned, the verdict waited for.
#include "station/window/stationwindow.h"
#include "stationfixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <string>

namespace stationwindowfixture {

using namespace rtu;
using namespace rtu::station;

inline constexpr int kRunTimeoutMs = 60000;
// The longest a plan lets an answer take: a held answer is still on time.
inline constexpr int kHeldResponseMs = 60000;

inline QString T(const char* text) {
    return QString::fromUtf8(text);
}

inline QStringList CsvRows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

// A station on one temporary folder: its plan, its records.
struct Station {
    // `wholePlan`, when given, is the plan as it is, instead of the test plan.
    explicit Station(const QString& port, const std::string& planExtra = {}, int responseMs = 200,
                     const std::optional<std::string>& wholePlan = std::nullopt) {
        options.planPath =
            wholePlan ? WritePlanText(dir, *wholePlan) : WriteTestPlan(dir, planExtra, responseMs);
        options.line.port = port.toStdString();
        options.resultsPath = dir.filePath("line.csv").toStdString();
        options.junitDir = dir.filePath("junit").toStdString();
        options.station = "bench-1";
        options.operatorId = "E1042"; // the badge scanned at the start of the shift
        Open();
    }
    // The window (again) on the same folder, as a restart of the station.
    void Open() {
        window = std::make_unique<StationWindow>(options);
        window->show();
    }
    QString Csv() const { return QString::fromStdString(options.resultsPath); }
    QStringList JUnitFiles() const {
        return QDir(QString::fromStdString(options.junitDir)).entryList(QDir::Files);
    }
    // What a barcode scanner does: the characters, then Enter.
    void Type(const QString& serial) {
        QTest::keyClicks(window->SerialEdit(), serial);
        QTest::keyClick(window->SerialEdit(), Qt::Key_Return);
    }
    // ... and the check's result on the screen.
    bool Scan(const QString& serial) {
        QSignalSpy shown(window.get(), &StationWindow::outcomeShown);
        Type(serial);
        // A start refused, or a serial sent to repair, shows at once.
        return !shown.isEmpty() || shown.wait(kRunTimeoutMs);
    }
    QString Banner() const { return window->Banner()->text(); }
    // Tested, passed, failed, first-pass yield, final yield.
    QStringList Counts() const {
        return {window->TestedCount()->text(), window->PassedCount()->text(),
                window->FailedCount()->text(), window->FirstPassYieldLabel()->text(),
                window->YieldLabel()->text()};
    }

    QTemporaryDir dir;
    StationOptions options;
    std::unique_ptr<StationWindow> window;
};

// Station "line-N" of a line: a socket for each module's link, its records sent to `database`.
inline std::unique_ptr<Station> LineStation(int number, const QStringList& links,
                                            const std::string& database) {
    auto station = std::make_unique<Station>(QString());
    station->window.reset();
    station->options.line.port.reset();
    for (const QString& link : links) {
        station->options.sockets.push_back(link.toStdString());
    }
    station->options.station = "line-" + std::to_string(number);
    station->options.database = database;
    station->Open();
    return station;
}

} // namespace stationwindowfixture
