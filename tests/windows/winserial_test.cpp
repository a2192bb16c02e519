// The serial layer on Windows: the Win32 backend, the component and the link logic over COM
// ports. Under Wine each COM port is a pty whose other end ptypeer plays (scripts/test-windows).
#include "link/serialcomm.h"
#include "link/seriallink.h"
#include "link/winserial.h"
#include "linkdoubles.h"
#include "protocol/frames.h"
#include "protocol/hextext.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace rtu {
namespace {

// The waiting loops leave as soon as their data is there, so only a failing wait lasts this long.
// It has to stay above kLateAnswer and kStall: after a write given up at 300 ms, RESUMED may be
// about 2.7 s away.
constexpr auto kAnswerLimit = std::chrono::seconds(5);
// Reads return at once when nothing is queued, so without this pause the waiting loops would spin.
constexpr auto kPollPause = std::chrono::milliseconds(10);
constexpr auto kWriteTimeout = std::chrono::milliseconds(1000);
// Long enough for the peer's bytes to be queued on our side before the queues are emptied.
constexpr auto kArrivalAllowance = std::chrono::milliseconds(500);
// The peer answers a LATER command this much later; reads in between must find nothing.
constexpr auto kLateAnswer = std::chrono::milliseconds(1000);
// The reads run without a pause between them. If each waited 20 ms, 50 of them would take 1000 ms
// and meet the late answer, so even a short wait per read is caught.
constexpr int kReadsBeforeLateAnswer = 50;
// The peer reads nothing for kStall; a write meanwhile must give up after its own time-out.
constexpr auto kStall = std::chrono::milliseconds(3000);
// Must stay well below kStall, so that the write gives up while the peer is still not reading.
constexpr auto kShortWriteTimeout = std::chrono::milliseconds(300);
constexpr std::size_t kStalledWriteSize = 1 << 20;

constexpr const char* kSkipExclusive = "Wine does not enforce exclusive opens of a serial port";
constexpr const char* kSkipRate =
    "Wine on Linux runs a rate that has no termios constant at 38400 (no custom divisor on a pty)";
constexpr const char* kSkipFormat =
    "a Linux pty always runs 8 data bits without parity; Wine reads that back as the state, so "
    "data bits and parity cannot be seen, and a later change may be refused";

// Wine's ntdll exports wine_get_version and the one in Windows does not, so finding the export
// decides it. GetModuleHandleW adds no reference, so there is nothing to free.
bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A variable that is set but empty counts as unset.
std::string PortFromEnvironment(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// The COM ports the peer plays: one that stays, and two it hangs up on request.
std::string MainPort() {
    return PortFromEnvironment("RTU_TEST_PORT", "COM55");
}
// The backend test hangs this port up and then expects it not to open again, so no other test can
// share it.
std::string LostPort() {
    return PortFromEnvironment("RTU_TEST_LOST_PORT", "COM56");
}
// Kept apart from LostPort() because each of the two tests uses up its port.
std::string LinkLostPort() {
    return PortFromEnvironment("RTU_TEST_LINK_LOST_PORT", "COM57");
}
// Not taken from the environment. The tests need this open to fail, so the name must not be mapped
// to a port.
std::string MissingPort() {
    return "COM99";
}

// Byte i is i modulo 256: 256 bytes give 00 to FF once each, and 5000 bytes end with 87 (4999 = 19
// * 256 + 135). The peer's SEND data is compared with the same pattern.
ByteString Pattern(std::size_t count) {
    ByteString bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(i & 0xFF);
    }
    return bytes;
}

// Each byte brings its own leading space, so the result goes straight behind a command word: bytes
// 01 AB after EXPECT give "EXPECT 01 AB".
std::string PlainHex(const ByteString& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Room for the space, two digits and the terminating zero.
        char digits[4];
        std::snprintf(digits, sizeof digits, " %02X", ByteAt(bytes, i));
        text += digits;
    }
    return text;
}

// The test's side of the conversation with the peer, over whichever layer is under test.
class PeerTalk {
public:
    PeerTalk(std::function<ByteString()> read, std::function<bool(const ByteString&)> write)
        : m_read(std::move(read)), m_write(std::move(write)) {}

    // The functions keep a reference to the port, so the port must outlive this object.
    explicit PeerTalk(SerialBackend& port)
        : PeerTalk([&port] { return port.ReadQueued(); },
                   [&port](const ByteString& bytes) { return port.Write(bytes, kWriteTimeout); }) {}

