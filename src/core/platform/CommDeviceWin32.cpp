// The serial device on Windows: the Win32 communication functions on an overlapped handle.
// One read is always pending in the driver, so that bytes are taken as they arrive and their
// arrival can wake an event loop (CommDeviceWin32Events.cpp watches the read's event). A write
// without a time limit is handed to the driver whole and never waited for; one with a limit
// waits at most that long and takes back what the line did not take by then.
#include "platform/CommDeviceWin32.h"
#include "platform/SettingRefusal.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace {

// What one pending read can bring; more simply waits in the driver's queue for the next.
constexpr DWORD ReadChunk = 4096;
// Bytes collected and not yet read beyond which no further read is started until the reader
// catches up: a line that floods fills the driver's queue, not this program's memory.
constexpr std::size_t ArrivedLimit = 1 << 20;
// How long a cancelled request may take to end (it ends at once on every driver seen).
constexpr DWORD CancelBoundMs = 1000;

class Win32CommDevice : public Win32SerialDevice {
public:
    Win32CommDevice() : readBuffer_(ReadChunk) {}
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
    void* ArrivalEvent() const override { return IsOpen() ? readEvent_ : nullptr; }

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
    bool SetTimeouts();
    void StartRead();
    void CollectRead();
    void CancelRead();
    bool WaitForEnd(OVERLAPPED& request, DWORD& transferred);
    bool EndPendingWrite();
    void DropPendingWrite();
    bool ReadFailed() {
        if (!readFailure_ || !arrived_.empty()) return false;
        SetError(*readFailure_);
        return true;
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    // Open has ended well: an error from now on is one of a port that was working, which is how
    // a pulled adapter shows. Until then errors keep their meaning at open.
    bool working_ = false;
    std::string path_;
    // Auto-reset, so that a watcher is woken once for each read that ends.
    HANDLE readEvent_ = nullptr;
    HANDLE writeEvent_ = nullptr;
    OVERLAPPED readRequest_{};
    bool readPending_ = false;
    std::vector<char> readBuffer_;
    // What ended reads brought, in order, until Read takes it.
    std::string arrived_;
    // How the pending read ended when it failed: the port is lost once arrived_ is read.
    std::optional<CommErrorInfo> readFailure_;
    // The write the driver holds (a write handed over without a limit), and its bytes, which
    // must stay while it does.
    OVERLAPPED writeRequest_{};
    bool writePending_ = false;
    bool purgingOutput_ = false;
    std::string writeBuffer_;
};

bool Win32CommDevice::Open(const std::string& devicePath) {
    Close();
    ClearError();
    // No sharing: a second open of the port, by this program or another, fails with access
    // denied for as long as this handle is open. The handle is not inherited by child processes.
    HANDLE handle = ::CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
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
    readEvent_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    writeEvent_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!readEvent_ || !writeEvent_) {
        CommErrorInfo error = CommErrorFromSystem(static_cast<int>(::GetLastError()),
                                                  devicePath + ": making its events");
        Close();
        SetError(std::move(error));
        return false;
    }
    if (!SetTimeouts()) {
        CommErrorInfo error = LastError();
        Close();
        SetError(std::move(error));
        return false;
    }
    working_ = true;
    StartRead();
    return true;
}

void Win32CommDevice::Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    CancelRead();
    // A driver may wait at close for its output to drain, which flow control can hold back;
    // whatever is still queued is dropped so that closing does not wait for it.
    DropPendingWrite();
    (void)::PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
    ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    for (HANDLE* event : {&readEvent_, &writeEvent_}) {
        if (*event) ::CloseHandle(*event);
        *event = nullptr;
    }
    working_ = false;
    arrived_.clear();
    readFailure_.reset();
}

