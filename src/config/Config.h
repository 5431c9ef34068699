#pragma once

#include <QDialog>

class TAConfig : public QDialog {
    Q_OBJECT
public:
    explicit TAConfig(QWidget* parent = nullptr);
};

extern TAConfig* AConfig;
