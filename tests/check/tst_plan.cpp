// Plans as the line's engineers write them: what is read, and what is refused with its line.
#include "check/plan.h"
#include "check/runner.h"

#include <QtTest>

using namespace rtu::check;

// Qt Test runs the private slots in turn; a slot with a partner named `_data` runs once for each
// row its partner adds. Most slots hand a small TOML text to ParsePlanText under a made-up file
// name, which serves as a label for errors and is not opened. A failed check leaves its slot at
// once, so the checks after it do not run for that row.
class PlanTest : public QObject {
    Q_OBJECT

private slots:
    // The raw string opens directly with `[line]`, with no newline before it. Rate and address are
    // typed as numbers here but come back as text, so a value from the plan has the same type as
    // one from the command line.
    void readsEverySection() {
        const CheckPlan plan = ParsePlanText(R"([line]
port = "/dev/ttyUSB0"
baud = 19200
format = "8E1"
address = 17
[analog]
AIN0 = [3.9, 4.1]
AIN7 = [-1, 2]
[digital]
DI0 = 1
DI2 = false
[relays]
walk = [3, 1]
follow = { DI0 = "DO1", DI3 = "DO4" }
[timing]
reads = 5
response_ms = 50
retries = 0
)",
                                             "line.toml");
        QCOMPARE(plan.line.port.value(), std::string("/dev/ttyUSB0"));
        QCOMPARE(plan.line.baud.value(), std::string("19200"));
        QCOMPARE(plan.line.format.value(), std::string("8E1"));
        QCOMPARE(plan.line.address.value(), std::string("17"));
        QCOMPARE(plan.analog[0]->low, 3.9);
        QCOMPARE(plan.analog[0]->high, 4.1);
        QCOMPARE(plan.analog[7]->low, -1.0);
        // A channel the plan does not name stays empty, which differs from a channel limited to
        // zero. Filling absent channels with a default window would make the check judge inputs
        // nobody asked about.
        QVERIFY(!plan.analog[1]);
        // Both spellings are taken: 1 and false end up as the levels 1 and 0. DI2 is present with
        // level 0 while DI1 below is absent, so presence has to be tested apart from the value.
        QCOMPARE(int(*plan.digital[0]), 1);
        QCOMPARE(int(*plan.digital[2]), 0);
        QVERIFY(!plan.digital[1]);
        // The walk keeps the order typed, 3 before 1, and is not sorted. The extra parentheses
        // keep the preprocessor from splitting the macro's argument at the comma inside the
        // braces.
        QCOMPARE(plan.walk, (std::vector<int>{3, 1}));
        QCOMPARE(plan.follow.size(), std::size_t(2));
        QCOMPARE(plan.timing.reads, 5);
        QCOMPARE(plan.timing.response.count(), 50LL);
        QCOMPARE(plan.timing.retries, 0);
    }

    void takesAnyTextInCommentsAndQuotes() {
        // The text starts with a UTF-8 byte order mark, which must be skipped before the first
        // comment. The same full stop that is refused straight after a value (see the refusals) is
        // harmless here, because it stands inside a comment or a quoted text; the port must come
        // back with it intact.
        const CheckPlan plan = ParsePlanText("\xEF\xBB\xBF# 工位三的计划。°C、§\n"
                                             "[line] # 端口、速率\n"
                                             "port = \"串口。\" # 。\n"
                                             "[timing]\n"
                                             "reads = 3 # 三次。\n"
                                             "[relays] # 继电器。\n"
                                             "walk = [1]\n",
                                             "comments.toml");
        QCOMPARE(plan.line.port.value(), std::string("串口。"));
        QCOMPARE(plan.timing.reads, 3);
    }

    void unsetSectionsTakeTheDefaults() {
        // The walk has to be there: without something to judge, the plan would be refused before
        // its defaults could be looked at.
        const CheckPlan plan = ParsePlanText("[relays]\nwalk = [2]\n", "walk.toml");
        QCOMPARE(plan.timing.reads, 1);
        QCOMPARE(plan.timing.response.count(), 200LL);
        QCOMPARE(plan.timing.retries, 2);
        QCOMPARE(plan.walk, std::vector<int>{2});
        QVERIFY(!plan.line.port);
    }

    // Mended: such a plan passed every module, whatever it measured.
    void planThatJudgesNothingIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("comments only") << "# the fixture of line 3\n\n# to be filled in\n";
        QTest::newRow("line only") << "[line]\nport = \"ttyUSB0\"\nbaud = 19200\n";
        QTest::newRow("timing only") << "[timing]\nreads = 3\n";
        // Naming a section is not enough. `[analog]` without a single input adds no limit, so a
        // file cut off at this point is refused just like an empty one.
        QTest::newRow("truncated after a header") << "[line]\nbaud = 9600\n[analog]\n";
        // A follow table says which relay goes with which input, but it does not count as a
        // judgement unless a walk is given too.
        QTest::newRow("follow without walk") << "[relays]\nfollow = { DI0 = \"DO1\" }\n";
        QTest::newRow("empty walk") << "[relays]\nwalk = []\n";
    }

    void planThatJudgesNothingIsRefused() {
        QFETCH(QString, text);
        try {
            ParsePlanText(text.toStdString(), "blank.toml");
            // QFAIL records the failure and returns; it throws no PlanError, so the handler below
            // cannot mistake it for the expected refusal.
            QFAIL("the plan was taken");
        } catch (const PlanError& error) {
            QCOMPARE(QString::fromStdString(error.File()), QString("blank.toml"));
            QCOMPARE(error.Line(), 0);
            QVERIFY2(QString::fromStdString(error.Reason()).contains("judges nothing"),
                     error.what());
        }
    }

    void planThatJudgesOneThingIsTaken_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("one limit") << "[analog]\nAIN3 = [0, 1]\n";
        // Expecting a level of 0 is a judgement like any other. Counting the inputs by their value
        // instead of their presence would refuse this plan.
        QTest::newRow("one input") << "[digital]\nDI1 = 0\n";
        QTest::newRow("one relay") << "[relays]\nwalk = [4]\n";
    }

    // There is nothing to compare: the row passes if ParsePlanText returns, and a PlanError
    // escaping from the slot fails it.
    void planThatJudgesOneThingIsTaken() {
        QFETCH(QString, text);
        ParsePlanText(text.toStdString(), "one.toml");
    }

    // The table form beside the pair: units and marginal bands, the pair keeping its meaning.
    void analogLimitsWithUnitAndMarginalBand() {
        // AIN2 gives high before low, so the limits must be found by key and not by position. The
        // marginal figure is kept as the percentage typed, 10 and not 0.1, and the pair form
        // leaves the unit empty and the percentage at 0.
        const CheckPlan plan = ParsePlanText("[analog]\n"
                                             "AIN0 = [3.9, 4.1]\n"
                                             "AIN1 = { low = 11.9, high = 12.1, unit = \"V\", "
                                             "marginal = 10 }\n"
                                             "AIN2 = { high = 20, low = 4, unit = \"mA\" }\n",
                                             "units.toml");
        QCOMPARE(plan.analog[0]->low, 3.9);
        QCOMPARE(plan.analog[0]->unit, std::string());
        QCOMPARE(plan.analog[0]->marginalPercent, 0.0);
        QCOMPARE(plan.analog[1]->low, 11.9);
        QCOMPARE(plan.analog[1]->high, 12.1);
        QCOMPARE(plan.analog[1]->unit, std::string("V"));
        QCOMPARE(plan.analog[1]->marginalPercent, 10.0);
        QCOMPARE(plan.analog[2]->low, 4.0);
        QCOMPARE(plan.analog[2]->high, 20.0);
        QCOMPARE(plan.analog[2]->unit, std::string("mA"));
        QCOMPARE(plan.analog[2]->marginalPercent, 0.0);
    }

    // Units beyond ASCII, some of them characters toml++ is never shown (see the refusals):
    // the plan gets them as typed, a comment after them on the same line kept apart.
    void unitsBeyondAscii_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("unit");
        QTest::newRow("degrees Celsius") << QString("\"°C\"") << QString("°C");
        QTest::newRow("ohm") << QString("\"Ω\"") << QString("Ω");
        QTest::newRow("kilo-ohm, comment after") << QString("\"kΩ\" } # 。°") << QString("kΩ");
        QTest::newRow("micro-ampere") << QString("\"µA\"") << QString("µA");
        QTest::newRow("one sign") << QString("\"℃\"") << QString("℃");
        QTest::newRow("literal text") << QString("'°F'") << QString("°F");
        QTest::newRow("escaped") << QString("\"\\u00B0C\"") << QString("°C");
        // Mended: refused in a text over several lines, which toml++ reads as safely.
        QTest::newRow("multi-line text") << QString("\"\"\"\n°C\"\"\"") << QString("°C");
        // In TOML a backslash at the end of a line swallows the newline and the blanks that start
        // the next line. The two spaces before the unit therefore vanish; kept, they would have it
        // refused for holding blanks.
        QTest::newRow("multi-line text, line-ending backslash") // toml++ is shown a stand-in
            << QString("\"\"\"\\\n  °C\"\"\"") << QString("°C");
        QTest::newRow("multi-line literal text") << QString("\'\'\'\nkΩ\'\'\'") << QString("kΩ");
    }
    void unitsBeyondAscii() {
        QFETCH(QString, typed);
        QFETCH(QString, unit);
        // A row that needs a comment after the table closes the brace itself; the others get one
        // added. So the ohm row becomes `unit = "Ω" }`, while the kilo-ohm row already holds `} #
        // 。°` and gets just the newline.
        const QString text = "[analog]\nAIN1 = { low = 1, high = 2, unit = " + typed +
                             (typed.contains('}') ? "" : " }") + "\n";
        const CheckPlan plan = ParsePlanText(text.toStdString(), "units.toml");
        QCOMPARE(QString::fromStdString(plan.analog[1]->unit), unit);
    }

    void limitBeyondWhatTheModuleSendsIsRefused() {
        try {
            // 1e39 is a finite double, so the test for finite numbers lets it through, yet it
            // exceeds the largest 32-bit float, about 3.4e38. The reason must name the limit at
            // fault, as the pair has two on one line.
            ParsePlanText("[analog]\nAIN0 = [0, 1e39]\n", "huge.toml");
            QFAIL("the plan was taken");
        } catch (const PlanError& error) {
            QCOMPARE(error.Line(), 2);
            QVERIFY2(QString::fromStdString(error.Reason()).contains("AIN0's high limit"),
                     error.what());
        }
    }

    // Lines count from 1, blank lines included, and the reason is a fragment that the message must
    // contain. Many of these texts also judge nothing, so the faults listed here must be reported
    // before that general refusal, or the engineer would lose the line number.
    void refusesWithFileLineAndReason_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown section") << "[analog]\nAIN0 = [1, 2]\n[digitl]\n" << 3 << "digitl";
        QTest::newRow("unknown key") << "[timing]\nreads = 2\nrepeats = 3\n" << 3 << "repeats";
        QTest::newRow("unknown input") << "[analog]\nAIN8 = [1, 2]\n" << 2 << "AIN8";
        QTest::newRow("low above high") << "\n[analog]\nAIN1 = [12.1, 11.9]\n"
                                        << 3 << "low limit is above";
        QTest::newRow("one limit") << "[analog]\nAIN1 = [12.1]\n" << 2 << "two limits";
        QTest::newRow("limit not a number") << "[analog]\nAIN1 = [1, \"2\"]\n"
                                            << 2 << "finite number";
        // TOML accepts nan as a number, so the parser does not stop it. Nor would the test for low
        // above high, since comparisons with nan are false; it takes a check of its own.
        QTest::newRow("nan limit") << "[analog]\nAIN1 = [nan, 2]\n" << 2 << "finite number";
        QTest::newRow("digital 2") << "[digital]\nDI0 = 2\n" << 2 << "0 to 1";
        QTest::newRow("relay 5") << "[relays]\nwalk = [1, 5]\n" << 2 << "1 to 4";
        // The repeated relay is not next to its first mention, so comparing neighbours would miss
        // it.
        QTest::newRow("relay twice") << "[relays]\nwalk = [1, 2, 1]\n" << 2 << "twice";
        QTest::newRow("follow unknown relay") << "[relays]\nfollow = { DI0 = \"DO5\" }\n"
                                              << 2 << "DO5";
        QTest::newRow("reads 0") << "[timing]\nreads = 0\n" << 2 << "reads";
        QTest::newRow("retries negative") << "[timing]\n\nretries = -1\n" << 3 << "retries";
        // Mended: named no rate that would do; "9600.0" was "a whole number from 1 to 1073741824".
        QTest::newRow("rate not offered")
            << "[line]\nbaud = 12345\n"
            << 2 << "12345 is not a rate the tool offers (rates: 300, 600";
        QTest::newRow("rate as a text") << "[line]\nbaud = \"1000\"\n" << 2 << "rates: 300, 600";
        // The value equals a rate on offer, but TOML reads 9600.0 as a floating-point number. It
        // is refused for its type, and the message has to list what may be typed instead.
        QTest::newRow("rate with a fraction")
            << "[line]\nbaud = 9600.0\n"
            << 2 << "one of the rates the tool offers, as a whole number or in quotes: 300, 600";
        QTest::newRow("format") << "[line]\nformat = \"8X1\"\n" << 2 << "8X1";
        QTest::newRow("address 0") << "[line]\naddress = 0\n" << 2 << "1 to 247";
        QTest::newRow("address text") << "[line]\naddress = \"$100\"\n" << 2 << "1 to 247";
        QTest::newRow("section as value") << "timing = 3\n" << 1 << "section";
        QTest::newRow("table without high") << "[analog]\nAIN1 = { low = 11.9, unit = \"V\" }\n"
                                            << 2 << "both limits";
        // A key one letter off is refused, not skipped: ignoring it would take the limits and
        // silently drop the unit.
        QTest::newRow("table unknown key")
            << "[analog]\nAIN1 = { low = 1, high = 2, units = \"V\" }\n"
            << 2 << "'units'";
        QTest::newRow("table low above high") << "[analog]\nAIN1 = { low = 2, high = 1 }\n"
                                              << 2 << "low limit is above";
        // The upper bound is exclusive: 50 itself is refused, with the same wording as a negative
        // percentage.
        QTest::newRow("marginal of half the window")
            << "[analog]\nAIN1 = { low = 1, high = 2, marginal = 50 }\n"
            << 2 << "below 50";
        QTest::newRow("marginal negative")
            << "[analog]\nAIN1 = { low = 1, high = 2, marginal = -1 }\n"
            << 2 << "below 50";
        QTest::newRow("marginal as a text")
            << "[analog]\nAIN1 = { low = 1, high = 2, marginal = \"10\" }\n"
            << 2 << "percentage";
        QTest::newRow("unit with a comma")
            << "[analog]\nAIN1 = { low = 1, high = 2, unit = \"V,A\" }\n"
            << 2 << "commas";
        QTest::newRow("unit with a blank")
            << "[analog]\nAIN1 = { low = 1, high = 2, unit = \"m A\" }\n"
            << 2 << "blanks";
        // Blanks are not just the ASCII ones. This row and the next type the characters U+3000 and
        // U+00A0 directly into the text.
        QTest::newRow("unit with an ideographic space")
            << QString("[analog]\nAIN1 = { low = 1, high = 2, unit = \"°C\u3000\" }\n") << 2
            << "blanks";
        QTest::newRow("unit with a no-break space")
            << QString("[analog]\nAIN1 = { low = 1, high = 2, unit = \"°\u00A0C\" }\n") << 2
            << "blanks";
        // Here the control character arrives as a TOML escape, so the source text looks printable.
        // The unit has to be examined after decoding; the escaped quote below needs the same.
        QTest::newRow("unit with a control character")
            << "[analog]\nAIN1 = { low = 1, high = 2, unit = \"V\\u0085\" }\n"
            << 2 << "printable";
        QTest::newRow("unit with a quote")
            << "[analog]\nAIN1 = { low = 1, high = 2, unit = \"V\\\"\" }\n"
            << 2 << "quotes";
        QTest::newRow("unit with a typed stand-in")
            << QString("[analog]\nAIN1 = { low = 1, high = 2, unit = \"°\uFFFD\" }\n") << 2
            << "must not hold '°'";
        // An empty unit is what a plan without a unit yields, so typing one is refused; whoever
        // wants none leaves the key out.
        QTest::newRow("unit empty") << "[analog]\nAIN1 = { low = 1, high = 2, unit = \"\" }\n"
                                    << 2 << "unit";
        QTest::newRow("unit a number") << "[analog]\nAIN1 = { low = 1, high = 2, unit = 5 }\n"
                                       << 2 << "in quotes";
        // Every text contains the empty string, so a row with an empty reason checks the file and
        // line but leaves the wording open.
        QTest::newRow("toml syntax") << "[analog]\nAIN0 = [1, 2\n" << 2 << "";
        // Characters that toml++ 3.3 misjudges (undefined behaviour) where it looks for blanks:
        // refused with their line, and named as typed.
        QTest::newRow("full stop after a value") << QString("[timing]\nreads = 3。\n") << 2 << "。";
        QTest::newRow("accented key") << QString("[analog]\nAÏN0 = [1, 2]\n") << 2 << "Ï";
        QTest::newRow("degree sign alone") << QString("[timing]\nreads = 1\n°\n") << 3 << "°";
        // The apostrophe follows a bare 3, so it does not open a quoted text. A scan that took it
        // for an opening quote would count the full stop as quoted and pass it on to the parser.
        QTest::newRow("after a quote inside a bare word")
            << QString("[timing]\nreads = 3'x。\n") << 2 << "";
        QTest::newRow("serial pattern not a regular expression")
            << "[station]\nserial_pattern = \"KTW[0-9\"\n"
            << 2 << "serial_pattern is not a regular expression";
        QTest::newRow("operator pattern not a regular expression")
            << "[station]\n\noperator_pattern = \"E(\\\\d{4}\"\n"
            << 3 << "operator_pattern is not a regular expression";
        QTest::newRow("pattern not a text") << "[station]\nserial_pattern = 5\n"
                                            << 2 << "serial_pattern must be a text";
    }

    void refusesWithFileLineAndReason() {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(QString, reason);
        try {
            ParsePlanText(text.toStdString(), "bad.toml");
            QFAIL("the plan was taken");
        } catch (const PlanError& error) {
            QCOMPARE(QString::fromStdString(error.File()), QString("bad.toml"));
            QCOMPARE(error.Line(), line);
            QVERIFY2(QString::fromStdString(error.Reason()).contains(reason), error.what());
            // The full message must start with file, line and a blank, as in `bad.toml:2: `.
            // Errors without a line leave the number out, as the unreadable files below show.
            QVERIFY(QString(error.what()).startsWith(QString("bad.toml:%1: ").arg(line)));
        }
    }

    void unreadableFileIsAPlanError_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "/nonexistent/plan.toml"
                                 << "No such file or directory";
        // Linux lets a folder be opened for reading and fails at the read, so this case needs its
        // own wording to be told from an empty plan.
        QTest::newRow("a folder") << QDir::tempPath() << "is a folder";
        // The running program is a file sure to exist, so a path below it fails with "Not a
        // directory". A QCoreApplication must exist by then: without one applicationFilePath() is
        // empty, the path shrinks to /plan.toml and the reason differs.
        QTest::newRow("under a file") << QCoreApplication::applicationFilePath() + "/plan.toml"
                                      << "Not a directory";
    }

    void unreadableFileIsAPlanError() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        try {
            LoadPlanFile(path.toStdString());
            QFAIL("no error");
        } catch (const PlanError& error) {
            QCOMPARE(error.Line(), 0);
            QVERIFY2(QString(error.what()).startsWith(path + ": "), error.what());
            QVERIFY2(QString(error.what()).contains(reason), error.what());
        }
    }

    void commandLineWinsOverThePlan() {
        CheckPlan plan = ParsePlanText("[line]\nport = \"ttyS1\"\nbaud = 19200\naddress = 3\n"
                                       "[relays]\nwalk = [1]\n",
                                       "p");
        LineSection given;
        given.baud = "115200";
        // Each setting is settled separately: the rate comes from the command line, port and
        // address from the plan, and the format, given by neither, from the default.
        const LineChoice line = ResolveLine(given, plan);
        QCOMPARE(QString::fromStdString(line.port), QString("ttyS1"));
        QCOMPARE(QString::fromStdString(line.baud), QString("115200"));
        QCOMPARE(QString::fromStdString(line.format), QString("8N1"));
        QCOMPARE(QString::fromStdString(line.address), QString("3"));
        // A command-line address stays as typed, 0x1F and not 31, whereas the plan turns its own
        // "0x10" into "16" while being read.
        given.address = "0x1F";
        QCOMPARE(QString::fromStdString(ResolveLine(given, plan).address), QString("0x1F"));
        // 248 is one past the highest address. The fault lies on the command line, so it is an
        // invalid_argument and not a PlanError, which would name a file and line.
        given.address = "248";
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ResolveLine(given, plan));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ResolveLine({}, CheckPlan{}));
    }

    void socketsAreReadInTheirOrder() {
        const CheckPlan plan = ParsePlanText(R"([line]
baud = 19200
[[socket]]
port = "ttyUSB0"
[[socket]]
name = "left"
port = "ttyUSB1"
format = "8E1"
address = "0x10"
[analog]
AIN0 = [0, 20]
)",
                                             "station.toml");
        QCOMPARE(plan.sockets.size(), std::size_t(2));
        QVERIFY(!plan.sockets[0].name);
        QCOMPARE(plan.sockets[0].line.port.value(), std::string("ttyUSB0"));
        QVERIFY(!plan.sockets[0].line.baud); // the plan's [line] fills it in later
        QCOMPARE(plan.sockets[1].name.value(), std::string("left"));
        QCOMPARE(plan.sockets[1].line.format.value(), std::string("8E1"));
        QCOMPARE(plan.sockets[1].line.address.value(), std::string("16"));
        QVERIFY(plan.analog[0]); // the sections after the sockets are read as ever
        // A plan with just a `[line]` port gets no socket made up from it, so an empty list tells
        // a single-line plan from a station with sockets.
        QVERIFY(ParsePlanText("[line]\nport = \"ttyS0\"\n[analog]\nAIN0 = [0, 20]\n", "p")
                    .sockets.empty());
    }

    void socketsRefusedWithTheirLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        // A missing key has no line of its own, so the error points at the socket's header.
        QTest::newRow("no port") << "[[socket]]\nname = \"a\"\n" << 1 << "needs its port";
        QTest::newRow("empty port") << "[[socket]]\nport = \"\"\n" << 2 << "must not be empty";
        QTest::newRow("one port twice")
            << "[[socket]]\nport = \"ttyS1\"\n[[socket]]\nport = \"ttyS1\"\n"
            << 3 << "two sockets are on the port ttyS1";
        QTest::newRow("one name twice") << "[[socket]]\nname = \"A\"\nport = \"ttyS1\"\n"
                                           "[[socket]]\nname = \"A\"\nport = \"ttyS2\"\n"
                                        << 5 << "two sockets are named 'A'";
        QTest::newRow("empty name") << "[[socket]]\nname = \"\"\nport = \"ttyS1\"\n"
                                    << 2 << "must not be empty";
        QTest::newRow("unknown key") << "[[socket]]\nport = \"ttyS1\"\nparity = \"E\"\n"
                                     << 3 << "unknown key 'parity' in [[socket]]";
        QTest::newRow("bad rate") << "[[socket]]\nport = \"ttyS1\"\nbaud = 1000\n" << 3 << "1000";
        QTest::newRow("a table, not a list") << "[socket]\nport = \"ttyS1\"\n" << 1 << "[[socket]]";
        QString nine;
        for (int k = 1; k <= 9; ++k) {
            nine += QString("[[socket]]\nport = \"ttyS%1\"\n").arg(k);
        }
        QTest::newRow("nine sockets") << nine << 17 << "at most 8 sockets";
    }
    void socketsRefusedWithTheirLine() {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(QString, reason);
        try {
            ParsePlanText(text.toStdString(), "bad.toml");
            QFAIL("the plan was taken");
        } catch (const PlanError& error) {
            QVERIFY2(QString::fromStdString(error.Reason()).contains(reason), error.what());
            QCOMPARE(error.Line(), line);
        }
    }
};

// The class is declared in a .cpp file, so its moc output has to be included at the end for
// Q_OBJECT to link. qExec returns 0 when every test passed, which the caller can use as its exit
// status.
int RunPlanTests(int argc, char** argv) {
    PlanTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_plan.moc"
