/*
 * Declares a Qt Test class in which each slot ending in _data fills its namesake's table.
 */
#pragma once

#include <QObject>

class TestTimeStamp : public QObject {
    Q_OBJECT

private slots:
    void regionalForms_data();
    void regionalForms();
    void locales_data();
    void locales();
    void localeChangeIsReadAgain();
    void timeZoneReadOnce_data();
    void timeZoneReadOnce();
};
