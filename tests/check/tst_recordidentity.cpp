// A record's identity: random for a new record, derived from its line for one of a file written
// before records carried it, the same whether the old file is read as it is or after its
// rewrite; the rewrite itself (the old file kept, nothing lost, done once).
#include "check/recordid.h"
#include "check/recordlayout.h"
#include "check/reportfile.h"
#include "check/reports.h"
#include "check/resultsfile.h"
#include "check/resultsupgrade.h"
#include "check/sharedresults.h"

#include <QTemporaryDir>
#include <QtTest>

#include <gcrypt.h>

#include <fstream>
#include <set>
#include <sstream>

using namespace rtu::check;

namespace {

// A results file of the previous layout with one read: `rows` records, the second and third
// the same line (two modules without serial in one second).
std::string PreviousFile(std::string_view tornTail = {}) {
    std::string text = CsvLine(PreviousRecordColumns(1));
    std::vector<std::string> row{"2026-12-15T10:30:05Z",
                                 "ST1",
                                 "",
                                 "op7",
                                 "SN, \"1\"",
                                 "1",
                                 "FAIL",
                                 "read 1 AIN0",
                                 "plan.toml",
                                 std::string(64, 'a'),
                                 "ktw5093-check 1.3",
                                 "40",
                                 "0",
                                 "3.2",
                                 "yes"};
    row.resize(PreviousRecordColumns(1).size(), "0");
    text += CsvLine(row);
    row[4] = "";
    row[5] = "";
    row[6] = "PASS";
    row[7] = "";
    text += CsvLine(row) + CsvLine(row);
    text.append(tornTail);
    return text;
}

std::string FileText(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const QString& path, const std::string& text) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> Ids(const ResultsContents& contents) {
    std::vector<std::string> ids;
    for (const ResultRecord& record : contents.records) {
        ids.push_back(record.recordId);
    }
    return ids;
}

} // namespace

class RecordIdentityTest : public QObject {
    Q_OBJECT

private slots:
    void newIdsAreRandomVersion4Uuids() {
        std::set<std::string> seen;
        for (int i = 0; i < 2000; ++i) {
            const std::string id = NewRecordId();
            QVERIFY2(IsRecordId(id), id.c_str());
            QCOMPARE(id[14], '4');
            QVERIFY(std::string("89ab").find(id[19]) != std::string::npos);
            seen.insert(id);
        }
        QCOMPARE(seen.size(), std::size_t(2000));
        // Each context is one record's: two contexts, two identities.
        QVERIFY(ReportContext{}.recordId != ReportContext{}.recordId);
    }

    void newIdsComeFromTheSystemsGenerator() {
        // libgcrypt's own generator reads the desktop's state on Windows, which under Wine keeps
        // a console program waiting for a desktop; the choice holds only if made before any other
        // libgcrypt call.
        QVERIFY(IsRecordId(NewRecordId()));
        int type = 0;
        QCOMPARE(gcry_control(GCRYCTL_GET_CURRENT_RNG_TYPE, &type), gcry_error_t{0});
        QCOMPARE(type, int{GCRY_RNG_TYPE_SYSTEM});
    }

    void derivedIdsFollowTheLineAlone_data() {
        QTest::addColumn<QString>("row");
        QTest::newRow("plain") << "2026-12-15T10:30:05Z,ST1,,op7,SN1";
        QTest::newRow("empty") << "";
        QTest::newRow("chinese") << QString::fromUtf8("2026-12-15T10:30:05Z,工位1,,张三,SN1");
    }
    void derivedIdsFollowTheLineAlone() {
        QFETCH(QString, row);
        const std::string line = row.toStdString();
        const std::string id = DerivedRecordId(line, 0);
        QVERIFY2(IsRecordId(id), id.c_str());
        QCOMPARE(id[14], '5');
        QCOMPARE(DerivedRecordId(line, 0), id);
        QVERIFY(DerivedRecordId(line, 1) != id);
        QVERIFY(DerivedRecordId(line + " ", 0) != id);
    }

