// Embedded texts: the texts shown before the string files can be read (installation,
// archive repair and download, crash reports, graphics failures, the network diagnostic),
// each in eleven language variants of 8-bit text in its language's ANSI code page.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    TXT_EMB_COUNT = 72,
    TXT_EMB_VARIANTS = 11,
    TXT_EMB_FILES_REMAINING_ONE = 22,   // "%u file remaining"
    TXT_EMB_FILES_REMAINING_MANY = 23,  // "%u files remaining"
};

struct ConstTxtEmbRec {
    u32 id;  // equal to its position
    const char* variants[TXT_EMB_VARIANTS];
};

// The text of id 0-71 in the variant this system can show.
const char* ConstTxtEmbGet(u32 id);

// The variant for a code page kind (OsGetCodePageGroup) and a default language.
u32 ConstTxtEmbChooseVariant(u32 codePageKind, u32 language);
// The text of id 0-71 in a given variant 0-10.
const char* ConstTxtEmbGetVariant(u32 id, u32 variant);
