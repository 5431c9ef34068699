#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/CommDevice.h"

// A serial device in memory for tests. The test decides what arrives (Arrive), how fast the
// output queue drains (Drain), how much a write accepts, and which operation fails and how.
// Bytes that the program writes go to Wire() and into the output queue.
class FakeCommDevice : public CommDevice {
public:
    enum class Op {
        Open,
        Configure,
        SetQueueSizes,
        Purge,
        QueueCounts,
        Read,
        Write,
        ModemLines,
        Rs485
    };

    // Test side
    void Arrive(const std::string& bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
    void Drain(std::size_t count);
    void DrainAll() { outputQueued_ = 0; }
    void SetOutputQueued(std::uint32_t bytes) { outputQueued_ = bytes; }
    // Every later call of the operation fails with this error, until Heal(op).
    void FailWith(Op op, CommErrorInfo error);
    void Heal(Op op);
    // The far end goes away: every call fails as a lost device does; Open fails with NotFound.
    void Lose();
    void Return() { lost_ = false; }
    // Largest number of bytes one Write accepts (default: everything).
    void SetWriteChunk(std::size_t bytes) { writeChunk_ = bytes; }
    // The device takes this many more bytes in all, then none (output held back by flow
    // control, an adapter that does not send), until LiftWriteLimit. Its Writes then return 0.
    void SetWriteLimit(std::size_t bytes) { writeLimit_ = bytes; }
    void LiftWriteLimit() { writeLimit_.reset(); }
    void SetModemLines(unsigned lines) { modemLines_ = lines; }
    // By default the fake reports its transmitter empty once its output queue and its FIFO
    // are, as a UART does; without the report it is a device that cannot tell (a
    // pseudo-terminal). The FIFO's bytes are left out of the output queue count, as a UART's
    // driver leaves them out.
    void SetTransmitterReport(bool reports) { reportsTransmitter_ = reports; }
    void SetTransmitterFifo(std::uint32_t bytes) { fifo_ = bytes; }
    // A descriptor for the component to watch while the fake is open (the test makes it
    // readable); -1, the default, is a device without one, which the component polls.
    void SetReadinessDescriptor(int descriptor) { readinessDescriptor_ = descriptor; }
    // The line keeps this rate whatever is asked, as a driver or a server that refuses a rate
    // does; Configure then reports the refusal.
    void KeepRate(std::optional<std::uint32_t> rate) { keptRate_ = rate; }
    // Configure on the open device only sends the change, as to a network server, and
    // AnswerSettings gives the far end's answer (with a kept rate, its refusal).
    void SetAnswersLater(bool later) { answersLater_ = later; }
    void AnswerSettings();
    // Called on every GetQueueCounts, so a test can move a fake clock while a send loops.
    std::function<void()> OnQueueQuery;

    const std::string& Wire() const { return wire_; }
    void ClearWire() { wire_.clear(); }
    std::size_t PendingInput() const { return input_.size(); }
    std::uint32_t OutputQueued() const { return outputQueued_; }
    const std::string& OpenedPath() const { return openedPath_; }
    const std::optional<LineSettings>& Settings() const { return settings_; }
    std::vector<std::size_t> ReadCapacities;  // the capacity of every read call
    std::uint32_t PeakOutputQueued = 0;
    int OpenCount = 0;
    int CloseCount = 0;
    int PurgeCount = 0;
    int ConfigureCount = 0;
    // Whether the driver's RS-485 direction control is on (switched on since the last Open).
    bool Rs485On = false;
    int QueueQueryCount = 0;
    std::pair<std::uint32_t, std::uint32_t> QueueSizes{0, 0};

    // CommDevice
    bool Open(const std::string& devicePath) override;
    bool IsOpen() const override { return open_; }
    void Close() override;
    bool Configure(const LineSettings& settings) override;
    bool SetQueueSizes(std::uint32_t input, std::uint32_t output) override;
    bool Purge(bool input, bool output) override;
    bool GetQueueCounts(QueueCounts& counts) override;
    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override;
    std::ptrdiff_t Write(const char* data, std::size_t length, unsigned timeLimitMs) override;
    bool GetModemLines(unsigned& lines) override;
    int ReadinessDescriptor() const override { return open_ ? readinessDescriptor_ : -1; }
    std::optional<bool> TransmitterEmpty() override;
    bool EnableRs485Direction() override;
    bool AwaitsSettingsAnswer() const override { return answerAwaited_; }

private:
    bool Check(Op op);

    bool open_ = false;
    bool lost_ = false;
    std::deque<char> input_;
    std::uint32_t outputQueued_ = 0;
    std::string wire_;
    std::string openedPath_;
    std::optional<LineSettings> settings_;
    std::size_t writeChunk_ = static_cast<std::size_t>(-1);
    std::optional<std::size_t> writeLimit_;
    unsigned modemLines_ = 0;
    bool reportsTransmitter_ = true;
    std::uint32_t fifo_ = 0;
    int readinessDescriptor_ = -1;
    std::vector<std::pair<Op, CommErrorInfo>> failures_;
    std::optional<std::uint32_t> keptRate_;
    bool answersLater_ = false;
    bool answerAwaited_ = false;
};
