#pragma once

#include <QFrame>

class QLabel;
class LinkStatistics;
class RoundTripChart;

// The strip under the terminal's log that answers "is this link good?": the counts of the
// exchanges, the round trip's minimum, median, 95th percentile and maximum, the chart of the
// recent round trips, and the mark that a log file is being written. A view only: the terminal
// hands it the figures as each reply comes.
class LinkStatisticsPanel : public QFrame {
public:
    explicit LinkStatisticsPanel(QWidget* parent = nullptr);

    static constexpr int PanelHeight = 120;

    void ShowStatistics(const LinkStatistics& statistics);
    RoundTripChart* Chart() const { return chart_; }
    // The file being written, or empty for none; the mark shows only while one is.
    void ShowLogFile(const QString& path);

    QLabel* CountsLabel() const { return counts_; }
    QLabel* RoundTripLabel() const { return roundTrips_; }
    QLabel* LogMark() const { return logMark_; }
    // A control of the terminal's that keeps the right end of the log file mark's row, at its
    // own size.
    void PlaceAtEndOfMarkRow(QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* countNames_;
    QLabel* counts_;
    QLabel* roundTripNames_;
    QLabel* roundTrips_;
    RoundTripChart* chart_;
    QLabel* logMark_;
    QWidget* markRowEnd_ = nullptr;
    QString logPath_;
};
