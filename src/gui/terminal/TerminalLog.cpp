// The terminal's log as a record: the lines the window keeps and shows (as text or in hex), the
// log file they go to as they are shown, and the link statistics they feed.
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>

#include "components/MenuAction.h"
#include "components/RoundTripChart.h"
#include "components/SaveFileDialog.h"
#include "protocol/Frame.h"
#include "terminal/Exchange.h"
#include "terminal/LinkStatisticsPanel.h"
#include "terminal/Terminal.h"

void TATerminal::ShowLine(TerminalLine line) {
    const TerminalLine& kept = lines_.Add(std::move(line));
    // Into the file first: a line on the screen is a line in the file, whenever the program
    // is killed.
    const auto failure = record_.Add(kept);
    AddLine(ShownText(kept, Hex_CheckBox->isChecked()));
    if (kept.kind == TerminalLine::Kind::Reply) {
        StatsPanel->ShowStatistics(record_.Statistics());
        StatsPanel->Chart()->Add(kept.outcome, kept.roundTripMs);
    }
    if (failure) {
        // Said once: the log file has stopped, and the terminal goes on without it.
        StatsPanel->ShowLogFile({});
        ShowNotice("The log file stopped: " + *failure);
    }
}

void TATerminal::ShowNotice(const std::string& text) {
    ShowLine({TerminalLine::Kind::Notice, timeOfDay_->Now(), text, {}});
}

void TATerminal::ShowSent(const TimeOfDay& time, const std::string& text) {
    // What came since the exchange before ended arrived before this command went out.
    if (auto heard = Exchange->HeardBeforeLine(time)) ShowLine(std::move(*heard));
    TerminalLine line{TerminalLine::Kind::Sent, time, text,
                      BuildFrame(text, CheckSum_CheckBox->isChecked())};
    // A command the port would not take counts as no command sent.
    if (!Exchange->Awaiting() && Exchange->End() == TExchange::TEnd::NotSent)
        line.outcome = ExchangeOutcome::NotSent;
    ShowLine(std::move(line));
}

void TATerminal::ShowReply() {
    // The check box as it is now decides whether the reply carries a checksum.
    const bool checkSum = CheckSum_CheckBox->isChecked();
    // The reply's time is when it came, its command's time plus the round trip, not when the
    // line is shown (after the pause that ends a reply).
    ShowLine(Exchange->ReplyLine(TimeOfDayLater(SentAt, Exchange->RoundTripMs()), checkSum));
}

void TATerminal::ShowHexChanged() {
    const bool hex = Hex_CheckBox->isChecked();
    QStringList shown;
    for (const TerminalLine& line : lines_) shown << QString::fromLatin1(ShownText(line, hex));
    RichEdit1->setPlainText(shown.join('\n'));
    QScrollBar* bar = RichEdit1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

bool TATerminal::StartLogFile(const QString& path) {
    if (auto failure = record_.StartLog(path.toLocal8Bit().toStdString())) {
        StatsPanel->ShowLogFile({});
        ShowError("The log file could not be made: " + path, QString::fromLocal8Bit(*failure));
        return false;
    }
    StatsPanel->ShowLogFile(path);
    return true;
}

void TATerminal::StopLogFile() {
    record_.StopLog();
    StatsPanel->ShowLogFile({});
}

void TATerminal::LogToFileAs() {
    const QString path = AskSaveFileName(
        this, "Log to File", "terminal.log",
        "Text log (*.log *.txt);;CSV, a row per exchange (*.csv);;All files (*)", "log");
    if (!path.isEmpty()) StartLogFile(path);
}

void TATerminal::AddLogFileAction(QMenu* menu) {
    QAction* action =
        record_.Logging()
            ? AfterMenuCloses(
                  menu->addAction("Stop &Logging to " + QString::fromLocal8Bit(record_.LogPath())),
                  this, [this] { StopLogFile(); })
            : AfterMenuCloses(menu->addAction("&Log to File..."), this, [this] { LogToFileAs(); });
    action->setObjectName("LogToFileAction");
}
