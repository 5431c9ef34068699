// Windows announces ports that come and go with WM_DEVICECHANGE to a window that registers for
// them; until that is built, nothing is reported here and the port list is read afresh each
// time the setup dialog opens.
#include "ports/SerialPortWatcher.h"

struct SerialPortWatcher::Private {};

SerialPortWatcher::Sources SerialPortWatcher::SystemSources() { return {}; }

SerialPortWatcher::SerialPortWatcher(QObject* parent)
    : SerialPortWatcher(SystemSources(), parent) {}

SerialPortWatcher::SerialPortWatcher(Sources, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {}

SerialPortWatcher::~SerialPortWatcher() = default;
