/*
 * Shows link figures as columns of text beside a chart, with a row below for the log file mark.
 * Each column is a single label with one line per figure, so names and values match only by their
 * line order. The panel creates and places the chart, but callers feed it through Chart(). The
 * resize handler does the whole layout, reading the stored log path and the optional widget at the
 * row's end; it calls ShowLogFile again because the shortened file name depends on the width.
 */
#include "terminal/LinkStatisticsPanel.h"

#include <QFileInfo>
#include <QLabel>
#include <QResizeEvent>

#include <algorithm>

#include "components/RoundTripChart.h"
#include "terminal/LinkStatistics.h"

namespace {

// Top alignment keeps the first lines of neighbouring columns level even when their texts differ
// in length.
QLabel* CreateColumn(QWidget* parent, const char* name, const QString& text,
                     Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The mark row starts 2 below this, at 102, which leaves 18 of the panel's height of 120.
constexpr int RowsHeight = 100;

}  // namespace

LinkStatisticsPanel::LinkStatisticsPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("LinkStatisticsPanel");
    setFrameShape(QFrame::NoFrame);
    countNames_ = CreateColumn(
        this, "CountNames",
        "Sent\nAnswered\nBad checksum\nNoise\nLate or stray\nTime-outs\nDisconnections",
        Qt::AlignLeft);
    counts_ = CreateColumn(this, "Counts", {}, Qt::AlignRight);
    counts_->setAccessibleName("Counts");
    roundTripNames_ = CreateColumn(this, "RoundTripNames",
                                   "Round trip\nmin\nmedian\n95th pct.\nmax", Qt::AlignLeft);
    roundTrips_ = CreateColumn(this, "RoundTrips", {}, Qt::AlignRight);
    roundTrips_->setAccessibleName("Round trips");
    chart_ = new RoundTripChart(this);
    chart_->setObjectName("RoundTripChart1");
    logMark_ = new QLabel(this);
    logMark_->setObjectName("LogMark");
    logMark_->setAccessibleName("Log file");
    logMark_->hide();
    // Fills both value columns before the first real figures arrive; the labels must exist by now.
    ShowStatistics(LinkStatistics());
}

void LinkStatisticsPanel::ShowStatistics(const LinkStatistics& statistics) {
    const LinkCounts& c = statistics.Counts();
    // The seven values follow the line order of CountNames, so a new row has to be added at the
    // same position in both texts.
    counts_->setText(QString("%1\n%2\n%3\n%4\n%5\n%6\n%7")
                         .arg(c.sent)
                         .arg(c.answered)
                         .arg(c.badCheckSums)
                         .arg(c.noise)
                         .arg(c.late)
                         .arg(c.timeOuts)
                         .arg(c.disconnections));
    // The exchanges' rows count commands; what else was heard is told beside them.
    counts_->setToolTip(QString("Heard besides answers: %1 late or stray replies, %2 noise bytes")
                            .arg(c.strayFrames)
                            .arg(c.noiseBytes));
    const RoundTripDistribution& r = statistics.RoundTrips();
    // Without round trips there is no minimum or percentile to ask for, so dashes stand in under
    // the unit. The counts above are already updated.
    if (r.Count() == 0) {
        roundTrips_->setText("ms\n-\n-\n-\n-");
        return;
    }
    roundTrips_->setText(QString("ms\n%1\n%2\n%3\n%4")
                             .arg(r.Min())
                             .arg(r.Percentile(50))
                             .arg(r.Percentile(95))
                             .arg(r.Max()));
}

void LinkStatisticsPanel::ShowLogFile(const QString& path) {
    logPath_ = path;
    logMark_->setVisible(!path.isEmpty());
    logMark_->setToolTip(path);
    // The 90 pixels are kept for the dot and "Logging to ": a mark 348 wide leaves 258 for the
    // name, and one 100 wide gets the floor of 40. Eliding in the middle keeps the file extension
    // visible.
    const QString name = logMark_->fontMetrics().elidedText(
        QFileInfo(path).fileName(), Qt::ElideMiddle, std::max(40, logMark_->width() - 90));
    // The label text is markup, so the name is escaped, and only after eliding, which could
    // otherwise cut an entity such as &amp; in half.
    logMark_->setText("<span style=\"color:#d00000\">&#9679;</span> Logging to " +
                      name.toHtmlEscaped());
}

void LinkStatisticsPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const int width = event->size().width();
    countNames_->setGeometry(0, 0, 80, RowsHeight);
    counts_->setGeometry(80, 0, 46, RowsHeight);
    roundTripNames_->setGeometry(136, 0, 56, RowsHeight);
    roundTrips_->setGeometry(192, 0, 40, RowsHeight);
    // The chart takes what the fixed columns leave: 158 at a width of 400, and 0 rather than a
    // negative width below 242.
    chart_->setGeometry(242, 2, std::max(0, width - 242), RowsHeight - 4);
    const int markRow = RowsHeight + 2;
    int markWidth = width;
    // With a panel 400 wide and a widget 46 wide, the widget goes to 354 and the mark gets 348, a
    // gap of 6.
    if (markRowEnd_) {
        const QSize size = markRowEnd_->size();
        markRowEnd_->move(std::max(0, width - size.width()), markRow);
        markWidth = std::max(0, width - size.width() - 6);
    }
    logMark_->setGeometry(0, markRow, markWidth, height() - markRow);
    // Comes after the mark's new geometry is set, because ShowLogFile reads its width to shorten
    // the name.
    if (!logPath_.isEmpty()) ShowLogFile(logPath_);
}

// The widget must already be a child of this panel and have its final size: it is moved in panel
// coordinates and its size is read at each layout. The panel keeps only a pointer, so the widget
// must last as long as the panel is laid out.
void LinkStatisticsPanel::PlaceAtEndOfMarkRow(QWidget* widget) {
    markRowEnd_ = widget;
    // Runs the layout at the current size, so the widget is placed now and not at the next resize.
    QResizeEvent event(size(), size());
    resizeEvent(&event);
}
