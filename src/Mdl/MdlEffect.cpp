// Model textures and effects: the two material-effects tables and the art root, texture-name
// resolution and the per-geometry texture caches, an instance's slot textures, effect ids,
// material parameters and per-part constants, the default textures and materials, and the
// readiness test of an instance's textures.
#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/Dbg.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Exe/OsPath.h"
#include "Gr/GrBuild.h"
#include "Gr/GrImage.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTextureCube.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlAmet.h"
#include "Mdl/MdlInt.h"

namespace {

// Keeps the global effect tables and default resources, and changes textures, effects and
// parameters of single model instances. File textures are cached on the geometry, an instance
// takes its own handles into six slots, and materials are then fetched by effect key and slot
// textures and handed to the render model's parts. Slots must therefore be filled before materials
// are fetched, and a change of effect or slot repeats the later steps. Parts are addressed by
// their position in the list ModelPartMaterials builds, which the constants and colours follow
// too.
const u32 kArtRootChars = 260;

ModelEffectTable g_tables[2];  // by id, by path
wchar g_artRoot[kArtRootChars] = u"C:\\art\\";
u32 g_materialSet = 0;
i32 g_ignoreLoading = 0;
bool g_defaultsMade = false;
HGrTexture g_textures[MDL_TEX_DEFAULTS] = {};
HGrMaterial g_materials[MDL_DEFAULT_MATERIALS] = {};
HGrMaterialProgram g_glow = nullptr;

// The glow pass: a pixel program of 26 words (its version, a comment naming it, the move of
// the glow colour to the output, its end) and the constants it is given.
const u32 kGlowProgram[26] = {0xFFFF0200, 0x0014FFFE, 0x776F6C47, 0x00000000, 0,          0,         0, 0, 0, 0,
                              0,          0,          0,          0,          0,          0,         0, 0, 0, 0,
                              0,          0,          0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};
const char* const kGlowConstants[12] = {"grConstColor", "mdlGlowExtrude", "grCamera",     "mdlGlowAnim",
                                        "mdlGlowColor", "grZhot",         "grViewProjT0", "grViewProjT1",
                                        "grViewProjT2", "grViewProjT3",   "grOne",        "grHalf"};

// The values index the colours array in ModelCreateDefaults, so the two must change together. The
// 96 is the alpha: entry 3 there is 0x60FF0000, and 0x60 is 96.
enum : u32 { TEX_RED96 = 3, TEX_GREEN96, TEX_BLUE96, TEX_RED, TEX_GREEN };

// Splits the colour low byte first, so 0x60FF0000 becomes the bytes 00, 00, FF, 60: blue, green,
// red, alpha.
HGrTexture ColourTexture(u32 argb) {
    const u8 bytes[4] = {(u8)argb, (u8)(argb >> 8), (u8)(argb >> 16), (u8)(argb >> 24)};
    return GrBuildColorTexture(bytes);
}

// Read afresh whenever a table loads. An unset or empty variable writes the default back, so a
// root from an earlier load does not linger.
void SetArtRoot() {
    const char* root = getenv("ArtRoot");
    if (root && *root)
        StrWFromUtf8(g_artRoot, root, kArtRootChars);
    else
        StrCopyW(g_artRoot, u"C:\\art\\", kArtRootChars);
}

// The textures an effect table lists, and one colour texture per listed colour.
void MakeTableTextures(ModelEffectTable* t) {
    // Entries are pushed in table order, so a table index is also the index into t->textures and
    // t->colours. That is why an entry without a usable id still pushes a texture.
    u32 n = AmetTextureCount(t);
    for (u32 i = 0; i < n; ++i) {
        wchar name[kArtRootChars] = {};
        if (AmetIdMode(t)) {
            u32 id = AmetTextureId(t, i);
            if (id && id <= FILE_ID_NAME_MAX_ID) FileMakeIdName(id, name);
        } else {
            PathJoin(name, g_artRoot, AmetTexturePath(t, i).c_str(), kArtRootChars);
        }
        // The name is still empty when an id is 0 or beyond the id-name range. The placeholder is
        // duplicated because ModelEffectsClear closes each handle in the list, and the shared
        // default must outlive that.
        t->textures.push_back(name[0] ? GrTextureLoad(name, 0) : HandleDuplicate(ModelDefaultTexture(MDL_TEX_MISSING)));
    }
    for (u32 i = 0; i < AmetColourCount(t); ++i) {
        u8 c[4];
        AmetColour(t, i, c);
        t->colours.push_back(GrBuildColorTexture(c));
    }
}

// The effect-id position of e: the first byte not greater than it (4 when none).
u32 EffectPosition(const u8 ids[4], u32 e) {
    // A binary search, which needs the ids in descending order with unused zeros last. For {9, 5,
    // 0, 0} and e = 7, the 0 at mid 2 and the 5 at mid 1 pull hi down to 1, then the 9 at mid 0
    // pushes lo to 1. The result is where e stands already or where it would be inserted.
    u32 lo = 0, hi = 4;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (ids[mid] > e)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

HGrTexture LoadNamed(const ModelGeometry* g, u32 index, u32 cube, u32 flags) {
    return ModelLoadStageTexture(g->name.c_str(), g->textureNames[index].c_str(), cube, flags);
}

// One stage's share of loading: the file texture of the index, or the slot texture.
void LoadStage(ModelGeometry* g, u32 reference, u32 code, u32 baseFlags, bool cubeFlag, HGrTexture* slots,
               u32 instanceFlags) {
    // The low seven bits pick the texture name and bit 0x80 asks for a cube map, so 0x83 is name 3
    // as a cube.
    u32 index = reference & 0x7F, cube = reference & 0x80;
    u32 names = (u32)g->textureNames.size();
    if (index >= names) return;
    if (g->textureCache.size() < names) g->textureCache.resize(names, nullptr);
    u32 slot = code & 0x1F;
    // Slots 0 to 5 can be replaced per instance. From 6 up the texture is kept by the geometry
    // alone, under its name index.
    if (slot >= 6) {
        if (!g->textureCache[index]) g->textureCache[index] = LoadNamed(g, index, cube, baseFlags);
        return;
    }
    // A texture already in the instance's slot wins, whether it came from ModelSetTexture or from
    // an earlier stage.
    if (slots[slot]) return;
    u32 flags = baseFlags | (cube ? 0 : 0x40) | (cubeFlag ? 0x80 : 0);
    // The cache is per geometry, so the flags of the first stage to load a slot hold for later
    // stages and instances. Instance flag 0x1 stops the load but not the use of a texture cached
    // before. With bit 0x20 in the code the following name, index + 1, goes to the secondary
    // cache.
    if (!g->slotCache[slot] && !(instanceFlags & 0x1)) {
        g->slotCache[slot] = LoadNamed(g, index, cube, flags);
        if ((code & 0x20) && !g->secondarySlotCache[slot] && index + 1 < names)
            g->secondarySlotCache[slot] = LoadNamed(g, index + 1, cube, 0);
    }
    // The instance needs a handle of its own, since ModelSetTexture closes the slot's handle while
    // the geometry goes on using the cached one.
    if (g->slotCache[slot]) slots[slot] = GrTextureCopyHandle(g->slotCache[slot]);
}

// Rebuilds the main materials for the current key and hands them on.
void RebuildMain(ModelInstance* m) {
    ModelGeometryGetMaterials(m->geometry, ModelEffectKey(m), m->textureSlots, (u32)m->animation->texAnimations.size(),
                              &m->mainMaterials, &m->flags);
}

}  // namespace

// ---- effect tables ----

ModelEffectTable* ModelEffectTableGet(u32 byPath) { return &g_tables[byPath ? 1 : 0]; }

void ModelEffectsClear(ModelEffectTable* t) {
    for (HGrTexture h : t->textures) ModelCloseHandle(h);
    for (HGrTexture h : t->colours) ModelCloseHandle(h);
    t->textures.clear();
    t->colours.clear();
    t->header = nullptr;
    t->data.clear();
}

// Appends to the texture and colour lists without emptying them, so the table has to be cleared
// first, as ModelLoadEffectData does. On failure the header is null, the data empty and no
// textures are made.
void ModelEffectsInitialize(ModelEffectTable* t, const wchar* name) {
    const u8* header = nullptr;
    bool loaded = AmetLoad(name, t, &header);
    if (loaded) {
        t->header = header;
        loaded = AmetConvertStages(t);
    }
    if (!loaded) {
        wchar shown[kArtRootChars];
        MdlDisplayName(name, shown, kArtRootChars);
        LogPrintf(2, "ModelEffectsInitialize() failed on file '%S'", shown);
        t->header = nullptr;
        t->data.clear();
        return;
    }
    // The root must be current before the textures are made, as path entries are joined to it.
    SetArtRoot();
    MakeTableTextures(t);
}

// Both tables are emptied before either loads, so an id of 0, an id past the id-name range or a
// null fileName leaves that table empty instead of keeping its old contents.
void ModelLoadEffectData(u32 fileId, const wchar* fileName) {
    ModelEffectsClear(&g_tables[0]);
    ModelEffectsClear(&g_tables[1]);
    if (fileId && fileId <= FILE_ID_NAME_MAX_ID) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(fileId, name);
        ModelEffectsInitialize(&g_tables[0], name);
    }
    if (fileName) ModelEffectsInitialize(&g_tables[1], fileName);
}

