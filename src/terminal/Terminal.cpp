/*
 * Gives the dialog its object name, title and starting size, and defines the global pointer to it,
 * which starts out null.
 */
#include "terminal/Terminal.h"

TATerminal* ATerminal = nullptr;

TATerminal::TATerminal(QWidget* parent) : QDialog(parent) {
    setObjectName("ATerminal");
    setWindowTitle("Terminal");
    resize(430, 370);
}
