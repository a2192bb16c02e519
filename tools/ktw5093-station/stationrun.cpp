#include "tools/ktw5093-station/stationrun.h"

#include <QMetaObject>

namespace rtu::station {

namespace {

// Runs on the worker thread: copies what it is told and posts it to the run's thread. The
// check waits for these calls, so they do nothing more.
class PostingObserver : public check::CheckObserver {
public:
    explicit PostingObserver(StationRun* run) : m_run(run) {}

    void LineOpened(bool opened, const std::string& description) override {
        Post([opened, text = QString::fromStdString(description)](StationRun* run) {
            emit run->lineOpened(opened, text);
        });
    }
    void PhaseStarted(const std::string& phase) override {
        Post([text = QString::fromStdString(phase)](StationRun* run) {
            emit run->phaseStarted(text);
        });
    }
    void StepFinished(const check::StepResult& step) override {
        Post([step](StationRun* run) { emit run->stepFinished(step); });
    }

private:
    template <typename Call> void Post(Call call) {
        StationRun* run = m_run;
        QMetaObject::invokeMethod(
            run, [run, call] { call(run); }, Qt::QueuedConnection);
    }

    StationRun* m_run;
};

} // namespace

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
        PostingObserver observer(this);
        const check::CheckOutcome outcome = runner->Run(observer);
        // Posted after every progress call, so it arrives after them.
        QMetaObject::invokeMethod(
            this, [this, outcome] { Done(outcome); }, Qt::QueuedConnection);
    });
    return true;
}

void StationRun::Stop() {
    if (m_runner) {
        m_runner->RequestStop();
    }
}

void StationRun::Done(const check::CheckOutcome& outcome) {
    // The worker posted this as its last act; the join waits only for it to return.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_runner.reset();
    emit finished(outcome);
}

} // namespace rtu::station
