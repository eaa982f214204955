// The system registry on the POSIX host: a file-backed store of keys holding named values,
// with two roots, the machine (all users) and the current user. Each root is one file under
// the data root ("Registry/Machine.reg" and "Registry/User.reg"); every change is written
// through at once, so a later open, also from another process, sees it. As with the system's
// own, only an administrator may change the machine root: creating a key there, opening one
// for writing, or setting or deleting a value or key answers 5 for anyone else.
//
// Key paths use '\' between key names, which compare without regard to A-Z case. Every
// function returns a system error code: 0 success, 2 not found, 5 access denied, 6 invalid
// handle, 87 invalid parameter, 234 more data, 1018 the key was deleted.
#pragma once
#include <stdint.h>

#include "Host/Os/OsTypes.h"

struct HostRegKey;
typedef HostRegKey* HKEY;

// The two predefined root keys.
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

enum : u32 {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_BINARY = 3,
    REG_DWORD = 4,

    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_ALL_ACCESS = 0xF003F,

    HOST_REG_ERROR_INVALID_HANDLE = 6,
    HOST_REG_ERROR_MORE_DATA = 234,
    HOST_REG_ERROR_NO_MORE_ITEMS = 259,
    HOST_REG_ERROR_KEY_DELETED = 1018,
};

// Creates the key (and every missing key on its path) or opens it; out receives a handle
// that HostRegCloseKey releases.
u32 HostRegCreateKey(HKEY parent, const wchar* subkey, u32 access, HKEY* out);
// Opens an existing key (subkey empty or null: the parent key itself).
u32 HostRegOpenKey(HKEY parent, const wchar* subkey, u32 access, HKEY* out);
u32 HostRegCloseKey(HKEY key);
// Deletes a key without subkeys (5 when it has some) together with its values.
u32 HostRegDeleteKey(HKEY parent, const wchar* subkey);

// The name of the index-th key directly below key, in the order the keys were made. *chars
// gives the room of name in characters (with its terminator) and receives the name's length;
// 234 when it does not fit, 259 past the last key.
u32 HostRegEnumKey(HKEY key, u32 index, wchar* name, u32* chars);

// Reads a value (name empty or null: the key's default value). type and size may be null.
// With data null only the type and size are reported; when *size is too small it receives
// the size needed and the result is 234.
u32 HostRegQueryValue(HKEY key, const wchar* name, u32* type, void* data, u32* size);
// Writes a value (needs KEY_SET_VALUE on the handle).
u32 HostRegSetValue(HKEY key, const wchar* name, u32 type, const void* data, u32 size);
u32 HostRegDeleteValue(HKEY key, const wchar* name);
