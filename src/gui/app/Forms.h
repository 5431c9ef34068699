#pragma once

// Creates the seven windows once, in the order the program relies on: AKV4872, SetupCom,
// ASearch, ASearchStatus, AConfig, AboutBox, ATerminal. They live until DestroyForms.
void CreateForms();
void DestroyForms();
