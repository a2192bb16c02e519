#pragma once

#include "check/runner.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
    // The same without waiting for the relays: the outcome names those that may not be back.
    void GiveUp();
    bool Running() const { return m_runner != nullptr; }

signals:
    void lineOpened(bool opened, const QString& description);
    void phaseStarted(const QString& phase);
    void stepFinished(const rtu::check::StepResult& step);
    // Once per Start, after the port is closed and the worker thread is gone.
    void finished(const rtu::check::CheckOutcome& outcome);

private:
    using Delivery = std::function<void(StationRun&)>;
    friend class PostingObserver;

    // Worker side: queue a call for the owning thread and wake it.
    void Post(Delivery delivery);
    // Owning thread: run what the worker queued, in order.
    Q_INVOKABLE void Drain();
    void Done(const check::CheckOutcome& outcome);

    std::unique_ptr<check::CheckRunner> m_runner;
    std::thread m_worker;
    // The hand-over between the threads is a plain mutex and queue rather than functors posted
    // through Qt's event queue: its locks are visible to ThreadSanitizer, Qt's are not.
    std::mutex m_queueMutex;
    std::vector<Delivery> m_queue;
};

} // namespace rtu::station
