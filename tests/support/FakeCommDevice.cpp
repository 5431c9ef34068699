/*
 * Plays a serial device out of a few in-memory fields, so a test controls both ends. Nearly every
 * device call goes through Check first, which turns a lost device, a scripted failure or a closed
 * device into an error before the call has its own effect. Written bytes are kept for inspection
 * and also counted as queued output, a count that shrinks when the test drains it or the program
 * purges. Settings are answered at once, or later through AnswerSettings.
 */
#include "support/FakeCommDevice.h"

#include <algorithm>

void FakeCommDevice::Drain(std::size_t count) {
    // Clamped because the count is unsigned: draining 10 of 4 queued bytes leaves 0 instead of
    // wrapping round.
    outputQueued_ -= static_cast<std::uint32_t>(std::min<std::size_t>(count, outputQueued_));
}

void FakeCommDevice::FailWith(Op op, CommErrorInfo error) {
    // Keeps one entry per operation; Check stops at the first match, so an older error would
    // otherwise win.
    Heal(op);
    failures_.emplace_back(op, std::move(error));
}

void FakeCommDevice::Heal(Op op) {
    std::erase_if(failures_, [op](const auto& entry) { return entry.first == op; });
}

void FakeCommDevice::Lose() { lost_ = true; }

bool FakeCommDevice::Check(Op op) {
    // Loss outranks scripted failures, and Lose leaves open_ as it was.
    if (lost_) {
        if (op == Op::Open)
            SetError({CommError::NotFound, 2, "fake: No such file or directory", {}});
        else
            SetError({CommError::DeviceLost, 5, "fake: Input/output error", {}});
        return false;
    }
    for (const auto& [failing, error] : failures_)
        if (failing == op) {
            SetError(error);
            return false;
        }
    if (op != Op::Open && !open_) {
        SetError({CommError::Other, 9, "fake: Bad file descriptor", {}});
        return false;
    }
    return true;
}

bool FakeCommDevice::Open(const std::string& devicePath) {
    if (!Check(Op::Open)) return false;
    if (open_) {
        SetError({CommError::InUse, 16, "fake: Device or resource busy", {}});
        return false;
    }
    ClearError();
    answerAwaited_ = false;
    open_ = true;
    Rs485On = false;
    openedPath_ = devicePath;
    ++OpenCount;
    return true;
}

void FakeCommDevice::Close() {
    if (!open_) return;
    open_ = false;
    ++CloseCount;
}

bool FakeCommDevice::Configure(const LineSettings& settings) {
    if (!Check(Op::Configure)) return false;
    ++ConfigureCount;
    SetRefusal(std::nullopt);
    if (answersLater_ && open_) {
        answerAwaited_ = true;
        settings_ = settings;
        return true;
    }
    // With 9600 kept and 19200 asked, the refusal names both rates, settings_ ends at 9600 and the
    // call returns false.
    settings_ = settings;
    if (!keptRate_ || *keptRate_ == settings.baudRate) return true;
    settings_->baudRate = *keptRate_;
    SetRefusal(SettingRefusal{"baud rate", std::to_string(settings.baudRate) + " bit/s",
                              std::to_string(*keptRate_) + " bit/s"});
    SetError({CommError::NotSupported, 22, "fake: the rate is not taken", {}});
    return false;
}

void FakeCommDevice::AnswerSettings() {
    if (!answerAwaited_) return;
    // Cleared before the listener runs, so it sees no answer pending and may call Configure again.
    answerAwaited_ = false;
    if (keptRate_ && settings_ && settings_->baudRate != *keptRate_) {
        SetRefusal(SettingRefusal{"baud rate", std::to_string(settings_->baudRate) + " bit/s",
                                  std::to_string(*keptRate_) + " bit/s"});
        settings_->baudRate = *keptRate_;
    }
    if (EventListener().settingsAnswered) EventListener().settingsAnswered();
}

bool FakeCommDevice::SetQueueSizes(std::uint32_t input, std::uint32_t output) {
    if (!Check(Op::SetQueueSizes)) return false;
    QueueSizes = {input, output};
    return true;
}

bool FakeCommDevice::Purge(bool input, bool output) {
    if (!Check(Op::Purge)) return false;
    ++PurgeCount;
    if (input) input_.clear();
    if (output) outputQueued_ = 0;
    return true;
}

bool FakeCommDevice::GetQueueCounts(QueueCounts& counts) {
    ++QueueQueryCount;
    // Runs before Check and before the counts are taken, so whatever the hook drains or loses
    // already shows in this query.
    if (OnQueueQuery) OnQueueQuery();
    if (!Check(Op::QueueCounts)) return false;
    counts.input = static_cast<std::uint32_t>(input_.size());
    counts.output = outputQueued_;
    return true;
}

std::ptrdiff_t FakeCommDevice::Read(char* buffer, std::size_t capacity) {
    if (!Check(Op::Read)) return -1;
    ReadCapacities.push_back(capacity);
    // An empty queue gives 0, which callers can tell from the -1 of a failure.
    std::size_t n = std::min(capacity, input_.size());
    std::copy_n(input_.begin(), n, buffer);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<std::ptrdiff_t>(n);
}

std::ptrdiff_t FakeCommDevice::Write(const char* data, std::size_t length, unsigned) {
    if (!Check(Op::Write)) return -1;
    std::size_t n = std::min(length, writeChunk_);
    // With a chunk of 8 and a limit of 5, a 20-byte write takes 5; the limit is then 0 and so is
    // the next result.
    if (writeLimit_) {
        n = std::min(n, *writeLimit_);
        *writeLimit_ -= n;
    }
    wire_.append(data, n);
    outputQueued_ += static_cast<std::uint32_t>(n);
    PeakOutputQueued = std::max(PeakOutputQueued, outputQueued_);
    return static_cast<std::ptrdiff_t>(n);
}

bool FakeCommDevice::GetModemLines(unsigned& lines) {
    lines = 0;
    if (!Check(Op::ModemLines)) return false;
    lines = modemLines_;
    return true;
}

std::optional<bool> FakeCommDevice::TransmitterEmpty() {
    // No value means the device cannot tell, while false means bytes remain, possibly only in the
    // FIFO when GetQueueCounts already reports 0.
    if (!reportsTransmitter_ || !open_ || lost_) return std::nullopt;
    return outputQueued_ == 0 && fifo_ == 0;
}

bool FakeCommDevice::EnableRs485Direction() {
    if (!Check(Op::Rs485)) return false;
    Rs485On = true;
    return true;
}
