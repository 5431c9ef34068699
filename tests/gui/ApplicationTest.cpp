#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <stdexcept>
#include <vector>

#include "components/MessageBox.h"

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

// The desktop shows each window's caption exactly: a display name of the application would be
// appended to every title by the platform.
TEST(ApplicationTest, NoDisplayNameIsAddedToTheTitles) {
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    EXPECT_EQ(QCoreApplication::applicationName(), "kv4872");
}

}  // namespace
