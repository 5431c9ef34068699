#pragma once

#include <QString>

class QWidget;

// Asks where to save a file. Every save dialog of the program starts in the same place: the
// folder of the last file chosen in one of them during this run, else the home folder.
// `FileName` is proposed; `DefaultSuffix` is added to a name typed without one. The chosen
// path, or an empty text when the user cancelled.
QString AskSaveFileName(QWidget* Parent, const QString& Caption, const QString& FileName,
                        const QString& Filter, const QString& DefaultSuffix);
