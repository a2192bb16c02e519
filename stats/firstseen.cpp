#include "stats/firstseen.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace rtu::stats {

// The records' serials hashed and sorted rather than put in a hash table: a year's million
// serials in a table cost a cache miss or two each (three quarters of the statistics' time);
// sorting the hashes reads memory in order.
std::vector<bool> FirstOfEachSerial(const std::vector<const check::ResultRecord*>& records) {
    std::vector<bool> first(records.size(), true);
    std::vector<std::pair<std::uint64_t, std::size_t>> hashed; // hash, index
    hashed.reserve(records.size());
    const std::hash<std::string_view> hash;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i]->serial.empty()) {
            hashed.emplace_back(hash(records[i]->serial), i);
        }
    }
    std::sort(hashed.begin(), hashed.end());
    const auto serialThenIndex = [&](const auto& a, const auto& b) {
        const std::string& left = records[a.second]->serial;
        const std::string& right = records[b.second]->serial;
        return left != right ? left < right : a.second < b.second;
    };
    for (auto group = hashed.begin(); group != hashed.end();) {
        const auto end = std::find_if(group, hashed.end(),
                                      [&](const auto& each) { return each.first != group->first; });
        if (end - group > 1) {
            // Retests of one module, or serials that share a hash: the earliest of each serial.
            std::sort(group, end, serialThenIndex);
            for (auto it = group + 1; it != end; ++it) {
                if (records[it->second]->serial == records[(it - 1)->second]->serial) {
                    first[it->second] = false;
                }
            }
        }
        group = end;
    }
    return first;
}

} // namespace rtu::stats
