// The person notes' list beside the game context: made with it, emptied when it is cleared and
// freed with it.
#pragma once
#include "Gm/Gm.h"

void GmPersonListCreate(GmContext* context);
void GmPersonListClear(GmContext* context);
void GmPersonListFree(GmContext* context);
