// The time stamp of the traffic log: the pure formatting, and the regional forms Qt's locales
// give it.
#include "tst_timestamp.h"

#include "link/qt/localetimestamp.h"
#include "link/timestamp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace rtu;

// Checks time stamp text in two layers, with Qt Test's data tables. The pure layer gives
// FormatTimeStamp a hand-written RegionalFormat and plain date parts, so its rows need no locale
// data. The Qt layer drives LocaleTimeStamp with named locales, a locale change event and a TZ
// setting, and compares what TimeStampAt returns. The metatype declarations let both structs be
// table columns.
Q_DECLARE_METATYPE(rtu::RegionalFormat)
Q_DECLARE_METATYPE(rtu::DateTimeParts)

void TestTimeStamp::regionalForms_data() {
    QTest::addColumn<rtu::RegionalFormat>("format");
    QTest::addColumn<rtu::DateTimeParts>("when");
    QTest::addColumn<QString>("stamp");
    // The rows below show the fields at work: the first flag picks the 12-hour clock, the second a
    // leading zero on the hour, the third puts the designator before the time.
    const RegionalFormat chinese{"yyyy/M/d", ":", false, false, false, "上午", "下午"};
    const RegionalFormat american{"M/d/yy", ":", true, false, false, "AM", "PM"};
    const RegionalFormat german{"dd.MM.yy", ":", false, true, false, "", ""};
    const RegionalFormat korean{"yy. M. d.", ":", true, false, true, "오전", "오후"};
    // Text in single quotes is copied as it stands, and a doubled quote inside it gives one
    // apostrophe: 'd''' comes out as d'.
    const RegionalFormat quoted{"d 'de' M 'd''' yyyy", ".", false, true, false, "", ""};
    const DateTimeParts morning{2026, 3, 5, 8, 5, 9};
    const DateTimeParts evening{2026, 12, 15, 20, 45, 0};
    QTest::newRow("zh 24h") << chinese << morning << "2026/3/5 8:05:09";
    QTest::newRow("en 12h morning") << american << morning << "3/5/26 8:05:09 AM";
    QTest::newRow("en 12h evening") << american << evening << "12/15/26 8:45:00 PM";
    QTest::newRow("en noon") << american << DateTimeParts{2026, 3, 5, 12, 0, 0}
                             << "3/5/26 12:00:00 PM";
    QTest::newRow("en after midnight")
        << american << DateTimeParts{2026, 3, 5, 0, 0, 1} << "3/5/26 12:00:01 AM";
    QTest::newRow("de leading zero") << german << morning << "05.03.26 08:05:09";
    QTest::newRow("designator first") << korean << evening << "26. 12. 15. 오후 8:45:00";
    QTest::newRow("quoted text, other separator") << quoted << morning << "5 de 3 d' 2026 08.05.09";
    // Exactly 0:00:00 leaves the time out, so the stamp is the date alone; at 0:00:01, in the row
    // "en after midnight", the time is there.
    QTest::newRow("zh midnight") << chinese << DateTimeParts{2026, 12, 15, 0, 0, 0} << "2026/12/15";
    QTest::newRow("en midnight") << american << DateTimeParts{2026, 12, 15, 0, 0, 0} << "12/15/26";
}

void TestTimeStamp::regionalForms() {
    QFETCH(rtu::RegionalFormat, format);
    QFETCH(rtu::DateTimeParts, when);
    QFETCH(QString, stamp);
    QCOMPARE(QString::fromStdString(FormatTimeStamp(when, format)), stamp);
}

void TestTimeStamp::locales_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("stamp");
    // The 750 ms must be cut off, not rounded up: the stamp stays at second 9.
    const QDateTime morning(QDate(2026, 3, 5), QTime(8, 5, 9, 750));
    const QDateTime evening(QDate(2026, 12, 15), QTime(20, 45, 0));
    // Half a second past midnight still counts as midnight, so these rows expect the date alone.
    const QDateTime midnight(QDate(2026, 12, 15), QTime(0, 0, 0, 500));
    QTest::newRow("zh_CN") << "zh_CN" << morning << "2026/3/5 08:05:09";
    QTest::newRow("zh_CN midnight") << "zh_CN" << midnight << "2026/12/15";
    QTest::newRow("en_US morning") << "en_US" << morning << "3/5/26 8:05:09 AM";
    QTest::newRow("en_US evening") << "en_US" << evening << "12/15/26 8:45:00 PM";
    QTest::newRow("en_US midnight") << "en_US" << midnight << "12/15/26";
    QTest::newRow("de_DE") << "de_DE" << evening << "15.12.26 20:45:00";
    QTest::newRow("ko_KR") << "ko_KR" << evening << "26. 12. 15. 오후 8:45:00";
    QTest::newRow("ja_JP, fields in words") << "ja_JP" << morning << "2026/03/05 8:05:09";
    // Month names where the short format has them, not the month's number in their place.
    QTest::newRow("C") << "C" << evening << "15 Dec 2026 20:45:00";
    QTest::newRow("C midnight") << "C" << midnight << "15 Dec 2026";
    // The date keeps the digits 0 to 9 that the time has, also where the locale has others.
    QTest::newRow("ar_EG") << "ar_EG" << evening
                           << QStringLiteral("15\u200f/12\u200f/2026 8:45:00 \u0645");
}

