// Every window the program makes, at the smallest size it can be given: no control lies over
// another or beyond the window's edge.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/About.h"
#include "app/KV4872_F1.h"
#include "app/Search.h"
#include "app/SearchStatus.h"
#include "config/Config.h"
#include "serial/SetCom.h"
#include "support/SeenMessages.h"
#include "terminal/Terminal.h"

namespace {

// What a user sees as one control: a named widget that holds no named control of its own, and
// is not a bare panel that only carries others.
bool IsControl(const QWidget* widget) {
    const QString name = widget->objectName();
    if (name.isEmpty() || name.startsWith("qt_") || !widget->isVisible()) return false;
    const QString kind = QString::fromLatin1(widget->metaObject()->className());
    if (kind == "QWidget" || kind == "QFrame") return false;
    for (const QWidget* inner : widget->findChildren<QWidget*>())
        if (!inner->objectName().isEmpty() && !inner->objectName().startsWith("qt_") &&
            inner->isVisible())
            return false;
    return true;
}

// Problems at the window's present size: controls over one another or beyond the window.
std::vector<std::string> Collisions(QWidget& window) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : window.findChildren<QWidget*>())
        if (!widget->isWindow() && IsControl(widget)) controls.push_back(widget);
    auto place = [&window](const QWidget* widget) {
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    };
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const QRect a = place(controls[i]);
        if (!window.rect().contains(a))
            problems.push_back(controls[i]->objectName().toStdString() +
                               " beyond the window's edge");
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            if (a.intersects(place(controls[j])))
                problems.push_back(controls[i]->objectName().toStdString() + " over " +
                                   controls[j]->objectName().toStdString());
    }
    return problems;
}

struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    // Puts the window into each state in which it shows controls of its own.
    std::vector<std::function<void(QWidget&)>> states;
};

TEST(WindowSizes, NoControlOverlapsAnotherAtTheSmallestSize) {
    SeenMessages seen;  // the dialogs' open errors on a port that is not there
    const auto asIs = [](QWidget&) {};
    const std::vector<WindowCase> windows = {
        {"AKV4872",
         [] { return std::make_unique<TAKV4872>(); },
         {asIs, [](QWidget& window) { static_cast<TAKV4872&>(window).ShowNothingFound(0, 255); }}},
        {"SetupCom",
         [] {
             return std::make_unique<TSetupCom>(nullptr,
                                                [] { return std::vector<SerialPortEntry>{}; });
         },
         {asIs}},
        {"ASearch", [] { return std::make_unique<TASearch>(); }, {asIs}},
        {"ASearchStatus", [] { return std::make_unique<TASearchStatus>(); }, {asIs}},
        {"AConfig", [] { return std::make_unique<TAConfig>(); }, {asIs}},
        {"AboutBox", [] { return std::make_unique<TAboutBox>(); }, {asIs}},
        {"ATerminal",
         [] { return std::make_unique<TATerminal>(); },
         {asIs,
          [](QWidget& window) { static_cast<TATerminal&>(window).CheckSum_CheckBox->show(); }}},
    };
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

}  // namespace
