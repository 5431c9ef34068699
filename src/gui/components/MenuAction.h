#pragma once

#include <QAction>
#include <QMetaObject>
#include <QObject>

#include <utility>

// Connects a menu's action so that `slot` runs from the event loop once the menu has closed,
// not inside the menu's handling of the click. A slot that runs a modal loop of its own (a save
// dialog) would otherwise give a menu shown with popup() and WA_DeleteOnClose the chance to be
// deleted while that handling still uses it: Windows' own file dialogs run such a loop. The slot
// does not run when `context` has gone in between.
template <typename Slot>
QAction* AfterMenuCloses(QAction* action, QObject* context, Slot slot) {
    QObject::connect(action, &QAction::triggered, context, [context, slot = std::move(slot)] {
        QMetaObject::invokeMethod(context, slot, Qt::QueuedConnection);
    });
    return action;
}
