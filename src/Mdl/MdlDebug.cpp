// The model debug display: debug shading (mip-level tinted textures, flat colour by part
// count) and the debug model drawn beside an instance (extents, light and sound markers).
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Gr/GrBuild.h"
#include "Gr/GrImage.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"

namespace {

const u32 kChars = 260;

bool PowerOfTwo(u32 v) { return v && !(v & (v - 1)); }

// Recolours the two colour words of every block of a DXT level, keeping each block's mode.
void TintLevel(u8* level, u32 format, u32 width, u32 height, u32 colour) {
    static const u16 pairs[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    u32 blockBytes = format == IMG_FORMAT_DXT1 ? 8 : 16, at = format == IMG_FORMAT_DXT1 ? 0 : 8;
    u32 blocks = ((width + 3) / 4) * ((height + 3) / 4);
    for (u32 b = 0; b < blocks; ++b) {
        u8* p = level + (u64)b * blockBytes + at;
        u16 c0, c1;
        memcpy(&c0, p, 2);
        memcpy(&c1, p + 2, 2);
        bool threeColour = format == IMG_FORMAT_DXT1 && c0 <= c1;
        u16 a = pairs[colour][threeColour ? 1 : 0], bb = pairs[colour][threeColour ? 0 : 1];
        memcpy(p, &a, 2);
        memcpy(p + 2, &bb, 2);
    }
}

HGrTexture WhiteCopy() { return HandleDuplicate(ModelDefaultTexture(MDL_TEX_WHITE)); }

HGrTexture TintTexture(const ModelGeometry* g, u32 index) {
    wchar buffer[kChars];
    const wchar* name = g->textureNames[index].c_str();
    ModelResolveTexturePath(&name, g->name.c_str(), buffer, kChars);
    if (!name[0]) return WhiteCopy();
    wchar shown[kChars];
    MdlDisplayName(name, shown, kChars);
    void* pixels = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    u32 size[2] = {0, 0}, levels = 0;
    if (!GrImageLoadFile(name, &pixels, nullptr, &format, size, &levels)) {
        LogPrintf(2, "MdlTex: can't load texture '%S'", shown);
        return WhiteCopy();
    }
    if (!PowerOfTwo(size[0]) || !PowerOfTwo(size[1])) {
        LogPrintf(2, "MdlTex: Invalid texture dimensions for '%S'", shown);
        GrImageFree(pixels);
        return WhiteCopy();
    }
    if (format != IMG_FORMAT_DXT1 && format != IMG_FORMAT_DXT3 && format != IMG_FORMAT_DXT5) {
        GrImageFree(pixels);
        return WhiteCopy();
    }
    void* table[IMG_MAX_LEVELS];
    u32 have = ImgChainLevels(pixels, table);
    u32 walked = 0, w = size[0], h = size[1];
    for (u32 n = 1; n < have; ++n) {
        w /= 2, h /= 2;
        TintLevel((u8*)table[n], format, w ? w : 1, h ? h : 1, n == 1 ? 0 : n == 2 ? 1 : 2);
        walked = n;
        if (w < 2 || h < 2) break;
    }
    // Exactly the levels walked: the core would otherwise keep the whole chain.
    return GrTextureCreate(pixels, format, size, walked + 1, GR_TEXTURE_ADOPT | GR_TEXTURE_EXACT_LEVELS);
}

}  // namespace

void ModelGeometryBuildTints(ModelGeometry* g) {
    if (g->tintCache.size() == g->textureNames.size()) return;
    g->tintCache.assign(g->textureNames.size(), nullptr);
    for (u32 i = 0; i < g->textureNames.size(); ++i) g->tintCache[i] = TintTexture(g, i);
}

namespace {

u32 PartCount(const ModelGeometry* g) {
    return (u32)g->geosets.size() + g->cloudCount + g->clothCount + g->lightningCount + g->streakCount;
}

HGrMaterial ColourMaterial(u32 argb) {
    const u8 bytes[4] = {(u8)argb, (u8)(argb >> 8), (u8)(argb >> 16), (u8)(argb >> 24)};
    return GrBuildColorMaterial(bytes, 0, 0);
}

// The debug model of the mode (null when the mode shows nothing of this model).
HGrModel BuildDebugModel(ModelInstance* m, u32 mode) {
    const ModelAnimation* a = m->animation;
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    std::vector<u32> colours;
    auto add = [&](HGrGeoset gs, u32 argb) {
        geosets.push_back(gs);
        materials.push_back(ColourMaterial(argb));
        colours.push_back(0xFFFFFFFF);
    };
    if (mode == 7 || mode == 8) {
        if (!(m->flags & MDL_INST_BUILT)) EdAssertFail("", "MdlDebug", ED_LINE(200));
        const f32* e = a->extents[mode - 7];
        f32 heights[2] = {e[1] >= 0 ? -e[1] : 0, e[1] >= 0 ? (e[2] > 0 ? -e[2] : 0) : -e[1]};
        const f32 centre[2] = {0, 0};
        add(GrBuildCylinderGeoset(centre, heights, e[0], 30), 0x80808080);
    } else if (mode == 9) {
        if (!m->geometry->lights.empty() || !m->geometry->animatedLights.empty()) {
            const f32 centre[2] = {0, 0}, heights[2] = {-5000, 5000};
            add(GrBuildCylinderGeoset(centre, heights, 100, 30), 0xA8FFFF00);
        }
    } else if (mode == 10) {
        for (const MdlSoundEvent& s : a->soundEvents) {
            const GrVec3 lo = {(f32)s.point[0] - 5, (f32)s.point[1] - 5, (f32)s.point[2] - 5};
            const GrVec3 hi = {(f32)s.point[0] + 5, (f32)s.point[1] + 5, (f32)s.point[2] + 5};
            add(GrBuildBoxGeoset(&lo, &hi), 0xA80000FF);
            const f32 centre[2] = {(f32)s.point[0], (f32)s.point[1]};
            const f32 heights[2] = {(f32)s.point[2], (f32)s.point[2] + 50};
            add(GrBuildCylinderGeoset(centre, heights, s.range != 0 ? s.range : 1080, 30), 0x7F00FF00);
        }
    }
    HGrModel model = nullptr;
    if (!geosets.empty()) {
        model = GrModelCreate((u32)geosets.size(), geosets.data(), materials.data(), nullptr, colours.data());
        if (mode == 7 || mode == 8) {
            GrTransPush(GR_STACK_WORLD);
            GrTransIdentity(GR_STACK_WORLD);
            GrModelSetTransform(model, 0);
            GrTransPop(GR_STACK_WORLD, 1);
        }
    }
    for (HGrGeoset h : geosets) HandleClose(h);
    for (HGrMaterial h : materials) HandleClose(h);
    return model;
}

void Rebuild(ModelInstance* m) {
    if (m->debugModel) EdAssertFail("", "MdlDebug", ED_LINE(300));
    if (!m->debugMaterial || m->debugMaterial > 10) return;
    m->debugModel = BuildDebugModel(m, m->debugMaterial);
    if (!m->debugModel) return;
    m->flags |= MDL_INST_CHANGED;
    GrModelSetTag(m->debugModel, FileNameToId(m->animation->name.c_str()) | 0xD0000000u);
}

}  // namespace

u32 ModelPartCountColour(u32 a) {
    if (a <= 5) return 0xFF00FF00u | (255 - 51 * a) << 16 | (255 - 51 * a);
    if (a <= 10) return 0xFF00FF00u | (51 * (a - 5)) << 16;
    if (a <= 14) return 0xFFFF0000u | (255 - 51 * (a - 10)) << 8;
    return 0xFFFF0000u;
}

void ModelSetDebugShading(HModel model, u32 mode) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1150);
    if (mode > 2) return;
    if (mode == 2) m->flags &= ~0x1000u;
    ModelGeometry* g = m->geometry;
    u32 key = ModelEffectKey(m);
    if (mode == 1) {
        if (!ModelDefaultsMade()) ModelCreateDefaults();
        ModelGeometryBuildTints(g);
        key = MDL_KEY_TINT;
    } else if (mode == 2) {
        key = MDL_KEY_FLAT;
    }
    m->debugShading = mode;
    if (!(m->flags & MDL_INST_BUILT)) return;
    ModelGeometryGetMaterials(g, key, m->textureSlots, (u32)m->animation->texAnimations.size(), &m->mainMaterials,
                              &m->flags);
    ModelHandMaterials(m);
    if (mode == 2 && m->grModel) {
        u32 colour = ModelPartCountColour(PartCount(g));
        u32 geosets = (u32)g->geosets.size();
        for (u32 i = 0; i < geosets; ++i) GrModelSetPartColor(m->grModel, i, &colour);
        for (u32 i = 0; i < g->clothCount; ++i)
            GrModelSetPartColor(m->grModel, geosets + (u32)m->clouds.size() + i, &colour);
        m->flags |= 0x1000;
    }
}

void ModelSetDebugMaterial(HModel model, u32 mode) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1158);
    if (m->debugMaterial) {
        ModelCloseHandle(m->debugModel);
        m->flags &= ~(u32)MDL_INST_DEBUG_MIRROR;
    }
    m->debugMaterial = mode;
    Rebuild(m);
}

void ModelRebuildDebugModel(ModelInstance* m) {
    if (!m->debugMaterial) return;
    ModelCloseHandle(m->debugModel);
    m->flags &= ~(u32)MDL_INST_DEBUG_MIRROR;
    Rebuild(m);
}
