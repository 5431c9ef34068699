#include "app/Application.h"

#include <QFont>
#include <QFontDatabase>
#include <QIcon>

#include <exception>

#include "components/CursorBlinkRest.h"
#include "components/MessageBox.h"
#include "components/TextFit.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("kv4872");
    // No display name: the platform would add it to every window title ("Terminal - ..."),
    // and the windows' titles are their captions exactly.
    setDesktopFileName("kv4872");
    InstallFontSubstitutions();
    new CursorBlinkRest(this);
    installEventFilter(new TextFitOnShow(this));
    QIcon icon;
    icon.addFile(":/kv4872/icon-64.png");
    icon.addFile(":/kv4872/icon-256.png");
    setWindowIcon(icon);
}

void TApplication::InstallFontSubstitutions() {
    // The forms name the fonts of the platform they were drawn on. Liberation Mono has the
    // metrics of the monospaced one; the bitmap sans becomes the desktop's own sans.
    QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono", "Monospace"});
    const QString systemSans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QFont::insertSubstitutions("MS Sans Serif",
                               {systemSans, "Liberation Sans", "DejaVu Sans", "Sans Serif"});
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowMessage(nullptr, MessageKind::Error, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowMessage(nullptr, MessageKind::Error, QObject::tr("Unknown error"));
    }
    return false;
}
