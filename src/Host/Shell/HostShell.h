// Shell open: hands an address or a file to the desktop's opener (xdg-open), as the
// Windows shell's "open" verb would. Tests install a capture hook, and nothing is started.
#pragma once
#include "Base/Rtl/Types.h"

// Receives every request in place of the opener: the verb ("open"), the target as given
// (UTF-8) and as it would be handed to the opener (an address unchanged, a client path
// converted to a POSIX path), and the show command. Its result is the request's result.
typedef u32 (*HostShellHook)(const char* verb, const char* target, const char* opened, i32 show);

// Installs a hook (null removes it); returns the previous one.
HostShellHook HostShellSetHook(HostShellHook hook);

// Opens target (UTF-8: an address such as "https://..." or "mailto:...", or a client file
// path) with verb (null means "open"; no other verb is known). 1 when the request was handed
// to the opener, 0 when the verb is unknown, the target empty or the opener could not start.
u32 HostShellOpen(const char* verb, const char* target, i32 show);
