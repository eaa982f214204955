// The device command stream between the graphics core and its back ends: the record
// header, the 35 opcodes, the layouts of the records, the back-end result codes, the
// entry-point contract and the table of core services a back end may call.
//
// Records are 32-bit words, little-endian, each a multiple of four bytes. Records that
// carry pointers hold them as 64-bit words at four-byte alignment, so their sizes differ
// from the 32-bit layouts; pointer-free records keep theirs.
#pragma once
#include "Gr/Gr.h"

struct GrDdiServices;

// The record header: size counts the whole record, header included.
struct DdiCommand {
    u32 size;
    u32 opcode;
};

enum DdiOp : u32 {
    DDI_OP_CLEAR = 0,
    DDI_OP_SET_CLIP_PLANES = 1,
    DDI_OP_CLOSE_WINDOW = 2,
    DDI_OP_COPY_TO_TEXTURE = 3,
    DDI_OP_SET_CURSOR = 4,
    DDI_OP_DESTROY_DEVICE = 5,
    DDI_OP_DISABLE_CAPS = 6,
    DDI_OP_GET_DESCRIPTION = 7,
    DDI_OP_GET_WINDOW = 8,
    DDI_OP_SET_HAZE = 9,
    DDI_OP_SET_HAZE_HEIGHT = 10,
    DDI_OP_IME_CONTROL = 11,
    DDI_OP_CREATE_DEVICE = 12,
    DDI_OP_FINISH = 13,
    DDI_OP_SHOW_PERF_HUD = 14,
    DDI_OP_PRESENT = 15,
    DDI_OP_CAPTURE_SCREEN = 16,
    DDI_OP_APPLY_SETTINGS = 17,
    DDI_OP_SET_RENDER_TARGET = 18,
    DDI_OP_UNUSED_19 = 19,
    DDI_OP_SET_VIEWPORT = 20,
    DDI_OP_DRAW_BATCH = 21,
    DDI_OP_DRAW_GROUP = 22,
    DDI_OP_DRAW_DYNAMIC = 23,  // a dynaset part
    DDI_OP_DRAW_GEOSET = 24,   // a geoset part
    DDI_OP_BATCH_STATE = 25,
    DDI_OP_ENUM_ADAPTER = 26,
    DDI_OP_ENUM_MODE = 27,
    DDI_OP_RELEASE_RESOURCE = 28,
    DDI_OP_SET_LIGHT = 29,
    DDI_OP_PERF_HUD_DATA = 30,
    DDI_OP_UNUSED_31 = 31,
    DDI_OP_PREPARE_SHADER = 32,
    DDI_OP_RESIDENT_TEXTURES = 33,
    DDI_OP_TEXTURE_REGION_CHANGED = 34,
    DDI_OP_COUNT = 35,
};

// Results of a back end's entry point; the core only tells 0 from the rest.
enum : u32 {
    DDI_OK = 0,
    DDI_ERR_SETTINGS = 1,       // ApplySettings could not be honoured
    DDI_ERR_DEVICE_LOST = 2,    // per record; the entry turns it into 0
    DDI_ERR_RENDER_TARGET = 3,  // per record; the entry turns it into 0
    DDI_ERR_NO_DEVICE = 4,      // no such device or adapter, or no device yet
    DDI_ERR_NO_RUNTIME = 5,
    DDI_ERR_MODE_RANGE = 6,
    DDI_ERR_UNSUPPORTED = 7,    // also every answer of the null back end
    DDI_ERR_VIDEO_MEMORY = 8,
    DDI_ERR_UNKNOWN = 9,        // unknown opcode, or screen read-back failed
};

// Back-end kinds.
enum : u32 {
    GR_BACKEND_BEST = 0,
    GR_BACKEND_DX8 = 2,
    GR_BACKEND_DX9 = 3,
    GR_BACKEND_NULL = 4,
};

// Adapter capability flags the back-end choice reads.
enum : u32 {
    GR_CAPS_REFERENCE_ONLY = 0x40000,   // the adapter offers only the reference rasteriser
    GR_CAPS_VERTEX_SHADERS = 0x800000,  // hardware vertex shaders, version 1.1 or later
};

