#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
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

// The desktop shows each window's caption exactly: a display name of the application would be
// appended to every title by the platform.
TEST(ApplicationTest, NoDisplayNameIsAddedToTheTitles) {
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    EXPECT_EQ(QCoreApplication::applicationName(), "kv4872");
}

// Started without a display, the program ends with one line that says how to run it and a
// non-zero status, not with an abort and the platform plugin's lines.
TEST(ApplicationTest, WithoutADisplayTheProgramSaysHowToRunItInOneLine) {
    for (const char* display : {"-u DISPLAY", "DISPLAY=:9999"}) {
        SCOPED_TRACE(display);
        const std::string command = std::string("env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY ") +
                                    display + " '" KV4872_APP_PATH "' 2>&1 </dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, count);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << output;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(output.starts_with("kv4872: cannot show its windows: ")) << output;
        EXPECT_NE(output.find("xvfb-run -a kv4872\n"), std::string::npos) << output;
        EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    }
}

// --help and --version answer on standard output and end, with no display to be had.
TEST(ApplicationTest, HelpAndVersionAnswerWithoutADisplay) {
    struct Case {
        const char* option;
        const char* startsWith;
    };
    for (const Case c : {Case{"--help", "Usage: kv4872 "}, Case{"-h", "Usage: kv4872 "},
                         Case{"--version", "kv4872 1."}, Case{"-v", "kv4872 1."}}) {
        SCOPED_TRACE(c.option);
        const std::string command = std::string("env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u DISPLAY '") +
                                    KV4872_APP_PATH "' " + c.option + " 2>&1 </dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, count);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
        EXPECT_TRUE(output.starts_with(c.startsWith)) << output;
        EXPECT_EQ(output.find("cannot show its windows"), std::string::npos) << output;
    }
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
