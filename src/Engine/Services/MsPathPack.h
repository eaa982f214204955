// Path packs: a section's dependency list as stored next to its data chunk in a map file
// (u32 signature, u8 version 1, then UTF-16 names each with its NUL), and the packed name
// list the map code hands around in memory (the names with their NULs, then one empty name
// that ends the list).
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    MAP_PATH_SIGNATURE = 0x29939830u,
    MAP_PATH_SIGNATURE_OLD = 0x76981124u,  // read as well, never written
    MAP_PATH_VERSION = 1,
    MAP_PATH_HEADER_BYTES = 5,
    MAP_PATH_MAX_CHARS = 260,  // a name holds fewer characters than this
};

// Appends the names of a path-pack chunk to out, each with its NUL (the caller appends the
// list's ending NUL). A trailing fragment without a NUL is ignored. A bad header or an
// invalid name is logged and fails; out is then as it was before the call.
bool MapPathRead(u32 bytes, const void* data, Array<wchar>* out);
// Appends the path-pack chunk of a packed name list (every name must be valid).
void MapPathWrite(const wchar* list, Array<u8>* out);
// A name of 1 to 259 characters is valid; its length is stored. Another is logged.
bool MapPathCheckName(const wchar* name, u32* length);

// The index of a packed name list: the character offset of each name, up to the empty name
// that ends it. A null list has no names.
void MsPathPackIndex(const wchar* list, Array<u32>* offsets);

// A name as the map code's messages print it: an archive id name as its id ("%#08x"), any
// other name as UTF-8, cut to fit.
void MsNameText(const wchar* name, char* out, u32 bytes);
