#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QToolButton>

#include <chrono>

#include "app/KV4872_F1.h"
#include "support/EventLoop.h"
#include "terminal/Terminal.h"

// Opens the terminal from the main window, sends `command`, and closes the terminal once a
// reply line is shown (or the bound has passed); the lines it showed, none when it did not
// open. The terminal may open at once (a local port) or later (a network port).
inline QStringList TerminalExchange(const QString& command) {
    using namespace std::chrono_literals;
    QObject pending;  // takes the wait for the terminal with it, should it never open
    QStringList lines;
    bool done = false;
    When(
        &pending, [] { return ATerminal->isVisible(); },
        [&] {
            QTest::keyClicks(ATerminal->Edit1, command);
            QTest::mouseClick(ATerminal->Button1, Qt::LeftButton);
            WaitUntil([] { return ATerminal->RichEdit1->toPlainText().count('\n') >= 1; }, 30s);
            lines = ATerminal->RichEdit1->toPlainText().split('\n');
            ATerminal->close();
            done = true;
        });
    QTest::mouseClick(AKV4872->SpeedButton2, Qt::LeftButton);
    WaitUntil([&] { return done; }, 60s);
    return lines;
}
