// Makes the README's pictures of the main window and of the configuration dialog by driving
// the program's own windows as a user would: pick the port, scan a range, open a found module.
// With --all it also saves every other window and lists the texts that do not fit their
// controls, to check the layouts on this machine's fonts.
//
//   kv4872-screenshots --com COM1 --out docs [--all DIR] [--first N --last N] [--row N]
//                      [--terminal ADDRESS]
//
// The simulator must already be listening on the port (scripts/screenshots starts it), and the
// port must be the first in the setup dialog's list, which it is when the simulator registers
// as COM1 in a port map of its own.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "app/Application.h"
#include "app/Forms.h"
#include "app/KV4872_F1.h"
#include "components/MessageBox.h"
#include "terminal/Terminal.h"
#include "app/DeviceListMenu.h"
#include "watch/WatchWindow.h"

namespace {

struct Options {
    QString com = "COM1";
    QString outDir = "docs";
    QString allDir;  // empty: only the two README pictures
    int first = 0;
    int last = 15;
    int row = 1;
    int terminalAddress = 20;  // the module the terminal talks to in the --all run
    // The simulator's control input: the --all run gives the listed modules faults there
    // before it watches them. Empty: the watch runs on the bus as it is.
    QString control;
};

[[noreturn]] void Fail(const QString& text) {
    std::fprintf(stderr, "kv4872-screenshots: %s\n", qPrintable(text));
    std::fflush(stdout);
    std::fflush(stderr);
    // The windows may be inside nested modal loops here; leave at once.
    std::_Exit(1);
}

bool ParseOptions(const QStringList& arguments, Options& options) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        if (i + 1 >= arguments.size()) return false;
        const QString value = arguments[++i];
        bool number = true;
        if (name == "--com") options.com = value;
        else if (name == "--out") options.outDir = value;
        else if (name == "--all") options.allDir = value;
        else if (name == "--first") options.first = value.toInt(&number);
        else if (name == "--last") options.last = value.toInt(&number);
        else if (name == "--row") options.row = value.toInt(&number);
        else if (name == "--control") options.control = value;
        else if (name == "--terminal")
            options.terminalAddress = value.toInt(&number);
        else return false;
        if (!number) return false;
    }
    return options.first >= 0 && options.last <= 255 && options.first <= options.last &&
           options.row >= 1 && options.terminalAddress >= 0 && options.terminalAddress <= 255;
}

bool IsForm(const QWidget* widget, const char* className) {
    return widget && qstrcmp(widget->metaObject()->className(), className) == 0;
}

QWidget* ModalForm(const char* className) {
    QWidget* modal = QApplication::activeModalWidget();
    return IsForm(modal, className) ? modal : nullptr;
}

template <typename T>
T* Control(QWidget* form, const char* name) {
    T* control = form->findChild<T*>(QString::fromLatin1(name));
    if (!control) Fail(QString("%1 has no control %2").arg(form->metaObject()->className(), name));
    return control;
}

void Save(QWidget* window, const QString& directory, const QString& file) {
    QDir().mkpath(directory);
    const QString path = QDir(directory).filePath(file);
    if (!window->grab().save(path)) Fail("cannot write " + path);
    std::printf("%s (%dx%d)\n", qPrintable(path), window->width(), window->height());
}

// Texts wider than the control that shows them, on this machine's fonts.
void ReportClipping(QWidget* form) {
    const char* formName = form->metaObject()->className();
    auto report = [&](QWidget* control, const QString& text, int needed, int room) {
        if (needed > room)
            std::printf("  clipped? %s.%s \"%s\": needs %d px, has %d\n", formName,
                        qPrintable(control->objectName()), qPrintable(text), needed, room);
    };
    // Which fonts the requested families became on this machine.
    QStringList families;
    for (QWidget* control : form->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(form)) continue;
        const QString pair = control->font().family() + " -> " + QFontInfo(control->font()).family();
        if (!families.contains(pair)) families << pair;
    }
    std::printf("  fonts of %s: %s\n", formName, qPrintable(families.join(", ")));
    for (QWidget* control : form->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(form)) continue;
        const QFontMetrics metrics = control->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(control); label && !label->wordWrap() && !label->text().isEmpty()) {
            // A text of several lines needs the width of its widest.
            int needed = 0;
            for (const QString& line : label->text().split('\n'))
                needed = std::max(needed, metrics.horizontalAdvance(line));
            report(label, label->text(), needed, label->contentsRect().width());
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            report(box, box->text(), box->sizeHint().width(), box->width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(control); button && !button->text().isEmpty()) {
            // A button's own padding may shrink; the text itself must fit with a small margin.
            report(button, button->text(), metrics.horizontalAdvance(button->text()) + 8, button->width());
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            for (int i = 0; i < combo->count(); ++i) {
                // Room for the text inside the frame and beside the arrow.
                report(combo, combo->itemText(i), metrics.horizontalAdvance(combo->itemText(i)) + 28, combo->width());
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(control); edit && !edit->text().isEmpty()) {
            report(edit, edit->text(), metrics.horizontalAdvance(edit->text()) + 6, edit->contentsRect().width());
        }
    }
}

