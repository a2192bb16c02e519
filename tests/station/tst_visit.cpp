// One module's visit without a window: the acceptance rules in their order, the station's and
// the check program's, the operator's answer, and the stage each finished check leaves.
#include "station/commandbooks.h"
#include "station/visit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace rtu;
using namespace rtu::station;
using namespace std::chrono;

// The macro specialises a Qt template, so it stands at global scope, ahead of the addColumn and
// QFETCH calls that carry these enums through the data tables.
Q_DECLARE_METATYPE(rtu::station::Visit::Stage)
Q_DECLARE_METATYPE(rtu::station::StartProblem::Kind)
Q_DECLARE_METATYPE(rtu::check::CheckVerdict)

namespace {

// One fixed day serves the ledger's restore, the clock given to the books and each Settle, so no
// result depends on the date the tests run.
const DayTally::Day kTuesday = 2026y / December / 15;
const system_clock::time_point kMorning = sys_days{kTuesday} + 10h;

// Only Fail gets a failed step, 25.000 against 0 .. 20, with firstFailure 0 pointing at that
// single step. Stopped and LineError carry the passed step too, so in those rows the verdict alone
// decides the stage.
check::CheckOutcome Outcome(check::CheckVerdict verdict) {
    check::CheckOutcome outcome;
    outcome.verdict = verdict;
    outcome.startedAt = kMorning;
    if (verdict == check::CheckVerdict::Fail) {
        outcome.steps.push_back(
            check::FailedStep("read 1 AIN0", "0 .. 20", "25.000", check::FailureKind::Judgement));
        outcome.firstFailure = 0;
    } else {
        outcome.steps.push_back(check::PassedStep("read 1 AIN0", "0 .. 20", "2.000"));
    }
    return outcome;
}

// maxAttempts 2 is what makes two Fail judgements of "SN-R" enough for the repair stage. The port
// is the one acceptanceRules expects back, since its scans name none.
check::CheckPlan Plan() {
    check::CheckPlan plan;
    plan.source = "line.toml";
    plan.line.port = "ttyUSB0";
    plan.station.maxAttempts = 2;
    return plan;
}

// A station of two sockets with its ledger in a folder of its own: "SN-R" has failed twice
// (sent to repair), "SN-LAST" was the last module judged, socket 1 tests "SN-BUSY".
struct Station {
    // Members are built in declaration order: the ledger's path comes from dir and the books take
    // the ledger, so neither may move up. Destruction runs backwards, so the folder is removed
    // after the ledger is gone.
    QTemporaryDir dir;
    StationLedger ledger;
    LedgerBooks books;
    SocketBoard board{2};
    check::CheckPlan plan = Plan();

    explicit Station(const QString& results = "line.csv")
        : ledger(ResultKeeper(dir.filePath(results).toStdString(), {}), "bench", "test"),
          books(ledger, [] { return kTuesday; }) {
        ledger.Restore(kTuesday);
        board.Started(1, "SN-BUSY");
    }
    // Writes history straight into the ledger, without a Visit. The order of calls matters: the
    // serial judged last is the one the station asks about when it is scanned again.
    void Judge(const std::string& serial, check::CheckVerdict verdict) {
        ledger.Settle(Outcome(verdict), {serial, "line.toml", {}}, plan, kTuesday);
    }
    // The ground holds pointers into this Station and must not outlive it. A later change to the
    // board is therefore seen through a ground made earlier too. The rules stay at their defaults,
    // which the tests take as the station's.
    VisitGround Ground() {
        VisitGround ground;
        ground.plan = &plan;
        ground.books = &books;
        ground.board = &board;
        return ground;
    }
};

} // namespace

