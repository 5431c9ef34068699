#include "app/DeviceListMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMenu>

#include <memory>
#include <set>

#include "app/DeviceListExport.h"
#include "app/KV4872_F1.h"
#include "components/MenuAction.h"
#include "components/MessageBox.h"
#include "components/SaveFileDialog.h"
#include "components/StringGrid.h"
#include "serial/ComDrvA.h"
#include "serial/OpenError.h"
#include "serial/PortOpening.h"
#include "watch/WatchWindow.h"

namespace {

void ChooseFileAndSave(TAKV4872& window) {
    const QString path = AskSaveFileName(&window, QStringLiteral("Save device list"),
                                         QStringLiteral("devices.csv"),
                                         QStringLiteral("CSV files (*.csv);;All files (*)"),
                                         QStringLiteral("csv"));
    // An empty path ends the command quietly: nothing is written and no error box appears.
    if (!path.isEmpty()) SaveDeviceList(window, path);
}

}  // namespace

QMenu* CreateDeviceListMenu(TAKV4872& Window, QWidget* Parent) {
    auto* menu = new QMenu(Parent);
    menu->setObjectName("DeviceListMenu");
    menu->setAccessibleName(QStringLiteral("Device list"));
    const bool listed = !ListedDevices(*Window.DeviceTable).empty();

    QAction* copy = menu->addAction(QStringLiteral("&Copy list"));
    copy->setObjectName("CopyListAction");
    copy->setEnabled(listed);
    AfterMenuCloses(copy, &Window, [&Window] { CopyDeviceList(Window); });

    QAction* save = menu->addAction(QStringLiteral("&Save list as CSV..."));
    save->setObjectName("SaveListAction");
    save->setEnabled(listed);
    AfterMenuCloses(save, &Window, [&Window] { ChooseFileAndSave(Window); });

    QAction* watch = menu->addAction(QStringLiteral("&Watch these modules..."));
    watch->setObjectName("WatchModulesAction");
    watch->setEnabled(listed);
    AfterMenuCloses(watch, &Window, [&Window] { WatchModules(Window); });
    return menu;
}

std::vector<WatchedModule> ModulesToWatch(TAKV4872& Window) {
    std::set<int> rows;
    for (const QModelIndex& index : Window.StringGrid1->selectionModel()->selectedRows())
        rows.insert(index.row() + 1);
    if (rows.size() < 2) rows.clear();
    return WatchListOf(*Window.DeviceTable, rows, Window.ComDrv1->BaudRateValue());
}

void WatchModules(TAKV4872& Window) {
    std::vector<WatchedModule> modules = ModulesToWatch(Window);
    if (modules.empty()) {
        ShowMessage(&Window, MessageKind::Information,
                    QStringLiteral("No module of the list answered at the port's baud rate."));
        return;
    }
    OpenPortThen(&Window, *Window.ComDrv1, OpenErrorText(*Window.ComDrv1),
                 [&Window, modules](bool opened) {
                     if (!opened) return;
                     TWatchWindow window(*Window.ComDrv1, modules, &Window);
                     window.exec();
                 });
}

void CopyDeviceList(TAKV4872& Window) {
    QApplication::clipboard()->setText(DeviceListText(ListedDevices(*Window.DeviceTable)));
}

bool SaveDeviceList(TAKV4872& Window, const QString& Path) {
    QString error;
    if (SaveTextFile(Path, DeviceListCsv(ListedDevices(*Window.DeviceTable)), error)) return true;
    ShowMessage(&Window, MessageKind::Error, QStringLiteral("The device list could not be saved."),
                QDir::toNativeSeparators(Path) + QStringLiteral(": ") + error);
    return false;
}

void TAKV4872::StringGrid1ContextPopup(const QPoint& Position) {
    // exec returns after the chosen action has run; freeing the menu then keeps menus from piling
    // up as children of the window.
    std::unique_ptr<QMenu> menu(CreateDeviceListMenu(*this, this));
    menu->exec(StringGrid1->viewport()->mapToGlobal(Position));
}
