// Device events on Linux: udev's monitor where udev runs, inotify on the folders where device
// nodes and their names appear; each on a socket notifier of the event loop.
#include "ports/SerialPortWatcher.h"

#include <libudev.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <set>

#include "ports/PortMapDirectory.h"
#include "ports/SerialPortEntry.h"

namespace fs = std::filesystem;

namespace {

// Entries made, removed or renamed, and the folder itself going away. One mask for every
// watch: a folder watched for itself and as the parent of a missing one is the same watch.
constexpr std::uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The test libudev itself makes: without udevd's control socket a monitor never hears a thing.
bool UdevRuns() { return ::access("/run/udev/control", F_OK) == 0; }

}  // namespace

struct SerialPortWatcher::Private {
    std::vector<fs::path> folders;
    // For each folder: the watch that stands for it (its own, or that of its nearest existing
    // parent while it is missing; -1 for none), and whether that watch is its own.
    std::vector<int> watches;
    std::vector<bool> own;
    int inotify = -1;
    QSocketNotifier* inotifyNotifier = nullptr;

    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    QSocketNotifier* udevNotifier = nullptr;

    // Watches each folder, or the parent it waits in; true when that changed for any of them.
    bool Arm();
    bool ReadInotify();
    bool ReadUdev();
    bool StartUdev();
};

bool SerialPortWatcher::Private::Arm() {
    bool changed = false;
    const std::set<int> before(watches.begin(), watches.end());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        fs::path place = folders[i];
        int watch = ::inotify_add_watch(inotify, place.c_str(), WatchMask);
        while (watch < 0 && (errno == ENOENT || errno == ENOTDIR) && place.has_relative_path()) {
            place = place.parent_path();
            watch = ::inotify_add_watch(inotify, place.c_str(), WatchMask);
        }
        const bool isOwn = watch >= 0 && place == folders[i];
        changed = changed || watch != watches[i] || isOwn != own[i];
        watches[i] = watch;
        own[i] = isOwn;
    }
    // A parent that no missing folder waits in any more would only wake the program for files
    // of others (/tmp).
    const std::set<int> after(watches.begin(), watches.end());
    for (int watch : before)
        if (watch >= 0 && after.count(watch) == 0) ::inotify_rm_watch(inotify, watch);
    return changed;
}

// Whether an entry of a watched folder changed.
bool SerialPortWatcher::Private::ReadInotify() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        const ssize_t length = ::read(inotify, buffer, sizeof buffer);
        if (length <= 0) break;  // all read (EAGAIN)
        for (const char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            // The kernel dropped events: anything may have happened.
            if (event->mask & IN_Q_OVERFLOW) changed = true;
            for (std::size_t i = 0; i < folders.size(); ++i)
                if (own[i] && watches[i] == event->wd) changed = true;
        }
    }
    // A missing folder may have appeared, or a watched one gone: its entries changed with it.
    return Arm() || changed;
}

bool SerialPortWatcher::Private::ReadUdev() {
    bool changed = false;
    while (udev_device* device = udev_monitor_receive_device(monitor)) {
        udev_device_unref(device);
        changed = true;
    }
    return changed;
}

bool SerialPortWatcher::Private::StartUdev() {
    context = udev_new();
    if (!context) return false;
    monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor) udev_monitor_unref(monitor);
        udev_unref(context);
        monitor = nullptr;
        context = nullptr;
        return false;
    }
    return true;
}

SerialPortWatcher::Sources SerialPortWatcher::SystemSources() {
    const fs::path map = PortMapDirectory();
    Sources sources;
    sources.udev = UdevRuns();
    if (!sources.udev) sources.folders = {"/dev", SystemByIdDirectory};
    sources.folders.push_back(map);
    sources.folders.push_back(StableNameDirectory(map));
    return sources;
}

SerialPortWatcher::SerialPortWatcher(QObject* parent)
    : SerialPortWatcher(SystemSources(), parent) {}

SerialPortWatcher::SerialPortWatcher(Sources sources, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    if (sources.udev && !d->StartUdev()) {
        // A monitor that cannot be had: the device folders tell instead.
        sources.folders.insert(sources.folders.begin(), {"/dev", SystemByIdDirectory});
    }
    if (d->monitor) {
        d->udevNotifier =
            new QSocketNotifier(udev_monitor_get_fd(d->monitor), QSocketNotifier::Read, this);
        connect(d->udevNotifier, &QSocketNotifier::activated, this, [this] {
            if (d->ReadUdev()) emit PortsChanged();
        });
    }
    d->folders = std::move(sources.folders);
    d->watches.assign(d->folders.size(), -1);
    d->own.assign(d->folders.size(), false);
    d->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->inotify >= 0) {
        d->Arm();
        d->inotifyNotifier = new QSocketNotifier(d->inotify, QSocketNotifier::Read, this);
        connect(d->inotifyNotifier, &QSocketNotifier::activated, this, [this] {
            if (d->ReadInotify()) emit PortsChanged();
        });
    }
}

SerialPortWatcher::~SerialPortWatcher() {
    // The notifiers go before the descriptors they watch.
    delete d->inotifyNotifier;
    delete d->udevNotifier;
    if (d->inotify >= 0) ::close(d->inotify);
    if (d->monitor) udev_monitor_unref(d->monitor);
    if (d->context) udev_unref(d->context);
}
