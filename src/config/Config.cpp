/*
 * Defines the dialog's global pointer, null at first, and its constructor.
 */
#include "config/Config.h"

TAConfig* AConfig = nullptr;

TAConfig::TAConfig(QWidget* parent) : QDialog(parent) {
    setObjectName("AConfig");
    setWindowTitle("Setup configuration");
    resize(480, 420);
}
