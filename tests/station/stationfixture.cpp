/*
 * Writes the TOML plans the station tests run on. Both writers use the name plan.toml and truncate
 * it, so a second plan in the same folder replaces the first.
 */
#include "stationfixture.h"

#include <QFile>

std::string WriteTestPlan(const QTemporaryDir& dir, const std::string& extra, int responseMs) {
    const QString path = dir.filePath("plan.toml");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write("[analog]\n"
                   "AIN0 = [0.0, 20.0]\nAIN1 = [0.0, 20.0]\nAIN2 = [0.0, 20.0]\n"
                   "AIN3 = [0.0, 20.0]\nAIN4 = [0.0, 20.0]\nAIN5 = [0.0, 20.0]\n"
                   "AIN6 = [0.0, 20.0]\nAIN7 = [0.0, 20.0]\n"
                   "[relays]\nwalk = [1, 2, 3, 4]\n");
        file.write(QStringLiteral("[timing]\nreads = 1\nresponse_ms = %1\nretries = 2\n")
                       .arg(responseMs)
                       .toUtf8());
        // Lands after [timing], so `extra` has to open with a table header of its own: a bare key
        // would become part of [timing].
        file.write(extra.c_str());
    }
    return path.toStdString();
}

std::string WritePlanText(const QTemporaryDir& dir, const std::string& text) {
    const QString path = dir.filePath("plan.toml");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text.c_str());
    }
    return path.toStdString();
}

// A whole plan, to be written with WritePlanText: passed as `extra` it would define [analog],
// [relays] and [timing] twice, which TOML forbids.
std::string TestPlanLeavingRelaysAsFound() {
    return "[analog]\n"
           "AIN0 = [0.0, 20.0]\nAIN1 = [0.0, 20.0]\nAIN2 = [0.0, 20.0]\n"
           "AIN3 = [0.0, 20.0]\nAIN4 = [0.0, 20.0]\nAIN5 = [0.0, 20.0]\n"
           "AIN6 = [0.0, 20.0]\nAIN7 = [0.0, 20.0]\n"
           "[relays]\nwalk = [1, 2, 3, 4]\nleave = \"as found\"\n"
           "[timing]\nreads = 1\nresponse_ms = 200\nretries = 2\n";
}
