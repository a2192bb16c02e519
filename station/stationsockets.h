#pragma once

#include "check/plan.h"
#include "station/stationoptions.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rtu::station {

// One test socket of the station: a fixture on its own port, checked on its own.
struct SocketSetup {
    // In every record of the socket; empty for the one socket of a station started without any.
    std::string name;
    // The command line's --baud, --format and --address over the socket's own settings; what is
    // still unset comes from the plan's [line] when the check starts (check::ResolveLine).
    check::LineSection line;
};

// The station's sockets: the command line's --socket ports, else the plan's [[socket]] list,
// else one socket on --port or the plan's [line] (the station of one fixture). A socket without
// a name of its own is named by its number ("1", "2", ...) when there are several. `plan` may be
// null (none chosen yet).
std::vector<SocketSetup> StationSockets(const StationOptions& options,
                                        const check::CheckPlan* plan);

// Which socket tests which module now, for the window to refuse a module that is already in a
// socket and to hand the operator the next free socket. Sockets are counted from 0.
class SocketBoard {
public:
    explicit SocketBoard(std::size_t sockets) : m_serials(sockets) {}

    std::size_t Size() const { return m_serials.size(); }
    // The socket testing `serial` now, if one is.
    std::optional<std::size_t> Testing(const std::string& serial) const;
    void Started(std::size_t socket, const std::string& serial);
    void Finished(std::size_t socket);
    bool Busy(std::size_t socket) const { return m_serials.at(socket).has_value(); }
    bool AnyBusy() const;
    // The socket to load after `socket` has started: the first idle one after it, going round;
    // none when every socket is busy.
    std::optional<std::size_t> NextIdle(std::size_t socket) const;

private:
    std::vector<std::optional<std::string>> m_serials; // per socket: the serial under test
};

} // namespace rtu::station
