/*
 * Picks the modules to watch from a table of devices and runs the window that polls them over one
 * port, showing a row of figures and a round-trip chart for each. The polling itself is done by
 * Watch: the buttons start and stop it, and its signals come back to refresh a row, feed a chart
 * and the log file, or change the status line. A module's index in Watch->Modules() is also its
 * table row and its place in marked_, so the list is set before the controls are built and rows
 * must stay in that order. Closing the window ends the watch, the log and the port connection.
 */
#include "watch/WatchWindow.h"

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "components/FormFont.h"
#include "components/NumberText.h"
#include "components/RoundTripChart.h"
#include "components/SaveFileDialog.h"
#include "components/Str2D.h"
#include "app/KV4872_F1.h"
#include "protocol/Hex.h"
#include "serial/ComDrvA.h"
#include "serial/OpenError.h"
#include "terminal/TerminalText.h"

namespace {

constexpr int ChartWidth = 160, RowHeight = 26;

// The chart has fewer outcomes than the watch, so a wrong name is drawn like a bad checksum; the
// table still counts the two in separate columns.
ExchangeOutcome ChartOutcome(WatchOutcome outcome) {
    switch (outcome) {
        case WatchOutcome::Answered: return ExchangeOutcome::Answer;
        case WatchOutcome::BadCheckSum:
        case WatchOutcome::WrongName: return ExchangeOutcome::BadCheckSum;
        case WatchOutcome::TimeOut: return ExchangeOutcome::TimeOut;
        case WatchOutcome::Lost: return ExchangeOutcome::Disconnected;
    }
    // Reached only by a value outside the cases above.
    return ExchangeOutcome::TimeOut;
}

QString Number(std::uint64_t value) { return QString::number(value); }

}  // namespace

// Row 0 is never read as a module. An empty set of rows means the whole table, not nothing. Rows
// that fail a check are left out silently, so the result can be shorter than the selection, or
// empty.
std::vector<WatchedModule> WatchListOf(TStr2D& table, const std::set<int>& rows, std::uint32_t baud) {
    std::vector<WatchedModule> modules;
    for (int row = 1; row < table.YCount(); ++row) {
        if (!rows.empty() && !rows.count(row)) continue;
        if (table.GetCell(dcSupported, row).empty()) continue;
        const std::string rate = table.GetCell(dcBaud, row);
        // A row without a rate fits any port. With baud 9600, rows saying "9600" or nothing stay
        // and one saying "19200" is dropped. The comparison is of text, so the cell must hold the
        // plain digits.
        if (!rate.empty() && rate != std::to_string(baud)) continue;
        const auto address = ReadDecimalDigits(table.GetCell(dcAddress, row));
        // The address is kept in one byte; without this check 256 would become 0 in the cast below
        // and another module would be polled.
        if (!address || *address > 255) continue;
        modules.push_back({static_cast<std::uint8_t>(*address), table.GetCell(dcModuleName, row),
                           table.GetCell(dcCheckSum, row) == "True"});
    }
    return modules;
}

// The order matters: CreateControls takes its row count from the modules already set, the handlers
// connected after it use the widgets it makes, and ShowFigures writes into marked_, which must
// have its full size by then.
TWatchWindow::TWatchWindow(TComDrvA& port, std::vector<WatchedModule> modules, QWidget* parent)
    : QDialog(parent), port_(port) {
    setObjectName("WatchWindow");
    setFont(FormFont());
    setWindowTitle(QStringLiteral("Watch ") + QString::fromStdString(port.PortName()));
    Watch = new TBusWatch(port_, this);
    Watch->SetModules(std::move(modules));
    marked_.assign(Watch->Modules().size(), false);
    CreateControls();
    connect(Watch, &TBusWatch::FiguresChanged, this, &TWatchWindow::ShowFigures);
    connect(Watch, &TBusWatch::ExchangeEnded, this, &TWatchWindow::ExchangeEnded);
    // An empty reason is an ordinary stop and gives the number of rounds; any other is shown as a
    // write error of the port. The buttons follow here because a stop can end later than the click
    // that asked for it.
    connect(Watch, &TBusWatch::Stopped, this, [this](const std::string& reason) {
        if (!reason.empty())
            SetStatus(WriteErrorText(port_) + QStringLiteral(" ") + QString::fromLocal8Bit(reason));
        else
            SetStatus(QStringLiteral("Stopped after %1 rounds.").arg(Watch->RoundsDone()));
        UpdateButtons();
    });
    connect(Watch, &TBusWatch::PortLost, this, [this] {
        SetStatus(DisconnectedText(port_) + QStringLiteral(" ") +
                  QString::fromLocal8Bit(port_.LastErrorText()) +
                  QStringLiteral(" Waiting for it to come back."));
    });
    connect(Watch, &TBusWatch::PortBack, this, [this] {
        SetStatus(QString::fromStdString(port_.PortName()) + QStringLiteral(" is back and open again."));
    });
    connect(Watch, &TBusWatch::PortRefused, this,
            [this](const std::string& problem) { SetStatus(QString::fromLocal8Bit(problem)); });
    // Fills the rows once, so that names and addresses show before the first request goes out.
    for (std::size_t i = 0; i < Watch->Modules().size(); ++i) ShowFigures(i);
    UpdateButtons();
}