    explicit PeerTalk(SerialComm& port)
        : PeerTalk([&port] { return port.ReadString(); },
                   [&port](const ByteString& bytes) { return port.SendString(bytes); }) {}

    bool Send(const ByteString& bytes) { return m_write(bytes); }

    // One command line; its one answer line, without the line end ("" if none came in time).
    std::string Ask(const std::string& command) {
        // A failed send gets a text of its own, so a failed comparison shows it apart from an
        // answer that never came, which is empty.
        if (!Send(command + "\n")) {
            return "(command not sent)";
        }
        return AnswerLine();
    }

    std::string AnswerLine() {
        const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
        // Bytes left over from an earlier read are searched first, so a line that has already
        // arrived is returned without another read.
        while (m_pending.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            Collect();
        }
        const auto end = m_pending.find('\n');
        // A line that has only partly arrived stays in m_pending, and a later call can still
        // complete it.
        if (end == std::string::npos) {
            return {};
        }
        std::string line = m_pending.substr(0, end);
        // Removes the line end as well and keeps what follows: from "OK\nPONG\n" this call returns
        // "OK" and the next one "PONG".
        m_pending.erase(0, end + 1);
        return line;
    }

    // Exactly `count` bytes, or fewer if they did not come in time.
    ByteString Take(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
        while (m_pending.size() < count && std::chrono::steady_clock::now() < deadline) {
            Collect();
        }
        // substr stops at the end of the data, so a time-out yields the bytes that did come, and
        // the erase below goes by that length instead of count.
        ByteString taken = m_pending.substr(0, count);
        m_pending.erase(0, taken.size());
        return taken;
    }

private:
    // Sleeps only when nothing came, so a long transfer is read without pauses. An error raised by
    // the read passes through to the test and leaves m_pending as it was.
    void Collect() {
        const ByteString bytes = m_read();
        if (bytes.empty()) {
            std::this_thread::sleep_for(kPollPause);
        }
        m_pending += bytes;
    }

    std::function<ByteString()> m_read;
    std::function<bool(const ByteString&)> m_write;
    // Bytes received but not yet handed out, shared by AnswerLine and Take. A test that reads the
    // port directly takes bytes that will never show up here.
    ByteString m_pending;
};

// "<what> (Win32 error <code>: <system text>)", the text not empty.
bool IsWin32ErrorMessage(const std::string& message, const std::string& what) {
    const std::string head = what + " (Win32 error ";
    // rfind from position 0 tests for a prefix. The 5 is the shortest possible rest: one digit,
    // colon, space, one character of text and the closing bracket, as in "5: x)".
    if (message.rfind(head, 0) != 0 || message.size() < head.size() + 5 || message.back() != ')') {
        return false;
    }
    std::size_t at = head.size();
    const std::size_t digits = at;
    // isdigit is undefined for negative values, which a plain char holds for non-ASCII system
    // text, hence the cast.
    while (at < message.size() && std::isdigit(static_cast<unsigned char>(message[at]))) {
        ++at;
    }
    // The text starts at at + 2 and the bracket is the last character, so at + 3 < size means at
    // least one character of text. "5: x)" passes; "55: )" has the same length but fails here.
    return at > digits && message.compare(at, 2, ": ") == 0 && at + 3 < message.size();
}

// Turns the expected exception into a value that can be compared. An action that raises nothing
// yields a text matching no real message; exceptions of other types pass through.
template <typename Action> std::string ErrorOf(Action action) {
    try {
        action();
    } catch (const EDeviceError& error) {
        return error.what();
    }
    return "(no error)";
}

// An open backend on the main port at the design settings (9600 8N1).
class WinSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_port->Open(MainPort()))
            << MainPort() << " does not open: scripts/test-windows maps it to a pty";
        // Apply also empties the queues, so bytes left by an earlier test do not get into this
        // one's answers.
        m_port->Apply(LineSettings{});
    }

    // Must be declared before m_peer, which binds to *m_port while the fixture is being
    // constructed.
    std::unique_ptr<SerialBackend> m_port = MakePlatformSerialBackend();
    PeerTalk m_peer{*m_port};
};