const wchar* ModelArtRoot() { return g_artRoot; }

// ---- switches ----

u32 ModelGetMaterialSet() { return g_materialSet; }

// The flush runs while g_materialSet still holds the old set. Setting the current value again
// costs no flush.
void ModelSetMaterialSet(u32 set) {
    if (set == g_materialSet) return;
    ModelMaterialsFlush();
    g_materialSet = set;
}

// Calls are counted so that they nest, and each on needs its off: after two on and one off the
// count is 1 and loading is still ignored.
void ModelIgnoreTextureLoading(bool on) { g_ignoreLoading += on ? 1 : -1; }
u32 ModelGetIgnoreTextureLoading() { return g_ignoreLoading != 0; }

// ---- defaults ----

bool ModelDefaultsMade() { return g_defaultsMade; }
HGrMaterial ModelDefaultMaterial(u32 which) { return g_materials[which]; }
// The array keeps ownership of the handle. A caller that will close it has to duplicate it first,
// as MakeTableTextures does.
HGrTexture ModelDefaultTexture(u32 which) {
    if (!g_defaultsMade) ModelCreateDefaults();
    return g_textures[which];
}

void ModelCreateDefaults() {
    if (g_defaultsMade) EdAssertFail("", "MdlTex", ED_LINE(120));
    // Raised before the work, so a ModelDefaultTexture call made during it reads the array instead
    // of coming back here and asserting.
    g_defaultsMade = true;
    const u32 colours[MDL_TEX_DEFAULTS] = {0x00000000, 0xFF300000, 0xFFFFFFFF, 0x60FF0000,
                                           0x6000FF00, 0x600000FF, 0xFFFF0000, 0xFF00FF00};
    // The textures come first because each material below is made from one of these handles.
    for (u32 i = 0; i < MDL_TEX_DEFAULTS; ++i) g_textures[i] = ColourTexture(colours[i]);
    struct Default {
        u32 texture, op, arg, hasArg, flags;
    };
    // The row number is the index ModelDefaultMaterial takes. hasArg tells an argument from none
    // at all, in which case ModelCreateMaterial gets a null pointer.
    const Default defaults[MDL_DEFAULT_MATERIALS] = {
        {TEX_RED, 0, 0, 0, 0x80},          {TEX_GREEN, 0, 0, 0, 0x80},          {MDL_TEX_WHITE, 0, 0, 0, 0x80},
        {MDL_TEX_WHITE, 0, 0x400000, 1, 0x80}, {MDL_TEX_WHITE, 0, 0x400062, 1, 0x80}, {TEX_RED96, 7, 0, 0, 0x80},
        {TEX_GREEN96, 7, 0, 0, 0x80},      {TEX_BLUE96, 7, 0, 0, 0x80},         {MDL_TEX_WHITE, 7, 26, 1, 0}};
    for (u32 i = 0; i < MDL_DEFAULT_MATERIALS; ++i) {
        const Default& d = defaults[i];
        const i32 data = 0;
        g_materials[i] = ModelCreateMaterial(1, &g_textures[d.texture], &d.op, d.hasArg ? &d.arg : nullptr, &data,
                                             nullptr, d.flags, 0);
    }
    static_assert(sizeof kGlowProgram == 104);
    const char* names[12];
    for (u32 i = 0; i < 12; ++i) names[i] = kGlowConstants[i];
    g_glow = GrMaterialProgramCreate(0, sizeof kGlowProgram, kGlowProgram, 12, names);
}

