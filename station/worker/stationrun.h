#pragma once

#include "check/operatordesk.h"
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
    // From the owning thread: the operator's answer to the ask shown (askStarted) named `ask`,
    // in check::AnswerOfText's form. Dropped when that ask is no longer open (its time ran out
    // meanwhile): an answer never goes to the next question.
    void Answer(const std::string& ask, const std::string& answer);

signals:
    void lineOpened(bool opened, const QString& description);
    void phaseStarted(const QString& phase);
    void stepFinished(const rtu::check::StepResult& step);
    // The check waits for the operator: show `ask` until askEnded, and hand the answer to Answer.
    // The worker keeps waiting (the relays held as they are) and alone decides when the time is
    // up or a stop ends the wait; the other sockets' workers go on meanwhile.
    void askStarted(const rtu::check::AskStep& ask);
    void askEnded();
    // Once per Start, after the port is closed and the worker thread is gone.
    void finished(const rtu::check::CheckOutcome& outcome);

private:
    using Delivery = std::function<void(StationRun&)>;
    friend class PostingObserver;
    friend class PostingDesk;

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
    // The open ask's answer, shared by this run's worker and its owning thread alone.
    std::mutex m_askMutex;
    std::shared_ptr<check::AnswerSlot> m_askSlot;
    std::string m_askName;
};

} // namespace rtu::station
