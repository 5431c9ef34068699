/*
 * Starts a port's connection and splits on the answer: an open or failed port is settled within
 * the call, while one still opening gets a progress box and two connections that finish the job
 * later. On success a network port is put under its COM name before the continuation runs, so the
 * continuation can already rely on that attempt having been made.
 */
#include "serial/PortOpening.h"

#include <QProgressDialog>

#include "components/MessageBox.h"
#include "platform/NetworkPortName.h"
#include "ports/NetworkPorts.h"
#include "serial/ComDrvA.h"
#include "serial/OpenErrorBox.h"

namespace {

// A network port that has opened for the first time is kept under the name it was chosen
// under; one kept already is found and left as it is.
void KeepNetworkPortOnceOpen(QWidget* window, const TComDrvA& port) {
    const std::string device = port.PinnedDevice();
    // A local device, or a port that is not connected, leaves here with nothing kept.
    if (!port.Connected() || !IsNetworkPortName(device)) return;
    std::string problem;
    // A failure to keep the name is only reported; the port stays open and the caller still gets
    // true.
    if (!KeepNetworkPort(device, port.PortName(), problem))
        ShowMessage(window, MessageKind::Error,
                    QString::fromStdString(device) + QStringLiteral(" is not kept under a COM name"),
                    QString::fromStdString(problem));
}

}  // namespace

void OpenPortThen(QWidget* window, TComDrvA& port, const QString& errorText,
                  std::function<void(bool opened)> then) {
    switch (port.BeginConnect()) {
        case TComDrvA::TConnecting::Open:
            KeepNetworkPortOnceOpen(window, port);
            then(true);
            return;
        case TComDrvA::TConnecting::Failed:
            ShowOpenError(window, port, errorText);
            then(false);
            return;
        case TComDrvA::TConnecting::Opening:
            break;
    }
    auto* box = new QProgressDialog(window);
    box->setObjectName("ConnectingBox");
    box->setWindowTitle(QString::fromLatin1(port.PortName()));
    box->setLabelText(
        QStringLiteral("Connecting to %1 ...").arg(QString::fromLatin1(port.DevicePath())));
    box->setCancelButtonText(QStringLiteral("Cancel"));
    // Equal bounds make the bar a busy indicator, since a connection has no measurable progress.
    box->setRange(0, 0);
    box->setMinimumDuration(0);
    box->setAutoClose(false);
    box->setAutoReset(false);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The handle exists only once connect returns, after the lambda has been built, so both
    // lambdas share this holder, filled in afterwards.
    auto ended = std::make_shared<QMetaObject::Connection>();
    // Queued: `then` may run a dialog of its own, which must not sit inside the port's signal.
    *ended = QObject::connect(
        &port, &TComDrvA::ConnectEnded, box,
        [box, window, &port, errorText, then, ended](bool opened) {
            QObject::disconnect(*ended);
            box->close();
            if (opened) KeepNetworkPortOnceOpen(window, port);
            else ShowOpenError(window, port, errorText);
            then(opened);
        },
        Qt::QueuedConnection);
    QObject::connect(box, &QProgressDialog::canceled, box, [box, &port, then, ended] {
        QObject::disconnect(*ended);
        port.CancelConnect();
        box->close();
        then(false);
    });
    // Returns at once, so the lambdas copy `errorText` and `then`; `port` is held by reference and
    // must outlive the attempt.
    box->show();
}
