/*
 * Declares Qt test slots that each run once, except nonFiniteValuesAreGaps, which runs once for
 * every row its _data slot adds: NaN and the two infinities.
 */
#pragma once

#include <QObject>

class TestTrendModel : public QObject {
    Q_OBJECT
private slots:
    void appendsInTimeOrder();
    void nonFiniteValuesAreGaps_data();
    void nonFiniteValuesAreGaps();
    void aMissingReplyIsAGapInEveryChannel();
    void capacityDropsTheOldest();
    void keepsAWholeDayAtTwoRepliesASecondAndNoMore();
    void aClockSetBackKeepsTheOrder();
    void spanBounds();
    void decimatedKeepsExtremesPerColumn();
    void decimatedReachesTheEdgesOfTheSpan();
    void decimatedGapInsideAColumn();
    void exportOfTheShownSpan();
};
