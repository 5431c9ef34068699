// Terminal log: the time to append one line (AddLine and the repaint that follows) after 1,000
// lines and after 200,000 (of which the log keeps the most recent LineStore::KeptLines), and
// the process's memory at each point. The window is shown (offscreen) so that layout and
// painting take part.
#include <QApplication>
#include <QPlainTextEdit>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "components/MessageBox.h"
#include "terminal/Terminal.h"

namespace {

std::string LineText(long number) {
    // As the terminal writes them: time column, round trip, the reply.
    return "14:7:10  " + std::to_string(number % 1000) + "ms    -->!014872";
}

// Appends lines until `lines` have been appended in all; the log keeps the most recent ones.
void FillTo(TATerminal& terminal, long& appended, long lines) {
    for (; appended < lines; ++appended) {
        terminal.AddLine(LineText(appended));
        if (appended % 512 == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

// Median time of one append with its repaint, in ms, over the given number of appends.
double AppendMs(TATerminal& terminal, int appends) {
    std::vector<double> times;
    for (int i = 0; i < appends; ++i) {
        const double start = bench::NowMs();
        terminal.AddLine(LineText(i));
        QCoreApplication::processEvents();
        times.push_back(bench::NowMs() - start);
    }
    return bench::Median(times);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SetMessageHandler([](QWidget*, const MessageRequest&) {});
    const long large = bench::EnvNumber("KV_BENCH_LINES", 200000);
    TATerminal terminal;  // no port attached: only the log is used
    terminal.show();
    QCoreApplication::processEvents();
    terminal.RichEdit1->clear();
    const long rssEmpty = bench::RssKiB();

    long appended = 0;
    FillTo(terminal, appended, 1000);
    const double small = AppendMs(terminal, 500);
    const long rssSmall = bench::RssKiB();
    const double fillStart = bench::NowMs();
    FillTo(terminal, appended, large);
    const double fillMs = bench::NowMs() - fillStart;
    const double big = AppendMs(terminal, 500);
    const long rssLarge = bench::RssKiB();

    std::printf("empty log: resident %ld KiB\n", rssEmpty);
    std::printf("at 1,000 lines: append %.3f ms, resident %ld KiB\n", small, rssSmall);
    std::printf("at %ld lines (%d kept): append %.3f ms, resident %ld KiB (filling took %.1f s)\n",
                large, terminal.RichEdit1->blockCount(), big, rssLarge, fillMs / 1000.0);
    std::printf("terminal log append: %.3f ms at %ld lines vs %.3f ms at 1,000, ratio %.2f (goal <= 2.00)\n",
                big, large, small, big / small);
    return 0;
}
