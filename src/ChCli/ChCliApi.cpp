// The character client's reset and player names.
#include "ChCli/ChCli.h"

void ChCliReset() {}

const wchar* ChCliPlayerGetName(u32) { return nullptr; }