HGrMaterialProgram ModelGlowProgram() { return g_glow; }

void ModelTexturesShutdown() {
    if (g_defaultsMade) {
        for (HGrTexture& t : g_textures) ModelCloseHandle(t);
        for (HGrMaterial& h : g_materials) ModelCloseHandle(h);
        ModelCloseHandle(g_glow);
        // Lowered so that the next ModelDefaultTexture call makes the whole set anew.
        g_defaultsMade = false;
    }
    ModelEffectsClear(&g_tables[0]);
    ModelEffectsClear(&g_tables[1]);
    ModelMaterialsFlush();
}

HGrTexture ModelCreateWhiteTexture(u32 flags) {
    const u32 size[2] = {4, 4};
    void* chain = GrImageAllocate(IMG_FORMAT_DXT1, size, 3, nullptr);
    void* levels[IMG_MAX_LEVELS];
    u32 n = ImgChainLevels(chain, levels);
    // Both colours 0xFFFF, every index 2: white.
    const u8 block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    // The levels are 4x4, 2x2 and 1x1, and DXT1 stores each of them as one 8-byte block. Equal end
    // colours select the three-colour mode, where index 2 is their average, here white, while
    // index 3 would be transparent black. 0xAA is index 2 four times.
    for (u32 i = 0; i < n; ++i) memcpy(levels[i], block, 8);
    HGrTexture t = GrTextureCreate(chain, IMG_FORMAT_DXT1, size, 3, flags);
    GrImageFree(chain);
    return t;
}