TEST_F(WinSerialTest, OpensAnExistingPortOnly) {
    EXPECT_TRUE(m_port->IsOpen());
    // An answered PING shows that bytes travel both ways, which IsOpen alone does not.
    EXPECT_EQ(m_peer.Ask("PING"), "PONG");

    auto other = MakePlatformSerialBackend();
    EXPECT_FALSE(other->Open(MissingPort()));
    EXPECT_FALSE(other->IsOpen());
    EXPECT_EQ(other->LastOpenFailure().text, "no such port"); // the check's open port row says it
    EXPECT_EQ(other->LastOpenFailure().kind, OpenFailureKind::NoSuchPort);
    // Only the open tells a missing port on Windows; a port that is there is never called missing.
    EXPECT_EQ(PortAbsence(MainPort()).kind, OpenFailureKind::None);
    EXPECT_EQ(PortAbsence("").kind, OpenFailureKind::NoSuchPort);
    EXPECT_FALSE(other->Open(""));
    EXPECT_FALSE(other->IsOpen());
}

TEST_F(WinSerialTest, SecondOpenOfAnOpenPortFails) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << kSkipExclusive;
    }
    // SetUp already holds the port open through m_port, so this is the second open.
    auto other = MakePlatformSerialBackend();
    EXPECT_FALSE(other->Open(MainPort()));
}

TEST_F(WinSerialTest, AllByteValuesGoOutExactly) {
    const ByteString bytes = Pattern(256);
    // The bytes include 0A, which ends a command line. The peer therefore learns beforehand what
    // will come, and READY is awaited before the raw bytes go out.
    ASSERT_EQ(m_peer.Ask("EXPECT" + PlainHex(bytes)), "READY");
    EXPECT_TRUE(m_port->Write(bytes, kWriteTimeout));
    EXPECT_EQ(m_peer.AnswerLine(), "OK");
}

TEST_F(WinSerialTest, AllByteValuesComeInExactly) {
    // More than one read's chunk, so the read loop has to go round.
    constexpr std::size_t kCount = 5000;
    // Send, not Ask: the answer is raw data containing 0A, which Ask would take for the end of a
    // line.
    ASSERT_TRUE(m_peer.Send("SEND " + std::to_string(kCount) + "\n"));
    EXPECT_EQ(m_peer.Take(kCount), Pattern(kCount));
}

TEST_F(WinSerialTest, ReadReturnsAtOnceWithWhatIsQueued) {
    ASSERT_TRUE(m_peer.Send("LATER " + std::to_string(kLateAnswer.count()) + "\n"));
    // A read that waited for data, or for any read time-out, would reach the late answer here.
    for (int i = 0; i < kReadsBeforeLateAnswer; ++i) {
        // Stops at the first read that returns anything, since the ones after it would prove
        // nothing.
        ASSERT_EQ(m_port->ReadQueued(), "") << "read " << i << " waited";
    }
    // The answer must still arrive, otherwise the empty reads above could just mean a dead line.
    EXPECT_EQ(m_peer.AnswerLine(), "LATE");
}

TEST_F(WinSerialTest, StalledWriteGivesUpAfterTheOutputTimeout) {
    // The big write may start only once STALLED is in, because until then the peer might still be
    // reading.
    ASSERT_EQ(m_peer.Ask("STALL " + std::to_string(kStall.count())), "STALLED");
    // Far more than a pty buffers while nobody reads the other end.
    EXPECT_FALSE(m_port->Write(ByteString(kStalledWriteSize, 'x'), kShortWriteTimeout));
    EXPECT_EQ(m_peer.AnswerLine(), "RESUMED");
    // The port stays usable after a write that was given up.
    EXPECT_EQ(m_peer.Ask("PING"), "PONG");
}

TEST_F(WinSerialTest, ApplyEmptiesTheQueues) {
    // These are the bytes 00 to 3F, and nothing reads them before Apply. Any that survived would
    // stand in front of the PONG below.
    ASSERT_TRUE(m_peer.Send("SEND 64\n"));
    std::this_thread::sleep_for(kArrivalAllowance);
    m_port->Apply(LineSettings{});
    EXPECT_EQ(m_port->ReadQueued(), "");
    EXPECT_EQ(m_peer.Ask("PING"), "PONG");
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct RefusedCase {
    const char* name;
    LineSettings settings;
    const char* message;
};

// GoogleTest finds this through the namespace of the type. Without it, a failure would list the
// row as raw bytes.
void PrintTo(const RefusedCase& row, std::ostream* out) {
    *out << row.name;
}

// Like the two helpers below, changes one field of the default settings, so a refusal can only
// come from that field.
LineSettings WithDataBits(TDataBits bits) {
    LineSettings settings;
    settings.dataControl.DataBits = bits;
    return settings;
}

LineSettings WithBaud(int baud) {
    LineSettings settings;
    settings.baud = baud;
    return settings;
}

LineSettings WithInputSize(int size) {
    LineSettings settings;
    settings.buffers.InputSize = size;
    return settings;
}

class RefusedSettingTest : public WinSerialTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSettingTest, RaisesItsMessageAndKeepsThePortOpen) {
    // The exact message tells which step refused: rate and data bits belong to the DCB, the input
    // size to the buffers.
    EXPECT_EQ(ErrorOf([&] { m_port->Apply(GetParam().settings); }), GetParam().message);
    EXPECT_TRUE(m_port->IsOpen());

