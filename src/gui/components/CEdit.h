#pragma once

#include <QClipboard>
#include <QLineEdit>

#include <functional>

enum TCodeType { ctPhone, ctASC, ctHEX, ctDEC, ctOCT, ctQUA, ctBIN };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A one-line edit box that admits only the characters of its code type, both when they are
// typed and when text is assigned, and limits typing by its own MaxLength.
//
// Whatever route a character takes (a key, paste, drag and drop, an input method), it goes in
// only when it is one byte on the line and shows as itself: no control or format character, no
// line break, nothing beyond Latin-1. Text that arrives other than as one typed character is
// reduced to the admitted characters and cut to the room that MaxLength leaves.
class TCEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TCEdit(QWidget* owner = nullptr);

    TAlignment Alignment() const;
    void SetAlignment(TAlignment value);
    TCodeType CodeType() const;
    void SetCodeType(TCodeType value);
    int MaxLength() const;
    void SetMaxLength(int value);
    // Reading gives the control's text; writing keeps only the admitted characters.
    QString Text() const;
    void SetText(const QString& value);

    bool IsAllowedChar(QChar character) const;

    // Called with every typed character before the form sees it; a discarded key is 0.
    std::function<void(QChar& Key)> OnKeyPress;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void insertFromPaste(QClipboard::Mode mode = QClipboard::Clipboard);

private:
    QChar FilterTypedKey(QChar key) const;
    // The part of an incoming text that may go in when replacedLength characters give way.
    QString AdmitIncoming(const QString& incoming, int replacedLength) const;

    TAlignment Alignment_ = taLeftJustify;
    TCodeType CodeType_ = ctASC;
    int MaxLength_ = 0;
};
