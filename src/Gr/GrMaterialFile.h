// The material data format "AMAT": a signature, version 4 and tagged chunks. "GRMT" holds
// the material header, "GRSN" the stage network; other chunks (such as precompiled shaders)
// are carried for the back ends. All readers check bounds: data from files and the
// network is untrusted.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    GR_AMAT_SIGNATURE = 0x54414D41,  // "AMAT"
    GR_AMAT_VERSION = 4,
    GR_AMAT_TAG_HEADER = 0x544D5247,  // "GRMT"
    GR_AMAT_TAG_STAGES = 0x4E535247,  // "GRSN"
    GR_AMAT_MAX_RANGE = 8,
    GR_AMAT_MAX_STAGES = 32,
};

// The reason data cannot be taken as material data, or null when its signature and
// version are right.
const char* GrAmatCheck(const void* data, u32 size);
// The payload of the first chunk with the tag, or null. A chunk whose payload runs past the
// end of the data counts as absent.
const u8* GrAmatFindChunk(const void* data, u32 size, u32 tag, u32* payloadSize);

// The material header, converted to the core's values.
struct GrAmatHeader {
    u32 texturesNeeded;    // texture array range, 0..8
    u32 expectedTextures;
    u32 transformRange;    // 0..8
    u32 sortOrder;         // 1..16
    u32 flags;             // core flags
    u32 cubeMask;
    u32 residency[4];
};
// Reads "GRMT": 0 when it is missing, too short or holds a range above 8 (reported).
u32 GrAmatReadHeader(const void* data, u32 size, GrAmatHeader* out);

// The stages of "GRSN", converted: core ops, texture slots (-1..-3 kept, other negatives
// -2), the file's transform slots, core stage flags and data words.
struct GrAmatStages {
    Array<u32> ops;
    Array<i32> textureSlots;
    Array<i32> transformSlots;
    Array<u32> stageFlags;
    Array<u32> data;
};
// Reads "GRSN": 0 when it is missing, holds no stage or more than 32, or an array runs past
// its payload.
u32 GrAmatReadStages(const void* data, u32 size, GrAmatStages* out);

// The conversions of file values to the core's.
u32 GrAmatSortOrder(u32 code);
u32 GrAmatMaterialFlags(u32 fileFlags);
u32 GrAmatStageOp(u32 fileOp);
u32 GrAmatStageFlags(u32 fileFlags);
