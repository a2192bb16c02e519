/*
 * Declares the Qt test slots for the record tests, run in the order written; a slot ending in
 * _data supplies rows for the slot named without that suffix.
 */
#pragma once

#include <QObject>

class TestCsvRecord : public QObject {
    Q_OBJECT
private slots:
    void floatTexts_data();
    void floatTexts();
    void rows_data();
    void rows();
    void pointsUnderACommaLocale();
    void localTime_data();
    void localTime();
    void file_data();
    void file();
    void onlyReadAllExchangesAreRecorded();
    void recorderKeepsEveryReadAllInTrendAndRecord();
    void anUnopenablePathIsAnError_data();
    void anUnopenablePathIsAnError();
    void aFailingWriteIsReportedOnce();
};
