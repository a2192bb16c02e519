// The check on its worker thread: progress arrives on the owning thread in the check's order
// while that thread stays free, and a stop (or the window going away) still restores the
// relays on the module.
#include "moduleonpty.h"
#include "protocol/frames.h"
#include "socketmodules.h"
#include "station/worker/stationrun.h"
#include "stationfixture.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>
#include <thread>

using namespace rtu;
using namespace rtu::station;

namespace {

constexpr int kRunTimeoutMs = 60000;

check::LineChoice LineTo(const QString& port) {
    check::LineChoice line;
    line.port = port.toStdString();
    return line;
}

} // namespace

class StationRunTest : public QObject {
    Q_OBJECT

private slots:
    void progressArrivesInOrderOnTheOwningThread() {
        ModuleOnPty sim({"--still"});
        QTemporaryDir dir;
        const check::CheckPlan plan = check::LoadPlanFile(WriteTestPlan(dir));

        StationRun run;
        std::vector<std::string> streamed;
        bool offThread = false;
        connect(&run, &StationRun::stepFinished, this, [&](const check::StepResult& step) {
            streamed.push_back(step.name);
            offThread = offThread || QThread::currentThread() != thread();
        });
        QSignalSpy finished(&run, &StationRun::finished);
        int ticks = 0;
        int ticksWithRowsPending = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
            ticksWithRowsPending += finished.isEmpty() ? 1 : 0;
        });
        ticker.start(std::chrono::milliseconds(10));

        QVERIFY(run.Start(plan, LineTo(sim.Link())));
        QVERIFY(run.Running());
        QVERIFY2(!run.Start(plan, LineTo(sim.Link())), "a second check while one runs");
        // Progress comes in batches: the end may be in the batch just handled.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kRunTimeoutMs);
        QVERIFY(!run.Running());

        const auto outcome = finished.first().first().value<check::CheckOutcome>();
        QCOMPARE(QString(check::VerdictText(outcome.verdict)), QString("PASS"));
        QVERIFY(!offThread);
        std::vector<std::string> names;
        for (const check::StepResult& step : outcome.steps) {
            names.push_back(step.name);
        }
        QCOMPARE(streamed, names); // every row, in order, before `finished`
        // The owning thread ran its timer all through the check (the mode pause alone is
        // half a second).
        QVERIFY2(ticksWithRowsPending > 5, qPrintable(QString::number(ticksWithRowsPending)));
        QCOMPARE(sim.Relays(), (std::array<std::uint16_t, 4>{}));
    }

    void stoppedOrDestroyedMidWalkRestoresTheRelays_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("stop") << false;
        QTest::newRow("destroyed while running") << true;
    }
    void stoppedOrDestroyedMidWalkRestoresTheRelays() {
        QFETCH(bool, destroy);
        // Relay 3 starts on, so "restored" cannot be mistaken for "all off".
        ModuleOnPty sim({"--still", "--do", "3=1"});
        QTemporaryDir dir;
        check::CheckPlan plan = check::LoadPlanFile(WriteTestPlan(dir));
        plan.relaysLeft = check::RelaysLeft::AsFound;

        auto run = std::make_unique<StationRun>();
        QSignalSpy finished(run.get(), &StationRun::finished);
        bool relayOn = false;
        connect(run.get(), &StationRun::stepFinished, this, [&](const check::StepResult& step) {
            if (step.name == "relay 2 on" && step.verdict == check::StepVerdict::Pass) {
                relayOn = true; // relay 2 has just been switched on
                if (!destroy) {
                    run->Stop();
                }
            }
        });
        QVERIFY(run->Start(plan, LineTo(sim.Link())));
        QTRY_VERIFY_WITH_TIMEOUT(relayOn, kRunTimeoutMs);
        if (destroy) {
            run.reset(); // waits for the check to put the relays back
        } else {
            // Progress comes in batches: the end may be in the batch just handled.
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kRunTimeoutMs);
            const auto outcome = finished.first().first().value<check::CheckOutcome>();
            QCOMPARE(QString(check::VerdictText(outcome.verdict)), QString("STOPPED"));
            QVERIFY(outcome.relaysRestored);
        }
        QCOMPARE(sim.Relays(), (std::array<std::uint16_t, 4>{0, 0, 1, 0}));
    }

    void socketsRunAtOnceAndEndEachOnItsOwn() {
        // Four sockets, each check on its own worker: socket 2's module has a stuck relay,
        // socket 3's is unplugged in the middle, socket 4 is stopped. Every module keeps its
        // answer to the first relay command until all four checks are seen waiting for it.
        SocketModules modules({{"--still"},
                               {"--still", "--stuck-relay", "2"},
                               {"--still"},
                               {"--still", "--do", "4=1"}});
        modules.HoldAnswerTo(RelayCommand(1, 1, RelayState::On));
        const auto release = qScopeGuard([&modules] { modules.ReleaseAll(); });
        QTemporaryDir dir;
        check::CheckPlan plan = check::LoadPlanFile(WriteTestPlan(dir, {}, 60000));
        plan.relaysLeft = check::RelaysLeft::AsFound; // socket 4's relay 4 goes back on

        std::vector<std::unique_ptr<StationRun>> runs;
        std::vector<std::optional<check::CheckOutcome>> outcomes(4);
        for (int k = 0; k < 4; ++k) {
            runs.push_back(std::make_unique<StationRun>());
            connect(runs.back().get(), &StationRun::finished, this,
                    [&outcomes, k](const check::CheckOutcome& outcome) { outcomes[k] = outcome; });
            QVERIFY(runs.back()->Start(plan, LineTo(modules.Links()[k])));
        }
        QTRY_VERIFY_WITH_TIMEOUT(modules.AllHolding(), kRunTimeoutMs);

        modules[2].Remove(); // its answer goes out, then the plug is pulled
        runs[3]->Stop();
        modules[3].Release();
        QTRY_VERIFY_WITH_TIMEOUT(outcomes[2] && outcomes[3], kRunTimeoutMs);
        QVERIFY(runs[0]->Running() && runs[1]->Running()); // still waiting for their answers
        QVERIFY(!outcomes[0] && !outcomes[1]);

        modules[0].Release();
        modules[1].Release();
        QTRY_VERIFY_WITH_TIMEOUT(outcomes[0] && outcomes[1], kRunTimeoutMs);
        QCOMPARE(QString(check::VerdictText(outcomes[0]->verdict)), QString("PASS"));
        QVERIFY(
            QString::fromStdString(outcomes[1]->VerdictLine()).startsWith("FAIL: relay 2 on DO "));
        QCOMPARE(QString(check::VerdictText(outcomes[2]->verdict)), QString("LINE ERROR"));
        QVERIFY(outcomes[2]->deviceGone); // as the serial layer found it
        QVERIFY(!outcomes[3]->deviceGone);
        QCOMPARE(QString(check::VerdictText(outcomes[3]->verdict)), QString("STOPPED"));
        QVERIFY(outcomes[3]->relaysRestored);
        QCOMPARE(modules[0].Relays(), (std::array<std::uint16_t, 4>{}));
        QCOMPARE(modules[1].Relays(), (std::array<std::uint16_t, 4>{}));
        QCOMPARE(modules[3].Relays(), (std::array<std::uint16_t, 4>{0, 0, 0, 1}));
    }
};

int RunStationRunTests(int argc, char** argv) {
    StationRunTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stationrun.moc"
