// What the download layer's files offer each other.
#pragma once
#include "Base/Rtl/Types.h"
#include "Net/Dn/Dn.h"

// Whether the layer is enabled (the tracker shows a finished bar while it is not).
u32 DnIsEnabled();
