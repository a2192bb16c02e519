// The Win32 serial backend: a COM port opened through "\\.\" + name.
#include "link/winserial.h"
#include "link/localserial.h"
#include "link/serialcomm.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace rtu {

// The codes drivers give for a port whose device has gone away. USB serial drivers report an
// unplugged adapter in several ways (ERROR_DEVICE_NOT_CONNECTED, or ERROR_OPERATION_ABORTED for
// the transfer it cut off); Wine gives ERROR_NOT_READY for a pty that has hung up.
bool IsWin32DeviceGone(unsigned long code) {
    switch (code) {
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_ACCESS_DENIED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_OPERATION_ABORTED:
        return true;
    default:
        return false;
    }
}

namespace {

constexpr auto kWriteStepLimit = std::chrono::milliseconds(1000);
constexpr DWORD kReadChunk = 4096;

std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            length);
    }
    return wide;
}

std::string Utf8FromWide(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    }
    return utf8;
}

// The system's own text for an error code, without the line break it ends with.
std::string SystemErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? Utf8FromWide(buffer, static_cast<int>(length)) : std::string();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

OpenFailure Refused(OpenFailureKind kind, std::string text) {
    return {kind, std::move(text), {}};
}

// Why CreateFile refused a port. A COM port is opened without sharing, so another program that
// holds it makes the open fail with "access denied".
OpenFailure OpenRefusal(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Refused(OpenFailureKind::NoSuchPort, "no such port");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return Refused(OpenFailureKind::InUse, "in use by another program");
    default:
        return Refused(OpenFailureKind::Other, SystemErrorText(code));
    }
}

EDeviceError Win32Error(const char* what, DWORD code) {
    return EDeviceError(SystemErrorMessage(what, static_cast<int>(code), SystemErrorText(code)),
                        IsWin32DeviceGone(code));
}

BYTE ByteSizeOf(TDataBits bits) {
    switch (bits) {
    case TDataBits::db4:
        return 4;
    case TDataBits::db5:
        return 5;
    case TDataBits::db6:
        return 6;
    case TDataBits::db7:
        return 7;
    case TDataBits::db8:
        break;
    }
    return 8;
}

BYTE ParityOf(TParity parity) {
    switch (parity) {
    case TParity::paOdd:
        return ODDPARITY;
    case TParity::paEven:
        return EVENPARITY;
    case TParity::paMark:
        return MARKPARITY;
    case TParity::paSpace:
        return SPACEPARITY;
    case TParity::paNone:
        break;
    }
    return NOPARITY;
}

BYTE StopBitsOf(TStopBits stopBits) {
    switch (stopBits) {
    case TStopBits::sb1p5:
        return ONE5STOPBITS;
    case TStopBits::sb2:
        return TWOSTOPBITS;
    case TStopBits::sb1:
        break;
    }
    return ONESTOPBIT;
}

class WinSerialBackend final : public SerialBackend {
public:
    ~WinSerialBackend() override { Close(); }