// ---- texture names ----

void ModelResolveTexturePath(const wchar** name, const wchar* modelName, wchar* buffer, u32 chars) {
    // On return the name points either at the caller's original text or into the buffer, so the
    // buffer has to live as long as the name is used.
    if (!buffer || !chars) EdAssertFail("", "MdlTex", ED_LINE(300));
    wchar dir[kArtRootChars] = {};
    if (!FileNameToId(modelName)) PathGetDir(dir, modelName, kArtRootChars);
    // A model named by id has no folder to resolve against, so its texture names pass unchanged,
    // as do rooted ones.
    if (!dir[0] || !OsPathIsRelative(*name)) return;
    // The letters stay as they are: the file system compares names exactly, as the file
    // layer does.
    wchar joined[kArtRootChars];
    PathJoin(joined, dir, *name, kArtRootChars);
    // If no full path can be made, the plain joined path is used.
    if (!OsGetFullPath(buffer, joined, chars)) StrCopyW(buffer, joined, chars);
    *name = buffer;
}

HGrTexture ModelLoadStageTexture(const wchar* modelName, const wchar* textureName, u32 cube, u32 loadFlags) {
    wchar buffer[kArtRootChars];
    const wchar* name = textureName;
    ModelResolveTexturePath(&name, modelName, buffer, kArtRootChars);
    return cube ? GrTextureCubeLoad(name, loadFlags) : GrTextureLoad(name, loadFlags);
}

// Meant to run after ModelGeometryLoadSlotTextures. The instance's slot comes first, then the
// geometry's cache by name index, and an empty cache entry asserts. The handle returned is
// borrowed, so the caller must not close it.
HGrTexture ModelStageTexture(u32 reference, u32 code, const ModelGeometry* g, HGrTexture* const slots) {
    u32 index = reference & 0x7F;
    if (index >= g->textureNames.size()) return ModelDefaultTexture(MDL_TEX_MISSING);
    u32 slot = code & 0x1F;
    if (slot < 6 && slots[slot]) return slots[slot];
    if (index >= g->textureCache.size() || !g->textureCache[index]) EdAssertFail("", "MdlTex", ED_LINE(420));
    return g->textureCache[index];
}

