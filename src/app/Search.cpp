/*
 * Gives the address range dialog its title and size.
 */
#include "app/Search.h"

TASearch* ASearch = nullptr;

TASearch::TASearch(QWidget* parent) : QDialog(parent) {
    setObjectName("ASearch");
    setWindowTitle("Search device");
    resize(299, 180);
}