TWatchWindow::~TWatchWindow() = default;

void TWatchWindow::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    ModuleTable = new QTableWidget(static_cast<int>(Watch->Modules().size()), ColumnCount, this);
    ModuleTable->setObjectName("ModuleTable");
    ModuleTable->setHorizontalHeaderLabels(
        {"Address", "Name", "Answered", "Time-outs", "Bad checksums", "Wrong names",
         "Late or stray", "Noise bytes", "Min ms", "Median ms", "95% ms", "Max ms", "Last answer",
         "Round trips"});
    ModuleTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ModuleTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    ModuleTable->verticalHeader()->hide();
    ModuleTable->verticalHeader()->setDefaultSectionSize(RowHeight);
    for (int row = 0; row < ModuleTable->rowCount(); ++row) {
        // Each cell gets its item here because ShowFigures uses item() without a null check. The
        // chart column gets a widget instead.
        for (int column = 0; column < colChart; ++column) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(column == colName ? Qt::AlignLeft | Qt::AlignVCenter
                                                     : Qt::AlignRight | Qt::AlignVCenter);
            ModuleTable->setItem(row, column, item);
        }
        auto* chart = new RoundTripChart(ModuleTable);
        chart->setObjectName(QStringLiteral("Chart%1").arg(row));
        ModuleTable->setCellWidget(row, colChart, chart);
    }
    // Wide enough for the headers and for the figures of a long night.
    ModuleTable->resizeColumnsToContents();
    const QFontMetrics metrics(ModuleTable->font());
    const std::pair<int, const char*> widest[] = {{colAddress, "255  FFH"},
                                                  {colName, "4872  (checksum)"},
                                                  {colAnswered, "9999999 of 9999999"},
                                                  {colLastAnswer, "23:59:59"}};
    // A column gets the wider of its present width and its sample text plus 16 pixels: if the
    // header takes 60 and the sample 100, it becomes 116.
    for (const auto& [column, text] : widest)
        ModuleTable->setColumnWidth(
            column, std::max(ModuleTable->columnWidth(column),
                             metrics.horizontalAdvance(QString::fromLatin1(text)) + 16));
    ModuleTable->setColumnWidth(colChart, ChartWidth);
    ModuleTable->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(ModuleTable, 1);

    auto* controls = new QHBoxLayout;
    StartButton = new QPushButton(QStringLiteral("Start"), this);
    StartButton->setObjectName("StartButton");
    StopButton = new QPushButton(QStringLiteral("Stop"), this);
    StopButton->setObjectName("StopButton");
    ClearButton = new QPushButton(QStringLiteral("Clear"), this);
    ClearButton->setObjectName("ClearButton");
    LogButton = new QPushButton(QStringLiteral("Log to File..."), this);
    LogButton->setObjectName("LogButton");
    PaceEdit = new QSpinBox(this);
    PaceEdit->setObjectName("PaceEdit");
    PaceEdit->setRange(0, 3600000);
    PaceEdit->setSuffix(QStringLiteral(" ms"));
    // Qt shows this text in place of the number at the minimum of the range, here 0, so the field
    // is also made wide enough for it.
    PaceEdit->setSpecialValueText(QStringLiteral("as fast as the line allows"));
    PaceEdit->setMinimumWidth(QFontMetrics(FormFont()).horizontalAdvance(PaceEdit->specialValueText()) + 48);
    ThresholdEdit = new QSpinBox(this);
    ThresholdEdit->setObjectName("ThresholdEdit");
    ThresholdEdit->setRange(0, 100);
    ThresholdEdit->setValue(1);
    ThresholdEdit->setSuffix(QStringLiteral(" %"));
    for (QPushButton* button : {StartButton, StopButton, ClearButton, LogButton}) {
        // Push buttons in a QDialog are auto-default, so Enter typed in one of the number fields
        // could otherwise press one of them.
        button->setAutoDefault(false);
        controls->addWidget(button);
    }
    controls->addSpacing(12);
    controls->addWidget(new QLabel(QStringLiteral("Pace:"), this));
    controls->addWidget(PaceEdit);
    controls->addWidget(new QLabel(QStringLiteral("Mark failures over:"), this));
    controls->addWidget(ThresholdEdit);
    controls->addStretch(1);
    layout->addLayout(controls);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setWordWrap(true);
    layout->addWidget(StatusLabel);

    connect(StartButton, &QPushButton::clicked, this, &TWatchWindow::StartClick);
    connect(StopButton, &QPushButton::clicked, this, &TWatchWindow::StopClick);
    connect(ClearButton, &QPushButton::clicked, this, &TWatchWindow::ClearClick);
    // One button does both jobs; whether a log is open decides which, and StartLogFile and
    // StopLogFile keep its caption in step.
    connect(LogButton, &QPushButton::clicked, this, [this] {
        if (log_.IsOpen())
            StopLogFile();
        else
            LogToFileAs();
    });
    // The marks depend on the threshold, so a new value is applied to the figures already
    // gathered, running or not.
    connect(ThresholdEdit, &QSpinBox::valueChanged, this, [this] {
        for (std::size_t i = 0; i < Watch->Modules().size(); ++i) ShowFigures(i);
    });
    int width = 40;
    for (int column = 0; column < ColumnCount; ++column) width += ModuleTable->columnWidth(column);
    // The height grows with the rows up to 16: 3 modules give 130 + 78 = 208 pixels, 16 or more
    // give 546, and the table scrolls beyond that.
    resize(std::min(width, 1240), 130 + RowHeight * std::min<int>(ModuleTable->rowCount(), 16));
}

