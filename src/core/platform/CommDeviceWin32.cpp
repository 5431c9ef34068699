// The serial device on Windows: the Win32 communication functions on a synchronous handle.
#include "platform/CommDevice.h"
#include "platform/SettingRefusal.h"

#include <windows.h>

#include <algorithm>
#include <limits>

namespace {

class Win32CommDevice : public CommDevice {
public:
    ~Win32CommDevice() override { Close(); }

    bool Open(const std::string& devicePath) override;
    bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() override;
    bool Configure(const LineSettings& settings) override;
    bool SetQueueSizes(std::uint32_t input, std::uint32_t output) override;
    bool Purge(bool input, bool output) override;
    bool GetQueueCounts(QueueCounts& counts) override;
    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override;
    std::ptrdiff_t Write(const char* data, std::size_t length, unsigned timeLimitMs) override;
    bool GetModemLines(unsigned& lines) override;

private:
    bool Fail(DWORD code, const std::string& doing) {
        SetError(CommErrorFromSystem(static_cast<int>(code), doing, working_));
        return false;
    }
    bool FailWithLastError(const std::string& doing) { return Fail(::GetLastError(), doing); }
    bool NotOpen() { return Fail(ERROR_INVALID_HANDLE, "serial port"); }
    bool Refuse(const std::string& what) {
        SetError({CommError::NotSupported, ERROR_INVALID_PARAMETER, path_ + ": " + what, {}});
        return false;
    }
    bool SetWriteLimit(unsigned timeLimitMs);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    // Open has ended well: an error from now on is one of a port that was working, which is how
    // a pulled adapter shows. Until then errors keep their meaning at open.
    bool working_ = false;
    std::string path_;
    // The write time-out the driver holds now, so that it is set again only when it changes.
    DWORD writeLimitMs_ = 0;
};

bool Win32CommDevice::Open(const std::string& devicePath) {
    Close();
    ClearError();
    // No sharing: a second open of the port, by this program or another, fails with access
    // denied for as long as this handle is open. The handle is not inherited by child processes.
    HANDLE handle = ::CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetError(CommErrorFromSystem(static_cast<int>(::GetLastError()), devicePath));
        return false;
    }
    DCB state{};
    state.DCBlength = sizeof state;
    if (!::GetCommState(handle, &state)) {
        DWORD code = ::GetLastError();
        ::CloseHandle(handle);
        SetError({CommError::NotSupported, static_cast<int>(code),
                  devicePath + ": not a serial device", {}});
        return false;
    }
    handle_ = handle;
    path_ = devicePath;
    writeLimitMs_ = 0;
    // Every write sets its own limit; until the first, reads must already return at once.
    if (!SetWriteLimit(1)) {
        CommErrorInfo error = LastError();
        Close();
        SetError(std::move(error));
        return false;
    }
    working_ = true;
    return true;
}

void Win32CommDevice::Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    // A driver may wait at close for its output to drain, which flow control can hold back;
    // whatever is still queued is dropped so that closing does not wait for it.
    (void)::PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
    ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    working_ = false;
}

bool Win32CommDevice::SetWriteLimit(unsigned timeLimitMs) {
    // Both write time-out fields at 0 would mean "no limit": a write that can make no progress
    // would then never return.
    const DWORD limit = std::max<DWORD>(timeLimitMs, 1);
    if (limit == writeLimitMs_) return true;
    COMMTIMEOUTS timeouts{};
    // An interval of MAXDWORD with both read totals at 0 is the one setting that the
    // documentation gives for reads that return at once with whatever is queued, however
    // little or nothing.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = limit;
    if (!::SetCommTimeouts(handle_, &timeouts))
        return FailWithLastError(path_ + ": setting the time-outs");
    writeLimitMs_ = limit;
    return true;
}

