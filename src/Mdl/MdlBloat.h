// The bloater: expands a packed model file (a chunk image of kind 2 or 5) into the bloated
// model stream (archive stream 2) and the collision stream (stream 11), and for kind 5 copies
// the two interface images to streams 1 and 12. Packed files are downloaded content: a chunk
// that does not check out is logged ("Model Decomp failed ...") and left out, the others are
// still written.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

// Archive streams of a model file id.
enum : u32 {
    MDL_STREAM_PACKED = 0,
    MDL_STREAM_UI_IMAGE = 1,
    MDL_STREAM_BLOATED = 2,
    MDL_STREAM_COLLISION = 11,
    MDL_STREAM_UI_IMPOSTOR = 12,
};

// Writes the bloated streams of the file id into the default archive. 0 when the expansion
// ran and a chunk failed (the streams are written without it), else 1; an image that is no
// packed model, or a stream that does not open, ends the call at once with 1. With a state
// place a kind-5 model takes two calls: the first writes streams 2 and 11 and leaves *state
// set, the second (same state, same bytes) writes streams 1 and 12 and clears it.
u32 ModelBloatFile(u32 fileId, u32 bytes, const void* data, void** state);

// Copies chunks 4003 and 4010 of the id's packed stream to streams 1 and 12; 0 when the
// packed stream or its chunk 4003 is missing.
u32 IMdlDecompUnpackUiImpostor(u32 fileId);

// The expansion alone, in memory: appends the serialised model and collision images (each
// left empty when the packed image is no model). displayName names the model in the logs.
// 1 when every chunk expanded, 0 when one failed; 2 when the bytes are no packed model.
u32 MdlBloatImages(const char* displayName, u32 bytes, const void* data, Array<u8>* model, Array<u8>* collision);
// The same for a packed file with a name (an id name or a path), which its animation
// sources are found relative to; without one only sources named by id are found.
u32 MdlBloatImagesFrom(const wchar* path, const char* displayName, u32 bytes, const void* data, Array<u8>* model,
                       Array<u8>* collision);

// The display name of a model file id in this library's messages ("%#08x").
void MdlIdDisplayName(u32 fileId, char out[16]);