    bool Open(const std::string& deviceName) override {
        m_openFailure = {};
        if (IsOpen()) {
            m_openFailure = Refused(OpenFailureKind::Other, "already open");
            return false;
        }
        const std::wstring path = L"\\\\.\\" + WideFromUtf8(deviceName);
        // No sharing: a port another program holds cannot be opened.
        m_handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE) {
            m_openFailure = OpenRefusal(GetLastError());
            return false;
        }
        // Only a communications device is a port: "NUL", a disk file or a pipe opened by name
        // has no comm state and is refused before anything is read or written.
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        if (GetFileType(m_handle) != FILE_TYPE_CHAR || !GetCommState(m_handle, &dcb)) {
            Close();
            m_openFailure = Refused(OpenFailureKind::NotASerialPort, "not a serial port");
            return false;
        }
        return true;
    }

    OpenFailure LastOpenFailure() const override { return m_openFailure; }

    void Apply(const LineSettings& settings) override {
        RequireOpen();
        ApplyLine(settings);
        ApplyBuffers(settings.buffers);
        ApplyTimeouts();
    }

    void Close() override {
        if (m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
            m_handle = INVALID_HANDLE_VALUE;
        }
    }

    bool IsOpen() const override { return m_handle != INVALID_HANDLE_VALUE; }

    bool Write(const ByteString& bytes, std::chrono::milliseconds timeout) override {
        RequireOpen();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            DWORD written = 0;
            const auto chunk =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - sent, MAXDWORD));
            if (!WriteFile(m_handle, bytes.data() + sent, chunk, &written, nullptr)) {
                throw Win32Error(kUnableToWrite, GetLastError());
            }
            sent += written;
            if (sent < bytes.size() && std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
        }
        return true;
    }

    // At most an input buffer's worth: a line that keeps delivering cannot keep one read going.
    ByteString ReadQueued() override {
        RequireOpen();
        ByteString received;
        char buffer[kReadChunk];
        while (received.size() < m_inputSize) {
            const auto want = static_cast<DWORD>(
                std::min<std::size_t>(kReadChunk, m_inputSize - received.size()));
            DWORD count = 0;
            if (!ReadFile(m_handle, buffer, want, &count, nullptr)) {
                throw Win32Error(kUnableToRead, GetLastError());
            }
            received.append(buffer, count);
            if (count < want) {
                break;
            }
        }
        // A vanished port may read as empty without an error; its error state tells.
        if (received.empty()) {
            DWORD errors = 0;
            if (!ClearCommError(m_handle, &errors, nullptr)) {
                throw Win32Error(kUnableToRead, GetLastError());
            }
        }
        return received;
    }

private:
    void RequireOpen() const {
        if (m_handle == INVALID_HANDLE_VALUE) {
            throw EDeviceError(kDeviceNotOpened);
        }
    }

    void ApplyLine(const LineSettings& settings) {
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        if (!GetCommState(m_handle, &dcb)) {
            throw EDeviceError(kUnableToUpdateDcb);
        }
        // Drivers take any rate in the block; refusals come back from SetCommState.
        dcb.BaudRate = static_cast<DWORD>(settings.baud);
        dcb.ByteSize = ByteSizeOf(settings.dataControl.DataBits);
        dcb.Parity = ParityOf(settings.dataControl.Parity);
        dcb.StopBits = StopBitsOf(settings.dataControl.StopBits);
        dcb.fBinary = TRUE;
        dcb.fParity = dcb.Parity != NOPARITY;
        // No handshake, DTR and RTS off: the module's adapter needs neither.
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fTXContinueOnXoff = TRUE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        // A framing or parity error must not stall every later read until cleared.
        dcb.fAbortOnError = FALSE;
        if (settings.baud <= 0 || !SetCommState(m_handle, &dcb)) {
            throw EDeviceError(kUnableToUpdateDcb);
        }
    }

    void ApplyBuffers(const TBuffers& buffers) {
        if (buffers.InputSize <= 0 || buffers.OutputSize <= 0 ||
            !SetupComm(m_handle, static_cast<DWORD>(buffers.InputSize),
                       static_cast<DWORD>(buffers.OutputSize)) ||
            !PurgeComm(m_handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)) {
            throw EDeviceError(kUnableToUpdateBuffers);
        }
        m_inputSize = static_cast<std::size_t>(buffers.InputSize);
    }

    // A read returns at once with what is queued (MAXDWORD interval, zero totals); a write call
    // gives up after the step limit so that Write can keep to its own time-out.
    void ApplyTimeouts() {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteStepLimit.count());
        if (!SetCommTimeouts(m_handle, &timeouts)) {
            throw EDeviceError(kUnableToUpdateTimeouts);
        }
    }

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    OpenFailure m_openFailure;
    std::size_t m_inputSize = TBuffers{}.InputSize;
};

} // namespace

OpenFailure LocalPortAbsence(const std::string& deviceName) {
    if (deviceName.empty()) {
        return Refused(OpenFailureKind::NoSuchPort, "no port named");
    }
    // The DOS device names do not tell every port that opens (Wine's mapped ports are not among
    // them), and a wrong "missing" would keep a station from a port that works: only the open
    // tells here.
    return {};
}

std::unique_ptr<SerialBackend> MakeLocalSerialBackend() {
    return std::make_unique<WinSerialBackend>();
}

} // namespace rtu
