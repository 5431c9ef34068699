#pragma once

#include <QObject>

#include <filesystem>
#include <memory>
#include <vector>

// Tells when the serial ports may have changed: an adapter plugged in or pulled, a port map
// entry or a simulated adapter's stable name made or removed. It wakes only when the system
// reports such a change, never on a timer, and watches from its construction to its end; a
// window keeps one only while it waits for news. On Windows nothing reports changes yet, so
// there it never signals (SerialPortWatcherWin32.cpp).
//
//   auto watcher = std::make_unique<SerialPortWatcher>(this);
//   connect(watcher.get(), &SerialPortWatcher::PortsChanged, this, [this] { ListAgain(); });
class SerialPortWatcher : public QObject {
    Q_OBJECT
public:
    struct Sources {
        // Folders whose entries are ports or their names: entries made, removed or renamed are
        // reported. A folder that does not exist yet is waited for from its nearest parent
        // that does, and watched from when it appears.
        std::vector<std::filesystem::path> folders;
        // The kernel's device events through udev (serial devices only).
        bool udev = false;
    };

    // Where udev runs, its events: it announces a device once its by-id name and permissions
    // are in place. Elsewhere (a container, a system without udev) /dev and /dev/serial/by-id
    // themselves. Always the port map directory and its folder of stable names.
    static Sources SystemSources();

    explicit SerialPortWatcher(QObject* parent = nullptr);
    SerialPortWatcher(Sources sources, QObject* parent = nullptr);
    ~SerialPortWatcher() override;

signals:
    // Once for each batch of changes that arrive together; read the list of ports afresh.
    void PortsChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
