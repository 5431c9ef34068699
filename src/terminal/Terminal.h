/*
 * Declares a QDialog subclass and the global pointer through which other code can reach an
 * instance.
 */
#pragma once

#include <QDialog>

class TATerminal : public QDialog {
    Q_OBJECT
public:
    explicit TATerminal(QWidget* parent = nullptr);
};

extern TATerminal* ATerminal;
