// The cinematics client's reset.
#include "CiCli/CiCli.h"

void CiCliReset() {}
