#pragma once

#include <QString>

#include <vector>

#include "watch/WatchJudge.h"

class QMenu;
class QWidget;
class TAKV4872;

// What the device list's context menu offers: the found devices copied to the clipboard, or
// saved as a CSV file. Both take the device table as it stands; neither changes it.
//
// The menu's actions are named "CopyListAction", "SaveListAction" and "WatchModulesAction"; all
// are disabled while the list holds no device.
QMenu* CreateDeviceListMenu(TAKV4872& Window, QWidget* Parent);

void CopyDeviceList(TAKV4872& Window);

// The modules "Watch these modules..." watches: the selected rows when more than one is
// selected, else every row; those found at another rate than the port's are left out.
std::vector<WatchedModule> ModulesToWatch(TAKV4872& Window);
// Opens the port and the watch window on those modules.
void WatchModules(TAKV4872& Window);

// Writes the list to Path; on failure an error box says where and why. False when not written.
bool SaveDeviceList(TAKV4872& Window, const QString& Path);