    void isRecordIdTellsTheForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("lower-case") << "0f8e3c2a-5b1d-4e6f-9a7b-3c2d1e0f9a8b" << true;
        QTest::newRow("upper-case") << "0F8E3C2A-5B1D-4E6F-9A7B-3C2D1E0F9A8B" << false;
        QTest::newRow("no hyphens") << "0f8e3c2a5b1d4e6f9a7b3c2d1e0f9a8b" << false;
        QTest::newRow("one short") << "0f8e3c2a-5b1d-4e6f-9a7b-3c2d1e0f9a8" << false;
        QTest::newRow("not hex") << "0f8e3c2a-5b1d-4e6f-9a7b-3c2d1e0f9a8g" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isRecordIdTellsTheForm() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsRecordId(text.toStdString()), valid);
    }

    // The previous layout read as it is gives every record the identity its rewritten line then
    // carries: sending the file before and after its rewrite (or its .bak) stores it once.
    void previousFileKeepsItsIdsThroughTheRewrite() {
        const std::string previous = PreviousFile();
        const ResultsContents read = ReadResultsText(previous);
        QVERIFY(read.previousLayout);
        QCOMPARE(read.reads, 1);
        QCOMPARE(read.records.size(), std::size_t(3));
        QCOMPARE(read.records[0].serial, std::string("SN, \"1\""));
        const std::vector<std::string> ids = Ids(read);
        QCOMPARE(std::set<std::string>(ids.begin(), ids.end()).size(), std::size_t(3));
        QCOMPARE(Ids(ReadResultsText(previous)), ids); // the same every time

        const std::string upgraded = UpgradedResultsText(previous);
        QVERIFY(upgraded.starts_with(CsvLine(RecordColumns(1))));
        const ResultsContents after = ReadResultsText(upgraded);
        QVERIFY(!after.previousLayout);
        QCOMPARE(Ids(after), ids);
        QCOMPARE(after.records[0].serial, read.records[0].serial);
        QCOMPARE(after.records[0].firstFailure, std::string("read 1 AIN0"));
        QCOMPARE(UpgradedResultsText(upgraded), upgraded); // nothing more to do
    }

    void aRecordIdOfAnotherFormIsNoRecord() {
        std::string text = UpgradedResultsText(PreviousFile());
        const ResultsContents contents = ReadResultsText(text);
        const std::string& id = contents.records[0].recordId;
        text.replace(text.find(id), id.size(), "not-a-uuid");
        try {
            ReadResultsText(text);
            QFAIL("read as records");
        } catch (const ResultsFileError& error) {
            QCOMPARE(error.What(), ResultsFileError::Kind::BadRecord);
            QCOMPARE(int(error.Line()), 2);
            QVERIFY2(error.Reason().find("record_id 'not-a-uuid'") != std::string::npos,
                     error.what());
        }
    }

    // On the disk: the old file kept byte for byte as FILE.bak (another name when that is
    // taken), the new one in its place, a torn last line carried over to be moved aside.
    void theFileIsRewrittenOnceBesideItself() {
        QTemporaryDir dir;
        const QString path = dir.filePath("line.csv");
        const std::string torn = "2026-12-15T10:31:00Z,ST1,,op";
        const std::string previous = PreviousFile(torn);
        WriteText(path, previous);
        WriteText(path + ".bak", "someone's own backup");

        const std::string notice = UpgradeResultsFile(path.toStdString());
        QVERIFY2(notice.find((path + ".bak.2").toStdString()) != std::string::npos, notice.c_str());
        QCOMPARE(FileText(path + ".bak.2"), previous);
        QCOMPARE(FileText(path + ".bak"), std::string("someone's own backup"));
        const std::string now = FileText(path);
        QCOMPARE(now, UpgradedResultsText(previous));
        QVERIFY(now.ends_with(torn));
        QVERIFY(!QFile::exists(path + ".new"));
        QCOMPARE(UpgradeResultsFile(path.toStdString()), std::string()); // said once
        QCOMPARE(UpgradeResultsFile(dir.filePath("missing.csv").toStdString()), std::string());
    }

    // A program that appends without having asked for the rewrite still never puts a row under
    // the previous header.
    void appendingRewritesFirst() {
        QTemporaryDir dir;
        const QString path = dir.filePath("line.csv");
        WriteText(path, PreviousFile());
        CheckPlan plan;
        plan.timing.reads = 1;
        CheckOutcome outcome;
        outcome.verdict = CheckVerdict::Pass;
        ReportContext context{"SN9", "plan.toml", {}};
        AppendCsvFile(path.toStdString(), outcome, context, plan);
        const ResultsContents contents = ReadResultsText(FileText(path));
        QVERIFY(!contents.previousLayout);
        QCOMPARE(contents.records.size(), std::size_t(4));
        QCOMPARE(contents.records.back().recordId, context.recordId);
        QVERIFY(QFile::exists(path + ".bak"));
    }

    // The rewrite happens under the file's lock: programs that read the previous file before
    // go on in the rewritten one (nothing counted twice, not said as a file replaced), and
    // one that waited for the lock appends to the new file, never to the old one.
    void programsThatReadThePreviousFileGoOnAfterTheRewrite() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("line.csv").toStdString();
        WriteText(dir.filePath("line.csv"), PreviousFile());
        CheckPlan plan;
        plan.timing.reads = 1;
        SharedResultsFile first(path);
        SharedResultsFile second(path);
        SharedResultsFile station(path);
        for (SharedResultsFile* program : {&first, &second, &station}) {
            const ResultsFileState state = program->Inspect(plan);
            QVERIFY2(state.problem.empty(), state.problem.c_str());
            QCOMPARE(state.contents.records.size(), std::size_t(3));
            QVERIFY(state.contents.previousLayout);
        }
        auto rowOf = [&plan](const std::string& serial) {
            CheckOutcome outcome;
            outcome.verdict = CheckVerdict::Fail;
            return CsvRow(outcome, ReportContext{serial, "plan.toml", {}}, plan);
        };
        std::size_t seenByFirst = 99;
        first.Append(CsvHeader(plan), [&](const ResultsContents& added) {
            seenByFirst = added.records.size();
            return rowOf("A1");
        });
        QCOMPARE(seenByFirst, std::size_t(0));
        QVERIFY(!first.Upgraded().empty());
        std::size_t seenBySecond = 99;
        second.Append(CsvHeader(plan), [&](const ResultsContents& added) {
            seenBySecond = added.records.size();
            return rowOf("B2");
        });
        QCOMPARE(seenBySecond, std::size_t(1)); // the first program's record, not the old three
        QVERIFY(second.Upgraded().empty());

        const ResultsFileState look = station.Look();
        QVERIFY2(look.problem.empty(), look.problem.c_str());
        QCOMPARE(look.contents.records.size(), std::size_t(2));
        const ResultsContents all = ReadResultsText(FileText(dir.filePath("line.csv")));
        QVERIFY(!all.previousLayout);
        QCOMPARE(all.records.size(), std::size_t(5));
        QCOMPARE(all.records.back().serial, std::string("B2"));
        QCOMPARE(FileText(dir.filePath("line.csv.bak")), PreviousFile());
    }

    void aRecordWithoutIdentityIsNotWritten() {
        CheckPlan plan;
        plan.timing.reads = 1;
        ReportContext context{"SN9", "plan.toml", {}};
        context.recordId.clear();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, CsvRow(CheckOutcome{}, context, plan));
    }
};

int RunRecordIdentityTests(int argc, char** argv) {
    RecordIdentityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordidentity.moc"
