#include <gtest/gtest.h>

#include <QCoreApplication>

// Tests of the widget-free core: an event loop for its timers and the port's notifier, and no
// display or platform plugin, as the command line runs.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