void TWatchWindow::StartClick() {
    // The pace is handed over only here, which is why UpdateButtons locks the field during a
    // watch.
    Watch->PaceMs = static_cast<std::uint32_t>(PaceEdit->value());
    if (Watch->Start()) {
        SetStatus(QStringLiteral("Watching %1 modules on %2.")
                      .arg(Watch->Modules().size())
                      .arg(QString::fromStdString(port_.PortName())));
    } else if (!port_.Connected()) {
        SetStatus(DisconnectedText(port_) + QStringLiteral(" Close the window and open it again once the port is back."));
    }
    UpdateButtons();
}

void TWatchWindow::StopClick() {
    Watch->Stop();
    // Asked after Stop, since a request still out keeps the watch running until it ends; the
    // Stopped handler then replaces this text and updates the buttons.
    if (Watch->Running()) SetStatus(QStringLiteral("Stopping once the request out has ended..."));
    UpdateButtons();
}

void TWatchWindow::ClearClick() {
    Watch->Clear();
    // The charts keep points of their own, fed by ExchangeEnded, so clearing the watch's figures
    // does not empty them.
    for (std::size_t i = 0; i < Watch->Modules().size(); ++i) Chart(i)->Clear();
}

// On failure the caption stays "Log to File..." and the reason goes to the status line; the
// caption changes only once the file is open.
bool TWatchWindow::StartLogFile(const QString& path) {
    if (auto failure = log_.Open(path.toLocal8Bit().toStdString())) {
        SetStatus(QStringLiteral("The log file cannot be made: ") + QString::fromLocal8Bit(*failure));
        return false;
    }
    LogButton->setText(QStringLiteral("Stop Logging"));
    SetStatus(QStringLiteral("Logging to ") + path);
    return true;
}

// Also called when no log is open, as done does on each close.
void TWatchWindow::StopLogFile() {
    log_.Close();
    LogButton->setText(QStringLiteral("Log to File..."));
}

