#include "components/MessageBox.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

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
    if (!message.informative.isEmpty()) {
        box.setInformativeText(message.informative);
        // A message box keeps itself narrow and wraps a long reason into a tall column; about
        // sixty characters of the box's own font make a line that reads at a glance.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(box.fontMetrics().averageCharWidth() * 60, 0,
                                          QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (!message.detail.isEmpty()) box.setDetailedText(message.detail);
    box.setStandardButtons(QMessageBox::Ok);
    OpenBoxes().emplace_back(parent, &box);
    box.exec();
    std::erase(OpenBoxes(), std::pair<QWidget*, QMessageBox*>(parent, &box));
}

}  // namespace

void ShowMessage(QWidget* parent, MessageKind kind, const QString& text, const QString& detail) {
    ShowMessage(parent, MessageRequest{kind, text, detail});
}

void ShowMessage(QWidget* parent, const MessageRequest& message) {
    // Copy first: a handler may install another while it runs.
    MessageHandler handler = CurrentHandler();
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
