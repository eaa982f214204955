// Model materials and their cache: every material and binary material of a geometry built
// for one effect key, one set of slot textures and one set of build flags, shared by the
// instances that ask for the same, and aged out ten seconds of model time after the last
// one let go. The material-effects data adds stages and replaces binary materials.
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Exe/OsPath.h"
#include "Gr/GrDev.h"
#include "Gr/GrMaterial.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlAmet.h"
#include "Mdl/MdlInt.h"

namespace {

// Turns the material words and stages of a geometry into graphics materials, and shares the
// finished sets between instances through a reference-counted cache. ModelGeometryGetMaterials
// looks for a matching set on the geometry, or has BuildByKey make one, with the effect key
// choosing the builder for each material. Builders try the special forms first and fall back to
// simpler ones, ending at the error material. A set whose last reference goes is parked in
// g_unreferenced with the time from g_clock, and ModelMaterialsAge destroys it later unless a new
// request takes it up again.
const u32 kChars = 260;
const u32 kMaxStages = 16;
const i32 kLifetime = 1000000;  // ten seconds of model time

std::vector<ModelMaterials*> g_unreferenced;  // in release order
i64 g_clock = 0;

// Stage settings as parallel arrays, in the layout the material creation calls take. Only the
// first n entries are set, and a stage added beyond the sixteenth is silently dropped.
struct Stages {
    u32 n = 0;
    HGrTexture textures[kMaxStages];
    u32 ops[kMaxStages], args[kMaxStages];
    i32 data[kMaxStages], index[kMaxStages];

