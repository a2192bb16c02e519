#include "station/linequality.h"

namespace rtu::station {

void RetryWindow::Add(int requests, int retries) {
    m_checks.push_back({requests, retries});
    m_requests += requests;
    m_retries += retries;
    if (m_checks.size() > kModules) {
        m_requests -= m_checks.front().requests;
        m_retries -= m_checks.front().retries;
        m_checks.pop_front();
    }
}

std::optional<double> RetryWindow::Rate() const {
    if (m_requests <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(m_retries) / static_cast<double>(m_requests);
}

bool RetryWindow::Warns(double percent) const {
    // In whole retries against the requests, so that a rate on the limit is not above it by a
    // rounding of the division.
    return m_requests > 0 &&
           static_cast<double>(m_retries) * 100.0 > percent * static_cast<double>(m_requests);
}

} // namespace rtu::station
