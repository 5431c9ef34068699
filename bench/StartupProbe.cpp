// The program's own start-up (as src/gui/app/main.cpp does it) with a probe on the main window.
#include "app/Application.h"
#include "app/Forms.h"
#include "app/KV4872_F1.h"

#include "ShownProbe.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    CreateForms();
    new ShownProbe(AKV4872);
    AKV4872->show();
    return TApplication::exec();
}
