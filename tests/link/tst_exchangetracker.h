/*
 * Declares the tracker tests as private slots, which Qt Test runs; each _data slot fills the table
 * for its namesake.
 */
#pragma once

#include <QObject>

class TestExchangeTracker : public QObject {
    Q_OBJECT

private slots:
    void endings_data();
    void endings();
    void deadlineFollowsTheLine_data();
    void deadlineFollowsTheLine();
    void queuedRequestCountsFromTheLineFree();
    void twoAnswersInOneBlock();
    void overtakenExchange_data();
    void overtakenExchange();
    void nothingWaits();
};
