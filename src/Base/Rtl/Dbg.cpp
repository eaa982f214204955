#include "Base/Rtl/Dbg.h"

void DbgPrintEmpty(const char*, ...) {}
void EmptyProc() {}
