/*
 * Joins the window's own text with the port's error detail in one box.
 */
#include "components/MessageBox.h"
#include "serial/OpenErrorBox.h"
#include "serial/OpenError.h"

void ShowOpenError(QWidget* parent, const TComDrvA& port, const QString& text) {
    ShowMessage(parent, MessageKind::Error, text, OpenErrorDetail(port));
}
