#pragma once

#include <deque>
#include <optional>
#include <string>

#include "Options.h"
#include "Pty.h"
#include "WireLog.h"

// The bus at the far end of a pseudo-terminal: reads commands, lets the modules answer, and
// puts their replies on the line at the pace of the baud rate. One thread, one poll loop that
// sleeps whenever nothing is due.
class Simulator {
public:
    Simulator(Options options, WireLog& log);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens and registers the line, prints READY, runs until told to stop. The exit code.
    int Run();

private:
    // Bytes for the line; a burst starts at notBefore or gapMs after the line fell quiet,
    // whichever is later. A burst with a gap continues the one before it (a reply split in
    // two) and goes out right after it.
    struct Burst {
        std::string bytes;
        double notBefore = 0;
        double gapMs = 0;
        double charMs = 0;  // 0: at the bus's rate
    };

    Options options_;
    WireLog& log_;
    std::string mapDirectory_;
    std::string comName_;  // empty for an adapter that the program numbers itself
    // The name that stays with the simulated adapter through unplugging, as a USB adapter's
    // /dev/serial/by-id name does: a link in the map directory's folder of stable names.
    std::string stableName_;
    std::string stablePath_;

    PtyPair line_;
    // The line speed last logged (-1: one that is no standard rate).
    long lineSpeed_ = 0;
    bool lineBroken_ = false;

    std::string lineBuffer_;
    // When the last byte read would have arrived on a wire: a pty hands a chunk over at once,
    // a line a character time per byte.
    double receivedUntil_ = 0;
    bool lineOverflow_ = false;

    std::deque<Burst> queue_;
    std::string sending_;
    std::size_t sendPosition_ = 0;
    double burstStart_ = 0;
    double sendingCharMs_ = 0;
    double lineFreeAt_ = 0;
    unsigned long dropped_ = 0;
    unsigned floodPhase_ = 0;

    bool hungUp_ = false;
    double comeBackAt_ = -1;

    std::string controlBuffer_;
    bool controlOpen_ = true;
    bool quit_ = false;

    double CharMs() const { return 10000.0 / static_cast<double>(options_.baud); }
    double BurstCharMs(const Burst& burst) const {
        return burst.charMs > 0 ? burst.charMs : CharMs();
    }

    std::string OpenLine();
    void CloseLine();
    std::string Plug();
    void ReleaseComName();
    std::string PortLabel() const;
    bool TakeSignals();
    void HangUp(long comeBackMs);
    void ComeBack();

    void LogLineSpeed();
    void ReadLine(double now);
    void TakeLine(const std::string& line, double commandEnd, long lineBaud);
    void Transmit(double now);
    double NextDue(double now) const;
    // The queued burst to go out next: a continuation first, otherwise the one that is ready
    // first, so that a slow module does not hold up the quicker ones behind it.
    std::size_t NextBurst() const;
    void WriteState();

    // Control lines (Control.cpp)
    void ReadControl();
    void RunControl(const std::string& line);
    std::string ExecuteControl(const std::string& line);
    struct ControlVerb {
        const char* verb;
        std::string (Simulator::*run)(const std::string& verb, const std::string& rest);
    };
    static const ControlVerb ControlVerbs[];
    std::string Quit(const std::string& verb, const std::string& rest);
    std::string ChangeModules(const std::string& verb, const std::string& rest);
    std::string RemoveModule(const std::string& verb, const std::string& rest);
    std::string AddModule(const std::string& verb, const std::string& rest);
    std::string SwitchFault(const std::string& verb, const std::string& rest);
    std::string SetLatency(const std::string& verb, const std::string& rest);
    std::string HangUpLine(const std::string& verb, const std::string& rest);
    std::string PlugBack(const std::string& verb, const std::string& rest);
    static std::optional<long> ModuleAddress(const std::string& word, std::string& error);
};
