// Inside the character-set library: what the conversion needs of the
// registry. Callers hold the mapping mutex (cs_Lock) around these.
#pragma once

#include <cstdint>

class CsCodec;

bool cs_Lock();
void cs_Unlock();

// The slot holding set id, loading it when needed: the slot number, or -10
// when every slot is in use, -15 when the id is not registered, or the
// load's failure.
int cs_LoadSet(uint16_t id);
const CsCodec* cs_SlotCodec(int slot);
