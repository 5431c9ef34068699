/*
 * Answers the command-line options first, then sets up the application and its forms and runs the
 * event loop.
 */
#include "app/Application.h"
#include "app/DisplayCheck.h"
#include "app/Forms.h"
#include "app/KV4872_F1.h"
#include "app/ProgramOptions.h"

int main(int argc, char** argv) {
    if (const auto answered = AnswerProgramOptions(argc, argv)) return *answered;
    TDisplayCheck displayCheck;
    TApplication application(argc, argv);
    displayCheck.Passed();
    CreateForms();
    AKV4872->PortMemory = LastPortStore::ForUser();
    AKV4872->show();
    int result = TApplication::exec();
    // Done while the application object still exists, because Qt widgets depend on it.
    DestroyForms();
    return result;
}