// The entry point of a back end: executes the records in order and answers the result of
// the last one executed (2 and 3 turned into 0).
typedef u32 (*DdiEntryFn)(u32 deviceId, u32 byteCount, const DdiCommand* records);

// The screen-capture callback a CaptureScreen record carries (GrDevCaptureBlit).
typedef void (*GrDevCaptureFn)(void* dest, u32 format, const u32 size[2], const void* bits, u32 srcFormat,
                               const u32 srcSize[2], u32 srcPitch);

#pragma pack(push, 4)
struct DdiClear {
    DdiCommand h;  // 16, 0
    u32 flags;     // 1 colour, 2 depth, 4 stencil
    u32 colour;    // 0xAARRGGBB
};
struct DdiSetClipPlanes {
    DdiCommand h;  // 16 + 16 n, 1
    u32 applyNow;
    u32 count;
    f32 planes[1][4];  // count planes (a, b, c, d)
};
struct DdiCopyToTexture {
    DdiCommand h;  // 12, 3
    u32 textureId;
};
struct DdiSetCursor {
    DdiCommand h;   // 20, 4
    u32 textureId;  // -1 removes the custom cursor
    i32 hotspotX;
    i32 hotspotY;
};
struct DdiDisableCaps {
    DdiCommand h;  // 12, 6
    u32 caps;
};
struct DdiGetDescription {
    DdiCommand h;  // 28, 7
    u32* supported;
    u32 nameChars;
    wchar* name;
};
struct DdiGetWindow {
    DdiCommand h;  // 16, 8
    void** result;
};
struct DdiSetHaze {
    DdiCommand h;  // 24, 9
    u32 colour;
    f32 start;
    f32 end;
    u32 applyNow;
};
struct DdiSetHazeHeight {
    DdiCommand h;  // 20, 10
    f32 low;
    f32 high;
    u32 applyNow;
};
struct DdiImeControl {
    DdiCommand h;  // 20, 11
    u32 command;
    u32 a;
    u32 b;
};
struct DdiCreateDevice {
    DdiCommand h;  // 20, 12
    u32 adapter;
    const GrDdiServices* services;
};
struct DdiShowPerfHud {
    DdiCommand h;  // 12, 14
    u32 show;
};
struct DdiPresent {
    DdiCommand h;  // 12, 15
    u32 skip;
};
struct DdiCaptureScreen {
    DdiCommand h;  // 36, 16
    GrDevCaptureFn callback;
    u32 format;
    u32 width;
    u32 height;
    void* dest;
};
struct DdiApplySettings {
    DdiCommand h;  // 12, 17
    u32 dirty;
};
struct DdiSetRenderTarget {
    DdiCommand h;   // 16, 18
    u32 textureId;  // -1 the back buffer
    u32 flags;      // nonzero: with a depth buffer
};
struct DdiSetViewport {
    DdiCommand h;  // 28, 20
    f32 left;
    f32 top;
    f32 right;
    f32 bottom;
    u32 applyNow;
};
struct DdiDrawBatch {
    DdiCommand h;    // 16, 21
    u32 ambient;     // always 0 from the core
    u32 batchBytes;  // this record and every record of the batch after it
};
struct DdiDrawGroup {
    DdiCommand h;  // 16, 22
    u32 textureSetId;
    f32 groupDepth;
};
struct GrPartConstant;
struct DdiDraw {
    DdiCommand h;  // 56, 23 (dynaset part) or 24 (geoset part)
    u32 modelId;
    u32 part;
    u32 geometryId;    // dynaset id (23) or geoset id (24)
    u32 vertexDataId;  // -1 for 23
    u32 snapshotId;
    u32 materialFlags;
    u32 colour;
    u32 run;
    u32 lightMask;
    const GrPartConstant* constants;
    u32 constantCount;
};
struct DdiBatchState {
    DdiCommand h;  // 16, 25
    u32 stageBlockId;
    u32 blockFlags;
};
struct DdiEnumAdapter {
    DdiCommand h;  // 40, 26
    u32 adapter;
    u32 nameChars;
    wchar* name;
    u32* flags;
    u32* videoMemory;
};
struct DdiEnumMode {
    DdiCommand h;  // 48, 27
    u32 adapter;
    u32 mode;
    u32* width;
    u32* height;
    u32* bitsPerPixel;
    u32* refreshRate;
};
struct DdiReleaseResource {
    DdiCommand h;  // 16, 28
    u32 kind;
    u32 id;
};
struct DdiSetLight {
    DdiCommand h;  // 60, 29
    u32 slot;
    u32 type;  // 0 directional, 1 point
    f32 diffuse[3];  // blue, green, red
    f32 ambient[3];  // blue, green, red
    f32 vector[3];   // direction (type 0) or position (type 1)
    f32 rangeStart;
    f32 rangeEnd;
};
struct DdiPerfHudData {
    DdiCommand h;  // 20, 30
    u32 graphId;
    const f32* samples;
};
struct DdiPrepareShader {
    DdiCommand h;  // 12, 32
    u32 stageBlockId;
};
struct DdiResidentTextures {
    DdiCommand h;  // 12 + 4 n, 33
    u32 count;
    u32 bits[1];   // count words; bit i = texture id i
};
struct DdiTextureRegionChanged {
    DdiCommand h;  // 28, 34
    u32 textureId;
    u32 x0;
    u32 y0;
    u32 x1;
    u32 y1;
};
#pragma pack(pop)

