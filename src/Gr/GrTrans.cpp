#include "Gr/GrTrans.h"

void GrTransShutdown() {}
