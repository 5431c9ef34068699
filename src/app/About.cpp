/*
 * Gives the about dialog its title and size; AboutBox starts null.
 */
#include "app/About.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("About");
    resize(367, 233);
}
