#pragma once

#include <cstddef>
#include <deque>
#include <optional>

namespace rtu::station {

// How often the line had to ask again over the last modules: a worn fixture contact or a bad
// cable shows as a share of retries that grows long before modules fail.
class RetryWindow {
public:
    static constexpr std::size_t kModules = 20;

    // A check that ran on the line: its requests and how many of them were asked again.
    void Add(int requests, int retries);

    // Retries per request over the last kModules checks, 0..; nothing before a request.
    std::optional<double> Rate() const;
    // The rate is above `percent` (the plan's [station] retry_warning).
    bool Warns(double percent) const;

    std::size_t Modules() const { return m_checks.size(); }

private:
    struct Check {
        long requests = 0;
        long retries = 0;
    };
    std::deque<Check> m_checks;
    long m_requests = 0;
    long m_retries = 0;
};

} // namespace rtu::station
