/*
 * Filters what enters a one-line edit box by its code type and length. A typed character goes
 * through FilterTypedKey and then the form's OnKeyPress before QLineEdit sees it. Paste, drop,
 * input method and multi-character key text go through AdmitIncoming, which also cuts them to the
 * room left. Each event handler therefore steps in ahead of the QLineEdit handler that would
 * insert the text unfiltered. Text assigned through SetText is filtered by code type but not cut,
 * so it may be longer than MaxLength_.
 */
#include "components/CEdit.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <memory>

#include "components/LineText.h"

namespace {

constexpr char16_t kBackspace = 8;
constexpr char16_t kCarriageReturn = 13;

// A key's text made only of control characters is a command to the field (Backspace, Enter,
// Escape, Tab, Ctrl+letter), not text to insert.
bool IsCommandText(const QString& text) {
    // Also true for an empty text, since all_of finds nothing that fails.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

Qt::Alignment ToQtAlignment(TAlignment alignment) {
    switch (alignment) {
        case taRightJustify:
            return Qt::AlignRight | Qt::AlignVCenter;
        case taCenter:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case taLeftJustify:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

TCEdit::TCEdit(QWidget* owner) : QLineEdit(owner) {
    // SetAlignment skips a value equal to the current one, so the initial alignment has to be
    // applied here.
    setAlignment(ToQtAlignment(Alignment_));
}

TAlignment TCEdit::Alignment() const {
    return Alignment_;
}

void TCEdit::SetAlignment(TAlignment value) {
    if (value == Alignment_) return;
    Alignment_ = value;
    setAlignment(ToQtAlignment(value));
}

TCodeType TCEdit::CodeType() const {
    return CodeType_;
}

void TCEdit::SetCodeType(TCodeType value) {
    if (value == CodeType_) return;
    CodeType_ = value;
    // The present text is filtered again under the new type: 1F becomes 1 when the type changes
    // from ctHEX to ctDEC.
    SetText(Text());
}

int TCEdit::MaxLength() const {
    return MaxLength_;
}

void TCEdit::SetMaxLength(int value) {
    if (value < 0) return;
    // Text that is already too long is cut at its end: 12345 becomes 123 under a limit of 3. The
    // limit is kept here and not handed to QLineEdit, so it acts only where this class applies it.
    if (value < Text().size()) SetText(Text().left(value));
    MaxLength_ = value;
}

QString TCEdit::Text() const {
    return text();
}

void TCEdit::SetText(const QString& value) {
    QString admitted;
    admitted.reserve(value.size());
    for (QChar character : value) {
        if (IsAllowedChar(character)) admitted += character;
    }
    setText(admitted);
}

bool TCEdit::IsAllowedChar(QChar character) const {
    const char16_t c = character.unicode();
    if (CodeType_ == ctASC) return true;
    // Backspace is an editing key that passes through the same test as typed characters, so each
    // code type has to let it by.
    if (c == kBackspace) return true;
    switch (CodeType_) {
        case ctPhone:
            return (c >= u'0' && c <= u'9') || c == u',';
        case ctHEX:
            return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
        case ctDEC:
            return c >= u'0' && c <= u'9';
        case ctOCT:
            return c >= u'0' && c <= u'7';
        case ctQUA:
            return c >= u'0' && c <= u'3';
        case ctBIN:
            return c == u'0' || c == u'1';
        case ctASC:
            break;
    }
    return true;
}

QChar TCEdit::FilterTypedKey(QChar key) const {
    // Enter must always reach the form: dialogs act on it even in a full field.
    if (key == QChar(kCarriageReturn)) return key;
    // A selection is replaced by the typed character, so the limit is not applied then. With a
    // limit of 3 and the text 255, a typed 1 is discarded, but it goes in when 255 is selected. A
    // limit of 0 means none.
    const bool limitApplies = !hasSelectedText() && key != QChar(kBackspace) && MaxLength_ > 0;
    // Only an exact match blocks: a longer text that was assigned can still be typed into.
    if (limitApplies && Text().size() == MaxLength_) return QChar();
    return IsAllowedChar(key) ? key : QChar();
}

void TCEdit::keyPressEvent(QKeyEvent* event) {
    // The paste shortcut is taken first, because QLineEdit would insert the clipboard text
    // unfiltered.
    if (event->matches(QKeySequence::Paste)) {
        if (!isReadOnly()) insertFromPaste();
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool characterKey = typed.size() == 1 && (typed.front() == QChar(kBackspace) ||
                                                    typed.front() == QChar(kCarriageReturn) ||
                                                    IsLineCharacter(typed.front()));
    if (!characterKey) {
        // Arrow keys and the like carry no text, and Ctrl+letter carries a control character; both
        // are left to QLineEdit. Backspace and Enter do not come here, as they count as character
        // keys and are shown to OnKeyPress.
        if (typed.isEmpty() || IsCommandText(typed)) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        // Text that is not one plain character (a format character, a character outside the
        // BMP, what a compose sequence produced): only what the field admits goes in, within
        // its length, as if it were pasted.
        const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        const QString admitted = AdmitIncoming(typed, int(selectedText().size()));
        if (!shortcut && !isReadOnly() && !admitted.isEmpty()) insert(admitted);
        event->accept();
        return;
    }
    const QChar original = typed.front();
    QChar key = FilterTypedKey(original);
    // The handler is called even when the filter has discarded the key, so it can see the null
    // character and put another in its place. It can also discard an admitted key by setting it to
    // null.
    if (OnKeyPress) OnKeyPress(key);
    if (key.isNull()) {
        event->accept();
        return;
    }
    if (key == original) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The form's handler replaced the key: the control acts on the replacement.
    int code = event->key();
    // QLineEdit acts on the key code as well as on the text, so the two must agree. If Enter was
    // replaced by a digit, keeping the Enter code would still act as Enter, hence the neutral
    // code.
    if (key == QChar(kCarriageReturn))
        code = Qt::Key_Return;
    else if (key == QChar(kBackspace))
        code = Qt::Key_Backspace;
    else if (code == Qt::Key_Return || code == Qt::Key_Enter || code == Qt::Key_Backspace)
        code = Qt::Key_unknown;
    QKeyEvent replaced(event->type(), code, event->modifiers(), QString(key), event->isAutoRepeat(),
                       event->count());
    QLineEdit::keyPressEvent(&replaced);
    // An ignored key event goes on to the parent widget, so the copy's answer is carried back to
    // the event Qt is delivering.
    event->setAccepted(replaced.isAccepted());
}

QString TCEdit::AdmitIncoming(const QString& incoming, int replacedLength) const {
    QString admitted;
    admitted.reserve(incoming.size());
    for (QChar character : incoming) {
        // Filtering comes before the cut, so that rejected characters use up no room.
        if (IsLineCharacter(character) && IsAllowedChar(character)) admitted += character;
    }
    if (MaxLength_ > 0) {
        // With a limit of 3, the text 12 and 3x45 arriving in a ctDEC field, 345 is admitted and
        // room is 3 - (2 - 0) = 1, so 3 goes in. If 12 is selected and gives way, room is 3 and
        // all of 345 fits. An assigned text beyond the limit would make the room negative, hence
        // the floor of 0.
        const qsizetype room =
            std::max<qsizetype>(0, MaxLength_ - (Text().size() - replacedLength));
        admitted.truncate(room);
    }
    return admitted;
}

void TCEdit::insertFromPaste(QClipboard::Mode mode) {
    const QString admitted =
        AdmitIncoming(QGuiApplication::clipboard()->text(mode), selectedText().size());
    // A paste of which nothing is admitted leaves the selection alone.
    if (!admitted.isEmpty()) insert(admitted);
}

void TCEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Nothing is committed yet, so the text still being composed is passed on as it is.
    if (event->commitString().isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // The characters that give way are those the input method names, or else the selection.
    const int replaced =
        event->replacementLength() != 0 ? event->replacementLength() : int(selectedText().size());
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(AdmitIncoming(event->commitString(), replaced),
                             event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->setAccepted(filtered.isAccepted());
}

void TCEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    // The standard entry pastes unfiltered; it is recognised by its (translated) caption.
    const QString pasteCaption = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions()) {
        // Only the start is compared, because the entry's text may carry its shortcut after the
        // caption.
        if (!action->text().startsWith(pasteCaption)) continue;
        // The standard connection must go first, or the entry would paste twice, once unfiltered.
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this] { insertFromPaste(); });
    }
    // popup() returns at once while the menu is still open, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void TCEdit::mouseReleaseEvent(QMouseEvent* event) {
    // On X11 a middle click pastes the primary selection.
    if (event->button() == Qt::MiddleButton && !isReadOnly() &&
        QGuiApplication::clipboard()->supportsSelection()) {
        // Without a selection the paste goes in at the cursor and replaces nothing, and
        // AdmitIncoming counts no characters as giving way.
        deselect();
        insertFromPaste(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TCEdit::dropEvent(QDropEvent* event) {
    const QMimeData* dropped = event->mimeData();
    if (dropped == nullptr || !dropped->hasText()) {
        QLineEdit::dropEvent(event);
        return;
    }
    // A drag within this field moves its own selection, which gives way to the text.
    const int replaced = event->source() == this ? int(selectedText().size()) : 0;
    // The filtered copy lives on the stack, which is enough because the base handler is done with
    // it before this method returns.
    QMimeData admitted;
    admitted.setText(AdmitIncoming(dropped->text(), replaced));
    QDropEvent filtered(event->position(), event->possibleActions(), &admitted, event->buttons(),
                        event->modifiers(), event->type());
    filtered.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&filtered);
    // The drop action and acceptance go back to the original event, since the source of the drag
    // learns from them whether its text was moved or copied.
    event->setDropAction(filtered.dropAction());
    event->setAccepted(filtered.isAccepted());
}
