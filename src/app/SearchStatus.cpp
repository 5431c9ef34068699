/*
 * Gives the progress dialog its title and size; ASearchStatus starts null.
 */
#include "app/SearchStatus.h"

TASearchStatus* ASearchStatus = nullptr;

TASearchStatus::TASearchStatus(QWidget* parent) : QDialog(parent) {
    setObjectName("ASearchStatus");
    setWindowTitle("Searching");
    resize(367, 161);
}
