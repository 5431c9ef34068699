// The bus scan of the main window: a small state machine that the 10 ms timer advances.
#include "app/KV4872_F1.h"

void TAKV4872::SpeedButton4Click() {}

void TAKV4872::ScanTick() {}

bool TAKV4872::SendProbe(bool) { return false; }

void TAKV4872::AcceptProbeReply(const std::string&) {}
