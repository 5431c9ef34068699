/*
 * Runs one bus search from start to finish inside a local event loop and gathers what the scan
 * reports into a SearchRun. Found fills the rows while the loop turns, Ended quits it, and the
 * outcome and port settings are read afterwards. Sorting and printing let tests compare rows
 * regardless of discovery order.
 */
#include "support/SearchRun.h"

#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <tuple>

#include "app/BusScan.h"
#include "serial/ComDrvA.h"
#include "serial/LineTiming.h"

// Rate weighs first: address 5 at 9600 sorts before address 1 at 19200. At equal rate and address,
// plain precedes checksum.
bool SearchRow::operator<(const SearchRow& other) const {
    return std::tie(baud, address, checkSum, name) <
           std::tie(other.baud, other.address, other.checkSum, other.name);
}

// Address 1, name 4872, with checksum at 9600 prints as "1c 4872 @9600".
void PrintTo(const SearchRow& row, std::ostream* os) {
    *os << row.address << (row.checkSum ? "c " : "p ") << row.name << " @" << row.baud;
}

SearchRun RunSearch(const std::string& comName, TSearchMode mode, int from, int to,
                    std::vector<std::uint32_t> rates) {
    TComDrvA port;
    port.SetPortName(comName);
    // Needs a non-empty rates, read before the move below empties it.
    const TLineTiming timing = LineTimingFor(rates.front(), 80, 50);
    port.SetBaudRateValue(rates.front());
    port.SetReplyTimeOut(timing.ReplyTimeOut);
    port.SetRxDelimitTime(timing.RxDelimitTime);
    TBusScan scan(port);
    scan.Mode = mode;
    scan.Rates = std::move(rates);
    SearchRun run;
    QObject::connect(&scan, &TBusScan::Found,
                     [&](int address, const std::string& name, bool checkSum) {
                         run.rows.push_back({address, name, checkSum, scan.ScanBaud()});
                     });
    const auto start = std::chrono::steady_clock::now();
    // A refused start leaves ended false and the after-values 0.
    if (!scan.Start(from, to)) return run;
    QEventLoop loop;
    QObject::connect(&scan, &TBusScan::Ended, &loop, &QEventLoop::quit);
    loop.exec();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ended = scan.ScanOutcome == TBusScan::TScanOutcome::RangeDone;
    for (const TBusScan::THeardAddress& heard : scan.HeardNotConfirmed)
        run.heard.push_back(heard.Address);
    // The step after the end closes the port and gives the user's settings back.
    scan.Stop();
    scan.Step();
    run.baudAfter = port.BaudRateValue();
    run.replyTimeOutAfter = port.ReplyTimeOut();
    run.rxDelimitTimeAfter = port.RxDelimitTime();
    return run;
}

std::vector<SearchRow> Sorted(std::vector<SearchRow> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}
