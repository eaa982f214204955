// The trade client's reset.
#include "TrdCli/TrdCli.h"

void TrdCliReset() {}
