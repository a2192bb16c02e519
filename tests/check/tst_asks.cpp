// The operator's steps of a plan: the [[ask]] rules, the answers a person or a script gives, and
// the check asking them against the virtual module on a pseudo-terminal.
#include "check/operatordesk.h"
#include "check/plan.h"
#include "check/sha256.h"
#include "check/runner.h"
#include "moduleonpty.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <thread>

using namespace rtu::check;

namespace {

constexpr const char* kWalkPlan = "[relays]\nwalk = [1, 2]\n";

// A 1x1 PNG: signature and its header chunk are what the reader looks at.
QByteArray TinyPng() {
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                               "1f15c4890000000d49444154789c6360000002000154a24f5d000000"
                               "0049454e44ae426082");
}

// Makes the folder first, so a path such as pictures/do1.png works in an empty directory, and
// replaces a file that is already there.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // QVERIFY returns without a value, so it can stand only in a void function. It leaves just
    // this helper: the test is marked as failed but goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A plan file in `dir` with the walk and `asks`, loaded.
CheckPlan PlanWith(const QTemporaryDir& dir, const QString& asks) {
    // The name is the same on every call, so a second plan in one directory overwrites the first.
    // Pictures named in the asks are looked up relative to this directory.
    const QString path = dir.filePath("plan.toml");
    WriteFile(path, (QString(kWalkPlan) + asks).toUtf8());
    return LoadPlanFile(path.toStdString());
}

rtu::check::LineChoice LineTo(const QString& port) {
    LineChoice line;
    line.port = port.toStdString();
    return line;
}

// A desk a test plays: each ask is handed to `answer`, which sees the module meanwhile.
class TestDesk final : public OperatorDesk {
public:
    explicit TestDesk(std::function<AskReply(const AskStep&, const std::atomic<bool>&)> answer)
        : m_answer(std::move(answer)) {}
    AskReply Ask(const AskStep& ask, const std::atomic<bool>& stop) override {
        // Noted before the answer is given, so an ask that ends in a timeout or a stop is listed
        // too.
        asked.push_back(ask.name);
        return m_answer(ask, stop);
    }
    std::vector<std::string> asked;

private:
    std::function<AskReply(const AskStep&, const std::atomic<bool>&)> m_answer;
};

