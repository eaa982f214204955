#include "Gr/GrBuild.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "Base/Rtl/EdError.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTextureCube.h"
#include "Img/Img.h"

#define GRBUILD "GrBuild"

namespace {

struct Vertex {
    f32 p[3];
    f32 n[3];
    f32 uv[2];
};
static_assert(sizeof(Vertex) == 32, "format 0x105");

const GrFvf kFormat = 0x105;
const f32 kTwoPi = 6.2831855f;

HGrGeoset Make(const std::vector<Vertex>& v, const std::vector<u16>& idx) {
    return GrGeosetCreate((u32)v.size(), kFormat, v.data(), (u32)idx.size(), idx.data(), 0);
}

HGrModel OnePart(HGrGeoset g, HGrMaterial material) {
    HGrModel m = GrModelCreate(1, &g, &material, nullptr, nullptr);
    HandleClose(g);
    return m;
}

Vertex V(f32 x, f32 y, f32 z, f32 nx, f32 ny, f32 nz, f32 u, f32 v) { return {{x, y, z}, {nx, ny, nz}, {u, v}}; }

// The texture coordinates of the quad's corners, for flipV 1 and for anything else.
const f32 kQuadFlipped[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
const f32 kQuadSigned[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

void FillLevels(void* const* levels, u32 count, const u8* block, u32 bytes) {
    for (u32 i = 0; i < count; i++) memcpy(levels[i], block, bytes);
}

}  // namespace

HGrGeoset GrBuildQuadGeoset(const f32 rect[4], u32 flipV, f32 z) {
    const f32(*uv)[2] = flipV == 1 ? kQuadFlipped : kQuadSigned;
    const f32 x[4] = {rect[0], rect[0], rect[2], rect[2]}, y[4] = {rect[1], rect[3], rect[1], rect[3]};
    std::vector<Vertex> v;
    for (u32 i = 0; i < 4; i++) v.push_back(V(x[i], y[i], z, 0, 0, -1, uv[i][0], uv[i][1]));
    return Make(v, {0, 1, 2, 2, 1, 3});
}

HGrModel GrBuildQuadModel(const f32 rect[4], u32 flipV, f32 z, HGrMaterial material) {
    return OnePart(GrBuildQuadGeoset(rect, flipV, z), material);
}

HGrGeoset GrBuildBoxGeoset(const GrVec3* min, const GrVec3* max) {
    if (!(max->x >= min->x && max->y >= min->y && max->z >= min->z)) EdAssertFail("", GRBUILD, __LINE__);
    f32 cx = (min->x + max->x) / 2, cy = (min->y + max->y) / 2;
    const f32 cornerX[4] = {min->x, max->x, max->x, min->x}, cornerY[4] = {min->y, min->y, max->y, max->y};
    std::vector<Vertex> v;
    std::vector<u16> idx;
    v.push_back(V(cx, cy, min->z, 0, 0, -1, 0, 0));
    for (u32 i = 0; i < 4; i++) v.push_back(V(cornerX[i], cornerY[i], min->z, 0, 0, -1, 0.25f * i, 0.25f));
    v.push_back(V(cx, cy, max->z, 0, 0, 1, 0, 1));
    for (u32 i = 0; i < 4; i++) v.push_back(V(cornerX[i], cornerY[i], max->z, 0, 0, 1, 0.25f * i, 0.75f));
    idx.insert(idx.end(), {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 5, 6, 7, 5, 7, 8, 5, 8, 9, 5, 9, 6});
    // The sides, each from left to right seen from outside: (x, y) at both ends, normal.
    struct Side {
        f32 x0, y0, x1, y1, nx, ny;
    } sides[4] = {
        {min->x, min->y, max->x, min->y, 0, -1},
        {max->x, min->y, max->x, max->y, 1, 0},
        {max->x, max->y, min->x, max->y, 0, 1},
        {min->x, max->y, min->x, min->y, -1, 0},
    };
    for (u32 s = 0; s < 4; s++) {
        const Side& d = sides[s];
        u16 a = (u16)v.size();
        f32 u0 = 0.25f * s, u1 = 0.25f * (s + 1);
        v.push_back(V(d.x0, d.y0, min->z, d.nx, d.ny, 0, u0, 0.25f));
        v.push_back(V(d.x1, d.y1, min->z, d.nx, d.ny, 0, u1, 0.25f));
        v.push_back(V(d.x0, d.y0, max->z, d.nx, d.ny, 0, u0, 0.75f));
        v.push_back(V(d.x1, d.y1, max->z, d.nx, d.ny, 0, u1, 0.75f));
        idx.insert(idx.end(), {a, (u16)(a + 1), (u16)(a + 2), (u16)(a + 2), (u16)(a + 1), (u16)(a + 3)});
    }
    return Make(v, idx);
}

HGrModel GrBuildDiscModel(const GrVec3* centre, u32 segments, f32 radius, u32 uvMode, HGrMaterial material) {
    if (segments < 3 || segments > 0xFFFE) EdAssertFail("", GRBUILD, __LINE__);
    IGrMaterialFromHandle(material);
    f32 step = kTwoPi / (f32)segments;
    std::vector<Vertex> v;
    std::vector<u16> idx;
    v.push_back(V(centre->x, centre->y, centre->z, 0, 0, -1, uvMode == 1 ? 0.5f : 0, uvMode == 1 ? 0.5f : 0));
    for (u32 k = 1; k <= segments; k++) {
        f32 a = (f32)(k - 1) * step, c = cosf(a), s = sinf(a);
        f32 u = uvMode == 1 ? 0.5f + 0.5f * c : c, w = uvMode == 1 ? 0.5f - 0.5f * s : s;
        v.push_back(V(centre->x + radius * c, centre->y + radius * s, centre->z, 0, 0, -1, u, w));
    }
    for (u32 k = 0; k < segments; k++) idx.insert(idx.end(), {0, (u16)((k + 1) % segments + 1), (u16)(k + 1)});
    return OnePart(Make(v, idx), material);
}

HGrGeoset GrBuildCylinderGeoset(const f32 centre[2], const f32 heights[2], f32 radius, u32 segments) {
    if (segments < 3 || 4 * (u64)segments + 6 > 0xFFFF) EdAssertFail("", GRBUILD, __LINE__);
    u32 n = segments;
    f32 cx = centre[0], cy = centre[1], z0 = heights[0], z1 = heights[1];
    f32 e = atan2f(fabsf(z1 - z0) / 2, radius) / (f32)M_PI;
    std::vector<f32> ca(n + 1), sa(n + 1);
    for (u32 k = 0; k <= n; k++) {
        f32 a = k == n ? 0.0f : (f32)k * kTwoPi / (f32)n;
        ca[k] = cosf(a);
        sa[k] = sinf(a);
    }
    std::vector<Vertex> v;
    std::vector<u16> idx;
    v.push_back(V(cx, cy, z1, 0, 0, 1, 0.5f, 1));
    for (u32 k = 0; k <= n; k++)
        v.push_back(V(cx + radius * ca[k], cy + radius * sa[k], z1, 0, 0, 1, (f32)k / n, 0.5f + e));
    v.push_back(V(cx, cy, z0, 0, 0, -1, 0.5f, 0));
    for (u32 k = 0; k <= n; k++)
        v.push_back(V(cx + radius * ca[k], cy + radius * sa[k], z0, 0, 0, -1, (f32)k / n, 0.5f - e));
    for (u32 k = 0; k <= n; k++) {
        v.push_back(V(cx + radius * ca[k], cy + radius * sa[k], z1, ca[k], sa[k], 0, (f32)k / n, 0.5f + e));
        v.push_back(V(cx + radius * ca[k], cy + radius * sa[k], z0, ca[k], sa[k], 0, (f32)k / n, 0.5f - e));
    }
    for (u32 k = 0; k < n; k++) {
        idx.insert(idx.end(), {0, (u16)(k + 1), (u16)(k + 2)});
        idx.insert(idx.end(), {(u16)(n + 2), (u16)(n + 3 + k + 1), (u16)(n + 3 + k)});
        u16 b = (u16)(2 * n + 4 + 2 * k);
        idx.insert(idx.end(), {b, (u16)(b + 1), (u16)(b + 2), (u16)(b + 2), (u16)(b + 1), (u16)(b + 3)});
    }
    return Make(v, idx);
}

HGrModel GrBuildCylinderModel(const f32 centre[2], const f32 heights[2], f32 radius, u32 segments,
                              HGrMaterial material) {
    return OnePart(GrBuildCylinderGeoset(centre, heights, radius, segments), material);
}

u32 GrBuildColorBlock(const u8 colour[4], u8 block[16]) {
    u32 alpha = colour[3];
    u32 rgb = (u32)colour[2] << 16 | (u32)colour[1] << 8 | colour[0];
    if (alpha == 0) {
        memset(block, 0xFF, 8);
        return IMG_FORMAT_DXT1;
    }
    u32 words[2];
    if (alpha == 255) {
        ImgDxtUniformColorBlock(words, 0xFF000000u | rgb, 1);
        memcpy(block, words, 8);
        return IMG_FORMAT_DXT1;
    }
    ImgDxtUniformAlphaBlock(words, alpha);
    memcpy(block, words, 8);
    ImgDxtUniformColorBlock(words, alpha << 24 | rgb, 0);
    memcpy(block + 8, words, 8);
    return IMG_FORMAT_DXT5;
}

HGrTexture GrBuildColorTextureEx(const u8 colour[4], u32 textureFlags) {
    u8 block[16];
    ImgFormat format = GrBuildColorBlock(colour, block);
    ImgSize size = {4, 4};
    void* chain = ImgChainAlloc(format, &size, 3, nullptr);
    void* levels[IMG_MAX_LEVELS];
    u32 count = ImgChainLevels(chain, levels);
    FillLevels(levels, count, block, format == IMG_FORMAT_DXT1 ? 8 : 16);
    const u32 dims[2] = {4, 4};
    HGrTexture t = GrTextureCreate(chain, format, dims, 3, textureFlags & ~1u);
    ImgChainFree(chain);
    return t;
}

HGrTexture GrBuildColorTexture(const u8 colour[4]) { return GrBuildColorTextureEx(colour, 0); }

HGrTextureCube GrBuildColorTextureCube(const u8 colour[4], u32 textureFlags) {
    u8 block[16];
    ImgFormat format = GrBuildColorBlock(colour, block);
    ImgSize size = {4, 4};
    void* cube = ImgCubeAlloc(format, &size, 3);
    for (u32 f = 0; f < 6; f++) {
        void* levels[IMG_MAX_LEVELS];
        u32 count = ImgChainLevels(ImgCubeFace(cube, f), levels);
        FillLevels(levels, count, block, format == IMG_FORMAT_DXT1 ? 8 : 16);
    }
    const u32 dims[2] = {4, 4};
    HGrTextureCube t = GrTextureCubeCreate(cube, format, dims, 3, textureFlags & ~1u);
    ImgChainFree(cube);
    return t;
}

HGrMaterial GrBuildColorMaterial(const u8 colour[4], u32 materialFlags, u32 textureFlags) {
    HGrTexture t = GrBuildColorTextureEx(colour, textureFlags);
    const u32 op = colour[3] == 255 ? 0 : 7;
    HGrMaterial m = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, materialFlags, 0);
    HandleClose(t);
    return m;
}

HGrMaterial GrBuildColorMaterialDefault(const u8 colour[4]) { return GrBuildColorMaterial(colour, 0, 0); }

namespace {

// Calls visit with the world bounds of every part of the models that has a size.
template <class Visit>
void VisitPartBounds(u32 count, const HGrModel* models, Visit visit) {
    for (u32 i = 0; i < count; i++) {
        CIGrModel* m = IGrModelFromHandle(models[i]);
        if (m->transforms.dirty) IGrModelUpdate(m);
        for (u32 k = 0; k < m->parts.count; k++) {
            const GrBounds& b = m->parts.data[k].worldBound;
            if (b.radius != 0) visit(b);
        }
    }
}

}  // namespace

void GrBoundModelsRange(u32 count, const HGrModel* models, const f32 point[2], f32* outReach, f32 outZ[2]) {
    *outReach = 0;
    outZ[0] = INFINITY;
    outZ[1] = -INFINITY;
    VisitPartBounds(count, models, [&](const GrBounds& b) {
        f32 dx = b.centre[0] - point[0], dy = b.centre[1] - point[1];
        f32 d = sqrtf(dx * dx + dy * dy);
        if (d + b.radius > *outReach) *outReach = d + b.radius;
        if (b.centre[2] - b.radius < outZ[0]) outZ[0] = b.centre[2] - b.radius;
        if (b.centre[2] + b.radius > outZ[1]) outZ[1] = b.centre[2] + b.radius;
    });
}

void GrBoundModelsHeightRange(u32 count, const HGrModel* models, f32 outZ[2]) {
    outZ[0] = INFINITY;
    outZ[1] = -INFINITY;
    VisitPartBounds(count, models, [&](const GrBounds& b) {
        if (b.centre[2] - b.half[2] < outZ[0]) outZ[0] = b.centre[2] - b.half[2];
        if (b.centre[2] + b.half[2] > outZ[1]) outZ[1] = b.centre[2] + b.half[2];
    });
}