bool Win32CommDevice::SetTimeouts() {
    COMMTIMEOUTS timeouts{};
    // Interval and multiplier at MAXDWORD with a constant below MAXDWORD: a read returns at once
    // with what is queued, and otherwise as soon as one byte arrives (the constant, 49 days, is
    // never reached). The pending read therefore ends with each burst of bytes.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = MAXDWORD - 1;
    // No time-out of the driver's for writes: Write bounds its own wait and cancels.
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!::SetCommTimeouts(handle_, &timeouts))
        return FailWithLastError(path_ + ": setting the time-outs");
    return true;
}

// Keeps one read pending. It asks for what the driver has queued, which ends at once, or else
// for one byte, which ends when the next byte comes: so the read ends with each arrival on
// drivers that honour the read time-outs above and on those that do not (wine's waits for the
// whole count). A read that ends at once is collected and the next one started; the bound on
// the turns keeps a driver that ends every read at once with nothing from holding the caller.
void Win32CommDevice::StartRead() {
    for (int turn = 0; turn < 64 && !readPending_ && !readFailure_; ++turn) {
        if (arrived_.size() >= ArrivedLimit) return;
        DWORD errors = 0;
        COMSTAT status{};
        DWORD wanted = 1;
        if (::ClearCommError(handle_, &errors, &status) && status.cbInQue > 0)
            wanted = std::min(status.cbInQue, ReadChunk);
        readRequest_ = OVERLAPPED{};
        readRequest_.hEvent = readEvent_;
        DWORD got = 0;
        if (::ReadFile(handle_, readBuffer_.data(), wanted, &got, &readRequest_)) {
            arrived_.append(readBuffer_.data(), got);
            if (got == 0) return;
            continue;
        }
        const DWORD code = ::GetLastError();
        if (code == ERROR_IO_PENDING) {
            readPending_ = true;
            return;
        }
        readFailure_ = CommErrorFromSystem(static_cast<int>(code), path_, working_);
    }
}

void Win32CommDevice::CollectRead() {
    if (readPending_) {
        DWORD got = 0;
        if (!::GetOverlappedResult(handle_, &readRequest_, &got, FALSE)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_IO_INCOMPLETE) return;
            readPending_ = false;
            readFailure_ = CommErrorFromSystem(static_cast<int>(code), path_, working_);
            return;
        }
        readPending_ = false;
        arrived_.append(readBuffer_.data(), got);
    }
    StartRead();
}

// Waits, within a bound, for a request that has been cancelled or is about to end. The read's
// event may be taken by a watcher meanwhile, so the request's own state is what is asked.
bool Win32CommDevice::WaitForEnd(OVERLAPPED& request, DWORD& transferred) {
    for (DWORD waited = 0; !HasOverlappedIoCompleted(&request) && waited < CancelBoundMs; ++waited)
        ::Sleep(1);
    return ::GetOverlappedResult(handle_, &request, &transferred, FALSE) != 0;
}

void Win32CommDevice::CancelRead() {
    if (!readPending_) return;
    ::CancelIoEx(handle_, &readRequest_);
    DWORD got = 0;
    // What it brought before it ended is kept: only a purge drops it.
    if (WaitForEnd(readRequest_, got)) arrived_.append(readBuffer_.data(), got);
    readPending_ = false;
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
    if (input) CancelRead();
    if (output) DropPendingWrite();
    const bool purged = ::PurgeComm(handle_, flags) != 0;
    const DWORD code = ::GetLastError();
    if (input) {
        arrived_.clear();
        StartRead();
    }
    if (!purged) return Fail(code, path_ + ": purging the queues");
    return true;
}

// ClearCommError also clears the driver's record of line errors (overrun, framing, parity,
// break); nothing in the program reads them.
bool Win32CommDevice::GetQueueCounts(QueueCounts& counts) {
    if (!IsOpen()) return NotOpen();
    CollectRead();
    if (ReadFailed()) return false;
    if (writePending_ && HasOverlappedIoCompleted(&writeRequest_) && !EndPendingWrite())
        return false;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle_, &errors, &status)) return FailWithLastError(path_);
    counts.input = static_cast<std::uint32_t>(
        std::min<std::size_t>(arrived_.size() + status.cbInQue, std::numeric_limits<std::uint32_t>::max()));
    counts.output = status.cbOutQue;
    return true;
}