// Steps run one after the other from a timer, so that a step that opens a modal window is
// never on the stack while the next one waits for that window.
struct Step {
    QString what;
    std::function<bool()> done;  // true when the step is complete
    int boundMs = 30000;
};

class Driver : public QObject {
public:
    explicit Driver(std::vector<Step> steps) : steps_(std::move(steps)) {
        connect(&timer_, &QTimer::timeout, this, [this] { Advance(); });
        timer_.start(50);
        clock_.start();
    }

private:
    void Advance() {
        if (busy_) return;
        busy_ = true;
        if (current_ >= steps_.size()) {
            timer_.stop();
            QCoreApplication::exit(0);
            return;
        }
        Step& step = steps_[current_];
        if (step.done()) {
            ++current_;
            clock_.restart();
        } else if (clock_.elapsed() > step.boundMs) {
            Fail("gave up waiting: " + step.what);
        }
        busy_ = false;
    }

    std::vector<Step> steps_;
    size_t current_ = 0;
    bool busy_ = false;
    QTimer timer_;
    QElapsedTimer clock_;
};

// Runs an action from the event loop; used for clicks that open a modal window.
void Later(std::function<void()> action) { QTimer::singleShot(0, qApp, std::move(action)); }

QPoint RowCentre(QAbstractItemView* view, int row) {
    return view->visualRect(view->model()->index(row, 0)).center();
}

}  // namespace

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    Options options;
    if (!ParseOptions(QCoreApplication::arguments(), options)) {
        std::fprintf(stderr,
                     "usage: kv4872-screenshots [--com COMn] [--out DIR] [--all DIR] "
                     "[--first N --last N] [--row N] [--terminal ADDRESS]\n");
        return 2;
    }
    const bool all = !options.allDir.isEmpty();

    // A message box here means something went wrong (the port did not open, the module did
    // not answer): say what it said and stop.
    SetMessageHandler([](QWidget*, const MessageRequest& message) {
        Fail("the program reported: " + message.text + (message.detail.isEmpty() ? "" : " (" + message.detail + ")"));
    });

    CreateForms();
    QWidget* mainWindow = AKV4872;
    auto grid = [&] { return Control<QTableWidget>(mainWindow, "StringGrid1"); };
    auto button = [&](QWidget* form, const char* name) { return Control<QAbstractButton>(form, name); };
    bool sawProgress = false;
    QElapsedTimer settle;
    QTemporaryDir logDirectory;

    std::vector<Step> steps;
    steps.push_back({"the port setup dialog", [&] {
        QWidget* form = ModalForm("TSetupCom");
        if (!form) return false;
        auto* ports = Control<QComboBox>(form, "ComPortBox");
        if (ports->currentText() != options.com)
            Fail(QString("the setup dialog offers %1 first, not %2").arg(ports->currentText(), options.com));
        if (all) {
            Save(form, options.allDir, "setup-com.png");
            ReportClipping(form);
        }
        button(form, "OkBtn")->click();
        return true;
    }});
    steps.push_back({"the main window after the setup dialog", [&] {
        if (QApplication::activeModalWidget()) return false;
        if (all) ReportClipping(mainWindow);
        Later([&] { button(mainWindow, "SpeedButton4")->click(); });
        return true;
    }});
    steps.push_back({"the search dialog", [&] {
        QWidget* form = ModalForm("TASearch");
        if (!form) return false;
        for (auto [name, value] : {std::pair{"CEdit1", options.first}, std::pair{"CEdit2", options.last}}) {
            auto* edit = Control<QLineEdit>(form, name);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, QString::number(value));
        }
        if (all) {
            Save(form, options.allDir, "search.png");
            ReportClipping(form);
        }
        button(form, "Button1")->click();
        return true;
    }});
    steps.push_back({"the scan", [&] {
        if (QWidget* form = ModalForm("TASearchStatus")) {
            if (!sawProgress && all) {
                Save(form, options.allDir, "searching.png");
                ReportClipping(form);
            }
            sawProgress = true;
            return false;
        }
        return sawProgress && !QApplication::activeModalWidget();
    }, 180000});
    steps.push_back({"a module in the device list", [&] {
        // The header is the table's own header, so device row n is the table's row n - 1.
        QTableWidget* list = grid();
        const int tableRow = options.row - 1;
        if (list->rowCount() <= tableRow || list->item(tableRow, 0) == nullptr || list->item(tableRow, 0)->text().isEmpty())
            Fail("the scan found fewer modules than --row asks for");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, tableRow));
        Save(mainWindow, options.outDir, "main-window.png");
        Later([&, list, tableRow] { QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, tableRow)); });
        return true;
    }});
    steps.push_back({"the configuration dialog with the module's settings", [&] {
        QWidget* form = ModalForm("TAConfig");
        if (!form) return false;
        for (const char* name : {"Firmware_CEdit", "ID_CEdit", "GateTimeCEdit"})
            if (Control<QLineEdit>(form, name)->text().isEmpty()) return false;
        settle.start();
        return true;
    }});
    steps.push_back({"the configuration dialog to finish reading", [&] {
        // The record is the last reply of the read; give it time to arrive and show.
        if (settle.elapsed() < 1500) return false;
        QWidget* form = ModalForm("TAConfig");
        if (!form) Fail("the configuration dialog closed by itself");
        Save(form, options.outDir, "config-dialog.png");
        if (all) ReportClipping(form);
        button(form, "ExitBtn")->click();
        return true;
    }});
    if (all) {
        steps.push_back({"the main window after the configuration dialog", [&] {
            if (QApplication::activeModalWidget()) return false;
            Later([&] { button(mainWindow, "SpeedButton2")->click(); });
            return true;
        }});
        // A run of "Continue Send" to the module beyond the scanned range that drops, spoils
        // and delays some of its replies, with a log file, so that the picture shows the
        // statistics, the chart with its time-outs and the log file's mark.
        steps.push_back(
            {"the terminal", [&] {
                 QWidget* form = ModalForm("TATerminal");
                 if (!form) return false;
                 ATerminal->StartLogFile(logDirectory.filePath("terminal.log"));
                 Control<QLineEdit>(form, "Edit1")
                     ->setText(
                         QString("$%1M").arg(options.terminalAddress, 2, 16, QChar('0')).toUpper());
                 Control<QCheckBox>(form, "CheckSum_CheckBox")->setChecked(true);
                 button(form, "Button2")->click();
                 return true;
             }});
        steps.push_back({"the terminal's run",
                         [&] {
                             const LinkCounts& counts = ATerminal->Record().Statistics().Counts();
                             if (counts.sent < 40 || counts.timeOuts == 0) return false;
                             if (ATerminal->ContinuousSend)
                                 button(ModalForm("TATerminal"), "Button2")->click();  // "Stop"
                             return true;
                         },
                         120000});
        steps.push_back({"the terminal's last reply", [&] {
                             if (ATerminal->AwaitingReply || ATerminal->SendRequest) return false;
                             QWidget* form = ModalForm("TATerminal");
                             Save(form, options.allDir, "terminal.png");
                             ReportClipping(form);
                             form->close();
                             return true;
                         }});
        // The bus watch over every module found, after their far end has got worse: one
        // module drops and spoils replies, another spoils checksums.
        steps.push_back({"the main window after the terminal", [&] {
            if (QApplication::activeModalWidget()) return false;
            if (!options.control.isEmpty()) {
                QFile control(options.control);
                if (!control.open(QIODevice::WriteOnly | QIODevice::Append) ||
                    control.write("set addr=10 drop=12 spoil=6\nset addr=3 corrupt=8\n") < 0)
                    Fail("the simulator's control input cannot be written: " + control.errorString());
            }
            Later([&] { WatchModules(*AKV4872); });
            return true;
        }});
        steps.push_back({"the watch window", [&] {
            QWidget* form = ModalForm("TWatchWindow");
            if (!form) return false;
            button(form, "StartButton")->click();
            return true;
        }});
        steps.push_back({"the watch's run",
                         [&] {
                             auto* window = static_cast<TWatchWindow*>(ModalForm("TWatchWindow"));
                             if (!window) Fail("the watch window closed by itself");
                             const auto& figures = window->Watch->Figures();
                             std::uint64_t failures = 0;
                             for (const ModuleFigures& f : figures) failures += f.Failures();
                             if (window->Watch->RoundsDone() < 120 || failures < 3) return false;
                             if (window->Watch->Running()) button(window, "StopButton")->click();
                             return !window->Watch->Running();
                         },
                         120000});
        steps.push_back({"the watch window after its run", [&] {
            QWidget* form = ModalForm("TWatchWindow");
            Save(form, options.allDir, "watch.png");
            Save(form, options.outDir, "watch-window.png");
            ReportClipping(form);
            form->close();
            return true;
        }});
        steps.push_back({"the main window after the watch", [&] {
            if (QApplication::activeModalWidget()) return false;
            Later([&] { button(mainWindow, "SpeedButton1")->click(); });
            return true;
        }});
        steps.push_back({"the About box", [&] {
            QWidget* form = ModalForm("TAboutBox");
            if (!form) return false;
            Save(form, options.allDir, "about.png");
            ReportClipping(form);
            button(form, "OKButton")->click();
            return true;
        }});
    }
    steps.push_back({"the last window to close", [&] { return !QApplication::activeModalWidget(); }});

    Driver driver(std::move(steps));
    mainWindow->show();
    const int result = QApplication::exec();
    SetMessageHandler({});
    DestroyForms();
    return result;
}
