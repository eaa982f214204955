// What the login screen's files share.
#pragma once
#include "Base/Rtl/Types.h"
#include "Net/Gc/Gc.h"

// The in record of notice 66: a result the session posted.
struct UiPostedRecord {
    u32 code, channel, bytes;
    const u8* data;
};

// The in record of the login dialog's notification 6.
struct UiLoginSuccess {
    const GcLoginResult* result;
    u32 validationState;
};

// The result record of notice 16 (a changed login e-mail).
struct UiEmailChanged {
    i32 result;
    wchar oldName[GC_ACCOUNT_CHARS];
    wchar newName[GC_ACCOUNT_CHARS];
};

// The territory the authentication server reported (its hello value), -1 before it did.
i32 UiLoginServerTerritory();
// The territory the login dialog's territory list selects: 5 for text language 7, else the
// server's when it is 5 or 6, else 7.
i32 UiLoginListTerritory(u32 language, i32 serverTerritory);
// The account-name check of the login (flags 6) and of new or changed addresses (flags 0):
// 0, 27 (not an address), 28 (a character not allowed) or 30 (too long).
u32 UiLoginCheckAccount(wchar* out, const wchar* account, u32 outChars, u32 flags);
