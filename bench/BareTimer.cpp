// The floors of the idle figures: the smallest Qt Widgets program that shows a window and does
// nothing else. Arguments add what the program's windows have: "edit" a line edit with the
// focus (whose text cursor blinks), a number one precise timer of that many milliseconds, as
// a free-running poll has.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(508, 427);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == "edit") {
            auto* edit = new QLineEdit(&window);
            edit->setGeometry(10, 16, 370, 26);
            edit->setFocus();
        } else {
            timer.start(argument.toInt());
        }
    }
    window.show();
    return QApplication::exec();
}
