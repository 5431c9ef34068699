/*
 * Gives the dialog its object name, title and starting size, and defines the global pointer to it,
 * which starts out null.
 */
#include "serial/SetCom.h"

TSetupCom* SetupCom = nullptr;

TSetupCom::TSetupCom(QWidget* parent) : QDialog(parent) {
    setObjectName("SetupCom");
    setWindowTitle("Setup COM Port");
    resize(306, 300);
}