class VisitTest : public QObject {
    Q_OBJECT

private slots:
    // Each rule on its own, and the first that holds is the one said.
    void acceptanceRules_data() {
        // Each row streams its values in the order of these columns and with exactly these types;
        // a new column needs a value at the same place in each row.
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("operatorId");
        QTest::addColumn<QString>("plan"); // "ok", "none" or "unreadable"
        QTest::addColumn<QString>("baud");
        QTest::addColumn<bool>("recordsBlocked");
        QTest::addColumn<bool>("checkProgram"); // the check program's rules
        QTest::addColumn<Visit::Stage>("stage");
        QTest::addColumn<StartProblem::Kind>("hold");
        using S = Visit::Stage;
        using K = StartProblem::Kind;
        const K none = K::NoPlan; // not looked at unless the stage is Refused
        QTest::newRow("accepted") << "SN1"
                                  << "op"
                                  << "ok"
                                  << "" << false << false << S::Accepted << none;
        QTest::newRow("no serial") << ""
                                   << "op"
                                   << "ok"
                                   << "" << false << false << S::Refused << K::SerialMissing;
        QTest::newRow("no operator") << "SN1"
                                     << ""
                                     << "ok"
                                     << "" << false << false << S::Refused << K::OperatorMissing;
        // Serial, operator and plan are all missing here, so the expected SerialMissing shows that
        // the serial is looked at before the other two.
        QTest::newRow("serial before plan")
            << ""
            << ""
            << "none"
            << "" << false << false << S::Refused << K::SerialMissing;
        QTest::newRow("no plan") << "SN1"
                                 << "op"
                                 << "none"
                                 << "" << false << false << S::Refused << K::NoPlan;
        QTest::newRow("plan unreadable") << "SN1"
                                         << "op"
                                         << "unreadable"
                                         << "" << false << false << S::Refused << K::Plan;
        QTest::newRow("in another socket") << "SN-BUSY"
                                           << "op"
                                           << "ok"
                                           << "" << false << false << S::Refused << K::SerialBusy;
        QTest::newRow("rate not offered")
            << "SN1"
            << "op"
            << "ok"
            << "12345" << false << false << S::Refused << K::LineSettings;
        // Both the rate and the results file are bad in this row; LineSettings must win over
        // Records.
        QTest::newRow("line before records")
            << "SN1"
            << "op"
            << "ok"
            << "12345" << true << false << S::Refused << K::LineSettings;
        QTest::newRow("records cannot be kept") << "SN1"
                                                << "op"
                                                << "ok"
                                                << "" << true << false << S::Refused << K::Records;
        QTest::newRow("sent to repair") << "SN-R"
                                        << "op"
                                        << "ok"
                                        << "" << false << false << S::Repair << none;
        // "SN-R" alone would give Repair. With the results file blocked the visit is refused
        // instead, so no repair is announced that could not be recorded.
        QTest::newRow("records before repair") << "SN-R"
                                               << "op"
                                               << "ok"
                                               << "" << true << false << S::Refused << K::Records;
        QTest::newRow("same module again") << "SN-LAST"
                                           << "op"
                                           << "ok"
                                           << "" << false << false << S::Asking << none;
        QTest::newRow("repair before the question") << "SN-R"
                                                    << "op"
                                                    << "ok"
                                                    << "" << false << false << S::Repair << none;
        // The check program tests a module without serial or operator and asks nobody.
        QTest::newRow("check program without serial") << ""
                                                      << ""
                                                      << "ok"
                                                      << "" << false << true << S::Accepted << none;
        // The same serial gives Asking in the station's row above; here the switched-off rules let
        // it through, and without an operator as well.
        QTest::newRow("check program, same module") << "SN-LAST"
                                                    << ""
                                                    << "ok"
                                                    << "" << false << true << S::Accepted << none;
    }
    void acceptanceRules() {
        QFETCH(QString, serial);
        QFETCH(QString, operatorId);
        QFETCH(QString, plan);
        QFETCH(QString, baud);
        QFETCH(bool, recordsBlocked);
        QFETCH(bool, checkProgram);
        QFETCH(Visit::Stage, stage);
        QFETCH(StartProblem::Kind, hold);
        // Two failures bring "SN-R" to the plan's limit of 2. "SN-LAST" has to be judged after
        // them, or it would not be the last module and its row would not reach Asking.
        Station station;
        station.Judge("SN-R", check::CheckVerdict::Fail);
        station.Judge("SN-R", check::CheckVerdict::Fail);
        station.Judge("SN-LAST", check::CheckVerdict::Pass);
        // The judgements above have already created the file, otherwise remove() would return
        // false and end the test here. A directory under that name cannot be opened as a file,
        // whatever rights the user has.
        if (recordsBlocked) {
            // A folder where the results file should be.
            QVERIFY(QFile::remove(station.dir.filePath("line.csv")));
            QVERIFY(QDir(station.dir.path()).mkdir("line.csv"));
        }
        VisitGround ground = station.Ground();
        // Both cases hand over a null plan; only the error text tells them apart. An empty
        // planError is expected as NoPlan, a filled one as Plan.
        if (plan != "ok") {
            ground.plan = nullptr;
            ground.planError = plan == "unreadable" ? "line.toml:3: not a plan" : "";
        }
        if (checkProgram) {
            ground.rules = {false, false, false};
        }
        Scan scan{serial.toStdString(), operatorId.toStdString(), {}, "1"};
        // An empty column leaves the scan's baud untouched rather than setting it to an empty
        // text, so only the "12345" rows bring a rate of their own.
        if (!baud.isEmpty()) {
            scan.line.baud = baud.toStdString();
        }
        Visit visit;
        QCOMPARE(visit.Begin(scan, ground), stage);
        QCOMPARE(visit.Current(), stage);
        if (stage == Visit::Stage::Refused) {
            QCOMPARE(visit.Hold().kind, hold);
            if (hold == StartProblem::Kind::SerialBusy) {
                QCOMPARE(visit.Hold().busyIn, std::size_t{1});
            }
            if (hold == StartProblem::Kind::Plan || hold == StartProblem::Kind::LineSettings ||
                hold == StartProblem::Kind::Records) {
                QVERIFY(!visit.Hold().reason.empty());
            }
        } else {
            // Accepted, Asking and Repair all come through here, so the line settings must be
            // worked out by Begin in each of these stages, not just on acceptance.
            QCOMPARE(visit.Line()->port, std::string("ttyUSB0"));
        }
    }

