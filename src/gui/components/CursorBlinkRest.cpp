#include "components/CursorBlinkRest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

CursorBlinkRest::CursorBlinkRest(QObject* parent, std::chrono::milliseconds after)
    : QObject(parent), flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
    rest_.setSingleShot(true);
    rest_.setInterval(after);
    connect(&rest_, &QTimer::timeout, this, &CursorBlinkRest::Rest);
    QCoreApplication::instance()->installEventFilter(this);
    rest_.start();
}

// While the application closes, its style hints may already be gone.
CursorBlinkRest::~CursorBlinkRest() {
    if (!QCoreApplication::closingDown()) Wake();
}

bool CursorBlinkRest::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
            Wake();
            rest_.start();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

// A flash time of 0 is a steady cursor; every line edit follows the change at once.
void CursorBlinkRest::Rest() {
    if (resting_ || flashTime_ <= 0) return;
    resting_ = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CursorBlinkRest::Wake() {
    if (!resting_) return;
    resting_ = false;
    QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}
