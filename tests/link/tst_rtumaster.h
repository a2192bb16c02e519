/*
 * Declares the suite for RtuMaster's transactions, draining and retries; each test opens its own
 * pseudo-terminal pair and port, so none depends on another.
 */
#pragma once

#include <QObject>

class TestRtuMaster : public QObject {
    Q_OBJECT

private slots:
    void answerIsFramedByTheLinesSilence_data();
    void answerIsFramedByTheLinesSilence();
    void lateAnswerIsDrainedBeforeTheNextRequest();
    void requestIsRetriedUntilAnsweredOrRefused_data();
    void requestIsRetriedUntilAnsweredOrRefused();
    void givenUpRequestEndsAfterTheTryInProgress();
    void restOfABrokenAnswerIsLetPassBeforeTheRetry();
};
