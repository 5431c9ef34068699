#pragma once

#include <QApplication>

// The application object. An exception that escapes an event handler ends that handler only:
// its message is shown in an error box and the program goes on, as the table's list error and
// the number conversion error expect.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Maps the font names that the forms use to the fonts of this platform.
    static void InstallFontSubstitutions();
};
