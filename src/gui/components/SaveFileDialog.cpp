/*
 * Runs a modal save dialog and remembers the accepted file's folder in a function-local static,
 * from which the next call starts; cancelling leaves that folder as it was.
 */
#include "components/SaveFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// Kept for the run only: the program stores nothing between runs.
QString& LastSaveFolder() {
    static QString folder;
    return folder;
}

}  // namespace

QString AskSaveFileName(QWidget* Parent, const QString& Caption, const QString& FileName,
                        const QString& Filter, const QString& DefaultSuffix) {
    const QString start = LastSaveFolder().isEmpty() ? QDir::homePath() : LastSaveFolder();
    QFileDialog dialog(Parent, Caption, start, Filter);
    dialog.setObjectName("SaveFileDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(DefaultSuffix);
    dialog.selectFile(FileName);
    // The second test guards constFirst, which needs at least one entry.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString path = dialog.selectedFiles().constFirst();
    // Stored only after acceptance, so browsing alone does not move the start folder.
    LastSaveFolder() = QFileInfo(path).absolutePath();
    return path;
}
