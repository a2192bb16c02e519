/*
 * Writes the chosen channels of a stretch of the trend as CSV text, using the model's bisection to
 * find the first and last rows.
 */
#include "record/trendcsv.h"

#include "record/csvformat.h"
#include "record/isotime.h"

#include <cmath>

namespace rtu {

std::string TrendCsv(const TrendModel& model, std::int64_t fromMs, std::int64_t toMs,
                     const std::array<bool, kAnalogInputs>& channels) {
    std::string text = "time";
    for (int k = 0; k < kAnalogInputs; ++k) {
        if (channels[static_cast<std::size_t>(k)]) {
            text += ",AIN" + std::to_string(k);
        }
    }
    text += "\r\n";
    // The range is half-open, so a sample at exactly toMs is still written; a reversed span gives
    // only the header.
    const std::size_t end = model.UpperBound(toMs);
    for (std::size_t i = model.LowerBound(fromMs); i < end; ++i) {
        const TrendModel::Sample& s = model.At(i);
        text += IsoLocalTime(TrendModel::Clock::time_point(std::chrono::milliseconds(s.ms)));
        for (std::size_t k = 0; k < s.values.size(); ++k) {
            if (!channels[k]) {
                continue;
            }
            // The comma comes before the gap test: a skipped NaN still holds its column under the
            // header.
            text += ',';
            if (!std::isnan(s.values[k])) {
                text += CsvFloat(s.values[k]);
            }
        }
        text += "\r\n";
    }
    return text;
}

} // namespace rtu