static_assert(sizeof(DdiClear) == 16 && sizeof(DdiSetHaze) == 24 && sizeof(DdiSetHazeHeight) == 20 &&
                  sizeof(DdiSetViewport) == 28 && sizeof(DdiApplySettings) == 12 && sizeof(DdiPresent) == 12 &&
                  sizeof(DdiShowPerfHud) == 12 && sizeof(DdiReleaseResource) == 16 &&
                  sizeof(DdiTextureRegionChanged) == 28 && sizeof(DdiSetLight) == 60 &&
                  sizeof(DdiDrawBatch) == 16 && sizeof(DdiDrawGroup) == 16 && sizeof(DdiBatchState) == 16 &&
                  sizeof(DdiSetCursor) == 20 && sizeof(DdiSetRenderTarget) == 16,
              "pointer-free records keep their sizes");

enum : u32 {
    DDI_SIZE_SET_CLIP_PLANES_BASE = 16,  // + 16 per plane
    DDI_SIZE_RESIDENT_TEXTURES_BASE = 12,  // + 4 per word
    DDI_SIZE_DRAW = (u32)sizeof(DdiDraw),
};

// ---- the core services table ----

// One output of a texture blit service: the locked destination and the level wanted.
struct DdiTextureBltDest {
    void* bits;
    u32 format;
    u32 pitch;
    u32 level;
};

struct GrStageRecord;