    void Add(HGrTexture t, u32 op, u32 arg, i32 d, i32 i) {
        if (n >= kMaxStages) return;
        textures[n] = t, ops[n] = op, args[n] = arg, data[n] = d, index[n] = i;
        ++n;
    }
};

// What the graphics core accepts of stage arguments: a blend needs a source and a source
// needs a blend, the paired bits exclude each other.
bool StagesAcceptable(const Stages& s) {
    // Bits 0x7 of an argument are the source and 0x78 the blend. So 0 and 0x12 pass, 0x2 fails for
    // want of a blend, 0x10 for want of a source, and 0x29 because 0x8 and 0x20 meet.
    if (!s.n) return false;
    for (u32 i = 0; i < s.n; ++i) {
        u32 f = s.args[i];
        bool source = f & 0x7;
        if (!s.textures[i] || s.ops[i] >= 16) return false;
        if (!source && (f & (0x200000 | 0x78))) return false;
        if (source && !(f & 0x78)) return false;
        if (((f & 0x8) && (f & 0x20)) || ((f & 0x10) && (f & 0x40)) || (f & 0x100000)) return false;
    }
    return true;
}

// Returns a duplicate of the shared default, because each entry of a material set is closed
// separately when the set is destroyed.
HGrMaterial ErrorMaterial() { return HandleDuplicate(ModelDefaultMaterial(MDL_DEFAULT_ERROR)); }

// A material of the stages, or the error material when the stages cannot make one.
HGrMaterial MakeMaterial(const ModelGeometry* g, const Stages& stages, u32 flags, u32 sortOrder) {
    Stages s = stages;
    // A material without stages draws plain white.
    if (!s.n) s.Add(ModelDefaultTexture(MDL_TEX_WHITE), 0, 0, 0, 0);
    HGrMaterial h = StagesAcceptable(s) && sortOrder <= 16
                        ? ModelCreateMaterial(s.n, s.textures, s.ops, s.args, s.data, s.index, flags, sortOrder)
                        : nullptr;
    if (h) return h;
    wchar shown[kChars];
    MdlDisplayName(g->name.c_str(), shown, kChars);
    LogPrintf(2, "Model: a material of '%S' cannot be built", shown);
    return ErrorMaterial();
}

// Picks out the instance flags that change how materials are built. The result is part of the
// cache match, so instances that differ only in other flags can share a set. With texture loading
// on, 0xC0 gives 2 + 0x1000 + 0x100 = 0x1102.
u32 BuildFlags(u32 instanceFlags) {
    u32 f = 0;
    if (!(instanceFlags & 0x20) && !ModelGetIgnoreTextureLoading()) f |= 2;
    if (instanceFlags & 0x40) f |= 0x1000;
    if (instanceFlags & 0x80) f |= 0x100;
    if (instanceFlags & 0x100) f |= 0x800;
    return f;
}

// A material takes seven words: the code here reads flags from word 0, the stage count from 2, the
// sort order from 3 and the program choice from 6.
u32 MaterialCount(const ModelGeometry* g) { return (u32)(g->materials.size() / 7); }
// A binary material takes nine words: flags in 0, the file name's index in 2, the stage count in
// 3, the range of constants in 6 and 7, and the value count in 8.
u32 BinaryCount(const ModelGeometry* g) { return (u32)(g->binaryMaterials.size() / 9); }

// The file's own stages of material n (first stage `first`).
void FileStages(const ModelGeometry* g, u32 first, u32 count, HGrTexture* const slots, Stages* s) {
    for (u32 i = first; i < first + count && i < g->stages.size(); ++i) {
        const MdlStage& st = g->stages[i];
        s->Add(ModelStageTexture(st.texture, st.slot, g, slots), st.operation, st.argument, (i32)st.data,
               (i32)st.index);
    }
}

// The inputs shared by the builders during one BuildByKey call. It points at that call's
// parameters and must not outlive it.
struct MaterialBuild {
    ModelGeometry* g;
    ModelMaterials* mm;
    HGrTexture* const* slots;
    u32 texAnimations;
    const ModelEffectTable* table;  // the effect data, or null
    i32 keyIndex;                   // the key's entry, or -1
};

// The usual build: the file's stages followed by those the effect key adds. The result word is
// shared by all materials of the set, so flags are only ever added to it.
HGrMaterial GeneralMaterial(MaterialBuild& b, u32 key, const u32* w, u32 first, u32* result) {
    Stages s;
    FileStages(b.g, first, w[2], *b.slots, &s);
    // Effect stages are left out for key 0, for sort order 11 and where the first stage's
    // operation is 3. Otherwise a key without an entry yields the error material rather than the
    // plain one.
    if (key != 0 && w[3] != 11 && !(s.n && s.ops[0] == 3)) {
        i32 i = b.table ? AmetFindKey(b.table, key) : -1;
        if (i < 0) {
            LogPrintf(1, "no effect found for 0x%x", key);
            return ErrorMaterial();
        }
        AmetEntry e;
        AmetGetEntry(b.table, (u32)i, &e);
        // Effect stages fill only the room left by the file's own: with 14 of those, two more fit.
        for (u32 j = 0; j < e.count && s.n < kMaxStages; ++j) {
            u32 source = AmetWord(e.arrays[AMET_SOURCE], j), index = AmetWord(e.arrays[AMET_INDEX], j);
            // Source 0 takes a colour texture and 1 an image from the effect table. Another
            // source, or an empty entry, becomes white, since StagesAcceptable refuses a stage
            // without a texture.
            HGrTexture t = source == 0 ? b.table->colours[index] : source == 1 ? b.table->textures[index] : nullptr;
            if (!t) t = ModelDefaultTexture(MDL_TEX_WHITE);
            s.Add(t, AmetWord(e.arrays[AMET_OP], j), AmetWord(e.arrays[AMET_ARG], j),
                  (i32)AmetWord(e.arrays[AMET_DATA], j), (e.flags & 0x2) ? (i32)b.texAnimations : 0);
        }
        if (e.flags & 0x1) *result |= 0x1000;
        if (e.flags & 0x2) *result |= 0x800;
    }
    u32 flags = b.mm->buildFlags | w[0];
    if (w[6] > 2) return ErrorMaterial();
    // A programmed material that cannot be made is no error; the same stages go on to
    // MakeMaterial.
    if (w[6] && w[3] <= 16)
        if (HGrMaterial h =
                ModelCreateProgrammedMaterial(s.n, s.textures, s.ops, s.args, s.data, s.index, flags, w[3], 0))
            return h;
    return MakeMaterial(b.g, s, flags, w[3]);
}

// Stage-flag bits a mapped stage keeps of a file stage's argument: addressing, filtering,
// mip bias, transforms and depth; the source and blend bits are the combine words' business.
const u32 kMappedFlagKeep = 0x80 | 0x100 | 0x800 | 0x1000 | 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x80000;
const u32 kStageOff = 16;    // a combine op that is not used
const u32 kSelectFirst = 0;  // the combine op that takes its first argument
const u32 kModulate = 13;    // the combine op that multiplies its arguments

// Combine-word bits: first and second argument of the colour and the alpha combine.
enum : u32 {
    COMBINE_COLOUR_TEXTURE = 0x1,
    COMBINE_ALPHA_TEXTURE = 0x2,
    COMBINE_ALPHA_FACTOR2 = 0x200,
    COMBINE_COLOUR_DIFFUSE2 = 0x400,
};

// The material is kept when there is no device to ask, or the default device takes it.
HGrMaterial Prepared(HGrMaterial h) {
    // While a scene is open the device is not asked either, and the material is kept untested.
    if (!h || !GrDeviceHasDefault() || GrDevFromHandle(nullptr)->sceneOpen) return h;
    // On refusal the handle is closed here, so the caller gets null and can try another form
    // without cleaning up.
    if (GrDevicePrepareMaterial(nullptr, h)) return h;
    ModelCloseHandle(h);
    return nullptr;
}

// The blend kind of a faded pass: the layers' own alpha blend, or the plain one.
u32 FadedKind(u32 firstOp) { return firstOp == 8 ? 8 : 7; }

// Mapped passes of the layers: perPass[j] layers in pass j, each pass blended by its kind.
// The first layer of each pass is its texture (lit by the vertex colour when its argument
// asks), faded: its alpha times the part colour's, which carries the instance's opacity and
// reaches the stages as the texture factor (the vertex colour's alpha is the lighting's, 1);
// further layers combine with their own op. Null when the layers do not make such passes or
// the device refuses them.
HGrMaterial MappedPasses(const Stages& s, u32 passCount, const u32* perPass, const u32* kinds, bool faded, u32 flags,
                         u32 sortOrder) {
    u32 combine[kMaxStages], first[kMaxStages], second[kMaxStages], stageFlags[kMaxStages];
    i32 slots[kMaxStages];
    u32 total = 0, used = 0;
    i32 highest = -1;
    // total runs on across the passes and counts layers, while k counts within one pass. Checking
    // it against s.n also keeps the fixed arrays within bounds, as s.n never exceeds sixteen.
    for (u32 j = 0; j < passCount; ++j) {
        for (u32 k = 0; k < perPass[j]; ++k, ++total) {
            if (total >= s.n || !s.textures[total]) return nullptr;
            u32 arg = s.args[total], keep = arg & kMappedFlagKeep;
            if (k == 0) {
                bool lit = arg & 0x20;
                // A first layer that is lit and faded gets 0x1 + 0x2 + 0x200 + 0x400 = 0x603 with
                // both combines multiplying. One that is neither gets 0x3 and simply selects its
                // texture.
                combine[total] = COMBINE_COLOUR_TEXTURE | COMBINE_ALPHA_TEXTURE |
                                 (faded ? (u32)COMBINE_ALPHA_FACTOR2 : 0) | (lit ? (u32)COMBINE_COLOUR_DIFFUSE2 : 0);
                first[total] = lit ? kModulate : kSelectFirst;
                second[total] = faded ? kModulate : kSelectFirst;
                stageFlags[total] = keep | (lit ? 0x20 : 0);
            } else {
                combine[total] = COMBINE_COLOUR_TEXTURE;
                first[total] = s.ops[total];
                second[total] = kStageOff;
                stageFlags[total] = keep;
            }
            if (first[total] > 23) return nullptr;
            // The stage's data value is its slot number. A negative one uses no slot and is left
            // out of the check below.
            slots[total] = s.data[total];
            if (slots[total] >= 32) return nullptr;
            if (slots[total] >= 0) {
                used |= 1u << slots[total];
                highest = std::max(highest, slots[total]);
            }
        }
    }
    // The slots in use must run from 0 without gaps. Slots 0 and 1 give used = 3, which equals (2
    // << 1) - 1; slots 0 and 2 give 5 where 7 is needed, so the result is null. The 64-bit
    // constant keeps the shift valid for slot 31.
    if (highest >= 0 && used != (u32)((2ull << highest) - 1)) return nullptr;
    HGrMaterial h = GrMaterialCreateMapped(passCount, kinds, perPass, total, combine, s.textures, first, second,
                                           stageFlags, slots, s.index, flags, sortOrder);
    return Prepared(h);
}

// The layered build: two layers in one pass, the third and fourth in a pass each (layers
// past the fourth are not drawn); each later pass blends by its first layer's op.
HGrMaterial LayeredMaterial(const Stages& s, bool faded, u32 flags, u32 sortOrder) {
    if (s.n < 2) return nullptr;
    // Three layers make two passes of 2 and 1, the second blended by ops[2]. Five layers make
    // three passes holding the first four.
    u32 passes = s.n == 2 ? 1 : s.n == 3 ? 2 : 3;
    const u32 perPass[3] = {2, 1, 1};
    u32 kinds[3] = {faded ? FadedKind(s.ops[0]) : s.ops[0], s.n > 2 ? s.ops[2] : 0, s.n > 3 ? s.ops[3] : 0};
    return MappedPasses(s, passes, perPass, kinds, faded, flags, sortOrder);
}

// The faded variant: the layers blended by the instance's opacity in one pass when they fit
// it, else the all-3 rewrite, else the general build of key 0.
HGrMaterial FadedMaterial(MaterialBuild& b, const u32* w, u32 first) {
    Stages s;
    FileStages(b.g, first, w[2], *b.slots, &s);
    u32 flags = b.mm->buildFlags | w[0];
    // Word 6 selects a programmed material with 1 or 2, and 0 means none. Larger values are
    // refused.
    if (w[6] > 2) return ErrorMaterial();
    if (w[6]) {
        HGrMaterial h = ModelCreateProgrammedMaterial(s.n, s.textures, s.ops, s.args, s.data, s.index, flags, 15, 1);
        if (h) return h;
    }
    u32 firstOp = s.n ? s.ops[0] : 0;
    bool blendFirst = firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8;
    // A material that already blends, by its first operation or by sort order 11, goes to 15 when
    // faded; the others go to 11.
    u32 sortOrder = (w[3] == 11 || blendFirst) ? 15 : 11;
    // One pass is enough for one to four layers when the first has operation 0 or one of the
    // blending ones and each later layer has 13 or 14. Operations 0, 13, 14 qualify; 0, 5 does not
    // and is left to the next case.
    bool single = s.n && s.n <= 4 && (firstOp == 0 || blendFirst);
    for (u32 i = 1; i < s.n; ++i)
        if (s.ops[i] != 13 && s.ops[i] != 14) single = false;
    if (single) {
        u32 kind = FadedKind(firstOp), per = s.n;
        if (HGrMaterial h = MappedPasses(s, 1, &per, &kind, true, flags, sortOrder)) return h;
    }
    // This pair is also taken in one pass, but only if the second layer's argument has both 0x2
    // and 0x20 set.
    if (s.n == 2 && s.ops[0] == 0 && s.ops[1] == 5 && (s.args[1] & 0x22) == 0x22) {
        u32 kind = FadedKind(0), per = 2, order = w[3] == 11 ? 15 : 11;
        if (HGrMaterial h = MappedPasses(s, 1, &per, &kind, true, flags, order)) return h;
    }
    bool all3 = s.n > 0;
    for (u32 i = 0; i < s.n; ++i)
        if (s.ops[i] != 3 || (s.args[i] & 0x7)) all3 = false;
    if (all3) {
        // The layers had no source bits, so 0x12 supplies a source and a blend together, as
        // StagesAcceptable demands: 0x80 becomes 0x92.
        for (u32 i = 0; i < s.n; ++i) s.ops[i] = 4, s.args[i] |= 0x12;
        return MakeMaterial(b.g, s, flags, sortOrder);
    }
    u32 unused = 0;
    // GeneralMaterial reads the file's stages afresh. Key 0 keeps it from adding effect stages, so
    // its result word stays empty and can be dropped.
    return GeneralMaterial(b, 0, w, first, &unused);
}

// Builds the materials of MDL_KEY_EFFECT2. The material's own flag word is not used: 0x10 takes
// its place beside the build flags.
HGrMaterial Key2Material(MaterialBuild& b, const u32* w, u32 first) {
    Stages s;
    FileStages(b.g, first, w[2], *b.slots, &s);
    u32 flags = b.mm->buildFlags | 0x10;
    if (w[6] > 2) return ErrorMaterial();
    if (w[6] && w[3] <= 16)
        if (HGrMaterial h =
                ModelCreateProgrammedMaterial(s.n, s.textures, s.ops, s.args, s.data, s.index, flags, w[3], 0))
            return h;
    // When the first operation is 0 the whole material shrinks to one white stage that keeps the
    // first stage's argument, data and index.
    if (s.n && s.ops[0] == 0) {
        Stages one;
        one.Add(ModelDefaultTexture(MDL_TEX_WHITE), 0, s.args[0], s.data[0], s.index[0]);
        return MakeMaterial(b.g, one, flags, 0);
    }
    // Otherwise the file's stages stay and a clear texture with operation 1 is added on top. Its
    // data of -1 means no slot.
    s.Add(ModelDefaultTexture(MDL_TEX_CLEAR), 1, 0, -1, 0);
    return MakeMaterial(b.g, s, flags, 0);
}

// Rebuilds a material with the geometry's tint textures in place of its own. An index past the
// texture names shows the missing texture, while a known texture without a cached tint shows
// white. Only the material's own flags are passed, not the build flags.
HGrMaterial TintMaterial(MaterialBuild& b, const u32* w, u32 first) {
    Stages s;
    for (u32 i = first; i < first + w[2] && i < b.g->stages.size(); ++i) {
        const MdlStage& st = b.g->stages[i];
        u32 index = st.texture & 0x7F;
        HGrTexture t = index >= b.g->textureNames.size()                        ? ModelDefaultTexture(MDL_TEX_MISSING)
                       : index < b.g->tintCache.size() && b.g->tintCache[index] ? b.g->tintCache[index]
                                                                                : ModelDefaultTexture(MDL_TEX_WHITE);
        s.Add(t, st.operation, st.argument | 0x10000, (i32)st.data, (i32)st.index);
    }
    return MakeMaterial(b.g, s, w[0], w[3]);
}

// A binary material's own textures and extra values.
void BinaryInputs(const MaterialBuild& b, const u32* w, u32 firstStage, u32 firstValue, std::vector<HGrTexture>* textures,
                  std::vector<u32>* values) {
    for (u32 i = firstStage; i < firstStage + w[3] && i < b.g->binaryStages.size(); ++i)
        textures->push_back(ModelStageTexture(b.g->binaryStages[i].texture, b.g->binaryStages[i].slot, b.g, *b.slots));
    // Each value entry is three words and only the middle one is passed on. Testing 3 * i + 2
    // makes sure the whole entry exists.
    for (u32 i = firstValue; i < firstValue + w[8] && 3ull * i + 2 < b.g->valueEntries.size(); ++i)
        values->push_back(b.g->valueEntries[3 * i + 1]);
}

HGrMaterial LoadBinary(const wchar* file, const std::vector<HGrTexture>& textures, const std::vector<u32>& values,
                       u32 flags) {
    // The bit added here is not among those removed on the next line, so it reaches the loader.
    if (ModelGetMaterialSet() == 0) flags |= 0x4000;
    flags &= ~0x718418u;  // bits a material file does not take
    HGrMaterial h = GrMaterialLoad(file, (u32)textures.size(), textures.empty() ? nullptr : textures.data(),
                                   (u32)values.size(), values.empty() ? nullptr : values.data(), flags);
    return h ? h : ErrorMaterial();
}

HGrMaterial OwnBinary(const MaterialBuild& b, const u32* w, const std::vector<HGrTexture>& textures,
                      const std::vector<u32>& values, u32 flags) {
    if (w[2] >= b.g->materialFiles.size()) return ErrorMaterial();
    // The name is passed by address for resolving and used again afterwards, so the buffer has to
    // live until LoadBinary returns.
    wchar buffer[kChars];
    const wchar* name = b.g->materialFiles[w[2]].c_str();
    ModelResolveTexturePath(&name, b.g->name.c_str(), buffer, kChars);
    return LoadBinary(name, textures, values, flags);
}

// The binary build with its effect record (out, or null).
HGrMaterial BinaryMaterial(MaterialBuild& b, u32 key, const u32* w, u32 firstStage, u32 firstValue, const u8** record) {
    *record = nullptr;
    std::vector<HGrTexture> textures;
    std::vector<u32> values;
    BinaryInputs(b, w, firstStage, firstValue, &textures, &values);
    u32 flags = w[0] | b.mm->buildFlags;
    // Without a key or effect data the geometry's own file is loaded. With both, a missing entry
    // is an error and the own file is not used as a substitute.
    if (key == 0 || !b.table) return OwnBinary(b, w, textures, values, flags);
    if (b.keyIndex < 0) {
        LogPrintf(2, "no effect found for 0x%x", key);
        return ErrorMaterial();
    }
    if (w[2] >= b.g->materialFiles.size()) return ErrorMaterial();
    const std::u16string& own = b.g->materialFiles[w[2]];
    i32 m;
    wchar replacement[kChars] = {};
    AmetRecord r;
    if (AmetIdMode(b.table)) {
        // In id mode the file name is reduced to a number for the search, and a replacement id of
        // zero or above the limit counts as no entry.
        u32 id = FileNameToId(own.c_str());
        m = AmetFindBinaryId(b.table, id);
        if (m >= 0) AmetGetRecord(b.table, (u32)b.keyIndex, (u32)m, &r);
        if (m < 0 || r.replacementId == 0 || r.replacementId > FILE_ID_NAME_MAX_ID) {
            LogPrintf(1, "binary material 0x%x lacks effect entry for for 0x%x", id, key);
            return ErrorMaterial();
        }
        FileMakeIdName(r.replacementId, replacement);
    } else {
        // In path mode the search key is the file's path relative to the art root, in lower case
        // and without its first two characters. It is built from the geometry's directory, because
        // the stored name is joined to that.
        wchar dir[kChars] = {}, joined[kChars], full[kChars], relative[kChars];
        PathGetDir(dir, b.g->name.c_str(), kChars);
        PathJoin(joined, dir, own.c_str(), kChars);
        if (!OsGetFullPath(full, joined, kChars) || !OsPathMakeRelative(relative, 2, ModelArtRoot(), 0, full, kChars)) {
            wchar shown[kChars];
            MdlDisplayName(b.g->name.c_str(), shown, kChars);
            LogPrintf(1, "unable to create effect key for model %S", shown);
            return ErrorMaterial();
        }
        StrLowerInPlaceW(relative, StrLenW(relative));
        const wchar* search = StrLenW(relative) >= 2 ? relative + 2 : relative;
        m = AmetFindBinaryPath(b.table, search);
        if (m >= 0) AmetGetRecord(b.table, (u32)b.keyIndex, (u32)m, &r);
        if (m < 0 || r.replacement.empty()) {
            LogPrintf(1, "binary material '%S' lacks effect entry for 0x%x", search, key);
            return ErrorMaterial();
        }
        PathJoin(replacement, ModelArtRoot(), r.replacement.c_str(), kChars);
    }
    *record = AmetRecordAddress(b.table, (u32)b.keyIndex, (u32)m);
    std::vector<HGrTexture> effectTextures;
    for (u32 k = 0; k < r.textureCount; ++k) {
        u32 kind = AmetWord(r.textureKinds, k), value = AmetWord(r.textureValues, k);
        // Kind 1 takes a texture from the effect table. Any other kind is a position among the
        // material's own textures, with the missing texture for positions past their end.
        if (kind == 1) effectTextures.push_back(b.table->textures[value]);
        else effectTextures.push_back(value < textures.size() ? textures[value] : ModelDefaultTexture(MDL_TEX_MISSING));
    }
    return LoadBinary(replacement, effectTextures, values, flags);
}

// The named-constant indices a binary material's parts animate.
void BinaryConstants(MaterialBuild& b, u32 key, const u32* w, const u8* record) {
    std::vector<u32>& out = b.mm->constantIndices;
    u32 count = (u32)b.g->constants.size();
    // The tint key, and an ordinary key without a record, take the material's whole range, from
    // word 6 up to but not including word 7.
    if (key == MDL_KEY_TINT || (key != MDL_KEY_FADED && key != MDL_KEY_EFFECT2 && !record)) {
        if (key == MDL_KEY_FADED) return;
        for (u32 c = w[6]; c < w[7] && c < count; ++c) out.push_back(c);
        return;
    }
    // The faded key without a record animates nothing, and MDL_KEY_EFFECT2 never does.
    if (!record || key == MDL_KEY_EFFECT2) return;
    AmetRecord r;
    AmetReadRecord(b.table, record, &r);
    for (u32 k = 0; k < r.constantCount; ++k) {
        if (AmetWord(r.constantKinds, k) != 4) continue;
        // The record counts from the material's first constant: value 2 with word 6 at 10 gives
        // index 12. An index past the end becomes 0 for ordinary keys and is dropped for the faded
        // one.
        u32 index = AmetWord(r.constantValues, k) + w[6];
        if (index < count) out.push_back(index);
        else if (key != MDL_KEY_FADED && count) out.push_back(0);
    }
}

// Fills one set in two passes, plain materials first and binary ones after them, so binary
// material n sits at slot materials + n. The arrays all have that common length, and slots without
// a constant range or effect record keep 0 and null.
ModelMaterials* BuildByKey(ModelGeometry* g, u32 key, HGrTexture* const slots, u32 texAnimations, u32 buildFlags) {
    auto* mm = new ModelMaterials;
    mm->geometry = g;
    mm->key = key;
    memcpy(mm->slots, slots, sizeof mm->slots);
    mm->buildFlags = buildFlags;
    u32 materials = MaterialCount(g), binaries = BinaryCount(g), count = materials + binaries;
    mm->materials.assign(count, nullptr);
    mm->constantStart.assign(count, 0);
    mm->constantEnd.assign(count, 0);
    mm->effectRecords.assign(count, nullptr);
    const ModelEffectTable* table = ModelEffectTableGet((g->flags & MDL_GEOM_BY_PATH) ? 1 : 0);
    // A table without a header counts as no effect data, so the code below needs to test only for
    // null.
    if (!table->header) table = nullptr;
    bool debug = key == MDL_KEY_TINT || key == MDL_KEY_FLAT;
    if (!debug) mm->effectData = table;
    MaterialBuild b{g, mm, &slots, texAnimations, table, table ? AmetFindKey(table, key) : -1};
    u32 result = 0;
    u32 first = 0;
    for (u32 n = 0; n < materials; ++n) {
        const u32* w = &g->materials[7u * n];
        HGrMaterial h;
        if (key == MDL_KEY_FLAT) h = HandleDuplicate(ModelDefaultMaterial(MDL_DEFAULT_FLAT));
        else if (key == MDL_KEY_TINT) h = TintMaterial(b, w, first);
        else if (key == MDL_KEY_FADED) h = FadedMaterial(b, w, first);
        else if (key == MDL_KEY_EFFECT2) h = Key2Material(b, w, first);
        else h = GeneralMaterial(b, key, w, first, &result);
        mm->materials[n] = h;
        // The words hold only a count, so the first stage is a running sum and must advance
        // whichever builder ran. Counts of 2, 3 and 1 start at stages 0, 2 and 5.
        first += w[2];
    }
    u32 firstStage = 0, firstValue = 0;
    for (u32 n = 0; n < binaries; ++n) {
        const u32* w = &g->binaryMaterials[9u * n];
        u32 slot = materials + n;
        // Start and end enclose this material's part of the shared constantIndices list. The end
        // is taken after the branches, so a flat material gets an empty range.
        mm->constantStart[slot] = (u32)mm->constantIndices.size();
        const u8* record = nullptr;
        if (key == MDL_KEY_FLAT) {
            mm->materials[slot] = HandleDuplicate(ModelDefaultMaterial(MDL_DEFAULT_FLAT));
        } else if (key == MDL_KEY_TINT) {
            std::vector<HGrTexture> textures;
            std::vector<u32> values;
            BinaryInputs(b, w, firstStage, firstValue, &textures, &values);
            // BinaryInputs may stop early at the end of binaryStages, so the loop goes by the
            // textures found and not by the count in word 3.
            for (u32 i = 0; i < textures.size(); ++i) {
                u32 index = g->binaryStages[firstStage + i].texture & 0x7F;
                textures[i] = index < g->tintCache.size() && g->tintCache[index] ? g->tintCache[index]
                                                                                 : ModelDefaultTexture(MDL_TEX_WHITE);
            }
            mm->materials[slot] = OwnBinary(b, w, textures, values, w[0]);
            BinaryConstants(b, key, w, nullptr);
        } else {
            mm->materials[slot] = BinaryMaterial(b, key, w, firstStage, firstValue, &record);
            mm->effectRecords[slot] = record;
            BinaryConstants(b, key, w, record);
            if (key != MDL_KEY_FADED && key != MDL_KEY_EFFECT2 && b.keyIndex >= 0) {
                AmetEntry e;
                AmetGetEntry(table, (u32)b.keyIndex, &e);
                // For ordinary keys, a set whose materials are all binary still reports this
                // effect flag, which GeneralMaterial would otherwise have raised.
                if (e.flags & 0x1) result |= 0x1000;
            }
        }
        mm->constantEnd[slot] = (u32)mm->constantIndices.size();
        firstStage += w[3];
        firstValue += w[8];
    }
    // The faded key reports one fixed flag, the debug keys and MDL_KEY_EFFECT2 none, and other
    // keys what the effect entries raised.
    mm->resultFlags = key == MDL_KEY_FADED ? 0x20000000u : debug || key == MDL_KEY_EFFECT2 ? 0 : result;
    return mm;
}

// The set must have no references left. It is taken out of both the geometry's list and the
// unreferenced list before it is deleted, which is also what lets the loops calling this come to
// an end.
void Destroy(ModelMaterials* mm) {
    if (mm->refs) EdAssertFail("", "MdlMtl", ED_LINE(620));
    for (HGrMaterial h : mm->materials) ModelCloseHandle(h);
    auto& sets = mm->geometry->materialSets;
    sets.erase(std::remove(sets.begin(), sets.end(), mm), sets.end());
    g_unreferenced.erase(std::remove(g_unreferenced.begin(), g_unreferenced.end(), mm), g_unreferenced.end());
    delete mm;
}

// The caller's object is replaced by mm (one reference taken already).
void Swap(ModelGeometry* g, ModelMaterials** io, u32* flags, ModelMaterials* mm) {
    // The old set's flags go before the new set's are added, so a bit both of them have ends up
    // set. With the new reference already taken, asking for the same set again goes from 1 to 2
    // and back to 1, never through 0, which would park a set still in use.
    if (*io) {
        *flags &= ~(*io)->resultFlags;
        ModelGeometryReleaseMaterials(g, *io);
    }
    *io = mm;
    *flags |= mm->resultFlags;
}

}  // namespace

