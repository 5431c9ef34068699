// Windows announces device interfaces that come and go (WM_DEVICECHANGE) to a window that
// registers for them. A message-only window is enough and shows nowhere; it belongs to the
// thread that made it, whose event loop dispatches its messages, so reports arrive there.
#include "ports/SerialPortWatcher.h"

#include <windows.h>
// dbt.h uses the types that windows.h declares.
#include <dbt.h>

#include <QTimer>

namespace {

const wchar_t* const WindowClass = L"kv4872 serial port watcher";

// The window holds the watcher's settling timer, which each device message (re)starts.
LRESULT CALLBACK WatcherWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        auto* settle = reinterpret_cast<QTimer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (settle && !settle->isActive()) settle->start();
        return TRUE;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WatcherWindowProcedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = WindowClass;
        return ::RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

}  // namespace

struct SerialPortWatcher::Private {
    HWND window = nullptr;
    HDEVNOTIFY notification = nullptr;
    // One adapter brings several interfaces (the USB device, its function, its COM port), each
    // with its own message: they make one report.
    QTimer settle;
};

// Nothing to name: Windows itself tells of every port.
SerialPortWatcher::Sources SerialPortWatcher::SystemSources() {
    return {};
}

SerialPortWatcher::SerialPortWatcher(QObject* parent)
    : SerialPortWatcher(SystemSources(), parent) {}

SerialPortWatcher::SerialPortWatcher(Sources, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    d->settle.setSingleShot(true);
    d->settle.setInterval(100);
    connect(&d->settle, &QTimer::timeout, this, &SerialPortWatcher::PortsChanged);
    RegisterWindowClass();
    d->window = ::CreateWindowExW(0, WindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    if (!d->window) return;  // the list is then read afresh only when a window asks for it
    ::SetWindowLongPtrW(d->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&d->settle));
    // Not every serial driver registers the COM port interface (GUID_DEVINTERFACE_COMPORT), so
    // any interface that comes or goes is a reason to read the list again; that costs a few
    // registry calls.
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    d->notification = ::RegisterDeviceNotificationW(
        d->window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
}

SerialPortWatcher::~SerialPortWatcher() {
    if (d->notification) ::UnregisterDeviceNotification(d->notification);
    if (d->window) ::DestroyWindow(d->window);
}
