/*
 * Sends a message to the installed handler or, when that is empty, to a modal QMessageBox.
 * ShowRealBox lists its box while exec runs, so that CloseMessage, called from inside that nested
 * event loop, can find it by its parent. The handler and the list are function-local statics
 * without a lock, so calls must stay on the GUI thread.
 */
#include "components/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>
#include <vector>

namespace {

// The real boxes open now, innermost last, with the parent each was shown for.
std::vector<std::pair<QWidget*, QMessageBox*>>& OpenBoxes() {
    static std::vector<std::pair<QWidget*, QMessageBox*>> boxes;
    return boxes;
}

MessageHandler& CurrentHandler() {
    static MessageHandler handler;
    return handler;
}

void ShowRealBox(QWidget* parent, const MessageRequest& message) {
    QMessageBox box(parent ? parent : QApplication::activeWindow());
    switch (message.kind) {
        case MessageKind::Error:
            box.setIcon(QMessageBox::Critical);
            box.setWindowTitle(QObject::tr("Error"));
            break;
        case MessageKind::Information:
            box.setIcon(QMessageBox::Information);
            box.setWindowTitle(QObject::tr("Information"));
            break;
        case MessageKind::Plain:
            box.setIcon(QMessageBox::NoIcon);
            box.setWindowTitle(QApplication::applicationDisplayName());
            break;
    }
    box.setText(message.text);
    if (!message.detail.isEmpty()) box.setDetailedText(message.detail);
    box.setStandardButtons(QMessageBox::Ok);
    // Lists the parent as passed, not the active window that stands in for null, because
    // CloseMessage compares with the caller's pointer.
    OpenBoxes().emplace_back(parent, &box);
    box.exec();
    std::erase(OpenBoxes(), std::pair<QWidget*, QMessageBox*>(parent, &box));
}

}  // namespace

void ShowMessage(QWidget* parent, MessageKind kind, const QString& text, const QString& detail) {
    // Copy first: a handler may install another while it runs.
    MessageHandler handler = CurrentHandler();
    MessageRequest message{kind, text, detail};
    if (handler)
        handler(parent, message);
    else
        ShowRealBox(parent, message);
}

void CloseMessage(QWidget* parent) {
    // done ends the box's event loop; ShowRealBox erases the entry once exec has returned, not
    // during this walk.
    for (const auto& [shownFor, box] : OpenBoxes())
        if (shownFor == parent) box->done(QMessageBox::Ok);
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    MessageHandler old = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return old;
}
