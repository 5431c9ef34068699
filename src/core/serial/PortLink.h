#pragma once

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

#include "platform/CommDevice.h"

// How a change of line settings on an open port ended.
enum class TSettingsOutcome {
    Confirmed,    // the device holds what was asked (read back, or the server's answer)
    Refused,      // it kept another value of a setting (Refusal names it)
    NoAnswer,     // the server did not answer within SettingsAnswerLimit
    Failed,       // the device failed to apply them at all (its LastError says why)
    NotSettable,  // the line's settings are the server's own (a raw network port)
};

// The port link: owns the device, applies whole line settings to it and tells how that ended.
// It is the one place that knows whether the device took a change: a sequence that needs the
// new settings goes on once SettingsApplied says they are confirmed.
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

signals:
    void SettingsApplied(bool confirmed);

private:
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
    // Counts the changes, so that an end posted for one that was replaced is dropped.
    unsigned change = 0;
};

// What a change that did not end confirmed means to the user: the setting, the value asked
// and the value kept, or why nothing could be set.
std::string SettingsProblemText(TSettingsOutcome outcome, const std::optional<SettingRefusal>& refusal,
                                const CommErrorInfo& error);
