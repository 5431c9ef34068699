#pragma once

#include <QPushButton>

#include "app/Search.h"
#include "components/CEdit.h"

namespace bench {

// Once the range dialog of a scan shows, asks it for the whole bus, 0 to 255, and confirms it.
// True once that has been done; call it from a timer until then.
inline bool ConfirmWholeBusWhenAsked() {
    if (!ASearch->isVisible()) return false;
    ASearch->CEdit1->SetText("0");
    ASearch->CEdit2->SetText("255");
    ASearch->Button1->click();
    return true;
}

}  // namespace bench
