#pragma once

#include "check/plan.h"
#include "check/runner.h"

#include <QLabel>

#include <memory>
#include <string>

namespace rtu::station {

class Forwarder;

// The status bar's permanent word on the line database: the forwarder (a thread of its own)
// sends the results file's records; this label asks it once a second how far it is. Nothing
// here waits for the database: the GUI thread only reads the forwarder's last status.
class DatabaseLabel : public QLabel {
public:
    DatabaseLabel(const std::string& resultsPath, const std::string& conninfo,
                  QWidget* parent = nullptr);
    ~DatabaseLabel() override; // the forwarder's thread stopped first

    // A record was kept: the forwarder looks at the file now, and has the check's steps.
    void Wake(const std::string& recordId, const check::CheckOutcome& outcome,
              const check::CheckPlan& plan);

private:
    void Show();

    std::string m_resultsPath;
    std::unique_ptr<Forwarder> m_forwarder;
};

} // namespace rtu::station