bool Win32CommDevice::Configure(const LineSettings& settings) {
    if (!IsOpen()) return NotOpen();
    SetRefusal(std::nullopt);
    if (settings.baudRate == 0) return Refuse("0 bit/s is not a line speed");
    if (settings.dataBits < 5 || settings.dataBits > 8) return Refuse("data bits must be 5 to 8");

    // Every field not set here stays 0: no parity checking or replacement of bad bytes, no DSR
    // handshake, no aborting of reads and writes on a line error, no special characters.
    DCB state{};
    state.DCBlength = sizeof state;
    state.BaudRate = settings.baudRate;
    state.fBinary = TRUE;
    state.fDtrControl = settings.dtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    state.fOutxCtsFlow = settings.rtsCtsHandshake;
    state.fRtsControl = settings.rtsCtsHandshake ? RTS_CONTROL_HANDSHAKE
                        : settings.rtsOn         ? RTS_CONTROL_ENABLE
                                                 : RTS_CONTROL_DISABLE;
    state.fOutX = settings.xonXoff;
    state.fInX = settings.xonXoff;
    const auto limit =
        std::min<std::uint32_t>(settings.xonXoffLimit, std::numeric_limits<WORD>::max());
    state.XonLim = static_cast<WORD>(limit);
    state.XoffLim = static_cast<WORD>(limit);
    state.ByteSize = static_cast<BYTE>(settings.dataBits);
    // CommParity is in the order of the driver's codes: no, odd, even, mark, space.
    state.Parity = static_cast<BYTE>(settings.parity);
    state.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    state.XonChar = 17;   // DC1
    state.XoffChar = 19;  // DC3
    if (!::SetCommState(handle_, &state))
        return FailWithLastError(path_ + ": applying the line settings");

    // A driver refuses a rate it cannot make and otherwise reports the rate as asked; one that
    // quietly keeps another (wine on a pseudo-terminal falls back to 38400 bit/s, and keeps 8
    // data bits without parity) shows only when the settings are read back.
    DCB actual{};
    actual.DCBlength = sizeof actual;
    if (!::GetCommState(handle_, &actual))
        return FailWithLastError(path_ + ": reading the line settings");
    LineSettings held = settings;
    held.baudRate = actual.BaudRate;
    held.dataBits = actual.ByteSize;
    held.parity = actual.Parity <= SPACEPARITY ? static_cast<CommParity>(actual.Parity) : CommParity::None;
    held.stopBits = actual.StopBits == TWOSTOPBITS ? 2 : 1;
    held.rtsCtsHandshake = actual.fOutxCtsFlow;
    held.xonXoff = actual.fOutX && actual.fInX;
    // Another rate, however close, is a rate the driver fell back to: a driver that can make a
    // rate reports it as asked.
    if (actual.BaudRate != state.BaudRate)
        SetRefusal(SettingRefusal{"baud rate", std::to_string(settings.baudRate) + " bit/s",
                                  std::to_string(actual.BaudRate) + " bit/s"});
    else
        SetRefusal(FirstRefusal(settings, held));
    if (const auto& refused = LastRefusal())
        return Refuse("the driver does not take " + refused->setting + " " + refused->asked +
                      " (it kept " + refused->kept + ")");
    return true;
}

bool Win32CommDevice::SetQueueSizes(std::uint32_t input, std::uint32_t output) {
    if (!IsOpen()) return NotOpen();
    if (!::SetupComm(handle_, input, output))
        return FailWithLastError(path_ + ": setting the queue sizes");
    return true;
}

bool Win32CommDevice::Purge(bool input, bool output) {
    if (!IsOpen()) return NotOpen();
    DWORD flags = 0;
    if (input) flags |= PURGE_RXABORT | PURGE_RXCLEAR;
    if (output) flags |= PURGE_TXABORT | PURGE_TXCLEAR;
    if (flags == 0) return true;
    if (!::PurgeComm(handle_, flags)) return FailWithLastError(path_ + ": purging the queues");
    return true;
}

// ClearCommError also clears the driver's record of line errors (overrun, framing, parity,
// break); nothing in the program reads them.
bool Win32CommDevice::GetQueueCounts(QueueCounts& counts) {
    if (!IsOpen()) return NotOpen();
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle_, &errors, &status)) return FailWithLastError(path_);
    counts.input = status.cbInQue;
    counts.output = status.cbOutQue;
    return true;
}

