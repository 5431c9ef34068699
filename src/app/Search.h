/*
 * Declares the dialog that SpeedButton4Click runs before a scan.
 */
#pragma once

#include <QDialog>

class TASearch : public QDialog {
    Q_OBJECT
public:
    explicit TASearch(QWidget* parent = nullptr);
};

extern TASearch* ASearch;
