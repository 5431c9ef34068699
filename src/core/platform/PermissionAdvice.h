#pragma once

#include <optional>
#include <string>

// Who may use a device node, as far as the advice for a refused open needs it.
struct DeviceAccess {
    std::string path;
    std::string owner;  // the owning user's name ("root")
    std::string group;  // the owning group's name ("dialout")
    unsigned mode = 0;  // the permission bits (0660)
};

// What to tell a user whom the system does not let open a serial device. Joining the device's
// group is advised only where that helps: the group may read and write the device, and it is
// not root's own. Otherwise the advice is what does help: the group "dialout" given the device
// by a udev rule, which the administrator sets up. Without `access` (the node could not be
// looked at), the advice says how to tell the cases apart.
std::string PermissionAdvice(const std::optional<DeviceAccess>& access);
