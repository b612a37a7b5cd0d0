// How the pop-up tools register their hot keys: the presentation manager's
// hot-key map puts a registered key into the tool's own screen wherever the
// focus is. Until the map installs its registrar, a stand-in registers
// nothing: the tools then open only when their key reaches their screen
// some other way.
#pragma once

#include <cstdint>

struct ScreenRecord;

typedef void (*AppHotKeyRegistrar)(uint16_t key, ScreenRecord* screen);

// Installs the registrar (null: the stand-in) and returns the previous one.
AppHotKeyRegistrar apps_SetHotKeyRegistrar(AppHotKeyRegistrar registrar);
void apps_RegisterHotKey(uint16_t key, ScreenRecord* screen);
