#include "app/KV4872_F1.h"

#include "serial/ComDrvA.h"

TAKV4872* AKV4872 = nullptr;

TAKV4872::TAKV4872(QWidget* parent) : QMainWindow(parent) {
    setObjectName("AKV4872");
    setWindowTitle("Varo (Ver 1.00.1104)");
    resize(508, 427);
}

TAKV4872::~TAKV4872() = default;

// ---------------------------------------------------------------------------------------------
// COM port setup, at the first showing and from the "COM" button.

void TAKV4872::FormShow() {}

void TAKV4872::SpeedButton6Click() {}

// ---------------------------------------------------------------------------------------------
// Configuration of the selected module ("Setup", and a double-click on the device list).

void TAKV4872::SpeedButton3Click() {}

// ---------------------------------------------------------------------------------------------
// Terminal.

void TAKV4872::SpeedButton2Click() {}
