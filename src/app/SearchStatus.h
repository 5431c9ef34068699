/*
 * Declares the dialog that stays open while a scan runs.
 */
#pragma once

#include <QDialog>

class TASearchStatus : public QDialog {
    Q_OBJECT
public:
    explicit TASearchStatus(QWidget* parent = nullptr);
};

extern TASearchStatus* ASearchStatus;
