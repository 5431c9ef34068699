#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

// Every visible text of a window that is wider than the control that shows it, in the control's
// font on this screen: "Form.Control "text": needs N px, has M". The room a control needs
// beside its text: a push or tool button 4 px each side, a combo box its frame and arrow, a line
// edit its frame; a check box what its style says.
inline std::vector<std::string> CutTexts(QWidget& window) {
    const auto shown = [](QString text) {
        // "&Save" shows "Save"; "&&" shows one "&".
        return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
            .remove('&')
            .replace('\x01', '&');
    };
    std::vector<std::string> cut;
    const auto check = [&](const QWidget* control, const QString& text, int needed, int room) {
        if (needed <= room) return;
        cut.push_back(std::string(window.metaObject()->className()) + "." +
                      control->objectName().toStdString() + " \"" + text.toStdString() +
                      "\": needs " + std::to_string(needed) + " px, has " + std::to_string(room));
    };
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&window) || control->objectName().isEmpty() ||
            control->objectName().startsWith("qt_"))
            continue;
        const QFontMetrics metrics = control->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(control)) {
            if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText)
                continue;
            int needed = 0;
            for (const QString& line : label->text().split('\n'))
                needed = std::max(needed, metrics.horizontalAdvance(line));
            check(label, label->text(), needed, label->contentsRect().width());
        } else if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
            auto* box = static_cast<QAbstractButton*>(control);
            check(box, box->text(), box->sizeHint().width(), box->width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            if (button->text().isEmpty()) continue;
            check(button, button->text(), metrics.horizontalAdvance(shown(button->text())) + 8,
                  button->width());
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            for (int i = 0; i < combo->count(); ++i)
                check(combo, combo->itemText(i),
                      metrics.horizontalAdvance(combo->itemText(i)) + 28, combo->width());
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            if (edit->text().isEmpty()) continue;
            check(edit, edit->text(), metrics.horizontalAdvance(edit->text()) + 6,
                  edit->contentsRect().width());
        }
    }
    return cut;
}
