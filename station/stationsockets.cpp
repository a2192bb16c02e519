/*
 * Works out which sockets the station has and with which line settings, and tracks which serial
 * each one is testing. The set-up list and the board share only the position in the list: socket k
 * of one is socket k of the other, so a board should be sized from the list it serves. A slot
 * holds a serial from Started to Finished and is empty otherwise.
 */
#include "station/stationsockets.h"

namespace rtu::station {

namespace {

// Each field of `first` where it is set, else `second`'s.
check::LineSection Over(const check::LineSection& first, const check::LineSection& second) {
    check::LineSection line = second;
    // Walks the four settings through member pointers; a new field of the section must be added
    // here, or the command line's value for it is dropped.
    for (auto field : {&check::LineSection::port, &check::LineSection::baud,
                       &check::LineSection::format, &check::LineSection::address}) {
        if (first.*field) {
            line.*field = first.*field;
        }
    }
    return line;
}

} // namespace

std::vector<SocketSetup> StationSockets(const StationOptions& options,
                                        const check::CheckPlan* plan) {
    std::vector<SocketSetup> sockets;
    if (!options.sockets.empty()) {
        for (const std::string& port : options.sockets) {
            check::LineSection line = options.line;
            line.port = port;
            sockets.push_back({{}, line});
        }
    } else if (plan && !plan->sockets.empty() && !options.line.port) {
        for (const check::SocketSection& socket : plan->sockets) {
            sockets.push_back({socket.name.value_or(""), Over(options.line, socket.line)});
        }
    } else {
        // Reached also when the plan lists sockets but --port was given: the one port then wins
        // over the list.
        return {{{}, options.line}};
    }
    // A lone socket keeps its name, even an empty one. Of three, unnamed ones at 0 and 2 become
    // "1" and "3".
    if (sockets.size() > 1) {
        for (std::size_t k = 0; k < sockets.size(); ++k) {
            if (sockets[k].name.empty()) {
                sockets[k].name = std::to_string(k + 1);
            }
        }
    }
    return sockets;
}

std::optional<std::size_t> SocketBoard::Testing(const std::string& serial) const {
    for (std::size_t k = 0; k < m_serials.size(); ++k) {
        // An idle slot is an empty optional and equals no serial, not even an empty one.
        if (m_serials[k] == serial) {
            return k;
        }
    }
    return std::nullopt;
}

void SocketBoard::Started(std::size_t socket, const std::string& serial) {
    m_serials.at(socket) = serial;
}

void SocketBoard::Finished(std::size_t socket) {
    m_serials.at(socket).reset();
}

bool SocketBoard::AnyBusy() const {
    for (const auto& serial : m_serials) {
        if (serial) {
            return true;
        }
    }
    return false;
}

std::optional<std::size_t> SocketBoard::NextIdle(std::size_t socket) const {
    const std::size_t count = m_serials.size();
    // Of three sockets, after 2 it tries 0, 1 and then 2 itself. With no sockets the loop does not
    // run, so nothing is divided by zero.
    for (std::size_t step = 1; step <= count; ++step) {
        const std::size_t next = (socket + step) % count;
        if (!m_serials[next]) {
            return next;
        }
    }
    return std::nullopt;
}

} // namespace rtu::station