HGrMaterial ModelCreateMaterial(u32 count, const HGrTexture* textures, const u32* ops, const u32* args, const i32* data,
                                const i32* indices, u32 flags, u32 sortOrder) {
    u32 changed[kMaxStages];
    // Under material set 1 an argument with both 0x2 and 0x20 trades source 0x2 for 0x4, so 0x22
    // becomes 0x24. The caller's array is const, hence the copy, and flag 0x2000 is added only if
    // something changed.
    if (ModelGetMaterialSet() == 1 && args && count <= kMaxStages) {
        bool any = false;
        for (u32 i = 0; i < count; ++i) {
            changed[i] = args[i];
            if ((args[i] & 0x22) == 0x22) {
                changed[i] = (args[i] & ~0x2u) | 0x4;
                any = true;
            }
        }
        if (any) {
            flags |= 0x2000;
            args = changed;
        }
    }
    return GrMaterialCreate(count, textures, ops, args, data, indices, flags, sortOrder);
}

HGrMaterial ModelCreateProgrammedMaterial(u32 count, const HGrTexture* textures, const u32* ops, const u32* args,
                                          const i32* data, const i32* indices, u32 flags, u32 sortOrder, u32 faded) {
    Stages s;
    for (u32 i = 0; i < count && i < kMaxStages; ++i) s.Add(textures[i], ops[i], args[i], data[i], indices[i]);
    u32 caps = GrDeviceHasDefault() ? GrDeviceGetSetting(nullptr, 19) : 0;
    // The glow program is used only for exactly two layers and a device with both capability bits.
    // If creation fails, control falls through to the layered build.
    if ((caps & 0x8000) && (caps & 0x200) && s.n == 2 && ModelGlowProgram()) {
        HGrMaterialProgram program = ModelGlowProgram();
        const u32 perPass = 2, value = sortOrder == 2 && !faded ? 0 : 7;
        HGrMaterial h = GrMaterialCreateProgrammed(1, &program, nullptr, &perPass, s.textures, s.args, s.data, s.index,
                                                   &value, flags | 0x1800000, std::min(sortOrder, 16u));
        if (h) return h;
    }
    // Devices with programs but not the glow program take the same layers as precompiled
    // two- and three-layer materials; the mapped layers are their equivalent here.
    return LayeredMaterial(s, faded, flags, std::min(sortOrder, 16u));
}

