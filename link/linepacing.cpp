#include "link/linepacing.h"

namespace rtu {

bool LinePacing::Busy(Clock::time_point now) const {
    // A relay command does not hold the reading back: its answer is short, and the command is
    // the operator's.
    return now < m_exchanges.ReadAllLineFree();
}

} // namespace rtu
