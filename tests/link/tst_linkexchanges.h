/*
 * Declares the link tests as private slots, which Qt Test finds and runs.
 */
#pragma once

#include <QObject>

class TestLinkExchanges : public QObject {
    Q_OBJECT

private slots:
    void answersCountedWithoutNewLogLines();
    void noAnswerNeverBeforeTheDeadline();
    void reopenStartsAfresh();
    void lostDeviceAnswersNothing();
};
