#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// The few ways a serial device can fail that a window tells apart; everything else is Other,
// with the system's own message as the detail.
enum class CommError {
    None,
    NotFound,          // no such device, or no hardware behind the device node
    PermissionDenied,  // the user may not open it
    InUse,             // another handle has it open
    NotSupported,      // the driver refused a setting
    DeviceLost,        // the device went away while open (adapter pulled, far end hung up)
    Timeout,
    Other
};

struct CommErrorInfo {
    CommError kind = CommError::None;
    int systemCode = 0;   // errno (or the platform's error number)
    std::string text;     // the system's message, prefixed with what was being done
    std::string advice;   // what the user can do about it, where there is something; else empty
};

enum class CommParity { None, Odd, Even, Mark, Space };

// Everything a line needs, in the units of the wire.
struct LineSettings {
    std::uint32_t baudRate = 9600;   // any rate in bit/s; the driver may refuse it
    std::uint32_t dataBits = 8;      // 5..8
    CommParity parity = CommParity::None;
    std::uint32_t stopBits = 1;      // 1 or 2
    bool rtsCtsHandshake = false;    // the driver drives RTS and waits on CTS
    bool rtsOn = false;              // RTS level when there is no handshake
    bool xonXoff = false;            // XON/XOFF in both directions (DC1 / DC3)
    std::uint32_t xonXoffLimit = 0;  // free/used input bytes that trigger XON/XOFF, where settable
    bool dtrOn = true;
};

// A line setting that a device did not take, in words: which one, the value asked for and the
// value the line kept ("baud rate", "19200 bit/s", "9600 bit/s").
struct SettingRefusal {
    std::string setting;
    std::string asked;
    std::string kept;
};

struct QueueCounts {
    std::uint32_t input = 0;   // received bytes waiting to be read
    std::uint32_t output = 0;  // bytes handed over but not yet on the wire
};

// Modem input lines, as a bit set.
enum ModemLine : unsigned { mlCTS = 1, mlDSR = 2, mlRING = 4, mlDCD = 8 };

// One serial device, opened exclusively. Every operation reports failure by its result and
// keeps the reason in LastError(); nothing throws. Reads never wait; writes wait at most the
// time limit they are given.
class CommDevice {
public:
    virtual ~CommDevice() = default;

    virtual bool Open(const std::string& devicePath) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;

    virtual bool Configure(const LineSettings& settings) = 0;
    // Sizes of the driver's queues, where the platform lets them be chosen.
    virtual bool SetQueueSizes(std::uint32_t input, std::uint32_t output) = 0;
    virtual bool Purge(bool input, bool output) = 0;
    virtual bool GetQueueCounts(QueueCounts& counts) = 0;
    // Bytes read (0 when nothing was there), or -1 on failure.
    virtual std::ptrdiff_t Read(char* buffer, std::size_t capacity) = 0;
    // Bytes handed to the driver within the time limit (possibly 0), or -1 on failure.
    virtual std::ptrdiff_t Write(const char* data, std::size_t length, unsigned timeLimitMs) = 0;
    // The set of ModemLine bits that are on.
    virtual bool GetModemLines(unsigned& lines) = 0;

    // A descriptor that becomes readable when bytes arrive (and stays readable once the device
    // has gone away), for an event loop to watch; -1 while closed, or where the platform has
    // none, and then the caller polls.
    virtual int ReadinessDescriptor() const { return -1; }
    // Whether the transmitter has sent the last bit of everything written, where the driver can
    // tell (a UART's line status); nullopt where it cannot (a pseudo-terminal, most USB
    // adapters) or on failure, and then only the output queue and the line's speed tell.
    virtual std::optional<bool> TransmitterEmpty() { return std::nullopt; }
    // Has the driver switch an RS-485 transceiver's direction itself: RTS raised for as long as
    // it sends, with the delays the driver is set up with, and given back to it when the port
    // closes. Only a UART driver with RS-485 support can (on-board ports of industrial PCs and
    // single-board computers); elsewhere it fails with NotSupported and says why.
    virtual bool EnableRs485Direction() {
        SetError({CommError::NotSupported,
                  0,
                  "this system cannot have the serial driver switch RS-485 direction",
                  {}});
        return false;
    }

    // A device that must wait for its far end to open (a network connection) only starts the
    // opening in Open, which then returns true while IsOpen() stays false and Opening() is
    // true; it reports the end through the listener's openEnded, never from inside Open.
    // Configure given meanwhile is applied as part of the opening.
    virtual bool Opening() const { return false; }
    // Gives up an opening under way; no openEnded follows.
    virtual void CancelOpen() {}
    // A device without a descriptor that tells of arriving bytes by itself, through the
    // listener's readable (which it also calls once when it has gone away).
    virtual bool WakesOnArrival() const { return false; }
    // Whether the last Configure of an open device only sent the change, to a far end that
    // answers later (a network server): the listener's settingsAnswered then tells when every
    // answer has come, and LastRefusal what was not taken. Elsewhere Configure has read the
    // settings back by the time it returns.
    virtual bool AwaitsSettingsAnswer() const { return false; }
    // False where the line's settings are not the program's to set (a raw network port: the
    // server's own); Configure then takes them without changing anything.
    virtual bool SetsLine() const { return true; }
    // A descriptor that becomes writable when the driver can take more bytes, for an event loop
    // to watch; -1 where the platform has none (the caller then tries again after a while).
    virtual int WritableDescriptor() const { return ReadinessDescriptor(); }
    struct Listener {
        std::function<void()> readable;
        std::function<void(bool opened)> openEnded;
        std::function<void()> settingsAnswered;
        // Bytes a device that queues them itself (a network socket) has handed on.
        std::function<void()> written;
    };
    void SetListener(Listener listener) { listener_ = std::move(listener); }

    const CommErrorInfo& LastError() const { return lastError_; }
    // The setting the last Configure found not taken (read back, or the server's answer).
    const std::optional<SettingRefusal>& LastRefusal() const { return refusal_; }

protected:
    void SetRefusal(std::optional<SettingRefusal> refusal) { refusal_ = std::move(refusal); }
    void SetError(CommErrorInfo error) { lastError_ = std::move(error); }
    void ClearError() { lastError_ = CommErrorInfo{}; }
    const Listener& EventListener() const { return listener_; }

private:
    CommErrorInfo lastError_;
    std::optional<SettingRefusal> refusal_;
    Listener listener_;
};

// The system's serial device (the build chooses the implementation for the platform).
std::unique_ptr<CommDevice> CreateSystemCommDevice();

// The one place that turns a system error number into an error kind and message. On a port
// that is open (`portOpen`), an error that says the device is not there means it went away.
CommErrorInfo CommErrorFromSystem(int systemCode, const std::string& doing, bool portOpen = false);
// The kind alone: what CommErrorFromSystem decides, without asking the system for its words.
CommError CommErrorKindOf(int systemCode, bool portOpen);
