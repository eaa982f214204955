// Text in tests: the client's UTF-16 text beside the 8-bit strings tests compare with.
#pragma once
#include <string>

#include "Base/Rtl/Types.h"

// UTF-16 text as 8-bit text, characters above 0x7F as '?'; null gives "<null>".
std::string TestNarrow(const wchar* text);
// 8-bit text as UTF-16, one character per byte.
std::u16string TestWide(const std::string& text);
// UTF-16 text as a string; null gives u"<null>".
std::u16string TestText(const wchar* text);
