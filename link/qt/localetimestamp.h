#pragma once

#include "link/timestamp.h"

#include <QLocale>
#include <QObject>
#include <QTimeZone>

#include <string>

class QDateTime;
class QEvent;

namespace rtu {

// The regional form of dates and times as a QLocale has it.
RegionalFormat RegionalFormatFromLocale(const QLocale& locale);

// The time stamp of the traffic log in the user's regional form. Reads the system locale at
// construction; watch the window (WatchLocaleChanges) so that a change of the regional settings
// announced by the system is read again.
class LocaleTimeStamp : public QObject {
public:
    explicit LocaleTimeStamp(QObject* parent = nullptr);

    // Now, in the current regional form (UTF-8).
    std::string TimeStamp() const;
    // A local time as it is; any other in the time zone the system had at construction.
    std::string TimeStampAt(const QDateTime& when) const;
    // The decimal separator of the same regional settings (UTF-8).
    std::string DecimalSeparator() const;

    // Reads the system's regional settings again (QLocale::system()).
    void ReReadLocale();
    // Uses the given locale in place of the system's, until the next ReReadLocale.
    void SetLocale(const QLocale& locale);
    // Re-reads the locale whenever `window` receives QEvent::LocaleChange.
    void WatchLocaleChanges(QObject* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLocale m_locale = QLocale::system();
    RegionalFormat m_format = RegionalFormatFromLocale(m_locale);
    // Read once: asking the C library for the local time reads the time-zone file's status again
    // on every stamp, eighteen or more a poll. Invalid when Qt cannot tell the system's zone.
    QTimeZone m_zone = QTimeZone::systemTimeZone();
};

} // namespace rtu