    // The question's answer: the rules are asked again, another socket may have the module now.
    void answerToTheQuestion_data() {
        QTest::addColumn<bool>("again");
        QTest::addColumn<bool>("takenMeanwhile");
        QTest::addColumn<Visit::Stage>("stage");
        QTest::newRow("yes") << true << false << Visit::Stage::Accepted;
        QTest::newRow("no") << false << false << Visit::Stage::Idle;
        // Losing the module to another socket ends in Idle, the same as answering no, and not in
        // Refused.
        QTest::newRow("yes, but taken") << true << true << Visit::Stage::Idle;
    }
    void answerToTheQuestion() {
        QFETCH(bool, again);
        QFETCH(bool, takenMeanwhile);
        QFETCH(Visit::Stage, stage);
        Station station;
        station.Judge("SN-LAST", check::CheckVerdict::Pass);
        Visit visit;
        QCOMPARE(visit.Begin({"SN-LAST", "op", {}, "1"}, station.Ground()), Visit::Stage::Asking);
        // Between the question and the answer socket 1 lets go of "SN-BUSY" and takes "SN-LAST",
        // so a yes meets a serial that is now busy.
        if (takenMeanwhile) {
            station.board.Finished(1);
            station.board.Started(1, "SN-LAST");
        }
        QCOMPARE(visit.Answer(again, station.Ground()), stage);
    }