void TWatchWindow::LogToFileAs() {
    const QString path = AskSaveFileName(
        this, "Log to File", "watch.csv",
        "CSV, a row per exchange (*.csv);;Text log (*.log *.txt);;All files (*)", "csv");
    if (!path.isEmpty()) StartLogFile(path);
}

bool TWatchWindow::Marked(std::size_t module) const { return marked_.at(module); }

// The cast holds because CreateControls puts nothing but a RoundTripChart in this column.
RoundTripChart* TWatchWindow::Chart(std::size_t module) const {
    return static_cast<RoundTripChart*>(ModuleTable->cellWidget(static_cast<int>(module), colChart));
}

void TWatchWindow::ShowFigures(std::size_t module) {
    const WatchedModule& m = Watch->Modules()[module];
    const ModuleFigures& f = Watch->Figures()[module];
    const int row = static_cast<int>(module);
    const RoundTripDistribution& r = f.roundTrips;
    // With no round trip counted yet the time cells stay blank, so that a 0 is not taken for a
    // measured time.
    auto trip = [&](std::uint32_t ms) { return r.Count() ? QString::number(ms) : QString(); };
    // The texts go into the columns by position, so their order must match the column constants
    // and the header labels. Address 255 reads "255  FFH"; 3 time-outs and 1 cut off read "3 + 1
    // cut off".
    const QString texts[colChart] = {
        QString::number(m.address) + QStringLiteral("  ") +
            QString::fromStdString(HexText(m.address, 2)) + QStringLiteral("H"),
        QString::fromLatin1(Printable(m.name)) + (m.checkSum ? QStringLiteral("  (checksum)") : QString()),
        Number(f.answered) + QStringLiteral(" of ") + Number(f.sent),
        Number(f.timeOuts) + (f.cutOff ? QStringLiteral(" + %1 cut off").arg(f.cutOff) : QString()),
        Number(f.badCheckSums), Number(f.wrongNames), Number(f.lateOrStray), Number(f.noiseBytes),
        trip(r.Min()), trip(r.Percentile(50)), trip(r.Percentile(95)), trip(r.Max()),
        f.lastAnswer ? QString::fromStdString(TimeOfDayText(*f.lastAnswer)) : QString()};
    // The rate must exceed the threshold: set to 1, a module failing at exactly 1 % stays plain
    // and one at 1.5 % is marked.
    const bool marked = f.Failures() > 0 && f.FailurePercent() > ThresholdEdit->value();
    marked_[module] = marked;
    for (int column = 0; column < colChart; ++column) {
        QTableWidgetItem* item = ModuleTable->item(row, column);
        item->setText(texts[column]);
        // An empty brush brings back the normal background once a row is no longer marked.
        item->setBackground(marked ? QBrush(QColor(255, 205, 205)) : QBrush());
        item->setToolTip(marked ? QStringLiteral("%1 % of the requests failed")
                                      .arg(f.FailurePercent(), 0, 'f', 1)
                                : QString());
    }
}

void TWatchWindow::ExchangeEnded(const WatchExchange& exchange) {
    // An exchange flagged as between is kept out of the chart but still goes to the log below.
    if (!exchange.between)
        Chart(exchange.module)->Add(ChartOutcome(exchange.verdict.outcome), exchange.roundTripMs);
    if (auto failure = log_.Add(Watch->Modules()[exchange.module], exchange)) {
        // Closing the log first means the next exchange does not report the same failure again,
        // and the watch goes on without a file.
        StopLogFile();
        SetStatus(QStringLiteral("The log file stopped: ") + QString::fromLocal8Bit(*failure));
    }
}

void TWatchWindow::UpdateButtons() {
    const bool running = Watch->Running();
    StartButton->setEnabled(!running);
    StopButton->setEnabled(running);
    PaceEdit->setEnabled(!running);
}

void TWatchWindow::SetStatus(const QString& text) { StatusLabel->setText(text); }

void TWatchWindow::done(int result) {
    // A request out is left unanswered: the port closes with the window.
    Watch->Stop();
    // From here on nothing Watch reports reaches the window, so closing the log and the port below
    // cannot set off its handlers.
    disconnect(Watch, nullptr, this, nullptr);
    StopLogFile();
    port_.Disconnect();
    QDialog::done(result);
}
