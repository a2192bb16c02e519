#pragma once

// ktw5093-check run as a user runs it, against the virtual module on a pseudo-terminal: the
// fixture plan and module, the program's run and its output, the CSV records read back.
#include "moduleonpty.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace checkprogram {

inline constexpr int kRunTimeoutMs = 60000;
inline constexpr int kStartTimeoutMs = 10000;

// The fixture the tests check against: two analog inputs with limits, two inputs with fixed
// states, two loop-backs. The module below is wired to match it.
inline constexpr const char* kFixturePlan = R"([analog]
AIN0 = [3.9, 4.1]
AIN1 = [11.9, 12.1]
[digital]
DI2 = 0
DI3 = 1
[relays]
walk = [1, 2, 3, 4]
follow = { DI0 = "DO1", DI1 = "DO2" }
[timing]
reads = 2
response_ms = 200
retries = 2
)";

inline QStringList GoodModuleWith(const QStringList& extra) {
    QStringList args{"--still", "--ain", "0=4",        "--ain",          "1=12",
                     "--di",    "3=1",   "--loopback", "DI0=DO1,DI1=DO2"};
    return args + extra;
}

struct CheckRun {
    int exitCode = -1;
    QString out;
    QString err;

    // The steps the table marks FAIL, in order.
    QStringList FailedSteps() const {
        QStringList failed;
        for (const QString& line : out.split('\n')) {
            const QStringList columns = line.split(QRegularExpression("\\s{2,}"));
            if (columns.size() == 5 && columns.last() == "FAIL") {
                failed << columns.first();
            }
        }
        return failed;
    }
    QString VerdictLine() const { return out.trimmed().split('\n').last(); }
    QString Row(const QString& step) const {
        for (const QString& line : out.split('\n')) {
            if (line.split(QRegularExpression("\\s{2,}")).first() == step) {
                return line;
            }
        }
        return {};
    }
};

// Waits for a started run of the program (killed after the timeout) and takes its output.
inline CheckRun FinishRun(QProcess& process) {
    CheckRun run;
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Runs the check program with exactly `args` (no plan or port added).
inline CheckRun RunCheckProgram(const QStringList& args) {
    QProcess process;
    process.start(KTW5093_CHECK_PATH, args);
    return FinishRun(process);
}

class CheckProgram {
public:
    explicit CheckProgram(const QString& plan = kFixturePlan) {
        m_planPath = m_dir.filePath("plan.toml");
        QFile file(m_planPath);
        file.open(QIODevice::WriteOnly);
        file.write(plan.toUtf8());
    }
    QString PlanPath() const { return m_planPath; }
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }

    void Start(const QStringList& args) {
        const QStringList checkArgs = QStringList{"--plan", m_planPath} + args;
        if (m_wrapper.isEmpty()) {
            m_process.setProgram(KTW5093_CHECK_PATH);
            m_process.setArguments(checkArgs);
        } else {
            m_process.setProgram(m_wrapper.first());
            m_process.setArguments(m_wrapper.mid(1) + QStringList{KTW5093_CHECK_PATH} + checkArgs);
        }
        m_process.start();
    }
    // Runs the check through another program, e.g. {"prlimit", "--fsize=100"}.
    void WrapIn(const QStringList& wrapper) { m_wrapper = wrapper; }
    // Lets another user read the plan (the folder is the owner's alone).
    void ShareWithOthers() {
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ReadOther |
                                                QFile::ExeOther);
        QFile::setPermissions(m_planPath, QFile::permissions(m_planPath) | QFile::ReadOther);
    }
    CheckRun Finish() { return FinishRun(m_process); }
    CheckRun Run(const QStringList& args) {
        Start(args);
        return Finish();
    }
    QProcess& Process() { return m_process; }

private:
    QTemporaryDir m_dir;
    QString m_planPath;
    QStringList m_wrapper;
    QProcess m_process;
};

// RFC 4180 records: quoted fields with doubled quotes, CRLF line ends.
inline QList<QStringList> ParseCsv(const QByteArray& data) {
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(data);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << field;
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

} // namespace checkprogram