    // A refused setting must not spoil the port: good settings still go in afterwards and the line
    // works.
    m_port->Apply(LineSettings{});
    EXPECT_EQ(m_peer.Ask("PING"), "PONG");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedSettingTest,
    ::testing::Values(
        // No UART runs four data bits.
        RefusedCase{"fourDataBits", WithDataBits(TDataBits::db4), kUnableToUpdateDcb},
        RefusedCase{"zeroRate", WithBaud(0), kUnableToUpdateDcb},
        RefusedCase{"noInputBuffer", WithInputSize(0), kUnableToUpdateBuffers}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(WinSerialTest, ClosedPortRaisesDeviceNotOpenedAndOpensAgain) {
    m_port->Close();
    EXPECT_FALSE(m_port->IsOpen());
    // A closed port raises an error in all three calls. An empty read or a false write would look
    // like a quiet line or a time-out.
    EXPECT_EQ(ErrorOf([&] { m_port->ReadQueued(); }), kDeviceNotOpened);
    EXPECT_EQ(ErrorOf([&] { m_port->Write("x", kWriteTimeout); }), kDeviceNotOpened);
    EXPECT_EQ(ErrorOf([&] { m_port->Apply(LineSettings{}); }), kDeviceNotOpened);

    // The same object opens again after Close, with the settings applied anew as after the first
    // open.
    ASSERT_TRUE(m_port->Open(MainPort()));
    m_port->Apply(LineSettings{});
    EXPECT_EQ(m_peer.Ask("PING"), "PONG");
}

struct LineCase {
    const char* name;
    int baud;
    TDataBits dataBits;
    TParity parity;
    TStopBits stopBits;
    const char* onTheLine; // as the peer reads it from the pty
};

void PrintTo(const LineCase& row, std::ostream* out) {
    *out << row.name;
}

// Of the rates tested below, 14400 and 76800 are not in this list, so those two rows are skipped
// under Wine.
bool HasTermiosConstant(int baud) {
    for (int rate : {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400,
                     460800, 921600}) {
        if (rate == baud) {
            return true;
        }
    }
    return false;
}

class LineSettingsTest : public WinSerialTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingsTest, ReachTheLine) {
    const LineCase& row = GetParam();
    if (RunningUnderWine() && !HasTermiosConstant(row.baud)) {
        GTEST_SKIP() << kSkipRate;
    }
    // Under Wine this leaves the 8N1 and 8N2 rows; 8E1 and 7O2 run only on Windows.
    if (RunningUnderWine() && (row.dataBits != TDataBits::db8 || row.parity != TParity::paNone)) {
        GTEST_SKIP() << kSkipFormat;
    }
    LineSettings settings;
    settings.baud = row.baud;
    settings.dataControl = {row.dataBits, row.parity, row.stopBits};
    m_port->Apply(settings);
    // The question goes out after the change, so command and answer already travel with the new
    // settings.
    EXPECT_EQ(m_peer.Ask("SETTINGS"), row.onTheLine);
}

// The expected text is spelled out in each row instead of being built from the enum values, so a
// wrong mapping cannot hide in both places.
INSTANTIATE_TEST_SUITE_P(
    Rates, LineSettingsTest,
    ::testing::Values(
        LineCase{"r300_8N1", 300, TDataBits::db8, TParity::paNone, TStopBits::sb1, "300 8N1"},
        LineCase{"r9600_8N2", 9600, TDataBits::db8, TParity::paNone, TStopBits::sb2, "9600 8N2"},
        LineCase{"r19200_8N1", 19200, TDataBits::db8, TParity::paNone, TStopBits::sb1, "19200 8N1"},
        LineCase{"r115200_8N2", 115200, TDataBits::db8, TParity::paNone, TStopBits::sb2,
                 "115200 8N2"},
        LineCase{"r921600_8N1", 921600, TDataBits::db8, TParity::paNone, TStopBits::sb1,
                 "921600 8N1"},
        LineCase{"r14400_custom", 14400, TDataBits::db8, TParity::paNone, TStopBits::sb1,
                 "14400 8N1"},
        LineCase{"r76800_custom", 76800, TDataBits::db8, TParity::paNone, TStopBits::sb1,
                 "76800 8N1"},
        LineCase{"r19200_8E1", 19200, TDataBits::db8, TParity::paEven, TStopBits::sb1, "19200 8E1"},
        LineCase{"r1200_7O2", 1200, TDataBits::db7, TParity::paOdd, TStopBits::sb2, "1200 7O2"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(WinSerialLostDevice, VanishedPortRaisesTheReadErrorWithTheSystemText) {
    auto port = MakePlatformSerialBackend();
    ASSERT_TRUE(port->Open(LostPort()));
    port->Apply(LineSettings{});
    ASSERT_TRUE(port->Write("HANGUP\n", kWriteTimeout));

    // Under Wine the read itself succeeds empty; the port's error state gives the loss away.
    std::string message;
    bool lost = false;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    // The hang-up takes effect some time after the command is written, so reads may succeed for a
    // while. The loop ends at the first error.
    while (message.empty() && std::chrono::steady_clock::now() < deadline) {
        try {
            port->ReadQueued();
            std::this_thread::sleep_for(kPollPause);
        } catch (const EDeviceError& error) {
            message = error.what();
            // Copied here because the error object is gone once the handler ends.
            lost = error.DeviceLost();
        }
    }
    EXPECT_TRUE(IsWin32ErrorMessage(message, kUnableToRead)) << message;
    EXPECT_TRUE(lost);

    try {
        // The backend does not close itself on the loss: a closed port would raise
        // kDeviceNotOpened here instead of the write error. Any return, true or false, fails the
        // test.
        port->Write("x", kWriteTimeout);
        ADD_FAILURE() << "a write to a vanished port succeeded";
    } catch (const EDeviceError& error) {
        EXPECT_TRUE(IsWin32ErrorMessage(error.what(), kUnableToWrite)) << error.what();
        EXPECT_TRUE(error.DeviceLost());
    }
    // Closing must work without an error even though the device is gone, and the name must not
    // open again afterwards.
    port->Close();
    EXPECT_FALSE(port->Open(LostPort()));
}

// A lost device closes the port and is reported once; any other error leaves the port open.
TEST(WinSerialLostDevice, CodesOfAVanishedDevice) {
    for (const DWORD code : {ERROR_NOT_READY, ERROR_BAD_COMMAND, ERROR_GEN_FAILURE,
                             ERROR_ACCESS_DENIED, ERROR_DEVICE_REMOVED, ERROR_DEV_NOT_EXIST,
                             // USB serial drivers on an unplugged adapter
                             ERROR_DEVICE_NOT_CONNECTED, ERROR_OPERATION_ABORTED}) {
        EXPECT_TRUE(IsWin32DeviceGone(code)) << code;
    }
    // These codes do not mean a lost device. ERROR_IO_PENDING, for one, is the normal result of an
    // overlapped call still in progress, and treating it as a loss would close a working port.
    for (const DWORD code :
         {ERROR_INVALID_PARAMETER, ERROR_IO_PENDING, ERROR_SEM_TIMEOUT, ERROR_INVALID_HANDLE}) {
        EXPECT_FALSE(IsWin32DeviceGone(code)) << code;
    }
}

TEST(WinSerialLink, OpenButtonOpensTheComPortAndSendsTheLocalModeFrame) {
    {
        // The inner block ends this backend before SerialComm opens the same port, since Windows
        // refuses a second open.
        auto setup = MakePlatformSerialBackend();
        ASSERT_TRUE(setup->Open(MainPort()));
        setup->Apply(LineSettings{});
        PeerTalk peer(*setup);
        // OpenPort sends the frame by itself, so the peer has to know what to expect before the
        // link exists.
        ASSERT_EQ(peer.Ask("EXPECT" + PlainHex(LocalModeFrame())), "READY");
    }
    SerialComm port;
    RecordingHost host;
    SerialLink link(port, host);
    link.OpenPort(MainPort(), "115200", "8N2");

    EXPECT_EQ(host.status, MainPort() + "打开成功,BaudRate=115200,参数=8N2");
    EXPECT_EQ(link.LinkMode(), kLinkModeLocal);
    // Opening logs exactly one line, the sent frame as hex text.
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0], SentLine(StrToHexText(LocalModeFrame())));
    PeerTalk peer(port);
    // This is the peer's verdict on the EXPECT given in the setup block, collected over the new
    // connection.
    EXPECT_EQ(peer.AnswerLine(), "OK");
    EXPECT_EQ(peer.Ask("SETTINGS"), "115200 8N2");

    // A failed open of another name also leaves the port that was open before closed, as the next
    // checks show.
    link.OpenPort(MissingPort(), "9600", "8N1");
    EXPECT_EQ(host.status, MissingPort() + "打开失败");
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(ErrorOf([&] { link.SendFrame(LocalModeFrame()); }), kDeviceNotOpened);
}

// A name that opens something other than a communications device is a failed open, and nothing
// is written to it.
TEST(WinSerialLink, OnlyACommunicationsDeviceOpens) {
    wchar_t folder[MAX_PATH] = {};
    wchar_t file[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    // With 0 as the number, Windows picks an unused name and creates the file.
    ASSERT_NE(GetTempFileNameW(folder, L"ktw", 0, file), 0u);
    const std::string notes = "an earlier run's notes\r\n";
    {
        // Share mode 0 shuts out every other open, so the handle must be closed before the link
        // tries the file. Otherwise the open would fail for sharing and not for the kind of file.
        HANDLE handle = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(handle, notes.data(), static_cast<DWORD>(notes.size()), &written, nullptr);
        CloseHandle(handle);
    }
    char narrow[MAX_PATH] = {};
    // OpenPort takes a narrow name. The length -1 converts the terminating zero as well.
    WideCharToMultiByte(CP_UTF8, 0, file, -1, narrow, MAX_PATH, nullptr, nullptr);

    // NUL is a device but not a communications one, and the second name is an ordinary file. Both
    // can be opened by CreateFile, so the refusal has to come from the kind of handle.
    for (const std::string& name : {std::string("NUL"), std::string(narrow)}) {
        SerialComm port;
        RecordingHost host;
        SerialLink link(port, host);
        link.OpenPort(name, "9600", "8N1");
        EXPECT_FALSE(port.Connected()) << name;
        EXPECT_EQ(port.LastOpenFailure().text, "not a serial port") << name;
        EXPECT_EQ(host.status, name + "打开失败");
        EXPECT_EQ(ErrorOf([&] { link.SendFrame(ReadAllRequest(1)); }), kDeviceNotOpened);
        EXPECT_TRUE(host.log.empty()) << name;
    }

    // The notes are 24 bytes long. Reading up to 64 also reveals bytes added behind them, not just
    // overwritten ones.
    std::string content(64, '\0');
    HANDLE handle = CreateFileW(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD read = 0;
    ReadFile(handle, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
    CloseHandle(handle);
    // Deleted before the comparison, so a mismatch does not leave the file behind.
    DeleteFileW(file);
    EXPECT_EQ(content.substr(0, read), notes);
}

TEST(WinSerialLink, ReceivePollClosesAVanishedPortAndSaysSo) {
    SerialComm port;
    RecordingHost host;
    SerialLink link(port, host);
    link.OpenPort(LinkLostPort(), "9600", "8N1");
    ASSERT_TRUE(port.Connected()) << host.status;
    // The line break ends the local-mode frame that the open sent, as a line of its own.
    ASSERT_TRUE(port.SendString("\nHANGUP\n"));

    NullTargets targets;
    std::string message;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    // PollReceive is called over and over as a timer would call it, until the loss surfaces as an
    // error.
    while (message.empty() && std::chrono::steady_clock::now() < deadline) {
        try {
            link.PollReceive(targets);
            std::this_thread::sleep_for(kPollPause);
        } catch (const EDeviceError& error) {
            message = error.what();
        }
    }
    EXPECT_EQ(message.rfind(kUnableToRead, 0), 0u) << message;
    // Unlike the bare backend, the link has closed the port by the time the error reaches its
    // caller.
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(host.status, LinkLostPort() + kPortLostStatus);
    // With the port closed, polling returns quietly instead of raising kDeviceNotOpened, so the
    // loss is reported once and not at each tick.
    EXPECT_NO_THROW(link.PollReceive(targets)); // later ticks do nothing
}

} // namespace
} // namespace rtu
