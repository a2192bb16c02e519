#pragma once

#include "check/runner.h"

#include <QObject>
#include <QString>

#include <memory>
#include <thread>

namespace rtu::station {

// One check at a time on a worker thread, its progress handed to the thread that owns this
// object (the window's) as signals. The check's own sequence and judgement decide everything;
// this only carries them across threads.
class StationRun : public QObject {
    Q_OBJECT

public:
    explicit StationRun(QObject* parent = nullptr);
    // Stops a check still running and waits for it, so the relays are back when it returns.
    ~StationRun() override;

    // False when a check is already running.
    bool Start(const check::CheckPlan& plan, const check::LineChoice& line);
    // From the owning thread: the check ends after the exchange in progress, relays restored.
    void Stop();
    bool Running() const { return m_runner != nullptr; }

signals:
    void lineOpened(bool opened, const QString& description);
    void phaseStarted(const QString& phase);
    void stepFinished(const rtu::check::StepResult& step);
    // Once per Start, after the port is closed and the worker thread is gone.
    void finished(const rtu::check::CheckOutcome& outcome);

private:
    void Done(const check::CheckOutcome& outcome);

    std::unique_ptr<check::CheckRunner> m_runner;
    std::thread m_worker;
};

} // namespace rtu::station
