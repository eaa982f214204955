// The downloader's error window: until it is built, the text goes to the log.
#include "Base/Rtl/Log.h"
#include "Net/Dn/Dn.h"

void DnErrorShow(const char* text) { LogPrintf(2, "%s", text); }
