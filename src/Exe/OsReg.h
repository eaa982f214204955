// Checked wrappers around the registry. All text is UTF-16. A null key is accepted by every
// operation on an opened key and makes it do nothing (reads report failure).
#pragma once
#include "Base/Rtl/Types.h"
#include "Host/Registry/HostReg.h"

// Creates or opens a key under root (a root key or an opened key); null on failure.
HKEY OsRegCreateKey(HKEY root, const wchar* path, u32 access);
// Opens an existing key; null when it is missing or cannot be opened.
HKEY OsRegOpenKey(HKEY root, const wchar* path, u32 access);
u32 OsRegDeleteKey(HKEY key, const wchar* name);  // system result
void OsRegCloseKey(HKEY key);

// Reads a string value into out (chars characters, terminator included; a longer value is
// cut). out is empty when the value is missing or no string. Returns the system result.
u32 OsRegReadString(HKEY key, const wchar* name, u32 chars, wchar* out);
// 1 and the value when a 32-bit value was read, else 0 and out = 0 (a null key returns 0
// and leaves out alone).
u32 OsRegReadU32(HKEY key, const wchar* name, u32* out);
void OsRegWriteString(HKEY key, const wchar* name, const wchar* text);
void OsRegWriteU32(HKEY key, const wchar* name, u32 value);
u32 OsRegDeleteValue(HKEY key, const wchar* name);  // system result

// Reads the string value name of "Software\<subkey>", looked for under the machine root and
// then under the current user; out is empty when neither key exists.
void OsRegQueryString(const wchar* subkey, const wchar* name, wchar* out, u32 chars);
