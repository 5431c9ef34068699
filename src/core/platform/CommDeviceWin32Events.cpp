// The Windows serial device as the program uses it: the overlapped device of
// CommDeviceWin32.cpp, with its arrival event watched by the event loop, so that the serial
// component reads when bytes come or the port is lost and otherwise sleeps, as on Linux.
#include <windows.h>

#include <QWinEventNotifier>

#include <memory>

#include "platform/CommDeviceWin32.h"

namespace {

class EventedWin32CommDevice : public CommDevice {
public:
    EventedWin32CommDevice() : device_(CreateWin32SerialDevice()) {}
    ~EventedWin32CommDevice() override { Close(); }

    bool Open(const std::string& devicePath) override {
        StopWatching();
        if (!Kept(device_->Open(devicePath))) return false;
        notifier_ = std::make_unique<QWinEventNotifier>(static_cast<HANDLE>(device_->ArrivalEvent()));
        QObject::connect(notifier_.get(), &QWinEventNotifier::activated, notifier_.get(), [this] {
            if (EventListener().readable) EventListener().readable();
        });
        return true;
    }
    bool IsOpen() const override { return device_->IsOpen(); }
    void Close() override {
        // The event goes with the handle: nothing may wait on it once the port is closed.
        StopWatching();
        device_->Close();
    }
    bool Configure(const LineSettings& settings) override {
        return Kept(device_->Configure(settings));
    }
    bool SetQueueSizes(std::uint32_t input, std::uint32_t output) override {
        return Kept(device_->SetQueueSizes(input, output));
    }
    bool Purge(bool input, bool output) override { return Kept(device_->Purge(input, output)); }
    bool GetQueueCounts(QueueCounts& counts) override {
        return Kept(device_->GetQueueCounts(counts));
    }
    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
        return Kept(device_->Read(buffer, capacity));
    }
    std::ptrdiff_t Write(const char* data, std::size_t length, unsigned timeLimitMs) override {
        return Kept(device_->Write(data, length, timeLimitMs));
    }
    bool GetModemLines(unsigned& lines) override { return Kept(device_->GetModemLines(lines)); }
    std::optional<bool> TransmitterEmpty() override { return Kept(device_->TransmitterEmpty()); }
    bool EnableRs485Direction() override { return Kept(device_->EnableRs485Direction()); }
    bool WakesOnArrival() const override { return notifier_ != nullptr; }

private:
    // The device's verdict, with its reason as this device's own.
    template <typename Result>
    Result Kept(Result result) {
        SetError(device_->LastError());
        return result;
    }
    void StopWatching() {
        if (!notifier_) return;
        notifier_->setEnabled(false);
        notifier_.reset();
    }

    std::unique_ptr<Win32SerialDevice> device_;
    std::unique_ptr<QWinEventNotifier> notifier_;
};

}  // namespace

std::unique_ptr<CommDevice> CreateSystemCommDevice() {
    return std::make_unique<EventedWin32CommDevice>();
}
