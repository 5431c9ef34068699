#pragma once

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <deque>

#include "terminal/TerminalLine.h"

// A small chart of the round trips of the most recent exchanges, the newest at the right: one
// column each, as high as its round trip against a scale that fits the highest one shown;
// an answer in lime, a reply with a bad checksum in yellow, a time-out as a red column and a
// lost port or a refused command as a grey one to the top. It paints when an exchange is added or
// the window needs it, and has no timer of its own: at rest it costs nothing.
class RoundTripChart : public QWidget {
public:
    explicit RoundTripChart(QWidget* parent = nullptr);

    // Exchanges kept: more than the widest chart shows.
    static constexpr std::size_t KeptExchanges = 1024;
    static constexpr int ColumnWidth = 2;  // pixels

    struct Exchange {
        ExchangeOutcome outcome;
        std::uint32_t roundTripMs;
    };

    void Add(ExchangeOutcome outcome, std::uint32_t roundTripMs);
    void Clear();
    const std::deque<Exchange>& Exchanges() const { return exchanges_; }

    // The exchanges that fit the chart's width, and the top of its scale for them: the highest
    // round trip of a reply among them rounded up to 1, 2 or 5 times a power of ten (at least
    // 10 ms).
    std::size_t ShownCount() const;
    std::uint32_t ScaleMs() const;

    // Ends a scale at 1, 2 or 5 times a power of ten, at least `ms`, never below 10.
    static std::uint32_t NiceScale(std::uint32_t ms);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::deque<Exchange> exchanges_;
};
