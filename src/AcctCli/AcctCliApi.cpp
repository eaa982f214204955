// The account client's reset.
#include "AcctCli/AcctCli.h"

void AcctCliReset() {}
