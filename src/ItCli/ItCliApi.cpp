// The item client's reset and file notices.
#include "ItCli/ItCli.h"

void ItCliReset() {}

void ItCliEnableFileNotices() {}
