/*
 * Catches exceptions that escape an event's handler and shows them in an error box, so that a
 * failing handler ends its event and not the program.
 */
#include "app/Application.h"

#include <exception>

#include "components/MessageBox.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowMessage(nullptr, MessageKind::Error, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowMessage(nullptr, MessageKind::Error, QObject::tr("Unknown error"));
    }
    // Reached only after an exception; the event counts as not handled.
    return false;
}
