// The character client's reset and player lookups.
#include "ChCli/ChCli.h"

void ChCliReset() {}

const wchar* ChCliPlayerGetName(u32) { return nullptr; }

u32 ChCliPlayerGetAgentId(u32) { return 0; }

const wchar* ChCliPlayerFindAccountName(u32) { return nullptr; }

u32 ChCliPlayerFindByName(const wchar*) { return 0; }