// The 44 services, in their fixed order. The table is constant data of the core and is
// handed to the back end in every CreateDevice record.
struct GrDdiServices {
    void (*matGetTextureIds)(u32 textureSetId, u32* count, const u32** ids);                               // 0
    void (*dbgPrint)(const char* format, ...);                                                             // 1
    void (*devGetConstants)(u32 deviceId, u32* count, const GrVec4** vectors);                            // 2
    u32 (*devGetSettingById)(u32 deviceId, u32 index, u32* value);                                         // 3
    u32 (*devGetModeById)(u32 deviceId, u32* mode);                                                        // 4
    void* (*devGetParentWindow)(u32 deviceId);                                                             // 5
    const char* (*devGetTitle)(u32 deviceId);                                                              // 6
    void (*devSetSettingById)(u32 deviceId, u32 mode, u32 index, u32 value, u32 markDirty);                // 7
    void (*devSetModeById)(u32 deviceId, u32 mode, u32 markAll);                                           // 8
    void (*devSkipPresentById)(u32 deviceId);                                                              // 9
    GrFvf (*dynGetFormat)(u32 id);                                                                         // 10
    u32 (*dynGetIndexCount)(u32 id);                                                                       // 11
    u32 (*dynGetVertexCount)(u32 id);                                                                      // 12
    void (*dynOutput)(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices,
                      u32 geometryId, u32 snapshotId, const GrMatrix* palette, u32* outTransformed,
                      u32 renderFlags);                                                                    // 13
    void (*fvfPlaneDistances)(f32* out, const void* vertices, GrFvf format, u32 count, const GrVec4* planes);  // 14
    void (*fvfConvert)(void* dest, GrFvf destFormat, const void* src, GrFvf srcFormat, u32 count,
                       const GrMatrix* palette);                                                           // 15
    void (*geoGetIndices)(u32 geosetId, u32* count, const u16** indices, u32* verticesInUse);              // 16
    void (*geoGetVertices)(u32 vertexDataId, u32* count, const void** vertices, GrFvf* format);            // 17
    void (*idMark)(u32 deviceId, u32 kind, u32 id);                                                        // 18
    u32 (*modelGetTag)(u32 modelId);                                                                       // 19
    void (*perfAdd)(u32 counter, u32 amount);                                                              // 20
    void (*perfGraphGetData)(u32 graphId, const wchar** title, u32* seriesCount, const wchar* const** names,
                             const u32** colours, f32 range[2], u32* labelCount, const wchar* const** labels,
                             u32* toggles);                                                                // 21
    void (*perfGraphSetBackEndWord)(u32 graphId, u32 value);                                               // 22
    u32 (*matGetPassRecords)(u32 stageBlockId, u32 pass, u32* counts, GrStageRecord* out, u32* blockFlags,
                             u32* lastPass);                                                               // 23
    u32 (*matConstRegister)(const char* name, u32 registers);                                              // 24
    const char* (*matConstGetName)(u32 constantId);                                                        // 25
    const void* (*matGetStageChunk)(u32 stageBlockId, u32 tag, u32* blockFlags, u32* transformCount,
                                    const u32** transforms);                                               // 26
    void (*matProgramGetData)(u32 programId, u32* size, const void** data, u32* nameCount,
                              const char* const** names);                                                  // 27
    void (*matProgramGetDataAlt)(u32 programId, u32* size, const void** data, u32* nameCount,
                                 const char* const** names);                                               // 28
    u32 (*matHasProgram)(u32 stageBlockId);                                                                // 29
    void (*textureDiscardPixels)(u32 textureId);                                                           // 30
    void (*textureBlt)(u32 textureId, const DdiTextureBltDest* dest);                                      // 31
    void (*textureBltRect)(u32 textureId, void* const* bits, u32 format, const u32 position[2],
                           const u32 size[2], const u32* pitches, const u32 rect[4], u32 levels);          // 32
    void (*textureCubeBlt)(u32 textureId, u32 face, const DdiTextureBltDest* dest);                        // 33
    void (*textureDescribe)(u32 textureId, u32 size[2], u32* levels, u32* flags);                          // 34
    u32 (*textureGetFormat)(u32 textureId, u32 attempt, u32* format, u32* bitsPerPixel);                   // 35
    u32 (*textureGetKind)(u32 textureId);                                                                  // 36
    u32 (*textureExists)(u32 textureId);                                                                   // 37
    void (*transGetCamera)(u32 snapshotId, f32 view[16], f32 projection[16], GrVec3* eye);                // 38
    void (*transGetModelDepthRows)(u32 snapshotId, u32 modelId, u32 part, const GrVec4** rows);           // 39
    void (*transGetModelMatrix)(u32 modelId, u32 part, const GrMatrix** palette);                          // 40
    void (*transGetPartMatrices4x4)(u32 modelId, u32 part, u32* count, const f32 (**matrices)[16]);        // 41
    void (*transGetBumpMatrices)(u32 modelId, u32 stageCount, const u32* index, const f32 (**out)[4]);    // 42
    void (*transGetTexTransforms)(u32 modelId, u32 stageCount, const u32* index, const u32* projective,
                                  const f32 (**out)[16]);                                                  // 43
};

// The core's one services table.
extern const GrDdiServices g_grDdiServices;
