// The floor of the idle figures: the smallest Qt Widgets program that shows a window and does
// nothing else; with an argument, it also keeps one precise timer of that many milliseconds
// running, as a free-running poll does.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(508, 427);
    window.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    if (argc > 1) timer.start(QString::fromLocal8Bit(argv[1]).toInt());
    return QApplication::exec();
}
