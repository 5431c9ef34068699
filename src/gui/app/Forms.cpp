/*
 * Makes and removes the program's windows, which the other code reaches through global pointers.
 */
#include "app/Forms.h"

#include "app/About.h"
#include "app/KV4872_F1.h"
#include "app/Search.h"
#include "app/SearchStatus.h"
#include "config/Config.h"
#include "serial/SetCom.h"
#include "terminal/Terminal.h"

void CreateForms() {
    // Comes first because its pointer is the parent handed to the six dialogs below.
    AKV4872 = new TAKV4872();
    SetupCom = new TSetupCom(AKV4872);
    ASearch = new TASearch(AKV4872);
    ASearchStatus = new TASearchStatus(AKV4872);
    AConfig = new TAConfig(AKV4872);
    AboutBox = new TAboutBox(AKV4872);
    ATerminal = new TATerminal(AKV4872);
}

void DestroyForms() {
    // The dialogs are children of the main window and go with it.
    delete AKV4872;
    AKV4872 = nullptr;
    // Already deleted with its parent; null lets tests such as the one in FormShow see that.
    SetupCom = nullptr;
    ASearch = nullptr;
    ASearchStatus = nullptr;
    AConfig = nullptr;
    AboutBox = nullptr;
    ATerminal = nullptr;
}