void TestTimeStamp::locales() {
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, stamp);
    LocaleTimeStamp timeStamp;
    timeStamp.SetLocale(QLocale(locale));
    QCOMPARE(QString::fromStdString(timeStamp.TimeStampAt(when)), stamp);
}

void TestTimeStamp::localeChangeIsReadAgain() {
    const QDateTime when(QDate(2026, 12, 15), QTime(20, 45, 0));
    // Keeps the locale it was built with, and so gives the stamp expected after the change.
    const LocaleTimeStamp system;
    QObject window;
    LocaleTimeStamp timeStamp;
    timeStamp.WatchLocaleChanges(&window);
    timeStamp.SetLocale(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(timeStamp.DecimalSeparator(), ",");
    // With equal stamps the last comparison would pass even if the event were ignored.
    if (system.TimeStampAt(when) == timeStamp.TimeStampAt(when)) {
        QSKIP("the system locale is German: no change to see");
    }
    // sendEvent delivers before it returns, so the stamp can be compared without running an event
    // loop.
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&window, &change);
    QCOMPARE(timeStamp.TimeStampAt(when), system.TimeStampAt(when));
}

void TestTimeStamp::timeZoneReadOnce_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<QString>("stamp");
    const QDateTime winter(QDate(2026, 1, 15), QTime(12, 0, 0), Qt::UTC);
    const QDateTime summer(QDate(2026, 7, 1), QTime(12, 0, 0), Qt::UTC);
    // Summer time begins in Berlin at 1:00 UTC on this day: 0:59:59 UTC is 1:59:59 local, and one
    // second later the clock shows 3:00:00.
    const QDateTime beforeSwitch(QDate(2026, 3, 29), QTime(0, 59, 59), Qt::UTC);
    const QDateTime afterSwitch(QDate(2026, 3, 29), QTime(1, 0, 0), Qt::UTC);
    QTest::newRow("Berlin winter") << QByteArray("Europe/Berlin") << winter << "15.01.26 13:00:00";
    QTest::newRow("Berlin summer") << QByteArray("Europe/Berlin") << summer << "01.07.26 14:00:00";
    QTest::newRow("Berlin before the switch")
        << QByteArray("Europe/Berlin") << beforeSwitch << "29.03.26 01:59:59";
    QTest::newRow("Berlin after the switch")
        << QByteArray("Europe/Berlin") << afterSwitch << "29.03.26 03:00:00";
    QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai") << summer << "01.07.26 20:00:00";
    QTest::newRow("New York summer")
        << QByteArray("America/New_York") << summer << "01.07.26 08:00:00";
}

// The zone is read once, at construction, and still gives the local time the C library gives,
// summer time and its switch included.
void TestTimeStamp::timeZoneReadOnce() {
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, utc);
    QFETCH(QString, stamp);
    const QByteArray before = qgetenv("TZ");
    // qgetenv gives an empty array both for an unset and for an empty TZ; the flag tells which one
    // to restore.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone);
    tzset();
    LocaleTimeStamp timeStamp;
    timeStamp.SetLocale(QLocale(QLocale::German, QLocale::Germany));
    const QString atUtc = QString::fromStdString(timeStamp.TimeStampAt(utc));
    // The same instant, given as UTC and as local time, must give one stamp. toLocalTime follows
    // TZ too, so it runs before TZ is restored.
    const QString atLocal = QString::fromStdString(timeStamp.TimeStampAt(utc.toLocalTime()));
    if (hadZone) {
        qputenv("TZ", before);
    } else {
        qunsetenv("TZ");
    }
    tzset();
    // Compared only once TZ is back: a failing QCOMPARE returns from the function at once and
    // would leave the zone changed for later tests.
    QCOMPARE(atUtc, stamp);
    QCOMPARE(atLocal, stamp);
}