    // Where each finished check leaves the visit, at the station and in the check program (which
    // keeps a line fault's record too).
    void finishedVisit_data() {
        QTest::addColumn<check::CheckVerdict>("verdict");
        QTest::addColumn<bool>("checkProgram");
        QTest::addColumn<Visit::Stage>("stage");
        QTest::addColumn<int>("lines"); // in the results file, with its header
        using V = check::CheckVerdict;
        using S = Visit::Stage;
        // Two lines are the header and one record. The station's line fault expects 0, so not even
        // a header may be written for it.
        QTest::newRow("pass") << V::Pass << false << S::Judged << 2;
        QTest::newRow("fail") << V::Fail << false << S::Judged << 2;
        QTest::newRow("stopped") << V::Stopped << false << S::Stopped << 2;
        QTest::newRow("line fault") << V::LineError << false << S::LineFault << 0;
        QTest::newRow("check program: pass") << V::Pass << true << S::Judged << 2;
        QTest::newRow("check program: line fault") << V::LineError << true << S::LineFault << 2;
    }
    void finishedVisit() {
        QFETCH(check::CheckVerdict, verdict);
        QFETCH(bool, checkProgram);
        QFETCH(Visit::Stage, stage);
        QFETCH(int, lines);
        Station station;
        // The two books write to different files, and the lines are counted in the file of the
        // books this row uses.
        const QString csv = station.dir.filePath(checkProgram ? "check.csv" : "line.csv");
        CommandBooks command(csv.toStdString(), {}, "bench", "test");
        VisitGround ground = station.Ground();
        if (checkProgram) {
            ground.books = &command;
            ground.rules = {false, false, false};
        }
        Visit visit;
        QCOMPARE(visit.Begin({"SN1", "op", {}, {}}, ground), Visit::Stage::Accepted);
        visit.Started();
        QCOMPARE(visit.Current(), Visit::Stage::Running);
        QCOMPARE(visit.Finish(Outcome(verdict), *ground.books, station.plan), stage);
        QFile file(csv);
        // Counts line ends, so the last record needs its own. A file that was never created cannot
        // be opened and counts as 0.
        const int written =
            file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
        QCOMPARE(written, lines);
    }

    // A verdict whose record could not be written says so; the repair is recorded as refused.
    void recordNotKeptAndRepair() {
        Station station;
        station.Judge("SN-R", check::CheckVerdict::Fail);
        station.Judge("SN-R", check::CheckVerdict::Fail);
        Visit repair;
        QCOMPARE(repair.Begin({"SN-R", "op", {}, {}}, station.Ground()), Visit::Stage::Repair);
        QCOMPARE(repair.Repairs()->failures, 2);
        // A repair visit goes from Begin to Finish without Started, as no check runs. The outcome
        // is made from the visit's own Repairs(), and the stage stays Repair.
        QCOMPARE(repair.Finish(check::RefusedOutcome(*repair.Repairs(), kMorning), station.books,
                               station.plan),
                 Visit::Stage::Repair);
        QCOMPARE(repair.Settled().record.verdict, check::CheckVerdict::Refused);
        // The refusal counts as an attempt itself: two failures, then this one.
        QCOMPARE(repair.Settled().record.attempt, 3);

        Visit visit;
        // Begin has to come before the file is blocked. With the directory already there it would
        // refuse with Records, and Finish would never meet the failed write.
        QCOMPARE(visit.Begin({"SN1", "op", {}, {}}, station.Ground()), Visit::Stage::Accepted);
        QVERIFY(QFile::remove(station.dir.filePath("line.csv")));
        QVERIFY(QDir(station.dir.path()).mkdir("line.csv"));
        QCOMPARE(visit.Finish(Outcome(check::CheckVerdict::Pass), station.books, station.plan),
                 Visit::Stage::NotKept);
        QVERIFY(!visit.Settled().recordsError.empty());
        // Without a kept record the visit must not pass on to the next module, even though the
        // verdict was Pass.
        QVERIFY(!visit.Settled().NextModule());
    }
};

// qExec returns nonzero when a test fails, and the caller gets that value unchanged.
int RunVisitTests(int argc, char** argv) {
    VisitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_visit.moc"
