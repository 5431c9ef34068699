#include "serial/OpenErrorBox.h"

#include "components/MessageBox.h"
#include "serial/ComDrvA.h"
#include "serial/OpenError.h"

void ShowOpenError(QWidget* parent, const TComDrvA& port, const QString& text) {
    // The reason and the advice stand in the box itself; its details keep the system's words.
    const QString explained = OpenErrorDetail(port);
    const QString systemWords = QString::fromLocal8Bit(port.LastErrorText());
    ShowMessage(parent, MessageRequest{MessageKind::Error, text,
                                       systemWords.isEmpty() ? explained : systemWords,
                                       explained});
}
