#include "app/DisplayCheck.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

// A message handler is a plain function, so what it needs lives here for the check's lifetime.
QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage> held;

bool IsPlatformCategory(const char* category) {
    return category != nullptr && QByteArray(category).startsWith("qt.qpa");
}

void HoldPlatformMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // The plugin's own first complaint names the cause ("could not connect to display :1");
        // its final text only says that no plugin could be started.
        QString reason = held.empty() ? text.section('\n', 0, 0) : held.front().text;
        std::fprintf(stderr,
                     "kv4872: cannot show its windows: %s. Run it in a desktop session, or on a "
                     "virtual display: xvfb-run -a kv4872\n",
                     qPrintable(reason.trimmed()));
        std::_Exit(1);
    }
    if (IsPlatformCategory(context.category)) {
        held.push_back({type, context.category, text});
        return;
    }
    previousHandler(type, context, text);
}

}  // namespace

TDisplayCheck::TDisplayCheck() {
    held.clear();
    previousHandler = qInstallMessageHandler(HoldPlatformMessages);
}

TDisplayCheck::~TDisplayCheck() { Passed(); }

void TDisplayCheck::Passed() {
    if (!active_) return;
    active_ = false;
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        previousHandler(message.type, context, message.text);
    }
    held.clear();
}
