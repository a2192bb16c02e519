/*
 * Declares, as private slots, the tests of the serial link, which Qt Test runs in the order
 * written here. A slot ending in _data is not run as a test: it fills the row table for the slot
 * that shares its name, so the two must be renamed together.
 */
#pragma once

#include <QObject>

class TestSerialLink : public QObject {
    Q_OBJECT

private slots:
    void openPortStatus_data();
    void openPortStatus();
    void clickWhileOpenReopens();
    void failedClickLeavesPortClosed();
    void secondInstanceCannotOpen();
    void onlyATerminalOpens_data();
    void onlyATerminalOpens();

    void sentLineFollowsTheWrite();
    void firstRelayAfterOpenSendsOnlyItsFrame();
    void dataCentreThenRelay();
    void twoDataCentreSendsSwitchOnce();
    void closedPortSwitchAndSend();
    void tickDuringSwitchPause();

    void pollBlocks_data();
    void pollBlocks();
    void pollClosedPortDoesNothing();
    void replySplitAcrossTicks();
    void replyCompletingWithinTheWindow();
    void slowLineReplyIsOneBlock_data();
    void slowLineReplyIsOneBlock();
    void talkativeLineKeepsTicksBounded_data();
    void talkativeLineKeepsTicksBounded();
    void readAllExchangeKeepsTheLineBusy_data();
    void readAllExchangeKeepsTheLineBusy();
    void lostDeviceReportedOnce_data();
    void lostDeviceReportedOnce();
};
