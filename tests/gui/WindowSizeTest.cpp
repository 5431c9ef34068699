// Every window the program makes, as it opens and at the smallest size it can be given: every
// text fits its control, and no control lies over another or beyond the window's edge.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/CutTexts.h"
#include "support/EveryWindow.h"
#include "support/SeenMessages.h"

namespace {

TEST(WindowSizes, NoControlOverlapsAnotherAtTheSmallestSize) {
    SeenMessages seen;  // the dialogs' open errors on a port that is not there
    const std::vector<WindowCase> windows = EveryWindow();
    std::set<std::string> resizable;
    for (const WindowCase& test : windows) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<QWidget> window = test.make();
        window->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (window->minimumSize() == window->maximumSize()) continue;
        resizable.insert(test.name);
        for (const auto& state : test.states) {
            state(*window);
            window->resize(window->minimumSize());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            EXPECT_EQ(window->size(), window->minimumSize());
            const std::vector<std::string> problems = Collisions(*window);
            EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
        }
        window->hide();
    }
    EXPECT_EQ(resizable, (std::set<std::string>{"AKV4872", "ATerminal"}));
}

// As each window opens, in each of its states, on this machine's fonts.
TEST(WindowSizes, EveryTextFitsItsControlAsTheWindowOpens) {
    SeenMessages seen;
    for (const WindowCase& test : EveryWindow()) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<QWidget> window = test.make();
        window->show();
        for (const auto& state : test.states) {
            state(*window);
            QCoreApplication::processEvents();
            EXPECT_EQ(CutTexts(*window), std::vector<std::string>{});
            EXPECT_EQ(Collisions(*window), std::vector<std::string>{});
        }
    }
}

}  // namespace
