// The product's identity.
#pragma once
#include "Base/Rtl/Types.h"

const wchar* ProductShortName();  // u"Dm"
const wchar* ProductName();       // u"Duskmere": dialog titles, registry key, shortcuts
u32 ProductBuildId();             // 36853: crash reports, server handshake, recordings
