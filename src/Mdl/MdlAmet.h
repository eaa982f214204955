// The material-effects data ("AMET"): per effect key, extra stages for ordinary model
// materials and replacement files for binary materials, with the textures, colours and
// constants they refer to. The data is downloaded content: validation checks every offset,
// count and index that the look-ups below follow, so they read inside the data only.
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

struct ModelEffectTable {
    std::vector<u8> data;
    const u8* header = nullptr;  // the start of data once valid, else null
    std::vector<HGrTexture> textures;
    std::vector<HGrTexture> colours;
};

enum : u32 {
    AMET_MAGIC = 0x54454D41,
    AMET_VERSION = 1,
    AMET_HEADER_BYTES = 76,
    AMET_RECORD_BYTES = 32,
};

// Reads the whole file into the table's data and validates it.
u32 AmetLoad(const wchar* name, ModelEffectTable* table, const u8** header);
u32 AmetValidate(ModelEffectTable* table, const u8** header);
// Maps the effect stages' stored operation, argument and data words to the core's codes
// (once per load); 0 (and the table without header) when the converted data no longer
// holds together.
u32 AmetConvertStages(ModelEffectTable* table);

// ---- look-ups (on validated data) ----
bool AmetIdMode(const ModelEffectTable* t);
u32 AmetKeyCount(const ModelEffectTable* t);
u32 AmetTextureCount(const ModelEffectTable* t);
u32 AmetColourCount(const ModelEffectTable* t);
// The index of the key, or -1.
i32 AmetFindKey(const ModelEffectTable* t, u32 key);

struct AmetEntry {
    u32 flags;
    u32 count;
    const u8* arrays[5];  // operation, source, index, argument, data
};
void AmetGetEntry(const ModelEffectTable* t, u32 index, AmetEntry* entry);
enum : u32 { AMET_OP = 0, AMET_SOURCE = 1, AMET_INDEX = 2, AMET_ARG = 3, AMET_DATA = 4 };
u32 AmetWord(const u8* array, u32 i);

// Binary-material names: by file id (id mode) or by lower-case path (path mode); -1 absent.
i32 AmetFindBinaryId(const ModelEffectTable* t, u32 id);
i32 AmetFindBinaryPath(const ModelEffectTable* t, const wchar* lowerPath);

struct AmetRecord {
    u32 replacementId;            // id mode
    std::u16string replacement;   // path mode
    u32 textureCount;
    const u8* textureKinds;
    const u8* textureValues;
    u32 constantCount;
    const u8* constantNames;
    const u8* constantKinds;
    const u8* constantValues;
};
// The record of binary-material name m for key index i.
void AmetGetRecord(const ModelEffectTable* t, u32 i, u32 m, AmetRecord* record);
// The record's address, kept by the materials built with it.
const u8* AmetRecordAddress(const ModelEffectTable* t, u32 i, u32 m);
void AmetReadRecord(const ModelEffectTable* t, const u8* address, AmetRecord* record);

// Constant names and values have no stored count: an index whose data does not lie inside
// the data gives null or false.
const char* AmetConstantName(const ModelEffectTable* t, u32 index);
bool AmetConstantValue(const ModelEffectTable* t, u32 index, u32 value[4]);

// Texture i: its archive id (id mode) or its path relative to the art root.
u32 AmetTextureId(const ModelEffectTable* t, u32 i);
std::u16string AmetTexturePath(const ModelEffectTable* t, u32 i);
// Colour i: four bytes in memory order.
void AmetColour(const ModelEffectTable* t, u32 i, u8 colour[4]);
