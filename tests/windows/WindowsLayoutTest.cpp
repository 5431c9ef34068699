// Every window of the program as it opens on this screen, at the scaling the system is set to
// (scripts/test-windows runs this at 96, 120 and 144 DPI): each text fits its control in the
// control's font, and nothing lies over anything else.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/CutTexts.h"
#include "support/EveryWindow.h"
#include "support/SeenMessages.h"

namespace {

TEST(WindowsLayout, EveryTextFitsAndNothingOverlapsAtThisScaling) {
    SeenMessages seen;
    for (const WindowCase& test : EveryWindow()) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<QWidget> window = test.make();
        window->show();
        if (test.name == std::string("AKV4872") && window->screen())
            std::printf("screen scaled by %.2f (%.0f DPI)\n", window->devicePixelRatioF(),
                        window->devicePixelRatioF() * window->screen()->logicalDotsPerInch());
        for (const auto& state : test.states) {
            state(*window);
            QCoreApplication::processEvents();
            EXPECT_EQ(CutTexts(*window), std::vector<std::string>{});
            EXPECT_EQ(Collisions(*window), std::vector<std::string>{});
            if (const char* folder = std::getenv("KV4872_TEST_SCREENSHOTS")) {
                const QString file = QStringLiteral("%1/%2-%3.png")
                                         .arg(QString::fromLocal8Bit(folder),
                                              QString::fromLatin1(test.name))
                                         .arg(&state - test.states.data());
                window->grab().save(file);
            }
        }
    }
}

}  // namespace
