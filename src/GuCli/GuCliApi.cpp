// The guild client's instance steps and travel word.
#include "GuCli/GuCli.h"

#include "Fr/Fr.h"

void GuCliInstanceBegin() {}

void GuCliReset() {}

u32 GuCliGetTravelWord() { return 0; }

void GuCliPrepareTravel() { FrPostNotice(GUCLI_NOTICE_CLEARED, nullptr, nullptr); }
