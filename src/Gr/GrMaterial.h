// Materials: how a model part is drawn (textures, stage ops, render-state flags, sort
// order). Texture sets, stage blocks and materials are interned: equal ones exist once.
// Models and the render queue read a material's draw state.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Gr/GrInt.h"
#include "Gr/GrStage.h"

struct CIGrTexture;
struct GrMaterialData;

// A texture set (an id object of kind 0): the textures of a material, in order.
struct GrTextureSet : GrIdObject {
    Array<CIGrTexture*> textures;  // one reference each
    Array<u32> ids;                // their textures' current resident ids
    u32 cubeMask = 0;
    u32 allReady = 0;
    HashLinks node;

    ~GrTextureSet() override;
};

// A stage block (an id object of kind 8): how the stages combine. Plain blocks come from
// per-stage tables; the other kinds are built by their own creation calls.
struct GrStageBlock : GrIdObject {
    u32 blockKind = 0;  // GR_BLOCK_KIND_*
    u32 blockFlags = 0;
    u32 texturesNeeded = 0;
    u32 transformsNeeded = 0;
    HashLinks node;

    // The residency mask for a setting (0..3): bit i = texture i; -1 for every texture.
    virtual u32 ResidencyMask(u32 index) { return 0xFFFFFFFF; }
    // Writes the records of pass P and their number into counts[P] (which holds the
    // capacity); *last becomes 1 at the last pass. 0 when the block cannot.
    virtual u32 FillPass(u32 pass, u32* counts, GrStageRecord* out, u32* last) = 0;
    // 1 when the records come from material data.
    virtual u32 FromData() { return 0; }
};

enum : u32 {
    GR_BLOCK_KIND_PLAIN = 0,
    GR_BLOCK_KIND_FILE = 1,
    GR_BLOCK_KIND_MAPPED = 2,
    GR_BLOCK_KIND_PROGRAMMED = 3,
};

// A plain stage block: per-stage op, texture slot, transform slot and stage flags.
struct GrPlainBlock : GrStageBlock {
    Array<u32> ops;
    Array<i32> textureSlots;
    Array<i32> transformSlots;
    Array<u32> stageFlags;

    ~GrPlainBlock() override;
    u32 FillPass(u32 pass, u32* counts, GrStageRecord* out, u32* last) override;
};

// A mapped or programmed stage block: its records are made once, pass by pass, each pass
// ended by its pass-end record.
struct GrRecordBlock : GrStageBlock {
    Array<GrStageRecord> records;
    Array<u32> passCounts;                 // records per pass, the pass end included
    Array<struct GrMaterialProgram*> programs;  // one reference each (programmed blocks)

    ~GrRecordBlock() override;
    u32 FillPass(u32 pass, u32* counts, GrStageRecord* out, u32* last) override;
};

// A stage block of material data: its stages are read from the data at each request.
struct GrFileBlock : GrStageBlock {
    GrMaterialData* holder = nullptr;  // one reference
    Array<u32> transforms;             // the caller's transform indices

    ~GrFileBlock() override;
    u32 ResidencyMask(u32 index) override;
    u32 FillPass(u32 pass, u32* counts, GrStageRecord* out, u32* last) override;
    u32 FromData() override { return 1; }
};

// A precompiled material program (an id object of kind 9, pixel, or 10, vertex).
struct GrMaterialProgram : GrIdObject {
    Array<u8> data;
    u32 programKind = 0;
    Array<char*> names;
    Array<const char*> nameView;  // the names as the back ends read them
    HashLinks node;

    ~GrMaterialProgram() override;
};

struct CIGrMaterial : HandleObject {
    GrTextureSet* textureSet = nullptr;  // one reference
    u32 materialFlags = 0;
    u32 stageBlockPending = 0;
    GrStageBlock* stageBlock = nullptr;  // one reference
    u32 sortOrder = 2;                   // 1..16
    u32 usable = 1;
    u32 resolved = 1;
    u32 fromData = 0;  // a file or data material, in the container of those
    HashLinks node;

    ~CIGrMaterial() override;
};

// The material of a handle (key 'grmt'); a handle that does not resolve is fatal.
CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material);
void IGrMaterialGetDrawState(CIGrMaterial* material, u32* stageBlockId, u32* blockFlags, u32* textureSetId,
                             u32* materialFlags, u32* sortOrder);
u32 IGrMaterialGetTexturesNeeded(CIGrMaterial* material);
u32 IGrMaterialGetTransformsNeeded(CIGrMaterial* material);
u32 IGrMaterialIsUsable(CIGrMaterial* material);
// The material is drawn on the device: its textures become resident there, by the stage
// block's residency mask for the setting.
void IGrMaterialMarkResident(CIGrMaterial* material, u32 deviceId, u32 setting, f32 weight);

// Texture slots are the coordinate sets the stages sample with; null: the first set for each.
HGrMaterial GrMaterialCreate(u32 count, const HGrTexture* textures, const u32* ops, const u32* stageFlags,
                             const i32* textureSlots, const i32* transformSlots, u32 flags, u32 sortOrder);
// The same with texture handle objects; the material object with a reference, no handle.
CIGrMaterial* IGrMaterialCreate(u32 count, CIGrTexture* const* textures, const u32* ops, const u32* stageFlags,
                                const i32* textureSlots, const i32* transformSlots, u32 flags, u32 sortOrder);

HGrMaterial GrMaterialCreateMapped(u32 passCount, const u32* passKinds, const u32* stagesPerPass, u32 textureCount,
                                   const u32* combineWords, const HGrTexture* textures, const u32* firstArgs,
                                   const u32* secondArgs, const u32* stageFlags, const i32* data,
                                   const i32* transforms, u32 flags, u32 sortOrder);
HGrMaterial GrMaterialCreateProgrammed(u32 passCount, const HGrMaterialProgram* programs,
                                       const HGrMaterialProgram* fallbacks, const u32* texturesPerPass,
                                       const HGrTexture* textures, const u32* stageFlags, const i32* data,
                                       const i32* transforms, const u32* passValues, u32 flags, u32 sortOrder);
// A material of 'AMAT' data in memory; it is resolved at once.
HGrMaterial GrMaterialCreateFromData(const void* data, u32 size, u32 textureCount, const HGrTexture* textures,
                                     u32 transformCount, const u32* transforms, u32 flags);
// A material of an 'AMAT' file, read across frame ends; loads of one name share the data.
HGrMaterial GrMaterialLoad(const wchar* name, u32 textureCount, const HGrTexture* textures, u32 transformCount,
                           const u32* transforms, u32 flags);
HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 size, const void* data, u32 nameCount,
                                           const char** names);
// 1 when the material can be drawn now: usable, and (when it waits for its textures) its
// data read and its textures ready.
u32 GrMaterialIsReady(HGrMaterial material);

// Frame-end hook of the device: every material file source in the load queue takes one
// load step.
void GrMaterialFrameStep();

// Core services slots 0, 23 and 26-29.
void GrMatGetTextureIds(u32 textureSetId, u32* count, const u32** ids);
u32 GrMatGetPassRecords(u32 stageBlockId, u32 pass, u32* counts, GrStageRecord* out, u32* blockFlags,
                        u32* lastPass);
const void* GrMatGetStageChunk(u32 stageBlockId, u32 tag, u32* blockFlags, u32* transformCount,
                               const u32** transforms);
void GrMatProgramGetData(u32 programId, u32* size, const void** data, u32* nameCount, const char* const** names);
void GrMatProgramGetDataAlt(u32 programId, u32* size, const void** data, u32* nameCount,
                            const char* const** names);
u32 GrMatHasProgram(u32 stageBlockId);
