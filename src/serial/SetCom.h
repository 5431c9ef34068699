/*
 * Declares a QDialog subclass and the global pointer through which other code can reach an
 * instance.
 */
#pragma once

#include <QDialog>

class TSetupCom : public QDialog {
    Q_OBJECT
public:
    explicit TSetupCom(QWidget* parent = nullptr);
};

extern TSetupCom* SetupCom;
