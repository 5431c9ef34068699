/*
 * Picks one of four texts from the device's mode and group. The cases are tried in order: nothing
 * known about the device, open to everyone, open to a group worth joining, and last everything
 * else, where the reason is spelled out. Each case relies on the earlier ones having returned, so
 * their order matters.
 */
#include "platform/PermissionAdvice.h"

#include <cstdio>

namespace {

constexpr unsigned GroupReadWrite = 060;
constexpr unsigned OthersReadWrite = 006;

const char JoinDialout[] = "sudo usermod -aG dialout $USER";

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string ModeText(unsigned mode) {
    // The mask drops the file type bits, so 0100660 prints as "0660"; four octal digits and the
    // terminator fit the buffer.
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04o", mode & 07777);
    return digits;
}

}  // namespace

std::string PermissionAdvice(const std::optional<DeviceAccess>& access) {
    if (!access)
        return std::string(
                   "Where the device belongs to the group \"dialout\" with read and "
                   "write rights (ls -l shows crw-rw---- and dialout), join that group (") +
               JoinDialout +
               "), then log in again. Otherwise ask the administrator to give the group "
               "\"dialout\" the device with a udev rule.";
    const DeviceAccess& device = *access;
    const std::string owners =
        device.path + " belongs to " +
        (device.owner.empty() ? std::string("its owner") : device.owner) +
        (device.group.empty() ? std::string() : ", group " + Quoted(device.group)) +
        ", with mode " + ModeText(device.mode);
    // Then no group stands in the way, and joining one changes nothing.
    if ((device.mode & OthersReadWrite) == OthersReadWrite)
        return owners +
               ": everyone may read and write it, yet the system refused it (an access control "
               "list or a security policy). Ask the administrator.";
    // Both bits must be set: 0640 & 060 is 040, a group that may read but not write, and so does
    // not count.
    const bool groupMayUse = (device.mode & GroupReadWrite) == GroupReadWrite;
    if (groupMayUse && !device.group.empty() && device.group != "root")
        return "Add your user to the group " + Quoted(device.group) + " that owns " + device.path +
               " (for example: sudo usermod -aG " + device.group + " $USER), then log in again.";
    // The last reason holds by elimination: a named group other than root gets this far only when
    // groupMayUse is false.
    const std::string why = device.group.empty()     ? "it has no group that users may join"
                            : device.group == "root" ? "its group is the administrator's own"
                                                     : "its group may not read and write it";
    return owners + ": " + why +
           ", so joining its group is no remedy. Ask the administrator to give the group "
           "\"dialout\" read and write rights on the device with a udev rule (for example "
           "GROUP=\"dialout\", MODE=\"0660\" in a rule under /etc/udev/rules.d/), then join it (" +
           JoinDialout + ") and log in again.";
}