void ModelGeometryLoadSlotTextures(ModelGeometry* g, bool cubeFlag, HGrTexture* slots, u32 instanceFlags) {
    u32 stage = 0;
    // Each material is seven words, and a short tail is ignored. The stages of all materials lie
    // in one flat list, w[2] per material, so counts of 2 and 3 take stages 0 to 1 and 2 to 4.
    for (size_t m = 0; m + 7 <= g->materials.size(); m += 7) {
        const u32* w = &g->materials[m];
        if (w[2] >= 16) EdAssertFail("", "MdlTex", ED_LINE(440));
        u32 base = (w[1] & 0x8) ? 0x20 : 0;
        for (u32 s = stage; s < stage + w[2] && s < g->stages.size(); ++s)
            LoadStage(g, g->stages[s].texture, g->stages[s].slot, base, cubeFlag, slots, instanceFlags);
        stage += w[2];
    }
    for (const MdlBinaryStage& s : g->binaryStages) LoadStage(g, s.texture, s.slot, 0, cubeFlag, slots, instanceFlags);
}

// ---- instances ----

u32 ModelEffectKey(const ModelInstance* m) {
    // The first id goes in the lowest byte, so {9, 7, 5, 0} gives 0x00050709. As the ids are kept
    // sorted, the same set gives the same key whatever order it was added in.
    return m->effectIds[0] | (u32)m->effectIds[1] << 8 | (u32)m->effectIds[2] << 16 | (u32)m->effectIds[3] << 24;
}

// The position in the list is the part index: geosets, clouds, cloth, lightning, streaks. Callers
// pass it straight to the render model, so a change of order here moves materials and constants to
// other parts.
void ModelPartMaterials(const ModelInstance* m, std::vector<u32>* out) {
    const ModelGeometry* g = m->geometry;
    out->clear();
    for (const MdlGeoset& gs : g->geosets) out->push_back(gs.material);
    // A cloud record takes 88 bytes with its material at byte 8, so cloud 2 reads bytes 184 to
    // 187. The size test stops at the last whole record.
    for (u32 c = 0; c < m->clouds.size() && 88ull * (c + 1) <= g->cloudBlock.size(); ++c) {
        u32 w;
        memcpy(&w, g->cloudBlock.data() + 88ull * c + 8, 4);
        out->push_back(w);
    }
    for (size_t k = 0; k < m->cloth.size() && k < g->cloths.size(); ++k) out->push_back(g->cloths[k].material);
    for (const MdlLightningDef& d : m->lightningDefs) out->push_back(d.material);
    for (const MdlStreakPart& s : m->streakParts) out->push_back(s.material);
}

void ModelHandMaterials(ModelInstance* m) {
    if (!m->grModel || !(m->flags & MDL_INST_BUILT) || !m->mainMaterials) return;
    ModelSelectMaterialSet(m);
    std::vector<u32> parts;
    ModelPartMaterials(m, &parts);
    // The clouds, lightning and streaks keep the main materials; geosets and cloth took
    // theirs by opacity.
    const std::vector<HGrMaterial>& set = m->mainMaterials->materials;
    for (u32 i = (u32)m->geometry->geosets.size(); i < parts.size(); ++i) {
        // With 3 geosets, 2 clouds, 1 cloth and 1 lightning part, the loop sets parts 3 and 4,
        // skips 5 and sets 6.
        if (i >= ModelFirstClothPart(m) && i < ModelFirstLightningPart(m)) continue;
        if (parts[i] < set.size() && set[parts[i]]) GrModelSetPartMaterial(m->grModel, i, set[parts[i]]);
    }
}

void ModelSetConstants(ModelInstance* m) {
    const ModelMaterials* mm = m->mainMaterials;
    if (!m->grModel || !mm || !mm->effectData) return;
    std::vector<u32> parts;
    ModelPartMaterials(m, &parts);
    for (u32 p = 0; p < parts.size(); ++p) {
        u32 index = parts[p];
        // The record list runs parallel to the materials, and a null entry means the material has
        // no effect record.
        if (index >= mm->effectRecords.size() || !mm->effectRecords[index]) continue;
        AmetRecord r;
        AmetReadRecord(mm->effectData, mm->effectRecords[index], &r);
        for (u32 k = 0; k < r.constantCount; ++k) {
            // Constants of other kinds are passed over here.
            if (AmetWord(r.constantKinds, k) != 3) continue;
            const char* name = AmetConstantName(mm->effectData, AmetWord(r.constantNames, k));
            u32 value[4];
            if (!name || !AmetConstantValue(mm->effectData, AmetWord(r.constantValues, k), value)) continue;
            // The part's constants are keyed by the constant's id.
            GrModelSetPartConstant(m->grModel, p, (const void*)(uintptr_t)GrMatConstGet(name), value);
        }
    }
}