// Gives the caller a set matching the key, build flags and slot textures, and swaps it into io
// along with its result flags. A new set goes on the geometry's list so that later calls find it.
u32 ModelGeometryGetMaterials(ModelGeometry* g, u32 key, HGrTexture* const slots, u32 texAnimations,
                              ModelMaterials** io, u32* flags) {
    if (!slots) EdAssertFail("", "MdlMtl", ED_LINE(100));
    if (!ModelDefaultsMade()) ModelCreateDefaults();
    u32 build = BuildFlags(*flags);
    for (ModelMaterials* mm : g->materialSets)
        if (mm->key == key && mm->buildFlags == build && !memcmp(mm->slots, slots, sizeof mm->slots)) {
            // A parked set taken up again must leave the unreferenced list, or ageing would try to
            // destroy it while in use.
            if (mm->refs == 0)
                g_unreferenced.erase(std::remove(g_unreferenced.begin(), g_unreferenced.end(), mm),
                                     g_unreferenced.end());
            ++mm->refs;
            Swap(g, io, flags, mm);
            return mm->resultFlags;
        }
    ModelMaterials* mm = BuildByKey(g, key, slots, texAnimations, build);
    g->materialSets.push_back(mm);
    Swap(g, io, flags, mm);
    return mm->resultFlags;
}

