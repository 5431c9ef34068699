#pragma once

#include <QDialog>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "watch/BusWatch.h"
#include "watch/WatchLogFile.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class RoundTripChart;
class TComDrvA;
class TStr2D;

// The modules of the device table to watch: the given table rows (data rows from 1), or every
// listed row when none is given; rows found at another rate than `baud` are left out.
std::vector<WatchedModule> WatchListOf(TStr2D& table, const std::set<int>& rows, std::uint32_t baud);

// The bus watch's window: one line per module with its figures (answered of sent, the error
// counts, the round trip's minimum, median, 95th percentile and maximum, the last answer) and a
// small chart of its recent round trips; a module whose share of failures passes the threshold
// is marked. "Start", "Stop" and "Clear" drive the watch, "Log to File..." writes a row per
// exchange as it happens. The window is a view: the watch (TBusWatch) does the asking. It uses
// the main window's port, open when the window is made, and closes it when the window closes.
class TWatchWindow : public QDialog {
    Q_OBJECT
public:
    TWatchWindow(TComDrvA& port, std::vector<WatchedModule> modules, QWidget* parent = nullptr);
    ~TWatchWindow() override;

    enum Column {
        colAddress, colName, colAnswered, colTimeOuts, colBadCheckSums, colWrongNames,
        colLateOrStray, colNoise, colMin, colMedian, colP95, colMax, colLastAnswer, colChart,
        ColumnCount
    };

    QTableWidget* ModuleTable = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* StopButton = nullptr;
    QPushButton* ClearButton = nullptr;
    QPushButton* LogButton = nullptr;   // "Log to File..." / "Stop Logging"
    QSpinBox* PaceEdit = nullptr;       // ms, 0: as fast as the line allows
    QSpinBox* ThresholdEdit = nullptr;  // % of failures that marks a module
    QLabel* StatusLabel = nullptr;
    TBusWatch* Watch = nullptr;

    void StartClick();
    void StopClick();
    void ClearClick();
    // Every exchange from now on goes to the file (CSV when its name ends in .csv); tells the
    // user and returns false when it cannot be made.
    bool StartLogFile(const QString& path);
    void StopLogFile();

    // Whether the module's line is marked: its failures passed the threshold.
    bool Marked(std::size_t module) const;
    RoundTripChart* Chart(std::size_t module) const;

public slots:
    void done(int result) override;

private:
    void CreateControls();
    void ShowFigures(std::size_t module);
    void ExchangeEnded(const WatchExchange& exchange);
    void UpdateButtons();
    void SetStatus(const QString& text);
    void LogToFileAs();

    TComDrvA& port_;
    WatchLogFile log_;
    std::vector<bool> marked_;
};