void ModelApplyParamColour(ModelInstance* m) {
    if (!m->grModel) return;
    // Components are expected in 0 to 1. The fraction is cut off and the mask wraps rather than
    // clamps: 0.5 gives 127, but 1.5 gives 382, which becomes 126. Alpha is fixed at 255.
    const f32* p = m->materialParams[0];
    u32 colour = 0xFF000000u | ((u32)(i32)(p[0] * 255) & 0xFF) << 16 | ((u32)(i32)(p[1] * 255) & 0xFF) << 8 |
                 ((u32)(i32)(p[2] * 255) & 0xFF);
    // Geoset parts, then (after the clouds) the cloth parts.
    u32 geosets = (u32)m->geometry->geosets.size();
    for (u32 i = 0; i < geosets; ++i) GrModelSetPartColor(m->grModel, i, &colour);
    u32 cloth = ModelFirstClothPart(m);
    for (u32 i = 0; i < m->cloth.size(); ++i) GrModelSetPartColor(m->grModel, cloth + i, &colour);
}

void ModelSetEffectTexTransform(ModelInstance* m) {
    if (!m->grModel || (m->geometry->flags & MDL_GEOM_ENV_TEX)) return;
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const GrVec3 half = {0.5f, 0.5f, 0};
    GrTransTranslate(GR_STACK_TEXTURE, &half);
    const f32 s[3] = {0.5f, -0.5f, 1.0f};
    GrTransScale(GR_STACK_TEXTURE, s);
    // The index follows the animated transforms and, where the geometry has one, the identity
    // transform: 2 animations with the identity flag give 3.
    u32 n = (u32)m->animation->texAnimations.size() + ((m->geometry->flags & MDL_GEOM_IDENTITY_TEX) ? 1 : 0);
    GrModelSetTexTransform(m->grModel, n);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

// Gives 1 while loading is ignored or the instance has no materials, since there is nothing to
// wait for. Otherwise the materials of all geosets must be ready; clouds, cloth and other parts
// are not asked.
u32 ModelTexturesReady(ModelInstance* m) {
    if (g_ignoreLoading) return 1;
    if (!m->mainMaterials) return 1;
    u32 ready = 1;
    const std::vector<HGrMaterial>& set = m->mainMaterials->materials;
    for (const MdlGeoset& gs : m->geometry->geosets) {
        if (gs.material >= set.size() || !set[gs.material]) EdAssertFail("", "MdlTex", ED_LINE(700));
        ready &= GrMaterialIsReady(set[gs.material]) ? 1 : 0;
    }
    return ready;
}

namespace {

// The built instance whose effect ids change, with the position of id among them; null when
// the instance is not built yet.
ModelInstance* EffectTarget(HModel model, u32 id, u32 line, u32* at) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", (int)line);
    // An id has to fit the single byte it is stored in.
    if (id >= 256) EdAssertFail("", "MdlTex", ED_LINE(800));
    // The position is left unset here, so callers must test the pointer before they read it. The
    // change itself is dropped, not kept for the build.
    if (!(m->flags & MDL_INST_BUILT)) return nullptr;
    *at = EffectPosition(m->effectIds, id);
    return m;
}

}  // namespace

void ModelAddEffect(HModel model, u32 id) {
    u32 at;
    ModelInstance* m = EffectTarget(model, id, 1134, &at);
    // Position 4 means four ids are held and all are greater, so the new one has no place. An id
    // already present changes nothing.
    if (!m || at >= 4 || m->effectIds[at] == id) return;
    u8* ids = m->effectIds;
    // Makes room and drops the last id: adding 8 to {9, 7, 5, 3} gives {9, 8, 7, 5}.
    memmove(ids + at + 1, ids + at, 3 - at);
    ids[at] = (u8)id;
    RebuildMain(m);
    ModelSetConstants(m);
    // These flags are read after RebuildMain, which passes m->flags on to be updated.
    if (m->flags & 0x1000) ModelApplyParamColour(m);
    if (m->flags & 0x800) ModelSetEffectTexTransform(m);
    ModelHandMaterials(m);
}