std::ptrdiff_t Win32CommDevice::Read(char* buffer, std::size_t capacity) {
    if (!IsOpen()) {
        NotOpen();
        return -1;
    }
    CollectRead();
    if (ReadFailed()) return -1;
    const std::size_t count = std::min(capacity, arrived_.size());
    std::copy_n(arrived_.data(), count, buffer);
    arrived_.erase(0, count);
    // A read held back while the reader was behind starts again now.
    StartRead();
    return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t Win32CommDevice::Write(const char* data, std::size_t length, unsigned timeLimitMs) {
    if (!IsOpen()) {
        NotOpen();
        return -1;
    }
    // A write the driver still holds goes first: nothing more is taken until it has ended.
    if (writePending_) {
        if (timeLimitMs > 0 && !HasOverlappedIoCompleted(&writeRequest_))
            ::WaitForSingleObject(writeEvent_, timeLimitMs);
        if (!HasOverlappedIoCompleted(&writeRequest_)) return 0;
        if (!EndPendingWrite()) return -1;
    }
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(length, MAXDWORD));
    writeBuffer_.assign(data, wanted);
    writeRequest_ = OVERLAPPED{};
    writeRequest_.hEvent = writeEvent_;
    ::ResetEvent(writeEvent_);
    DWORD written = 0;
    if (::WriteFile(handle_, writeBuffer_.data(), wanted, &written, &writeRequest_))
        return static_cast<std::ptrdiff_t>(written);
    DWORD code = ::GetLastError();
    if (code != ERROR_IO_PENDING) {
        Fail(code, path_);
        return -1;
    }
    // Without a limit the driver keeps the whole write and sends it as the line takes it (a
    // UART's driver ends a write only once its last byte is out): the bytes are handed over,
    // the output queue counts them, and the next write waits for this one.
    if (timeLimitMs == 0) {
        writePending_ = true;
        return static_cast<std::ptrdiff_t>(wanted);
    }
    // With a limit, what the line has not taken by then is taken back: the caller learns how
    // much went, as from a write with a time-out.
    bool cancelled = false;
    if (::WaitForSingleObject(writeEvent_, timeLimitMs) != WAIT_OBJECT_0) {
        ::CancelIoEx(handle_, &writeRequest_);
        cancelled = true;
    }
    if (WaitForEnd(writeRequest_, written)) return static_cast<std::ptrdiff_t>(written);
    code = ::GetLastError();
    if (cancelled && code == ERROR_OPERATION_ABORTED) return static_cast<std::ptrdiff_t>(written);
    Fail(code, path_);
    return written > 0 ? static_cast<std::ptrdiff_t>(written) : -1;
}

// The write the driver held has ended: how it ended is this device's to tell.
bool Win32CommDevice::EndPendingWrite() {
    writePending_ = false;
    DWORD written = 0;
    if (::GetOverlappedResult(handle_, &writeRequest_, &written, FALSE)) return true;
    const DWORD code = ::GetLastError();
    // Taken back by a purge or a close: nothing went wrong with the port.
    if (code == ERROR_OPERATION_ABORTED && purgingOutput_) return true;
    return Fail(code, path_);
}

void Win32CommDevice::DropPendingWrite() {
    if (!writePending_) return;
    purgingOutput_ = true;
    ::CancelIoEx(handle_, &writeRequest_);
    DWORD written = 0;
    (void)WaitForEnd(writeRequest_, written);
    (void)EndPendingWrite();
    purgingOutput_ = false;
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

std::unique_ptr<Win32SerialDevice> CreateWin32SerialDevice() {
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
        // The far end of the line has closed: a virtual port's other side gone, and how wine
        // ends the pending read of a pseudo-terminal whose far end hung up.
        case ERROR_BROKEN_PIPE:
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
