/*
 * Declares a Qt Test suite whose private slots run in declaration order and share no state through
 * the object.
 */
#pragma once

#include <QObject>

class TestPortLayer : public QObject {
    Q_OBJECT

private slots:
    /* Qt Test pairs this with the slot of the same name less _data and runs that once per row, so
       rename both together. */
    void baudTextSetsLineRate_data();
    void baudTextSetsLineRate();
    void formatTexts_data();
    void formatTexts();
    void emptyFormatTextFails();
    void lineFlags_data();
    void lineFlags();
    void reopenAppliesNewFormat();
    void secondOpenFails_data();
    void secondOpenFails();
    void missingDeviceStaysClosed_data();
    void missingDeviceStaysClosed();
    void portAbsenceIsToldWithoutOpening_data();
    void portAbsenceIsToldWithoutOpening();
    void errorMessages();
    void bytesGoOutExactly();
    void readTakesWhatIsQueued();
    void readTakesAtMostTheInputBuffer();
    void noInputBufferIsRefused();
    void stalledSendGivesUp();
    void lostDeviceClosesPort_data();
    void lostDeviceClosesPort();
};
