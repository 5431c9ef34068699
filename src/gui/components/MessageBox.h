#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every modal message of the program goes through this one seam: an error box, an information
// box, or a plain box, each with one OK button. The informative text, when given, stands in the
// box under its text, in a box wide enough to read it without scrolling; the detail, when
// given, is hidden behind the box's details button. A test installs a handler to see the text
// and answer the box.
enum class MessageKind { Error, Information, Plain };

struct MessageRequest {
    MessageKind kind;
    QString text;
    QString detail;
    QString informative = {};
};

using MessageHandler = std::function<void(QWidget* parent, const MessageRequest& message)>;

// Shows the box modally and returns when the user has closed it.
void ShowMessage(QWidget* parent, MessageKind kind, const QString& text, const QString& detail = {});
void ShowMessage(QWidget* parent, const MessageRequest& message);

// Closes the box that ShowMessage shows for `parent` now, as its OK button would, so that a box
// does not outlive what it says; nothing when none is open. (A handler's boxes are its own.)
void CloseMessage(QWidget* parent);

// Replaces the handler; an empty handler restores the real message boxes. Returns the old one.
MessageHandler SetMessageHandler(MessageHandler handler);
