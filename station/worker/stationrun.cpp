#include "station/worker/stationrun.h"

#include <QMetaObject>

namespace rtu::station {

// Runs on the worker thread: copies what it is told and queues it for the run's thread. The
// check waits for these calls, so they do nothing more.
class PostingObserver : public check::CheckObserver {
public:
    explicit PostingObserver(StationRun& run) : m_run(run) {}

    void LineOpened(bool opened, const std::string& description) override {
        m_run.Post([opened, text = QString::fromStdString(description)](StationRun& run) {
            emit run.lineOpened(opened, text);
        });
    }
    void PhaseStarted(const std::string& phase) override {
        m_run.Post([text = QString::fromStdString(phase)](StationRun& run) {
            emit run.phaseStarted(text);
        });
    }
    void StepFinished(const check::StepResult& step) override {
        m_run.Post([step](StationRun& run) { emit run.stepFinished(step); });
    }

private:
    StationRun& m_run;
};

// Runs on the worker thread: shows the ask through the queue and waits for its answer in a slot
// of this run's own, which the owning thread fills.
class PostingDesk : public check::OperatorDesk {
public:
    explicit PostingDesk(StationRun& run) : m_run(run) {}

    check::AskReply Ask(const check::AskStep& ask, const std::atomic<bool>& stop) override {
        auto slot = std::make_shared<check::AnswerSlot>();
        {
            std::lock_guard lock(m_run.m_askMutex);
            m_run.m_askSlot = slot;
            m_run.m_askName = ask.name;
        }
        m_run.Post([ask](StationRun& run) { emit run.askStarted(ask); });
        const check::AskReply reply = slot->Wait(ask, stop);
        {
            std::lock_guard lock(m_run.m_askMutex);
            m_run.m_askSlot.reset();
        }
        m_run.Post([](StationRun& run) { emit run.askEnded(); });
        return reply;
    }

private:
    StationRun& m_run;
};

StationRun::StationRun(QObject* parent) : QObject(parent) {}

StationRun::~StationRun() {
    if (m_runner) {
        m_runner->RequestStop();
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

bool StationRun::Start(const check::CheckPlan& plan, const check::LineChoice& line) {
    if (m_runner) {
        return false;
    }
    m_runner = std::make_unique<check::CheckRunner>(plan, line);
    m_worker = std::thread([this, runner = m_runner.get()] {
        PostingObserver observer(*this);
        PostingDesk desk(*this);
        runner->SetDesk(&desk);
        const check::CheckOutcome outcome = runner->Run(observer);
        // Queued after every progress call, so it is delivered after them.
        Post([outcome](StationRun& run) { run.Done(outcome); });
    });
    return true;
}

void StationRun::Stop() {
    if (m_runner) {
        m_runner->RequestStop();
    }
}

void StationRun::GiveUp() {
    if (m_runner) {
        m_runner->RequestGiveUp();
    }
}

void StationRun::Answer(const std::string& ask, const std::string& answer) {
    std::shared_ptr<check::AnswerSlot> slot;
    {
        std::lock_guard lock(m_askMutex);
        if (ask == m_askName) {
            slot = m_askSlot;
        }
    }
    if (slot) {
        slot->Give(answer);
    }
}

void StationRun::Post(Delivery delivery) {
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(delivery));
    }
    QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void StationRun::Drain() {
    std::vector<Delivery> due;
    {
        std::lock_guard lock(m_queueMutex);
        due.swap(m_queue);
    }
    for (const Delivery& delivery : due) {
        delivery(*this);
    }
}

void StationRun::Done(const check::CheckOutcome& outcome) {
    // The worker queued this as its last act; the join waits only for it to return.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_runner.reset();
    emit finished(outcome);
}

} // namespace rtu::station
