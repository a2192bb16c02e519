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

} // namespace

RegionalFormat RegionalFormatFromLocale(const QLocale& locale) {
    RegionalFormat format;
    format.shortDatePattern = locale.dateFormat(QLocale::ShortFormat).toStdString();

    // The short time pattern ("h:mm AP", "HH:mm", "Ah:mm") says which clock, whether hours carry a
    // leading zero, the separator and where the designator goes; seconds always follow minutes.
    const QString time = WithoutQuotedText(locale.timeFormat(QLocale::ShortFormat));
    const qsizetype hourAt = time.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    const qsizetype designatorAt = time.indexOf(QRegularExpression(QStringLiteral("[aA]")));
    const qsizetype minuteAt = time.indexOf(QLatin1Char('m'));
    format.twelveHourClock =
        designatorAt >= 0 && hourAt >= 0 && time.at(hourAt) == QLatin1Char('h');
    format.designatorBeforeTime = format.twelveHourClock && designatorAt < hourAt;
    if (hourAt >= 0) {
        format.hourLeadingZero = hourAt + 1 < time.size() && time.at(hourAt + 1) == time.at(hourAt);
        qsizetype afterHour = hourAt;
        while (afterHour < time.size() && time.at(afterHour) == time.at(hourAt)) {
            ++afterHour;
        }
        if (minuteAt > afterHour) {
            format.timeSeparator = time.mid(afterHour, minuteAt - afterHour).toStdString();
        }
    }
    format.amDesignator = locale.amText().toStdString();
    format.pmDesignator = locale.pmText().toStdString();
    return format;
}

LocaleTimeStamp::LocaleTimeStamp(QObject* parent) : QObject(parent) {}

std::string LocaleTimeStamp::TimeStamp() const {
    return TimeStampAt(QDateTime::currentDateTime());
}

std::string LocaleTimeStamp::TimeStampAt(const QDateTime& when) const {
    const QDate date = when.date();
    const QTime time = when.time();
    return FormatTimeStamp(DateTimeParts{date.year(), date.month(), date.day(), time.hour(),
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
