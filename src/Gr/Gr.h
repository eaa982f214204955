// The graphics core's public types: vectors, the 3 x 4 transform, the vertex-format code and
// the handle types with their access keys.
#pragma once
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"

typedef float f32;

// The base library's three-float vector serves the graphics core as it is.
typedef Vec3 GrVec3;

struct GrVec4 {
    f32 x, y, z, w;
};

// Flag bits of a GrMatrix.
enum : u32 {
    GR_MATRIX_ROTATION = 0x1,     // an off-diagonal element may be non-zero
    GR_MATRIX_SCALE = 0x2,        // a row of the linear part may have a length other than 1
    GR_MATRIX_NONUNIFORM = 0x4,   // rows of different lengths
    GR_MATRIX_OFFCENTRE = 0x8,    // projective with an off-centre view
    GR_MATRIX_ORTHO = 0x10,       // orthographic projection
};

// A 3 x 4 row-major transform: rows 0-2, columns 0-2 the linear part, column 3 the
// translation; a point p maps to M p + t. Then the flag word.
struct GrMatrix {
    f32 m[3][4];
    u32 flags;
};
static_assert(sizeof(GrMatrix) == 52, "GrMatrix is thirteen words");

// The vertex-format code: bit 0x1 position, 0x2 palette index, 0x4 normal, 0x8 colour,
// 0x10 tangent, 0x20 binormal, 0x40 packed frame, 0x100 << k texture set k.
typedef u32 GrFvf;

enum : u32 {
    GR_FVF_POSITION = 0x1,
    GR_FVF_PALETTE = 0x2,
    GR_FVF_NORMAL = 0x4,
    GR_FVF_COLOR = 0x8,
    GR_FVF_TANGENT = 0x10,
    GR_FVF_BINORMAL = 0x20,
    GR_FVF_PACKED_FRAME = 0x40,
    GR_FVF_TEX0 = 0x100,
    GR_FVF_TEX_MASK = 0xFF00,
};

// Handle types. Each is a handle of the base library's table with its own access key.
typedef Handle HGrDevice;
typedef Handle HGrModel;
typedef Handle HGrTexture;
typedef Handle HGrTextureCube;
typedef Handle HGrTextureSheet;
typedef Handle HGrGeoset;
typedef Handle HGrDynaset;
typedef Handle HGrCloth;
typedef Handle HGrCloud;
typedef Handle HGrLightning;
typedef Handle HGrStreak;
typedef Handle HGrMaterial;
typedef Handle HGrMaterialProgram;
typedef Handle HGrLight;
typedef Handle HGrLightZone;
typedef Handle HGrFont;
typedef Handle HGrPerfGraph;

enum : u32 {
    GR_KEY_DEVICE = HandleKey("grdv"),
    GR_KEY_GEOMETRY = HandleKey("grgm"),  // geosets, dynasets, cloth, clouds, lightning, streaks
    GR_KEY_MODEL = HandleKey("grmd"),
    GR_KEY_PERF_GRAPH = HandleKey("grpg"),
    GR_KEY_MATERIAL = HandleKey("grmt"),
    GR_KEY_MATERIAL_PROGRAM = HandleKey("grmp"),
    GR_KEY_TEXTURE = HandleKey("grtx"),  // 2D and cube textures
    GR_KEY_TEXTURE_SHEET = HandleKey("grts"),
    GR_KEY_LIGHT = HandleKey("grlt"),
    GR_KEY_LIGHT_ZONE = HandleKey("grlz"),
    GR_KEY_FONT = HandleKey("grfo"),
};

// The internal kinds of the id objects that command records and core services name.
enum : u32 {
    GR_KIND_TEXTURE_SET = 0,
    GR_KIND_DEVICE = 1,
    GR_KIND_DYNAMIC = 2,  // dynasets, cloth and the effect objects
    GR_KIND_SNAPSHOT = 3,
    GR_KIND_GEOSET = 4,
    GR_KIND_VERTEX_DATA = 5,
    GR_KIND_MODEL = 6,
    GR_KIND_PERF_GRAPH = 7,
    GR_KIND_STAGE_BLOCK = 8,
    GR_KIND_PROGRAM = 9,
    GR_KIND_PROGRAM_ALT = 10,
    GR_KIND_TEXTURE = 11,
    GR_KIND_COUNT = 12,  // also the kind of an id object that has ended
};
