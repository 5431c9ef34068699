#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/TickCount.h"
#include "platform/TimeOfDay.h"
#include "watch/WatchFigures.h"
#include "watch/WatchJudge.h"

class TComDrvA;
class TPortRecovery;

// One request of the watch and what came for it, or (between) bytes that came while no
// request was out, heard after the request of `module` had ended.
struct WatchExchange {
    std::size_t module = 0;
    bool between = false;
    TimeOfDay sentAt;
    std::string frame;     // as it went on the line
    std::string received;  // every byte that came for it
    WatchVerdict verdict;
    std::uint32_t roundTripMs = 0;
};

// Watches a bus: asks each module of the list in turn for its name (with a checksum for a
// module that takes checked frames only), one request on the line at a time, as soon as the
// one before has ended or at a set pace, and keeps each module's figures. Every byte that
// comes is judged and counted for some module: nothing is dropped between requests. When the
// port goes away, the request out ends as cut off, the watch waits for the port as the
// terminal does and goes on with the next module once it is back. Everything runs on events:
// between requests, nothing but the pace's timer (when one is set) wakes the program.
class TBusWatch : public QObject {
    Q_OBJECT
public:
    explicit TBusWatch(TComDrvA& port, QObject* parent = nullptr);
    ~TBusWatch() override;

    // The list to watch; the figures start again. Ignored while running.
    void SetModules(std::vector<WatchedModule> modules);
    const std::vector<WatchedModule>& Modules() const { return modules_; }
    const std::vector<ModuleFigures>& Figures() const { return figures_; }

    // ms from the start of one request to the start of the next; 0: as soon as the reply (or
    // the time-out) has ended.
    std::uint32_t PaceMs = 0;
    // Rounds of the whole list to ask; 0: until stopped.
    std::uint64_t Rounds = 0;

    // The tick and the time of day of the exchanges; tests set fakes. Both must outlive the watch.
    void UseClocks(TickSource& ticks, TimeOfDaySource& timeOfDay);

    // Starts with the first module, the port open; false when there is nothing to watch or the
    // port is closed. Goes on from where it was after a Stop: Clear starts the figures again.
    bool Start();
    // Ends the watch once the request out has ended (bounded by the reply time-out); at once
    // when none is out. Stopped follows.
    void Stop();
    void Clear();
    bool Running() const { return running_; }
    bool RequestOut() const { return awaiting_; }
    bool WaitingForPort() const;
    std::uint64_t RoundsDone() const { return roundsDone_; }
    std::uint64_t Disconnections() const { return disconnections_; }
    // Most bytes kept of what came for one request (a reply is some tens); what comes beyond
    // is counted as noise.
    static constexpr std::size_t HeardLimit = 4096;
    // Whether every module answered every request that has ended.
    bool AllAnswered() const;

signals:
    void ExchangeEnded(const WatchExchange& exchange);
    // The figures of this module changed.
    void FiguresChanged(std::size_t module);
    // The port went away (the reason in the port's LastErrorText); the watch waits for it.
    void PortLost();
    void PortBack();
    // The port is back but does not open: said once for each reason.
    void PortRefused(const std::string& problem);
    // The watch has ended: its rounds are done or it was asked to stop (no reason), or the
    // port did not take a request (the reason).
    void Stopped(const std::string& reason);

private:
    void Hear(const std::string& bytes);
    // carry_ and `received`, less a frame begun at its end, which becomes carry_.
    std::string TakeWhole(const std::string& received);
    void NextRequest();
    void SendRequest();
    void Look();
    void EndRequest(WatchOutcome lostOrJudged);
    void Count(std::size_t asked, const WatchVerdict& verdict);
    void HearBetween();
    void DeviceLost();
    void PortReopened();
    void Finish(const std::string& reason);
    std::size_t ModuleAt(std::uint8_t address, std::size_t asked) const;

    TComDrvA& port_;
    TPortRecovery* recovery_;
    TickSource* ticks_ = &SystemTicks();
    TimeOfDaySource* timeOfDay_ = &LocalTimeOfDay();
    QTimer paceTimer_;
    std::vector<QMetaObject::Connection> portConnections_;

    std::vector<WatchedModule> modules_;
    std::vector<ModuleFigures> figures_;
    bool running_ = false, stopAsked_ = false, awaiting_ = false, sending_ = false;
    std::size_t next_ = 0;      // the module asked next
    std::size_t asked_ = 0;     // the module asked last
    bool askedAny_ = false;
    std::uint64_t roundsDone_ = 0, disconnections_ = 0;

    WatchExchange current_;
    Tick sendTick_ = 0, lastRxTick_ = 0;
    bool answerComplete_ = false;
    std::string between_;           // heard while no request was out
    // A frame begun at the end of what came for one request, judged with what comes next, so
    // that a frame split across requests is still one frame.
    std::string carry_;
    std::uint64_t overflowNoise_ = 0;  // heard beyond HeardLimit
};
