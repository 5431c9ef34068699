// Windows announces ports that come and go with WM_DEVICECHANGE to a window that registers for
// them. That is not built yet: this watcher never reports a change. So on Windows the setup
// dialog's list is read when it opens and stays as it is while it is open, and a terminal whose
// adapter was pulled tries to open it again only once, when its message box is closed.
#include "ports/SerialPortWatcher.h"

struct SerialPortWatcher::Private {};

SerialPortWatcher::Sources SerialPortWatcher::SystemSources() { return {}; }

SerialPortWatcher::SerialPortWatcher(QObject* parent)
    : SerialPortWatcher(SystemSources(), parent) {}

SerialPortWatcher::SerialPortWatcher(Sources, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {}

SerialPortWatcher::~SerialPortWatcher() = default;
