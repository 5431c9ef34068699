// The smallest Qt Widgets program that shows a window: the yardstick for the start-up figure.
#include <QApplication>
#include <QWidget>

#include "ShownProbe.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(508, 427);
    new ShownProbe(&window);
    window.show();
    return QApplication::exec();
}
