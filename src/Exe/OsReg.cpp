// Registry wrappers.
#include "Exe/OsReg.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Exe/ExeDiskFull.h"
#include "Host/Path/HostPath.h"
#include "Host/Os/OsEndian.h"

// Puts argument checks and byte-order handling around the host registry calls. A caller opens or
// creates a key, hands it to the read, write and delete wrappers and then closes it. A failed open
// gives a null key, which those wrappers accept without calling the host. Text is stored as
// little-endian 16-bit units and numbers as four little-endian bytes, whatever the processor's
// order. Writes return nothing, but a full disk is reported through ExeDiskFullNote.
HKEY OsRegCreateKey(HKEY root, const wchar* path, u32 access) {
    ED_ASSERT(root != nullptr, "OsReg", ED_LINE(45));
    ED_ASSERT(path != nullptr, "OsReg", ED_LINE(46));
    HKEY key = nullptr;
    if (HostRegCreateKey(root, path, access, &key) != 0) return nullptr;
    return key;
}

HKEY OsRegOpenKey(HKEY root, const wchar* path, u32 access) {
    ED_ASSERT(root != nullptr, "OsReg", ED_LINE(100));
    ED_ASSERT(path != nullptr, "OsReg", ED_LINE(101));
    HKEY key = nullptr;
    if (HostRegOpenKey(root, path, access, &key) != 0) return nullptr;
    return key;
}

u32 OsRegDeleteKey(HKEY key, const wchar* name) {
    ED_ASSERT(name != nullptr, "OsReg", ED_LINE(147));
    if (!key) return HOST_REG_ERROR_INVALID_HANDLE;
    return HostRegDeleteKey(key, name);
}

void OsRegCloseKey(HKEY key) {
    if (key) HostRegCloseKey(key);
}

u32 OsRegReadString(HKEY key, const wchar* name, u32 chars, wchar* out) {
    ED_ASSERT(name != nullptr, "OsReg", ED_LINE(185));
    ED_ASSERT(chars != 0, "OsReg", ED_LINE(186));
    ED_ASSERT(out != nullptr, "OsReg", ED_LINE(187));
    out[0] = 0;
    out[chars - 1] = 0;
    if (!key) return HOST_REG_ERROR_INVALID_HANDLE;
    u32 type = 0, size = 0;
    // The first query passes no buffer and asks just for the type and size.
    u32 result = HostRegQueryValue(key, name, &type, nullptr, &size);
    // A value of another type leaves here with result 0 and out empty, so 0 alone does not prove
    // that a string was read.
    if (result != 0 || type != REG_SZ) return result;
    // The whole value, then at most chars - 1 of its characters.
    u8* data = (u8*)MemAlloc(size + sizeof(wchar), 0, "OsReg", __LINE__);
    u32 got = size;
    result = HostRegQueryValue(key, name, &type, data, &got);
    // The type is tested again because the value may have been changed between the two queries.
    if (result == 0 && type == REG_SZ) {
        // An odd last byte is dropped: 7 bytes give 3 characters.
        u32 n = got / sizeof(wchar);
        const u8* p = data;
        u32 i = 0;
        // Stops one short of chars to leave room for the terminator: with chars at 4, at most 3
        // characters are copied.
        for (; i < n && i + 1 < chars; i++) {
            wchar c = (wchar)(p[2 * i] | p[2 * i + 1] << 8);
            if (!c) break;
            out[i] = c;
        }
        out[i] = 0;
    }
    MemFree(data);
    out[chars - 1] = 0;
    return result;
}

u32 OsRegReadU32(HKEY key, const wchar* name, u32* out) {
    ED_ASSERT(name != nullptr, "OsReg", ED_LINE(250));
    ED_ASSERT(out != nullptr, "OsReg", ED_LINE(251));
    if (!key) return 0;
    u8 data[4];
    u32 type = 0, size = sizeof(data);
    // size goes in as the buffer's size and comes back as the value's, so a value of another
    // length is refused.
    if (HostRegQueryValue(key, name, &type, data, &size) != 0 || type != REG_DWORD || size != 4) {
        *out = 0;
        return 0;
    }
    *out = OsLoadLe32(data);
    return 1;
}

void OsRegWriteString(HKEY key, const wchar* name, const wchar* text) {
    ED_ASSERT(name != nullptr, "OsReg", ED_LINE(295));
    ED_ASSERT(text != nullptr, "OsReg", ED_LINE(296));
    if (!key) return;
    // The terminator is stored too: "abc" takes 4 characters, 8 bytes.
    u32 chars = StrLenW(text) + 1;
    u8* data = (u8*)MemAlloc(chars * 2, 0, "OsReg", __LINE__);
    for (u32 i = 0; i < chars; i++) {
        // Low byte first: 0x1234 is stored as 0x34, 0x12.
        data[2 * i] = (u8)text[i];
        data[2 * i + 1] = (u8)(text[i] >> 8);
    }
    if (HostRegSetValue(key, name, REG_SZ, data, chars * 2) == HOST_ERROR_DISK_FULL) ExeDiskFullNote();
    MemFree(data);
}

void OsRegWriteU32(HKEY key, const wchar* name, u32 value) {
    ED_ASSERT(name != nullptr, "OsReg", ED_LINE(336));
    if (!key) return;
    u8 data[4];
    OsStoreLe32(data, value);
    if (HostRegSetValue(key, name, REG_DWORD, data, 4) == HOST_ERROR_DISK_FULL) ExeDiskFullNote();
}

u32 OsRegDeleteValue(HKEY key, const wchar* name) {
    ED_ASSERT(name != nullptr, "OsReg", ED_LINE(373));
    if (!key) return HOST_REG_ERROR_INVALID_HANDLE;
    return HostRegDeleteValue(key, name);
}

void OsRegQueryString(const wchar* subkey, const wchar* name, wchar* out, u32 chars) {
    ED_ASSERT(subkey != nullptr, "OsReg", ED_LINE(411));
    ED_ASSERT(name != nullptr, "OsReg", ED_LINE(412));
    ED_ASSERT(out != nullptr, "OsReg", ED_LINE(413));
    ED_ASSERT(chars != 0, "OsReg", ED_LINE(414));
    out[0] = 0;
    wchar path[260];
    PathJoin(path, u"Software", subkey, 260);
    HKEY key = OsRegOpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ);
    // The choice is made by key, not by value: once the machine key opens, the user's key is not
    // tried, even if the value is missing.
    if (!key) key = OsRegOpenKey(HKEY_CURRENT_USER, path, KEY_READ);
    if (!key) return;
    OsRegReadString(key, name, chars, out);
    OsRegCloseKey(key);
}
