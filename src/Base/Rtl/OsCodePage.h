// Text conversions between UTF-16 and the ANSI code page. This system's ANSI code page is
// Windows-1252.
#pragma once
#include "Base/Rtl/Types.h"

// Converts the whole of src into dst (dstBytes bytes, terminator included). Returns the
// bytes written without the terminator. When the text does not fit, dst is cut and
// terminated at its last byte and the result is dstBytes - 1. dstBytes 0 returns 0.
// Characters outside the code page become '?'. A null src converts as empty text.
u32 OsStrToAnsi(char* dst, const wchar* src, u32 dstBytes);
// The same in the other direction (dstChars characters, terminator included).
u32 OsStrToWide(wchar* dst, const char* src, u32 dstChars);
