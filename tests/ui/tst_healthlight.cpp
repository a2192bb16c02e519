// The health light's words and colours for each way an exchange can end.
#include "link/linkstatistics.h"
#include "ui/healthlight.h"

#include <QTest>

using rtu::ExchangeOutcome;

// Builds a rtu::LinkHealth by hand, passes it to LookOf and checks the text and the family of the
// colour that come back. The table has one row per state of an exchange; the record of an ended
// one enters the health through Note, as the last outcome. The enum must be a declared metatype
// because the data table keeps its column values as QVariant.
Q_DECLARE_METATYPE(rtu::ExchangeOutcome)

class TestHealthLight : public QObject {
    Q_OBJECT
private slots:
    void looks_data();
    void looks();
    void lostDeviceIsRedWhateverCameBefore();
};

void TestHealthLight::looks_data() {
    QTest::addColumn<bool>("requestSent");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<ExchangeOutcome>("outcome");
    QTest::addColumn<int>("exceptionCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hue"); // "", "grey", "green", "red", "amber"
    // Rows whose exchange has not ended carry this as a filler that looks() never reads; only in
    // the "no answer" row is it a real outcome.
    const auto none = ExchangeOutcome::NoAnswer;
    QTest::newRow("port just opened") << false << false << none << 0 << ""
                                      << "";
    QTest::newRow("first request waiting") << true << false << none << 0 << "等待应答"
                                           << "grey";
    QTest::newRow("answered") << true << true << ExchangeOutcome::Answered << 0 << "正常"
                              << "green";
    QTest::newRow("no answer") << true << true << none << 0 << "无应答"
                               << "red";
    QTest::newRow("CRC failure") << true << true << ExchangeOutcome::CrcFailure << 0 << "CRC错误"
                                 << "amber";
    QTest::newRow("exception 2") << true << true << ExchangeOutcome::Exception << 2 << "异常 02"
                                 << "amber";
    // The code 0x8B must show as two upper-case hex digits, not as decimal 139; the row for code 2
    // covers the leading zero.
    QTest::newRow("exception 0x8B")
        << true << true << ExchangeOutcome::Exception << 0x8B << "异常 8B"
        << "amber";
    QTest::newRow("other answer") << true << true << ExchangeOutcome::OtherAnswer << 0 << "应答不符"
                                  << "amber";
}

void TestHealthLight::looks() {
    QFETCH(bool, requestSent);
    QFETCH(bool, ended);
    QFETCH(ExchangeOutcome, outcome);
    QFETCH(int, exceptionCode);
    QFETCH(QString, text);
    QFETCH(QString, hue);
    rtu::LinkHealth health;
    health.requestSent = requestSent;
    // Waiting and unanswered rows hold the same outcome and differ only in whether Note was
    // called.
    if (ended) {
        rtu::ExchangeRecord record;
        record.outcome = outcome;
        record.exceptionCode = exceptionCode;
        health.Note(record);
    }
    const HealthLook look = LookOf(health);
    QCOMPARE(look.text, text);
    const QColor c = look.colour;
    QString seen;
    // Only the family is compared, so a shade may change freely. Red must be tried before amber:
    // (200, 90, 0) meets both conditions, and 200 > 2 * 90 makes it red, while (200, 150, 0) falls
    // through to amber.
    if (!c.isValid()) {
        seen = "";
    } else if (c.red() == c.green() && c.green() == c.blue()) {
        seen = "grey";
    } else if (c.green() > 2 * c.red()) {
        seen = "green";
    } else if (c.red() > 2 * c.green()) {
        seen = "red";
    } else if (c.red() > c.blue() && c.green() > c.blue()) {
        seen = "amber";
    }
    QCOMPARE(seen, hue);
}

void TestHealthLight::lostDeviceIsRedWhateverCameBefore() {
    rtu::LinkHealth health;
    health.requestSent = true;
    rtu::ExchangeRecord answered;
    answered.outcome = ExchangeOutcome::Answered;
    health.Note(answered);
    // Set after a good answer has been noted, so the flag has to outrank the recorded outcome.
    health.deviceLost = true;
    const HealthLook look = LookOf(health);
    QCOMPARE(look.text, QString("已断开"));
    QVERIFY(look.colour.red() > 2 * look.colour.green());
}

int RunHealthLightTests(int argc, char** argv) {
    TestHealthLight test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_healthlight.moc"
