#include "link/qt/localetimestamp.h"

#include <QDateTime>
#include <QEvent>
#include <QRegularExpression>
#include <QString>

namespace rtu {

namespace {

bool IsQuote(QChar c) {
    return c == QLatin1Char('\'');
}

// The time pattern without its quoted literals, for looking at its fields.
QString WithoutQuotedText(const QString& pattern) {
    QString fields;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (IsQuote(c)) {
            quoted = !quoted;
        } else if (!quoted) {
            fields += c;
        }
    }
    return fields;
}

// What a Qt time pattern says about the hour field: "h:mm:ss AP", "HH:mm:ss t", "AP h시 m분 s초".
struct TimeFields {
    bool found = false;
    bool twelveHourClock = false;
    bool hourLeadingZero = false;
    bool designatorBeforeTime = false;
    QString separator; // between hours and minutes; empty when it holds words ("時")
};

TimeFields ParseTimePattern(const QString& pattern) {
    const QString time = WithoutQuotedText(pattern);
    TimeFields fields;
    const qsizetype hourAt = time.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (hourAt < 0) {
        return fields;
    }
    fields.found = true;
    const qsizetype designatorAt = time.indexOf(QRegularExpression(QStringLiteral("[aA]")));
    // Qt: 'h' counts to 12 only when the pattern shows AM/PM; 'H' always to 23.
    fields.twelveHourClock = designatorAt >= 0 && time.at(hourAt) == QLatin1Char('h');
    fields.designatorBeforeTime = fields.twelveHourClock && designatorAt < hourAt;
    qsizetype afterHour = hourAt;
    while (afterHour < time.size() && time.at(afterHour) == time.at(hourAt)) {
        ++afterHour;
    }
    fields.hourLeadingZero = afterHour - hourAt >= 2;
    const qsizetype minuteAt = time.indexOf(QLatin1Char('m'), afterHour);
    if (minuteAt > afterHour) {
        const QString separator = time.mid(afterHour, minuteAt - afterHour);
        if (!separator.contains(QRegularExpression(QStringLiteral("[\\p{L}\\s]")))) {
            fields.separator = separator;
        }
    }
    return fields;
}

// The date as the locale writes it in its short format, names of months included ("15 Dec 2026"
// in the C locale), with the digits 0 to 9 that the time of day uses too.
QString ShortDateText(const QLocale& locale, QDate date) {
    QString text = locale.toString(date, QLocale::ShortFormat);
    for (QChar& c : text) {
        if (c.isDigit()) {
            c = QChar(u'0' + c.digitValue());
        }
    }
    return text;
}

} // namespace

RegionalFormat RegionalFormatFromLocale(const QLocale& locale) {
    RegionalFormat format;
    format.shortDatePattern = locale.dateFormat(QLocale::ShortFormat).toStdString();

    // The time with seconds follows the long time pattern, as Windows' own "long time" setting
    // does; where that one spells the fields out in words, the short pattern gives the separator.
    const TimeFields longFields = ParseTimePattern(locale.timeFormat(QLocale::LongFormat));
    const TimeFields shortFields = ParseTimePattern(locale.timeFormat(QLocale::ShortFormat));
    const TimeFields& fields = longFields.found ? longFields : shortFields;
    format.twelveHourClock = fields.twelveHourClock;
    format.hourLeadingZero = fields.hourLeadingZero;
    format.designatorBeforeTime = fields.designatorBeforeTime;
    const QString separator =
        !longFields.separator.isEmpty() ? longFields.separator : shortFields.separator;
    format.timeSeparator = separator.isEmpty() ? std::string(":") : separator.toStdString();
    format.amDesignator = locale.amText().toStdString();
    format.pmDesignator = locale.pmText().toStdString();
    return format;
}

LocaleTimeStamp::LocaleTimeStamp(QObject* parent) : QObject(parent) {}

std::string LocaleTimeStamp::TimeStamp() const {
    return TimeStampAt(QDateTime::currentDateTimeUtc());
}

std::string LocaleTimeStamp::TimeStampAt(const QDateTime& when) const {
    QDateTime local = when;
    if (when.timeSpec() != Qt::LocalTime) {
        local = m_zone.isValid() ? when.toTimeZone(m_zone) : when.toLocalTime();
    }
    const QDate date = local.date();
    const QTime time = local.time();
    return TimeStampWithDate(ShortDateText(m_locale, date).toStdString(),
                             DateTimeParts{date.year(), date.month(), date.day(), time.hour(),
                                           time.minute(), time.second()},
                             m_format);
}

std::string LocaleTimeStamp::DecimalSeparator() const {
    return m_locale.decimalPoint().toStdString();
}

void LocaleTimeStamp::ReReadLocale() {
    SetLocale(QLocale::system());
}

void LocaleTimeStamp::SetLocale(const QLocale& locale) {
    m_locale = locale;
    m_format = RegionalFormatFromLocale(locale);
}

void LocaleTimeStamp::WatchLocaleChanges(QObject* window) {
    window->installEventFilter(this);
}

bool LocaleTimeStamp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        ReReadLocale();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace rtu