void ModelRemoveEffect(HModel model, u32 id) {
    u32 at;
    ModelInstance* m = EffectTarget(model, id, 1142, &at);
    if (!m || at >= 4 || m->effectIds[at] != id) return;
    u8* ids = m->effectIds;
    // Closes the gap and frees the last place, so the ids stay sorted: removing 7 from {9, 7, 5,
    // 3} gives {9, 5, 3, 0}.
    memmove(ids + at, ids + at + 1, 3 - at);
    ids[3] = 0;
    RebuildMain(m);
    ModelSetConstants(m);
    ModelHandMaterials(m);
}

void ModelSetTexture(HModel model, u32 slot, HGrTexture texture) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1117);
    if (slot > 5) EdAssertFail("", "MdlTex", ED_LINE(840));
    ModelGeometry* g = m->geometry;
    // The instance's materials hold the old slot texture by value: let them go first.
    u32 faded = 0;
    if (m->mainMaterials) {
        // The flags these materials brought are taken off while the set is still held, so the
        // fetch below starts without them.
        m->flags &= ~m->mainMaterials->resultFlags;
        ModelGeometryReleaseMaterials(g, m->mainMaterials);
        m->mainMaterials = nullptr;
    }
    if (m->fadedMaterials) {
        ModelGeometryReleaseMaterials(g, m->fadedMaterials);
        m->fadedMaterials = nullptr;
    }
    ModelCloseHandle(m->textureSlots[slot]);
    // The slot holds a duplicate, so the caller still owns the handle it passed.
    if (texture) m->textureSlots[slot] = HandleDuplicate(texture);
    if (!(m->flags & MDL_INST_BUILT)) return;
    ModelGeometryLoadSlotTextures(g, (m->flags & 0x80) != 0, m->textureSlots, m->flags);
    u32 animations = (u32)m->animation->texAnimations.size();
    ModelGeometryGetMaterials(g, ModelEffectKey(m), m->textureSlots, animations, &m->mainMaterials, &m->flags);
    // The faded set reports its flags into a local, which keeps them out of the instance's own
    // flags.
    ModelGeometryGetMaterials(g, MDL_KEY_FADED, m->textureSlots, animations, &m->fadedMaterials, &faded);
    ModelHandMaterials(m);
}

void ModelSetMaterialParam(HModel model, u32 n, const u32 record[4]) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1498);
    // Copied bit for bit into floats, so the record has to hold float bit patterns. Parameters 0
    // to 3 are stored even before the build.
    if (n <= 3) memcpy(m->materialParams[n], record, 16);
    if (!(m->flags & MDL_INST_BUILT)) return;
    if (n == 0) {
        if (m->flags & 0x1000) ModelApplyParamColour(m);
    } else if (n == 3) {
        m->flags |= MDL_INST_COLOURS_DIRTY;
    } else if (n > 3) {
        EdAssertFail("", "MdlTex", ED_LINE(870));
    }
}

void ModelGetTextures(HModel model, u32 slot, HGrTexture* first, HGrTexture* second) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1090);
    if (slot > 5) EdAssertFail("", "MdlApi", ED_LINE(1091));
    // Both results are duplicates that the caller must close. The second comes from the geometry,
    // so instances sharing it get the same texture.
    if (first) *first = m->textureSlots[slot] ? HandleDuplicate(m->textureSlots[slot]) : nullptr;
    HGrTexture s = m->geometry->secondarySlotCache[slot];
    if (second) *second = s ? HandleDuplicate(s) : nullptr;
}

void ModelResetTexture(HModel model, u32 slot) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1104);
    if (slot > 5) EdAssertFail("", "MdlApi", ED_LINE(1105));
    HGrTexture own = m->textureSlots[slot], base = m->geometry->slotCache[slot];
    if (!own || !base) return;
    // A slot that was never changed still shares the file's pixels.
    if (IGrTextureFromHandle(own)->data == IGrTextureFromHandle(base)->data) return;
    const u32 origin[2] = {0, 0};
    // The pixels are copied into the slot's existing texture instead of swapping the handle, so
    // materials that hold it stay valid and need no rebuild.
    GrTextureBlt(own, origin, base, 0);
}
