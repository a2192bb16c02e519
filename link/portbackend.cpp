// The one place where a port name's form chooses its transport.
#include "link/localserial.h"
#include "link/netaddress.h"
#include "link/networkbackend.h"
#include "link/serialcomm.h"

namespace rtu {

namespace {

// Chooses a backend at each Open and forwards the other calls to it. Before the first Open, or
// after a network name that does not parse, there is none: the queries then give plain defaults,
// while Apply, Write and ReadQueued throw kDeviceNotOpened.
class AddressedBackend : public SerialBackend {
public:
    bool Open(const std::string& deviceName) override {
        m_failure = {};
        if (!IsNetworkPortName(deviceName)) {
            if (!m_local) {
                m_local = MakeLocalSerialBackend();
            }
            m_current = m_local.get();
            return m_current->Open(deviceName);
        }
        std::string error;
        const auto address = ParseNetAddress(deviceName, &error);
        if (!address) {
            m_current = nullptr;
            // With no backend to ask, the parser's reason is kept here for LastOpenFailure.
            m_failure = {OpenFailureKind::NoSuchPort, error, {}};
            return false;
        }
        // The address is fixed when a backend is made, so each network open makes a new one. The
        // assignment destroys the previous one, so m_current must be set anew straight after.
        m_network = MakeNetworkBackend(*address);
        m_current = m_network.get();
        return m_current->Open(deviceName);
    }
    OpenFailure LastOpenFailure() const override {
        return m_current != nullptr ? m_current->LastOpenFailure() : m_failure;
    }
    void Apply(const LineSettings& settings) override { Current().Apply(settings); }
    // Leaves m_current set, so LastOpenFailure and LastWireBytes still reach the same backend
    // after closing.
    void Close() override {
        if (m_current != nullptr) {
            m_current->Close();
        }
    }
    bool IsOpen() const override { return m_current != nullptr && m_current->IsOpen(); }
    bool Write(const ByteString& bytes, std::chrono::milliseconds timeout) override {
        return Current().Write(bytes, timeout);
    }
    ByteString ReadQueued() override { return Current().ReadQueued(); }
    std::optional<ByteString> LastWireBytes(bool sent) const override {
        return m_current != nullptr ? m_current->LastWireBytes(sent) : std::nullopt;
    }
    std::string FixedLineReason() const override {
        return m_current != nullptr ? m_current->FixedLineReason() : std::string();
    }

private:
    SerialBackend& Current() {
        if (m_current == nullptr) {
            throw EDeviceError(kDeviceNotOpened);
        }
        return *m_current;
    }

    // Kept from open to open: a local backend holds nothing while closed.
    std::unique_ptr<SerialBackend> m_local;
    std::unique_ptr<SerialBackend> m_network;
    // Not owned: points at m_local's or m_network's object, or is null.
    SerialBackend* m_current = nullptr;
    OpenFailure m_failure;
};

} // namespace

std::unique_ptr<SerialBackend> MakePlatformSerialBackend() {
    return std::make_unique<AddressedBackend>();
}

// For a network name only the text is checked; a well-formed one gives an empty failure even if no
// host answers there.
OpenFailure PortAbsence(const std::string& deviceName) {
    if (!IsNetworkPortName(deviceName)) {
        return LocalPortAbsence(deviceName);
    }
    std::string error;
    if (!ParseNetAddress(deviceName, &error)) {
        return {OpenFailureKind::NoSuchPort, error, {}};
    }
    return {};
}

} // namespace rtu