// Gives the first step of that name, or null when the check recorded none. The pointer is into
// outcome.steps and holds only as long as the outcome does.
const StepResult* StepNamed(const CheckOutcome& outcome, const std::string& name) {
    for (const StepResult& step : outcome.steps) {
        if (step.name == name) {
            return &step;
        }
    }
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for its
// namesake, which then runs once per row and reads it with QFETCH. The first tests need only the
// parser and the judging functions, the later ones run a CheckRunner against a ModuleOnPty.
// Q_OBJECT in a source file needs the moc include at the end.
class AskTest : public QObject {
    Q_OBJECT

private slots:
    // One ask of each kind in a single plan, with the optional keys spread over them, so that a
    // key leaking from one ask into the next would show.
    void readsEachKind() {
        QTemporaryDir dir;
        WriteFile(dir.filePath("pictures/do1.png"), TinyPng());
        const CheckPlan plan = PlanWith(dir, R"([[ask]]
name = "cable"
text = "插上电缆"
answer = "done"
[[ask]]
name = "DO1 lamp"
text = "继电器1的指示灯亮了吗？"
picture = "pictures/do1.png"
answer = "yes-no"
expect = "no"
while_relay = 1
seconds = 60
[[ask]]
name = "24V"
text = "端子电压"
answer = "value"
limits = [23.5, 24.5]
unit = "V"
marginal = 10
)");
        QCOMPARE(plan.asks.size(), std::size_t(3));
        QCOMPARE(plan.asks[0].answer, AskAnswer::Done);
        QCOMPARE(QString::fromStdString(plan.asks[0].text), QString("插上电缆"));
        QCOMPARE(plan.asks[1].answer, AskAnswer::YesNo);
        QCOMPARE(QString::fromStdString(plan.asks[1].text), QString("继电器1的指示灯亮了吗？"));
        QVERIFY(!plan.asks[1].expectYes);
        QCOMPARE(plan.asks[1].whileRelay.value(), 1);
        QCOMPARE(plan.asks[1].timeLimit->count(), 60);
        QCOMPARE(QByteArray::fromStdString(plan.asks[1].pictureBytes), TinyPng());
        // The plan names the picture relative to itself; the loaded path is joined to the plan's
        // folder.
        QCOMPARE(QString::fromStdString(plan.asks[1].picturePath),
                 dir.filePath("pictures/do1.png"));
        QCOMPARE(plan.asks[2].limits->low, 23.5);
        QCOMPARE(QString::fromStdString(plan.asks[2].limits->unit), QString("V"));
        QCOMPARE(plan.asks[2].limits->marginalPercent, 10.0);
        // The line of the [[ask]] header, counted from 1, after the two lines of the walk.
        QCOMPARE(plan.asks[0].line, 3);
        QVERIFY(!plan.asks[0].whileRelay);
    }

    // The digest must tell two plans apart when only a picture's content differs, since the text
    // of the plan names just the file.
    void thePlansVersionCoversThePictures() {
        QTemporaryDir dir;
        const QString ask = "[[ask]]\nname = \"look\"\ntext = \"看\"\npicture = \"p.png\"\n"
                            "answer = \"done\"\n";
        WriteFile(dir.filePath("p.png"), TinyPng());
        const std::string before = PlanWith(dir, ask).sha256;
        QCOMPARE(PlanWith(dir, ask).sha256, before);
        // One more byte at the end is enough to change the digest. The length 1 is given because a
        // plain "\0" would be taken as an empty string and add nothing.
        WriteFile(dir.filePath("p.png"), TinyPng() + QByteArray("\0", 1));
        QVERIFY(PlanWith(dir, ask).sha256 != before); // the same text, another picture
        // A plan without pictures keeps the digest of its bytes alone.
        const CheckPlan plain = ParsePlanText(kWalkPlan, "p.toml");
        QCOMPARE(plain.sha256, rtu::check::Sha256Hex(kWalkPlan));
    }

    // Each row is a faulty plan, the line the error must name and a part of its reason. A fault in
    // one key is reported at that key's line; something missing, or a clash found for the ask as a
    // whole, at its [[ask]] header.
    void refusesWithItsLine_data() {
        QTest::addColumn<QString>("asks");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        const QString head = "[[ask]]\nname = \"a\"\ntext = \"t\"\n"; // lines 3 to 5
        QTest::newRow("missing picture")
            << head + "answer = \"done\"\npicture = \"none.png\"\n" << 3 << "cannot read";
        // PlanWith has written plan.toml by then, so the file can be read and only its content is
        // refused.
        QTest::newRow("not an image")
            << head + "answer = \"done\"\npicture = \"plan.toml\"\n" << 3 << "no PNG, JPEG or SVG";
        QTest::newRow("cut-off PNG")
            << head + "answer = \"done\"\npicture = \"cut.png\"\n" << 3 << "no PNG, JPEG or SVG";
        QTest::newRow("limits on a yes-no")
            << head + "answer = \"yes-no\"\nexpect = \"yes\"\nlimits = [1, 2]\n" << 8
            << "for answer = \"value\"";
        QTest::newRow("expect on a value")
            << head + "answer = \"value\"\nlimits = [1, 2]\nexpect = \"yes\"\n" << 8
            << "expect is for answer = \"yes-no\"";
        QTest::newRow("yes-no without expect") << head + "answer = \"yes-no\"\n" << 3 << "expect";
        QTest::newRow("value without limits") << head + "answer = \"value\"\n" << 3 << "limits";
        QTest::newRow("value's low above high")
            << head + "answer = \"value\"\nlimits = [2, 1]\n" << 7 << "low limit is above";
        QTest::newRow("name used twice")
            << head + "answer = \"done\"\n" + head + "answer = \"done\"\n" << 7 << "two asks";
        // Results are told apart by step name, and the check gives names of this form to its own
        // reading steps.
        QTest::newRow("named like a step of the check")
            << "[[ask]]\nname = \"read 1 AIN0\"\ntext = \"t\"\nanswer = \"done\"\n" << 3
            << "named like a step";
        // The walk in kWalkPlan is [1, 2], so relay 3 would never be on while the operator looks.
        QTest::newRow("a relay the walk does not hold")
            << head + "answer = \"done\"\nwhile_relay = 3\n" << 3 << "walk does not hold it";
        QTest::newRow("unknown answer") << head + "answer = \"maybe\"\n" << 6 << "maybe";
        QTest::newRow("unknown key") << head + "answer = \"done\"\ncolour = 1\n" << 7 << "colour";
        QTest::newRow("no text") << "[[ask]]\nname = \"a\"\nanswer = \"done\"\n" << 3 << "text";
        QTest::newRow("no time") << head + "answer = \"done\"\nseconds = 0\n" << 7 << "seconds";
        // A single-bracket table is valid TOML, so the plan reader has to refuse it itself and
        // point to the list form.
        QTest::newRow("a table, not a list of them") << "[ask]\nname = \"a\"\n" << 3 << "[[ask]]";
    }

    void refusesWithItsLine() {
        QFETCH(QString, asks);
        QFETCH(int, line);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // Twenty bytes break off inside the header chunk: the file starts like a PNG but holds too
        // little to be taken as one. It is written for every row, though one row uses it.
        WriteFile(dir.filePath("cut.png"), TinyPng().left(20));
        try {
            PlanWith(dir, asks);
            // Reached only when the faulty plan loads without an error. An exception of another
            // type is not caught here and does not count as a refusal.
            QFAIL("the plan was taken");
        } catch (const PlanError& error) {
            QCOMPARE(error.Line(), line);
            QVERIFY2(QString::fromStdString(error.Reason()).contains(reason), error.what());
        }
    }

    void answersAsTyped_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept"); // empty: no answer
        // The kinds travel through the table as int, which QFETCH handles without registering the
        // enum as a metatype; the test casts them back.
        const int yesNo = int(AskAnswer::YesNo);
        const int done = int(AskAnswer::Done);
        const int value = int(AskAnswer::Value);
        QTest::newRow("y") << yesNo << "y" << "yes";
        QTest::newRow("YES") << yesNo << " YES " << "yes";
        QTest::newRow("是") << yesNo << "是" << "yes";
        QTest::newRow("否") << yesNo << "否" << "no";
        QTest::newRow("n") << yesNo << "n" << "no";
        // Enter alone must not decide a yes-no question, while for a done step, two rows down, it
        // is the confirmation.
        QTest::newRow("a yes-no's Enter") << yesNo << "" << "";
        QTest::newRow("Enter when done") << done << "" << "done";
        QTest::newRow("完成") << done << "完成" << "done";
        QTest::newRow("a done's no") << done << "no" << "";
        // The kept text is the number written anew, not the typing: the trailing zero goes, and so
        // does the unit in the next row.
        QTest::newRow("a value") << value << "23.90" << "23.9";
        QTest::newRow("with its unit") << value << "23.9 V" << "23.9";
        QTest::newRow("not a number") << value << "about 24" << "";
        // A number parser may well take "inf", but no reading can be infinite, so it counts as no
        // answer.
        QTest::newRow("infinite") << value << "inf" << "";
    }

    void answersAsTyped() {
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        AskStep ask;
        ask.answer = static_cast<AskAnswer>(kind);
        // Set for every kind, although only the value rows need them: the unit "V" is what lets
        // "23.9 V" be read as 23.9.
        ask.limits = AnalogLimits{23.5, 24.5, "V", 0.0};
        const auto answer = AnswerOfText(ask, typed.toStdString());
        // An absent answer turns into an empty string, which is how the kept column writes it.
        QCOMPARE(answer ? QString::fromStdString(*answer) : QString(), kept);
    }

    // Rows for the verdict, the marginal mark and the measured text of a single ask, without a
    // module or a runner.
    void judgedAsThePlanSays_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("reply"); // AskReply::Kind
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("pass");
        QTest::addColumn<bool>("marginal");
        QTest::addColumn<QString>("measured");
        const int yesNo = int(AskAnswer::YesNo);
        const int value = int(AskAnswer::Value);
        const int answered = int(AskReply::Kind::Answered);
        QTest::newRow("yes as expected") << yesNo << answered << "yes" << true << false << "yes";
        QTest::newRow("no, yes expected") << yesNo << answered << "no" << false << false << "no";
        QTest::newRow("done") << int(AskAnswer::Done) << answered << "done" << true << false
                              << "done";
        QTest::newRow("value within") << value << answered << "24" << true << false << "24 V";
        // The limits themselves still pass: 23.5 is within, but marginal because it lies at the
        // very edge.
        QTest::newRow("value on the low limit")
            << value << answered << "23.5" << true << true << "23.5 V";
        // 0.05 V below the high limit of 24.5, which falls in the band set by the 10.0 in the
        // test's limits: a pass, marked marginal. In the next row 24.51 is beyond the limit, which
        // is a plain failure and not marginal.
        QTest::newRow("value in the band") << value << answered << "24.45" << true << true
                                           << "24.45 V";
        QTest::newRow("value above") << value << answered << "24.51" << false << false
                                     << "24.51 V";
        // The answer is empty here; the measured text is made from the ask's time limit of 60 s
        // instead.
        QTest::newRow("time ran out") << yesNo << int(AskReply::Kind::TimedOut) << "" << false
                                      << false << "no answer within 60 s";
    }

    void judgedAsThePlanSays() {
        QFETCH(int, kind);
        QFETCH(int, reply);
        QFETCH(QString, answer);
        QFETCH(bool, pass);
        QFETCH(bool, marginal);
        QFETCH(QString, measured);
        // expectYes is left at its default, which the yes and no rows take to mean that yes is
        // expected.
        AskStep ask;
        ask.name = "step";
        ask.answer = static_cast<AskAnswer>(kind);
        ask.limits = AnalogLimits{23.5, 24.5, "V", 10.0};
        ask.timeLimit = std::chrono::seconds(60);
        const StepResult step = JudgeAsk(
            ask, {static_cast<AskReply::Kind>(reply), answer.toStdString(),
                  std::chrono::milliseconds(1500)});
        QCOMPARE(step.verdict == StepVerdict::Pass, pass);
        QCOMPARE(step.marginal, marginal);
        QCOMPARE(QString::fromStdString(step.measured), measured);
        QCOMPARE(QString::fromStdString(step.kind), QString("ask"));
        // The reply gives milliseconds and the step counts microseconds: 1500 ms become 1500000.
        QCOMPARE(step.responseTime->count(), 1500000); // the time the operator took
    }

    // Answers given up front as NAME=ANSWER texts. The problem column is a part of the message,
    // empty when the answers are fine; the open column lists asks still without an answer and is
    // compared only for rows without a problem.
    void givenAnswersAreCheckedAgainstThePlan_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QStringList>("open");
        // The Chinese yes is accepted here as it is when typed at the prompt.
        QTest::newRow("all") << QStringList{"lamp=是", "cable=done"} << "" << QStringList{};
        QTest::newRow("one left") << QStringList{"lamp=no"} << "" << QStringList{"cable"};
        QTest::newRow("no such ask") << QStringList{"lamb=yes"} << "no ask named 'lamb'"
                                     << QStringList{"lamp", "cable"};
        QTest::newRow("twice") << QStringList{"lamp=yes", "lamp=no"} << "answered twice"
                               << QStringList{};
        // The text is split correctly, but 24 is no answer to a yes-no ask, so the kind of the ask
        // is checked as well as its name.
        QTest::newRow("no answer to it") << QStringList{"lamp=24"} << "answer yes or no"
                                         << QStringList{};
        QTest::newRow("no equals sign") << QStringList{"lamp"} << "NAME=ANSWER" << QStringList{};
    }

    void givenAnswersAreCheckedAgainstThePlan() {
        QFETCH(QStringList, given);
        QFETCH(QString, problem);
        QFETCH(QStringList, open);
        const CheckPlan plan = ParsePlanText(
            "[relays]\nwalk = [1]\n[[ask]]\nname = \"lamp\"\ntext = \"t\"\nanswer = \"yes-no\"\n"
            "expect = \"yes\"\n[[ask]]\nname = \"cable\"\ntext = \"t\"\nanswer = \"done\"\n",
            "p.toml");
        std::vector<std::string> texts;
        for (const QString& text : given) {
            texts.push_back(text.toStdString());
        }
        const GivenAnswers answers = ParseGivenAnswers(plan, texts);
        // Every string contains the empty one, so contains alone would pass any message when none
        // is expected; the second condition compares whether there is a problem at all.
        QVERIFY2(QString::fromStdString(answers.problem).contains(problem) &&
                     answers.problem.empty() == problem.isEmpty(),
                 answers.problem.c_str());
        if (problem.isEmpty()) {
            QStringList left;
            for (const std::string& name : UnansweredAsks(plan, answers.answers)) {
                left << QString::fromStdString(name);
            }
            QCOMPARE(left, open);
        }
    }

    // The relay is held on while the operator looks, and put back after.
    void askedInTheirPlacesWithTheRelayHeld() {
        ModuleOnPty module({"--still"});
        QTemporaryDir dir;
        const CheckPlan plan = PlanWith(dir, R"([[ask]]
name = "lamp"
text = "继电器2的指示灯亮了吗？"
answer = "yes-no"
expect = "yes"
while_relay = 2
[[ask]]
name = "cable"
text = "插上电缆"
answer = "done"
[[ask]]
name = "24V"
text = "端子电压"
answer = "value"
limits = [23.5, 24.5]
unit = "V"
)");
        std::map<std::string, std::array<std::uint16_t, 4>> relaysWhileAsked;
        // The desk is called while the check waits for its answer, so the relays read here are
        // those the operator would see. The lambda refers to the module and the map, which are
        // declared before it and outlive the run.
        TestDesk desk([&](const AskStep& ask, const std::atomic<bool>&) {
            relaysWhileAsked[ask.name] = module.Relays();
            const std::string answer = ask.name == "lamp" ? "yes" : ask.name == "cable" ? "done"
                                                                                       : "24.1";
            return AskReply{AskReply::Kind::Answered, answer, std::chrono::milliseconds(700)};
        });
        CheckRunner runner(plan, LineTo(module.Link()));
        runner.SetDesk(&desk);
        // Only the outcome matters to this test, so the plain observer is enough.
        CheckObserver quiet;
        const CheckOutcome outcome = runner.Run(quiet);
        QCOMPARE(QString(VerdictText(outcome.verdict)), QString("PASS"));
        // In the plan's order, the one held on relay 2 during the walk.
        QCOMPARE(desk.asked, (std::vector<std::string>{"cable", "24V", "lamp"}));
        // Index 0 is relay 1, so the second entry is relay 2. No other relay may be on while the
        // lamp is judged.
        QCOMPARE(relaysWhileAsked["lamp"], (std::array<std::uint16_t, 4>{0, 1, 0, 0}));
        QCOMPARE(relaysWhileAsked["cable"], (std::array<std::uint16_t, 4>{}));
        QCOMPARE(module.Relays(), (std::array<std::uint16_t, 4>{}));
        std::vector<std::string> names;
        for (const StepResult& step : outcome.steps) {
            names.push_back(step.name);
        }
        // The place of a step in the outcome; a name that is not there gives names.size(), which
        // is behind every real step.
        const auto at = [&names](const std::string& name) {
            return std::find(names.begin(), names.end(), name) - names.begin();
        };
        // Asks without while_relay come after the readings of the inputs and before the first
        // relay is switched.
        QVERIFY(at("read 1 DI3") < at("cable") && at("24V") < at("relay 1 on"));
        // The lamp is asked about only after the relay's state has been read back, and before it
        // is switched off again.
        QVERIFY(at("relay 2 on DO") < at("lamp") && at("lamp") < at("relay 2 off"));
        QCOMPARE(QString::fromStdString(StepNamed(outcome, "24V")->measured), QString("24.1 V"));
        QCOMPARE(StepNamed(outcome, "lamp")->responseTime->count(), 700000);
    }

    // A wrong answer fails its step; a time limit that runs out fails it too; a stop while the
    // operator is asked ends the check at once with the relays back.
    void wrongLateAndStoppedAnswers_data() {
        // The how column steers the desk in the test: "no" answers at once, "wait" lets the time
        // limit of 1 s run out, "stop" ends the check from another thread.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("measured");
        QTest::newRow("wrong answer") << "no" << "FAIL" << "no";
        QTest::newRow("time runs out") << "wait" << "FAIL" << "no answer within 1 s";
        // No measured text, since a stopped ask leaves no step to take it from.
        QTest::newRow("stopped while asked") << "stop" << "STOPPED" << "";
    }

    void wrongLateAndStoppedAnswers() {
        QFETCH(QString, how);
        QFETCH(QString, verdict);
        QFETCH(QString, measured);
        ModuleOnPty module({"--still"});
        QTemporaryDir dir;
        const CheckPlan plan = PlanWith(dir, "[[ask]]\nname = \"lamp\"\ntext = \"亮吗\"\n"
                                             "answer = \"yes-no\"\nexpect = \"yes\"\n"
                                             "while_relay = 1\nseconds = 1\n");
        CheckRunner runner(plan, LineTo(module.Link()));
        std::array<std::uint16_t, 4> held{};
        TestDesk desk([&](const AskStep& ask, const std::atomic<bool>& stop) {
            held = module.Relays();
            if (how == "no") {
                return AskReply{AskReply::Kind::Answered, "no", {}};
            }
            // Nothing is ever put into the slot, so Wait can return only through the ask's time
            // limit or the stop flag.
            AnswerSlot slot; // nobody answers
            std::thread stopper;
            if (how == "stop") {
                // Wait blocks the calling thread, so the stop has to come from another one. 200 ms
                // gives the wait time to begin and is well below the limit of 1 s; a longer delay
                // would turn this row into a timeout.
                stopper = std::thread([&runner] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    runner.RequestStop();
                });
            }
            const AskReply reply = slot.Wait(ask, stop);
            // Destroying a joinable std::thread ends the program, so it is joined before the
            // lambda returns. It also uses the runner by reference, which must still exist by
            // then.
            if (stopper.joinable()) {
                stopper.join();
            }
            return reply;
        });
        runner.SetDesk(&desk);
        CheckObserver quiet;
        const auto began = std::chrono::steady_clock::now();
        const CheckOutcome outcome = runner.Run(quiet);
        const auto took = std::chrono::steady_clock::now() - began;
        QCOMPARE(QString(VerdictText(outcome.verdict)), verdict);
        // Both halves are needed: the relay was on during the ask, and the module is back to all
        // off after a wrong answer, a timeout or a stop alike.
        QCOMPARE(held, (std::array<std::uint16_t, 4>{1, 0, 0, 0}));
        QCOMPARE(module.Relays(), (std::array<std::uint16_t, 4>{}));
        QVERIFY(outcome.relaysRestored);
        const StepResult* lamp = StepNamed(outcome, "lamp");
        if (how == "stop") {
            // An ask cut short is not judged, so there is no lamp step; a step named stop stands
            // for it.
            QVERIFY(!lamp);
            QVERIFY(StepNamed(outcome, "stop"));
            QVERIFY(!StepNamed(outcome, "relay 2 on")); // the walk went no further
            // A bound for the whole run and not a measurement: loose enough for a slow machine,
            // yet it catches a stop that is noticed late.
            QVERIFY(took < std::chrono::seconds(5));
        } else {
            QCOMPARE(QString::fromStdString(lamp->measured), measured);
            QCOMPARE(QString::fromStdString(outcome.VerdictLine()).startsWith("FAIL: lamp"),
                     true);
        }
    }

    // SetDesk is left out on purpose. The ask must then fail with "not answered": waiting would
    // hang the check, and skipping it would let a module pass with a step nobody did.
    void withoutADeskAnAskIsNotAnswered() {
        ModuleOnPty module({"--still"});
        const CheckPlan plan = ParsePlanText(
            "[relays]\nwalk = [1]\n[[ask]]\nname = \"cable\"\ntext = \"t\"\nanswer = \"done\"\n",
            "p.toml");
        CheckRunner runner(plan, LineTo(module.Link()));
        CheckObserver quiet;
        const CheckOutcome outcome = runner.Run(quiet);
        QCOMPARE(QString::fromStdString(outcome.VerdictLine()),
                 QString("FAIL: cable (expected done, measured not answered)"));
    }
};

// Listed in main.cpp; the value returned by qExec is the number of failed tests, 0 when all
// passed.
int RunAskTests(int argc, char** argv) {
    AskTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_asks.moc"
