#pragma once

#include <QString>

class QMenu;
class QWidget;
class TAKV4872;

// What the device list's context menu offers: the found devices copied to the clipboard, or
// saved as a CSV file. Both take the device table as it stands; neither changes it.
//
// The menu's actions are named "CopyListAction" and "SaveListAction"; both are disabled while
// the list holds no device.
QMenu* CreateDeviceListMenu(TAKV4872& Window, QWidget* Parent);

void CopyDeviceList(TAKV4872& Window);

// Writes the list to Path; on failure an error box says where and why. False when not written.
bool SaveDeviceList(TAKV4872& Window, const QString& Path);
