#include "components/TextFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>

#include <algorithm>
#include <vector>

namespace {

// What a button shows of its caption: "&Send" shows "Send", "&&" one "&".
QString ShownCaption(QString text) {
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
}

bool PlacedByLayout(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    return parent && parent->layout() && parent->layout()->indexOf(widget) >= 0;
}

// The children of a container that it places itself.
std::vector<QWidget*> HandPlacedChildren(QWidget* container) {
    std::vector<QWidget*> children;
    for (QObject* object : container->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !child->isHidden() && !PlacedByLayout(child))
            children.push_back(child);
    }
    return children;
}

int RightEdge(const QWidget* widget) { return widget->x() + widget->width(); }

// Grows the container's hand-placed children where their texts lack room and moves what lies
// to their right along; then grows the container itself to keep its right margin. Gives how
// much wider it has become.
int FitContainer(QWidget* container) {
    std::vector<QWidget*> children = HandPlacedChildren(container);
    if (children.empty()) return 0;
    const int oldWidth = container->width();
    int rightmost = 0;
    for (const QWidget* child : children) rightmost = std::max(rightmost, RightEdge(child));
    const int margin = std::max(0, oldWidth - rightmost);

    // What lies to the right in the grown control's own row moves; other rows stay.
    const auto pushRightOf = [&children](const QWidget* grown, int oldRight, int by) {
        const int top = grown->y();
        const int bottom = grown->y() + grown->height();
        for (QWidget* other : children)
            if (other != grown && other->x() >= oldRight && other->y() < bottom &&
                other->y() + other->height() > top)
                other->move(other->x() + by, other->y());
    };
    std::sort(children.begin(), children.end(),
              [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    for (QWidget* child : children) {
        const int oldRight = RightEdge(child);
        // A panel or group box fits its own first and then moves its neighbours as a whole.
        int grow = child->layout() ? 0 : FitContainer(child);
        if (grow == 0) {
            grow = TextShortfall(child);
            if (grow > 0) child->resize(child->width() + grow, child->height());
        }
        if (grow > 0) pushRightOf(child, oldRight, grow);
    }

    rightmost = 0;
    for (const QWidget* child : children) rightmost = std::max(rightmost, RightEdge(child));
    const int needed = rightmost + margin;
    if (needed <= oldWidth) return 0;
    if (container->isWindow() && container->minimumWidth() == container->maximumWidth())
        container->setFixedWidth(needed);
    else
        container->resize(needed, container->height());
    if (container->isWindow()) container->setMinimumWidth(std::max(container->minimumWidth(), needed));
    return needed - oldWidth;
}

// A control that a layout places is given a minimum width that holds its text: the layout then
// makes room, and a window of fixed size grows with it.
void WidenLaidOutControls(QWidget* window) {
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->window() != window || !control->isVisibleTo(window) || !PlacedByLayout(control))
            continue;
        if (const int lacks = TextShortfall(control); lacks > 0)
            control->setMinimumWidth(control->width() + lacks);
    }
    if (QLayout* layout = window->layout()) {
        layout->activate();
        const QSize needed = layout->minimumSize().expandedTo(window->size());
        if (needed != window->size()) window->resize(needed);
    }
}

}  // namespace

int TextShortfall(const QWidget* control) {
    if (control->objectName().isEmpty() || control->objectName().startsWith(QLatin1String("qt_")))
        return 0;
    const QFontMetrics metrics = control->fontMetrics();
    // What the control's frame and padding take beside the text.
    const int frame = control->width() - control->contentsRect().width();
    int needed = 0;
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        if (label->wordWrap() || label->textFormat() == Qt::RichText) return 0;
        for (const QString& line : label->text().split('\n'))
            needed = std::max(needed, metrics.horizontalAdvance(line));
        if (needed > 0) needed += frame;
    } else if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control)) {
        needed = control->sizeHint().width();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        if (!button->text().isEmpty())
            needed = metrics.horizontalAdvance(ShownCaption(button->text())) + 8;
    } else if (const auto* box = qobject_cast<const QComboBox*>(control)) {
        // The frame and the arrow beside the widest item.
        for (int i = 0; i < box->count(); ++i)
            needed = std::max(needed, metrics.horizontalAdvance(box->itemText(i)) + 28);
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        if (!edit->text().isEmpty()) needed = metrics.horizontalAdvance(edit->text()) + 6 + frame;
    }
    return std::max(0, needed - control->width());
}

void FitTexts(QWidget* window) {
    // Qt's own dialogs (message boxes, file dialogs) lay themselves out to their texts.
    if (window->metaObject()->className()[0] == 'Q') return;
    WidenLaidOutControls(window);
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        if (QWidget* central = main->centralWidget(); central && !central->layout()) {
            const int grow = FitContainer(central);
            if (grow > 0) window->resize(window->width() + grow, window->height());
        }
        return;
    }
    if (!window->layout()) FitContainer(window);
}

bool TextFitOnShow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType() || watched == showing_)
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    const Qt::WindowType kind = widget->windowType();
    if (!widget->isWindow() || kind == Qt::Popup || kind == Qt::ToolTip)
        return QObject::eventFilter(watched, event);
    // The window fills its texts as it is shown (its ports, its addresses): it handles the
    // event first, and is fitted before it reaches the screen.
    showing_ = watched;
    QCoreApplication::sendEvent(watched, event);
    showing_ = nullptr;
    FitTexts(widget);
    return true;
}
