// The desktop shell: opening an address or a file (xdg-open, as the Windows shell's "open"
// verb would; tests install a capture hook, and nothing is started), the special folders,
// and shortcuts, which on this system are desktop entries.
#pragma once
#include "Host/Os/OsTypes.h"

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

// Special folders by the shell's numbers; HOST_FOLDER_CREATE makes a missing folder.
enum : u32 {
    HOST_FOLDER_PROGRAMS = 0x02,         // the user's menu: $XDG_DATA_HOME/applications
    HOST_FOLDER_PERSONAL = 0x05,         // the user's documents: "Documents" of the data root
    HOST_FOLDER_DESKTOP = 0x10,          // $XDG_DESKTOP_DIR, else $HOME/Desktop
    HOST_FOLDER_COMMON_PROGRAMS = 0x17,  // every user's menu: the first of $XDG_DATA_DIRS
                                         // (else /usr/local/share), "applications"
    HOST_FOLDER_PROGRAM_FILES = 0x26,    // /opt
    HOST_FOLDER_CREATE = 0x8000,
};
// The folder's client path -> 1; 0 (out empty) when this system has no such folder (there
// is no desktop for every user) or it cannot be made. While DUSKMERE_ROOT names the data
// root every folder lies inside it ("Applications", "Desktop", "Common/Applications",
// "Programs", "Documents"), so that nothing is written elsewhere.
u32 HostShellGetFolder(u32 folder, wchar* out, u32 chars);

// The file extension of shortcuts.
#define HOST_SHELL_LINK_EXTENSION u".desktop"
// Writes a shortcut at path that starts target (a client path) with the arguments (may be
// null), or, for HostShellWriteUrlLink, opens the address. The shortcut is named by its file
// name without the extension. The file is the user's to change and everyone's to read.
// 1, or 0 with the thread's last error set.
u32 HostShellWriteLink(const wchar* path, const wchar* target, const wchar* arguments);
u32 HostShellWriteUrlLink(const wchar* path, const char* url);
