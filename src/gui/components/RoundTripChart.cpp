/*
 * Keeps a bounded queue of recent exchanges and paints them as coloured columns on black. Add and
 * Clear change the queue and ask for a repaint; painting works out afresh how many columns fit and
 * which scale suits them, so a resize needs no bookkeeping. Columns and scale are taken from the
 * same newest entries, so a reply's share of the height does not exceed one.
 */
#include "components/RoundTripChart.h"

#include <QPainter>

#include <algorithm>

namespace {

const QColor Background(Qt::black);
const QColor AnswerColour(0, 255, 0);
const QColor BadCheckSumColour(255, 255, 0);
const QColor TimeOutColour(255, 48, 48);
const QColor LostColour(160, 160, 160);
const QColor ScaleColour(96, 96, 96);

bool HasRoundTrip(ExchangeOutcome outcome) {
    return outcome == ExchangeOutcome::Answer || outcome == ExchangeOutcome::BadCheckSum;
}

}  // namespace

RoundTripChart::RoundTripChart(QWidget* parent) : QWidget(parent) {
    setAccessibleName("Round-trip chart");
    // Qt no longer clears the background first, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RoundTripChart::Add(ExchangeOutcome outcome, std::uint32_t roundTripMs) {
    if (exchanges_.size() >= KeptExchanges) exchanges_.pop_front();
    exchanges_.push_back({outcome, roundTripMs});
    update();
}

void RoundTripChart::Clear() {
    exchanges_.clear();
    update();
}

std::size_t RoundTripChart::ShownCount() const {
    const auto columns = static_cast<std::size_t>(std::max(0, width() / ColumnWidth));
    return std::min(columns, exchanges_.size());
}

// Tries 1, 2, 5, 10, 20, 50 and so on until one reaches both `ms` and 10: 130 gives 200, 0 gives
// 10. The 64-bit steps may pass the 32-bit range, as 5000000000 does for 4294967295; the result is
// then capped.
std::uint32_t RoundTripChart::NiceScale(std::uint32_t ms) {
    std::uint64_t power = 1;
    for (;;) {
        for (const std::uint64_t step : {1u, 2u, 5u}) {
            const std::uint64_t top = step * power;
            if (top >= ms && top >= 10)
                return static_cast<std::uint32_t>(std::min<std::uint64_t>(top, UINT32_MAX));
        }
        power *= 10;
    }
}

std::uint32_t RoundTripChart::ScaleMs() const {
    // Stays 0 when no reply is shown; NiceScale turns that into 10, so paintEvent does not divide
    // by zero.
    std::uint32_t highest = 0;
    const std::size_t shown = ShownCount();
    for (std::size_t i = exchanges_.size() - shown; i < exchanges_.size(); ++i)
        if (HasRoundTrip(exchanges_[i].outcome))
            highest = std::max(highest, exchanges_[i].roundTripMs);
    return NiceScale(highest);
}

void RoundTripChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Background);
    const int plotHeight = height() - 1;
    painter.setPen(ScaleColour);
    painter.drawLine(0, plotHeight, width(), plotHeight);
    const std::size_t shown = ShownCount();
    const std::uint32_t scale = ScaleMs();
    int x = width() - static_cast<int>(shown) * ColumnWidth;
    for (std::size_t i = exchanges_.size() - shown; i < exchanges_.size(); ++i, x += ColumnWidth) {
        const Exchange& e = exchanges_[i];
        // Outcomes without a round trip keep this top and fill the full height of the plot.
        int top = 0;
        // Noise and late replies are no answer: drawn as a time-out is.
        const bool unanswered = e.outcome == ExchangeOutcome::TimeOut ||
                                e.outcome == ExchangeOutcome::Noise ||
                                e.outcome == ExchangeOutcome::Late;
        QColor colour = unanswered ? TimeOutColour : LostColour;
        if (HasRoundTrip(e.outcome)) {
            colour = e.outcome == ExchangeOutcome::Answer ? AnswerColour : BadCheckSumColour;
            // At least a pixel high, so that a 0 ms reply still shows as a reply.
            const double share = static_cast<double>(e.roundTripMs) / static_cast<double>(scale);
            // With 100 pixels of plot, 30 ms on a 50 ms scale gives 60 pixels, so the column
            // starts at 40.
            top = plotHeight - std::max(1, static_cast<int>(share * plotHeight + 0.5));
        }
        painter.fillRect(x, top, ColumnWidth, plotHeight - top, colour);
    }
    painter.setPen(ScaleColour);
    QFont small = font();
    small.setPixelSize(9);
    painter.setFont(small);
    // Drawn after the columns, so that a full-height one does not cover the label.
    painter.drawText(rect().adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignTop,
                     QString::number(scale) + " ms");
}