std::ptrdiff_t Win32CommDevice::Read(char* buffer, std::size_t capacity) {
    if (!IsOpen()) {
        NotOpen();
        return -1;
    }
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD));
    DWORD got = 0;
    if (!::ReadFile(handle_, buffer, wanted, &got, nullptr)) {
        FailWithLastError(path_);
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t Win32CommDevice::Write(const char* data, std::size_t length, unsigned timeLimitMs) {
    if (!IsOpen()) {
        NotOpen();
        return -1;
    }
    if (!SetWriteLimit(timeLimitMs)) return -1;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(length, MAXDWORD));
    DWORD written = 0;
    // A write that runs out of time returns success with what it managed.
    if (!::WriteFile(handle_, data, wanted, &written, nullptr)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_SEM_TIMEOUT || code == ERROR_TIMEOUT) return written;
        Fail(code, path_);
        return written > 0 ? static_cast<std::ptrdiff_t>(written) : -1;
    }
    return static_cast<std::ptrdiff_t>(written);
}

bool Win32CommDevice::GetModemLines(unsigned& lines) {
    lines = 0;
    if (!IsOpen()) return NotOpen();
    DWORD status = 0;
    if (!::GetCommModemStatus(handle_, &status)) {
        DWORD code = ::GetLastError();
        // A driver without modem lines (a virtual port; wine on a pseudo-terminal) refuses the
        // request: that is the empty set, not a fault of the port.
        if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) return true;
        return Fail(code, path_ + ": reading the modem lines");
    }
    if (status & MS_CTS_ON) lines |= mlCTS;
    if (status & MS_DSR_ON) lines |= mlDSR;
    if (status & MS_RING_ON) lines |= mlRING;
    if (status & MS_RLSD_ON) lines |= mlDCD;
    return true;
}

// The system's own text for an error code, in the ANSI code page, without the line break that
// ends it.
std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text ? std::string(text, length) : std::string();
    if (text) ::LocalFree(text);
    while (!message.empty() &&
           (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    if (message.empty()) message = "error " + std::to_string(code);
    return message;
}

}  // namespace

std::unique_ptr<CommDevice> CreateSystemCommDevice() {
    return std::make_unique<Win32CommDevice>();
}

CommError CommErrorKindOf(int systemCode, bool portOpen) {
    switch (static_cast<DWORD>(systemCode)) {
        case ERROR_SUCCESS:
            return CommError::None;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return CommError::NotFound;
        // Each of these says that the device is not, or no longer, there.
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
            return portOpen ? CommError::DeviceLost : CommError::NotFound;
        // "A device attached to the system is not functioning": on a port that was working, the
        // adapter has failed or gone.
        case ERROR_GEN_FAILURE:
            return portOpen ? CommError::DeviceLost : CommError::Other;
        // At open, access denied is a port that another handle has open: COM ports cannot be
        // shared, and opening one needs no permission beyond that. On a port that is open, it is
        // one of the answers (with "bad command" and "operation aborted") that USB-serial drivers
        // give once their adapter has been pulled.
        case ERROR_ACCESS_DENIED:
            return portOpen ? CommError::DeviceLost : CommError::InUse;
        case ERROR_SHARING_VIOLATION:
            return CommError::InUse;
        case ERROR_BAD_COMMAND:
            return portOpen ? CommError::DeviceLost : CommError::NotSupported;
        case ERROR_OPERATION_ABORTED:
            return portOpen ? CommError::DeviceLost : CommError::Other;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return CommError::NotSupported;
        case ERROR_SEM_TIMEOUT:
        case ERROR_TIMEOUT:
            return CommError::Timeout;
        default:
            return CommError::Other;
    }
}

CommErrorInfo CommErrorFromSystem(int systemCode, const std::string& doing, bool portOpen) {
    CommErrorInfo info;
    info.systemCode = systemCode;
    info.kind = CommErrorKindOf(systemCode, portOpen);
    if (info.kind == CommError::NotFound)
        info.advice = "Check that the adapter is plugged in and that Device Manager lists the "
                      "port under \"Ports (COM & LPT)\", or choose another port.";
    if (info.kind == CommError::InUse)
        info.advice = "Another program has the port open (a serial terminal, another copy of "
                      "this program). Close it, then try again.";
    std::string message = SystemMessage(static_cast<DWORD>(systemCode));
    info.text = doing.empty() ? message : doing + ": " + message;
    return info;
}
