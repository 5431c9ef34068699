// The terminal window on its own, for a test that kills it: opens on the port named first,
// writes its log to the file named second, and sends the command line again as soon as each
// reply is shown. Every line it shows goes to standard output, at once, as it is shown.
//
//   kv_terminal_probe COM9 /tmp/night.log
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include <cstdio>

#include "components/MessageBox.h"
#include "serial/ComDrvA.h"
#include "terminal/Terminal.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s COM<n> LOGFILE\n", argv[0]);
        return 2;
    }
    SetMessageHandler([](QWidget*, const MessageRequest& m) {
        std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
    });
    TComDrvA port;
    port.SetPortName(argv[1]);
    port.SetReplyTimeOut(200);
    port.SetRxDelimitTime(20);
    TATerminal terminal;
    terminal.AttachPort(&port);
    terminal.show();
    if (!port.Connected() || !terminal.StartLogFile(QString::fromLocal8Bit(argv[2]))) return 1;

    int printed = 0;
    QObject::connect(terminal.RichEdit1, &QPlainTextEdit::textChanged, [&] {
        QTextDocument* log = terminal.RichEdit1->document();
        for (; printed < log->blockCount(); ++printed) {
            std::printf("%s\n", log->findBlockByNumber(printed).text().toLatin1().constData());
            std::fflush(stdout);
        }
        if (!terminal.AwaitingReply && !terminal.SendRequest) terminal.Button1->click();
    });
    terminal.Edit1->setText("$01M");
    terminal.Button1->click();
    return QApplication::exec();
}
