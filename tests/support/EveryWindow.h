#pragma once

// Every window the program makes, each in the states in which it shows controls of its own,
// and what a look at one finds wrong: controls over one another or beyond the window's edge.

#include <QCheckBox>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/About.h"
#include "app/KV4872_F1.h"
#include "app/Search.h"
#include "app/SearchStatus.h"
#include "config/Config.h"
#include "serial/SetCom.h"
#include "terminal/Terminal.h"

struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    // Puts the window into each state in which it shows controls of its own.
    std::vector<std::function<void(QWidget&)>> states;
};

inline std::vector<WindowCase> EveryWindow() {
    const auto asIs = [](QWidget&) {};
    return {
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
}

// What a user sees as one control: a named widget that holds no named control of its own, and
// is not a bare panel that only carries others.
inline bool IsControl(const QWidget* widget) {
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
inline std::vector<std::string> Collisions(QWidget& window) {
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
