#include "app/DeviceListMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMenu>

#include <memory>

#include "app/DeviceListExport.h"
#include "app/KV4872_F1.h"
#include "components/MenuAction.h"
#include "components/MessageBox.h"
#include "components/SaveFileDialog.h"
#include "components/StringGrid.h"

namespace {

void ChooseFileAndSave(TAKV4872& window) {
    const QString path = AskSaveFileName(&window, QStringLiteral("Save device list"),
                                         QStringLiteral("devices.csv"),
                                         QStringLiteral("CSV files (*.csv);;All files (*)"),
                                         QStringLiteral("csv"));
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
    return menu;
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
    std::unique_ptr<QMenu> menu(CreateDeviceListMenu(*this, this));
    menu->exec(StringGrid1->viewport()->mapToGlobal(Position));
}
