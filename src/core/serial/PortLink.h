#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSocketNotifier;

#include "platform/CommDevice.h"

// How a change of line settings on an open port ended.
enum class TSettingsOutcome {
    Confirmed,    // the device holds what was asked (read back, or the server's answer)
    Refused,      // it kept another value of a setting (Refusal names it)
    NoAnswer,     // the server did not answer within SettingsAnswerLimit
    Failed,       // the device failed to apply them at all (its LastError says why)
    NotSettable,  // the line's settings are the server's own (a raw network port)
};

// The port link: owns the device, applies whole line settings to it and tells how that ended,
// and hands frames to it without ever waiting for it. It is the one place that knows whether
// the device took a change: a sequence that needs the new settings goes on once
// SettingsApplied says they are confirmed. A frame goes into the link's queue and drains when
// the device can take more (its descriptor turns writable, the network socket has handed bytes
// on, or a short retry where neither tells), under one deadline for the whole frame.
class TPortLink : public QObject {
    Q_OBJECT
public:
    // ms a network server may take to answer a change of settings.
    static constexpr int SettingsAnswerLimit = 3000;

    explicit TPortLink(std::unique_ptr<CommDevice> device, QObject* parent = nullptr);

    CommDevice& Device() const { return *device; }
    void SetDevice(std::unique_ptr<CommDevice> replacement);
    // The device's listener, with the link's own parts added.
    void Listen(CommDevice::Listener listener);

    // The settings the port was opened with, as confirmed by the opening.
    void Opened(const LineSettings& line);
    void Closed();
    // Applies `line` to the open port. SettingsApplied tells how it ended, never from inside
    // this call; a change given while one is awaited replaces it.
    void Apply(const LineSettings& line);
    bool SettingsPending() const { return pending; }
    TSettingsOutcome Outcome() const { return outcome; }
    // The setting not taken, the value asked and the value kept (Refused, NoAnswer).
    const std::optional<SettingRefusal>& Refusal() const { return refusal; }
    // The settings last confirmed: what the line holds as far as the link knows.
    const LineSettings& Confirmed() const { return confirmed; }

    // What the sending of a frame asks of the component above it.
    struct TWriteHooks {
        // Bytes the driver may be given now (0: none until it has sent some).
        std::function<std::uint32_t()> room;
        // A piece of the frame went to the driver.
        std::function<void(std::string_view piece)> wrote;
    };
    void SetWriteHooks(TWriteHooks hooks) { writeHooks = std::move(hooks); }
    // How an attempt to hand the frame on ended: all of it is with the driver, the rest waits
    // for room, or the device failed (its LastError says why; a lost device has been closed).
    enum class TDrain { Whole, Waiting, Failed };
    // Queues `frame` in place of any other and hands on what the device takes now. Its first
    // byte must go within `startLimitMs`, all of it within `deadlineMs`; FrameStopped tells
    // when either passes, never from inside this call.
    TDrain Send(std::string frame, int startLimitMs, int deadlineMs);
    bool Sending() const { return sent < frame.size(); }
    std::size_t SentCount() const { return sent; }
    std::size_t FrameLength() const { return frame.size(); }
    // Nothing more of the frame goes out (its output was purged, the port closes).
    void DropFrame();

signals:
    void SettingsApplied(bool confirmed);
    // The frame did not go out whole: its deadline passed (`timedOut`), or the device failed
    // while it drained. SentCount of its FrameLength bytes went to the driver.
    void FrameStopped(bool timedOut);

private:
    TDrain Drain();
    void DrainLater();
    void DeadlinePassed();
    void End(TSettingsOutcome how);
    void EndLater(TSettingsOutcome how);
    void Answered();

    std::unique_ptr<CommDevice> device;
    CommDevice::Listener listener;
    LineSettings confirmed;
    LineSettings asked;
    bool pending = false;
    TSettingsOutcome outcome = TSettingsOutcome::Confirmed;
    std::optional<SettingRefusal> refusal;
    QTimer answerTimer;

    TWriteHooks writeHooks;
    std::string frame;
    std::size_t sent = 0;
    int deadlineMs = 0;
    QElapsedTimer frameClock;
    bool draining = false;
    // The last try came from the writable notice.
    bool woken = false;
    QTimer deadline;
    // Tries again where nothing tells when the device has room (no descriptor, or the
    // component's own output limit reached).
    QTimer retry;
    QSocketNotifier* writable = nullptr;
    // Counts the changes, so that an end posted for one that was replaced is dropped.
    unsigned change = 0;
};

// What a change that did not end confirmed means to the user: the setting, the value asked
// and the value kept, or why nothing could be set.
std::string SettingsProblemText(TSettingsOutcome outcome, const std::optional<SettingRefusal>& refusal,
                                const CommErrorInfo& error);