// Null is accepted, but one release too many asserts. The last release destroys nothing: it stamps
// the time and appends the set, which keeps the list ordered with the oldest at the front.
void ModelGeometryReleaseMaterials(ModelGeometry*, ModelMaterials* mm) {
    if (!mm) return;
    if (mm->refs == 0) EdAssertFail("", "MdlMtl", ED_LINE(560));
    if (--mm->refs) return;
    mm->releaseTime = g_clock;
    g_unreferenced.push_back(mm);
}

void ModelMaterialsAge(i64 units) {
    g_clock += units;
    // After a reset to 0 the old release times would lie in the future and the sets would outstay
    // their time, so they are all destroyed now.
    if (g_clock < 0) {
        g_clock = 0;
        ModelMaterialsFlush();
        return;
    }
    // The oldest release is in front, so the first set that is too young ends the search. A set
    // released at 500000 goes once the clock reaches 1500000.
    while (!g_unreferenced.empty() && g_clock - g_unreferenced.front()->releaseTime >= kLifetime)
        Destroy(g_unreferenced.front());
}

void ModelMaterialsFlush() {
    while (!g_unreferenced.empty()) Destroy(g_unreferenced.front());
}

// Needs every set of the geometry released beforehand, since Destroy asserts on a remaining
// reference. The materials go first and the cached textures they were built from after them.
void ModelGeometryClearMaterials(ModelGeometry* g) {
    while (!g->materialSets.empty()) Destroy(g->materialSets.back());
    for (HGrTexture& t : g->textureCache) ModelCloseHandle(t);
    for (HGrTexture& t : g->tintCache) ModelCloseHandle(t);
    for (HGrTexture& t : g->slotCache) ModelCloseHandle(t);
    for (HGrTexture& t : g->secondarySlotCache) ModelCloseHandle(t);
    g->textureCache.clear();
    g->tintCache.clear();
}
