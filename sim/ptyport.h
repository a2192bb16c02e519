#pragma once

#include "sim/linetiming.h"
#include "sim/simport.h"

#include <string>

namespace rtu::sim {

// A pseudo-terminal whose master end is the module, with a stable symbolic link to its other
// end, so that the tool is always given the same port name.
class PtyPort : public SimPort {
public:
    // Creates the pair and points `linkPath` at its other end, replacing an old link (never any
    // other kind of file). An empty path makes no link. Throws std::runtime_error on failure.
    PtyPort(const std::string& linkPath, const LineTiming& timing);
    ~PtyPort() override; // removes the link if it is still ours

    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    ByteString Receive(std::chrono::microseconds wait) override;
    void Send(const ByteString& bytes) override;
    std::string Describe() const override;
    // A Linux pseudo-terminal keeps the rate, the stop bits and odd parity that the other end
    // sets; it always reads as eight data bits without parity, so 8N1, 8E1 and 7E1 look alike.
    bool PeerSetTo(const LineSetting& setting) const override;

    const std::string& DevicePath() const { return m_devicePath; }
    // Ends the line as an unplugged cable would: the other end's reads fail from now on.
    void Hangup();

private:
    int m_master = -1;
    // Held open so that the master sees no hang-up while the tool has the port closed.
    int m_slave = -1;
    std::string m_linkPath;
    std::string m_devicePath;
};

} // namespace rtu::sim
