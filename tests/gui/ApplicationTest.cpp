#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "components/CursorBlinkRest.h"
#include "components/MessageBox.h"
#include "support/EventLoop.h"

namespace {

// An exception that escapes an event handler ends that handler, is shown in an error box, and
// the event loop goes on with the next event.
TEST(ApplicationTest, ExceptionFromAnEventHandlerIsShownAndTheProgramGoesOn) {
    std::vector<MessageRequest> shown;
    MessageHandler old = SetMessageHandler(
        [&shown](QWidget*, const MessageRequest& message) { shown.push_back(message); });

    bool laterEventRan = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("'x' is not a valid integer value"); });
    QTimer::singleShot(5, [&laterEventRan] { laterEventRan = true; });
    QTimer::singleShot(50, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    SetMessageHandler(old);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].text, "'x' is not a valid integer value");
    EXPECT_TRUE(laterEventRan);
}

// A text cursor that blinks wakes the program twice a second: it rests once the user has left
// keyboard and mouse alone for a while, and a key brings it back at once.
TEST(ApplicationTest, TheTextCursorRestsWithoutInputAndBlinksAgainAtAKey) {
    QStyleHints* hints = QGuiApplication::styleHints();
    QLineEdit edit;
    QTest::keyClick(&edit, Qt::Key_B);  // the program's own rest, should it have begun
    const int blinking = hints->cursorFlashTime();
    ASSERT_GT(blinking, 0);
    {
        CursorBlinkRest rest(nullptr, std::chrono::milliseconds(50));
        ASSERT_TRUE(WaitUntil([&] { return hints->cursorFlashTime() == 0; }));
        QTest::keyClick(&edit, Qt::Key_A);
        EXPECT_EQ(hints->cursorFlashTime(), blinking);
        EXPECT_EQ(edit.text(), "ba");
        ASSERT_TRUE(WaitUntil([&] { return hints->cursorFlashTime() == 0; }));
    }
    EXPECT_EQ(hints->cursorFlashTime(), blinking) << "given back when it goes";
}

}  // namespace
