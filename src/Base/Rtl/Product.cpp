// The product's identity.
#include "Base/Rtl/Product.h"

// The names are string literals, so callers must not free them.
const wchar* ProductShortName() { return u"Dm"; }
const wchar* ProductName() { return u"Duskmere"; }
u32 ProductBuildId() { return 36853; }
