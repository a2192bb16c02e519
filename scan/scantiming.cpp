/*
 * Works out how long a scan may wait on each candidate, from the wire time of the request and
 * answer, the frame silence and the allowance. TimesLeft adds up the budgets that TimingOf yields
 * through CandidateBudget.
 */
#include "scan/scantiming.h"

#include "link/portsettings.h"
#include "link/wiretime.h"

namespace rtu::scan {

CandidateTiming TimingOf(int baud, const std::string& format, Micros allowance) {
    TDataControl dataControl;
    ApplyCharacterFormatText(dataControl, format);
    const WireTime wire(baud, dataControl);
    CandidateTiming timing;
    timing.silence = RtuFrameSilence(baud, dataControl);
    timing.firstByte = wire.Bytes(kRequestBytes) + timing.silence + allowance;
    timing.wholeAnswer = wire.Bytes(kAnswerBytes) + timing.silence + allowance;
    return timing;
}

Micros CandidateBudget(const Candidate& candidate, Micros allowance) {
    return TimingOf(candidate.baud, candidate.format, allowance).firstByte;
}

std::vector<Micros> TimesLeft(const std::vector<Candidate>& order, Micros allowance) {
    // The extra last entry stays zero. Summing from the back needs one pass: budgets 3, 2, 1 give
    // 6, 3, 1, 0.
    std::vector<Micros> left(order.size() + 1, Micros{0});
    for (std::size_t k = order.size(); k-- > 0;) {
        left[k] = left[k + 1] + CandidateBudget(order[k], allowance);
    }
    return left;
}

} // namespace rtu::scan
