// The Locations section: two lists of located points {x, y, value, heading}. The downloaded
// form quantises value and heading in stripped sub-chunks; the bloated form holds floats.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    LOC_SIGNATURE = 0x090923F8u,
    LOC_HEADER_BYTES = 8,
    LOC_PACKED_RECORD_BYTES = 11,
    LOC_RECORD_BYTES = 16,
};

struct LocPoint {
    float x, y, value, heading;
};
struct LocLists {
    Array<LocPoint> lists[2];  // list n holds the points of sub-chunk tag n
};

LocLists* LocCreate();
// The bloated form; null when it is invalid.
LocLists* LocImport(const u8* data, u32 bytes);
void LocDestroy(LocLists* lists);
// Converts the downloaded form into the bloated one, appended to out; false when invalid.
bool LocBloat(const u8* data, u32 bytes, Array<u8>* out);
