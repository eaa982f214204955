// Coded strings of the constant families whose records hold text ids: account list entries,
// account value records and country names.
#pragma once
#include "Base/Rtl/Types.h"
#include "Text/Text.h"

struct ConstAccountValueRec {
    u32 values[2];
    u32 kind;
};

// List entry 0-60; null for others.
const CodedString* ConstAccountGetListText(u32 index);
// The kind's text with the two values as numbers 1 and 2.
const CodedString* ConstAccountFormatRec(const ConstAccountValueRec* record);
// Country 0-195; null for others.
const CodedString* ConstCountryGetName(u32 index);
