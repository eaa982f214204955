// The report mail's connection and send thread on this host: a blocking TCP socket to the
// report host and a system thread of its own that can be ended while it waits.
#pragma once
#include "Base/Rtl/EdDialog.h"

// The operations the report mail runs on (EdMailPlatform); ExePlatformInstall registers them.
const EdMailPlatform* OsMailGetPlatform();
