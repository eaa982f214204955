// The composite caches: component textures by file id and resolution (a full-resolution
// texture not yet downloaded is made from its half-resolution file and replaced once the real
// file is there), monster skins by character type, and the builder of character models.
#include <unordered_map>

#include "Av/CpsInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Gr/GrImage.h"
#include "Gr/GrTexture.h"

namespace {

const char kCpsCacheSrc[] = "CpsCache";

// The entry owns its handle; callers are given duplicates. A nonzero synthesized marks a texture
// made from the half-resolution file, which may be replaced later.
struct Entry {
    u32 synthesized;
    HGrTexture texture;
};

// Game thread only.
std::unordered_map<u32, Entry> g_textures;
// Keyed by character type code, not by file id. Each handle is owned by the map until
// CpsCacheEmpty closes it.
std::unordered_map<u32, HGrTexture> g_skins;

bool InArchive(u32 fileId) { return FileArchiveHasIdStream(nullptr, fileId, 0) != 0; }

HGrTexture LoadById(u32 fileId, u32 flags) {
    wchar name[FILE_ID_NAME_CHARS];
    CpsDataMakeName(fileId, name, FILE_ID_NAME_CHARS);
    return GrTextureLoad(name, flags);
}

// Twice the size of the half-resolution file, or null when it cannot be read.
HGrTexture Synthesize(u32 halfFileId) {
    // Loads the small image, enlarges it in 32 bits, builds the smaller levels from the enlarged
    // one, and converts the whole chain to the output format before the texture is created.
    wchar name[FILE_ID_NAME_CHARS];
    CpsDataMakeName(halfFileId, name, FILE_ID_NAME_CHARS);
    void* small = nullptr;
    u32* palette = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    u32 size[2] = {0, 0}, levels = 0;
    if (!GrImageLoadFile(name, &small, &palette, &format, size, &levels) || !small) return nullptr;
    const u32 big[2] = {size[0] * 2, size[1] * 2};
    u32 bigLevels = GrImageLevelCount(big);
    // The chain gets at most one level more than the file had, the new largest one. A file with a
    // single level gives no more than two.
    if (levels + 1 < bigLevels) bigLevels = levels + 1;
    // Resampled to 32 bits, then converted to the file's format across the chain.
    void* wide = GrImageAllocate(IMG_FORMAT_ARGB_8888, big, bigLevels, nullptr);
    void* wideLevels[IMG_MAX_LEVELS];
    void* smallLevels[IMG_MAX_LEVELS];
    // Each chain is one allocation, and the level arrays only point into it. That is why the
    // blocks are freed below and not the levels.
    ImgChainLevels(wide, wideLevels);
    ImgChainLevels(small, smallLevels);
    GrImageResampleArgs args = {IMG_FORMAT_ARGB_8888, big, smallLevels[0], palette, format, size, 0};
    GrImageResample(wideLevels[0], nullptr, &args);
    if (bigLevels > 1) {
        GrImageMipArgs mips = {IMG_FORMAT_ARGB_8888, big, 1, bigLevels, 0};
        GrImageGenerateMips(wideLevels, nullptr, &mips);
    }
    // No palette is passed on with the new texture, so a palettized source is kept in 32 bits
    // instead.
    ImgFormat outFormat = format == IMG_FORMAT_P_8 ? IMG_FORMAT_ARGB_8888 : format;
    void* out = GrImageAllocate(outFormat, big, bigLevels, nullptr);
    void* outLevels[IMG_MAX_LEVELS];
    ImgChainLevels(out, outLevels);
    GrImageBlt(outLevels, nullptr, outFormat, wideLevels, nullptr, IMG_FORMAT_ARGB_8888, big, bigLevels, 0);
    HGrTexture t = GrTextureCreate(out, outFormat, big, bigLevels, GR_TEXTURE_MODIFIABLE);
    GrImageFree(out);
    GrImageFree(wide);
    GrImageFree(small);
    return t;
}

}  // namespace

// Returns a duplicate that the caller must close, while the cache keeps its own handle. A lookup
// comes first; on a miss the texture is synthesized or loaded, then stored under its key.
HGrTexture CpsCacheGetTexture(u32 fileId, u32 flags, u32* synthesized) {
    if (!fileId) EdAssertFail("", kCpsCacheSrc, ED_LINE(71));
    bool half = flags & CPS_CACHE_HALF;
    // The top bit keeps the two resolutions of one id apart: 0x1234 is stored as 0x1234 in full
    // and 0x80001234 in half. CpsDataMakeName rejects ids with that bit, so the keys cannot
    // collide.
    u32 key = half ? fileId | 0x80000000u : fileId;
    // The half-resolution file has the next id: 500 is read from 501. With both flags set, file
    // 500 itself is read and its largest level dropped below.
    u32 file = half && !(flags & CPS_CACHE_SYNTHESIZE) ? fileId + 1 : fileId;
    bool present = InArchive(file);
    auto it = g_textures.find(key);
    if (it != g_textures.end()) {
        // An entry is given up only when it was synthesized, the full resolution is asked for and
        // the real file has arrived. All other hits are returned as they are.
        if (!(it->second.synthesized && !half && present)) {
            if (synthesized) *synthesized = it->second.synthesized;
            return HandleDuplicate(it->second.texture);
        }
        HandleClose(it->second.texture);
        g_textures.erase(it);
    }
    HGrTexture t = nullptr;
    u32 made = 0;
    if (!half && (flags & CPS_CACHE_SYNTHESIZE) && !present) {
        t = Synthesize(fileId + 1);
        made = t ? 1 : 0;
    }
    // Reached for ordinary loads and also when synthesis failed. A missing file is logged but
    // still requested, and the assertion fires only if the load gives nothing.
    if (!t) {
        if (!present) LogPrintf(2, "Composite texture file %u missing.", file);
        t = LoadById(file, GR_TEXTURE_MODIFIABLE);
        if (!t) EdAssertFail("", kCpsCacheSrc, ED_LINE(94));
        if (half && (flags & CPS_CACHE_SYNTHESIZE)) GrTextureRemoveLevel(t, 0);
    }
    g_textures[key] = Entry{made, t};
    if (synthesized) *synthesized = made;
    return HandleDuplicate(t);
}

// Duplicates handed out earlier are separate handles, and their holders still have to close them.
void CpsCacheEmpty() {
    for (auto& e : g_textures) HandleClose(e.second.texture);
    g_textures.clear();
    for (auto& e : g_skins) HandleClose(e.second);
    g_skins.clear();
}

u32 CpsCacheTestCount() { return (u32)(g_textures.size() + g_skins.size()); }

HModel CpsBuildCharacterModel(u32 agent, u32 modelFileId, const f32 position[3], const HGrTexture* overrides) {
    const CpsServices* svc = CpsGetServices();
    u32 charFlags = svc->agentGetCharFlags ? svc->agentGetCharFlags(agent) : 0;
    bool marked = charFlags & 0x8000;
    // Without the service the type counts as 2, so the flag value 4, which needs type 0, is not
    // set.
    u32 instance = svc->getInstanceType ? svc->getInstanceType() : 2;
    u32 modelFlags = marked && instance == 0 ? 4 : 0;
    wchar name[FILE_ID_NAME_CHARS];
    CpsDataMakeName(modelFileId, name, FILE_ID_NAME_CHARS);
    HModel model = nullptr;
    if (charFlags & 0x4) {
        u32 ids[8] = {};
        u32 n = svc->agentEnumCompositeIds ? svc->agentEnumCompositeIds(agent, ids, 8) : 0;
        if (n > 7) {
            LogPrintf(1,
                      "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry "
                      "was truncated.",
                      7u);
            n = 8;
        }
        // An agent with flag 0x4 but no ids, or whose composite model could not be created, falls
        // through to the plain ModelCreate below.
        if (n) {
            model = ModelCreateComposite(name, position, modelFlags, overrides);
            if (model) ModelRebuildFromFileIds(model, n, ids, nullptr);
        }
    }
    if (!model) model = ModelCreate(name, position, modelFlags, overrides);
    if (!model) return nullptr;
    // A marked NPC's model is told so through its keyed values (its sounds read them).
    if (marked) ModelSetSoundCallback(model, CPS_KEY_MARKED_NPC, 1);
    ModelSetCategory(model, 1);
    return model;
}

// Builds the model with the cached or freshly loaded skin as override. On the first use of a type
// it then tints the model's skin texture and caches it, so later models of that type skip both
// steps.
HModel CpsCacheGetMonsterModel(u32 agent, u32 typeCode, const f32 position[3]) {
    const CpsServices* svc = CpsGetServices();
    u32 tint = svc->agentGetTint ? svc->agentGetTint(agent) : 0;
    u32 record[8] = {};
    if (!svc->getCharTypeRecord || !svc->getCharTypeRecord(typeCode, record)) {
        LogPrintf(2, "Composite: no character type record %u for agent %u", typeCode, agent);
        return nullptr;
    }
    // The model and skin come from the server's NPC record: a model id of 0 or one beyond the
    // archive's names builds no model (the placeholder stands in), such a skin id no skin.
    if (!record[0] || (i32)record[0] < 0) {
        LogPrintf(2, "Composite: character type %u names no model file (0x%x)", typeCode, record[0]);
        return nullptr;
    }
    if ((i32)record[1] < 0) {
        LogPrintf(2, "Composite: character type %u names no skin file (0x%x); its model's own skin shows", typeCode,
                  record[1]);
        record[1] = 0;
    }
    bool hue = (tint & 0xFFFFFF) != 0;
    HGrTexture skin = nullptr;
    auto it = g_skins.find(typeCode);
    bool hit = it != g_skins.end();
    if (hit)
        skin = HandleDuplicate(it->second);
    else if (record[1])
        skin = LoadById(record[1], GR_TEXTURE_MODIFIABLE);
    // Only the first override is filled; the other five are null, as is the first when there is no
    // skin.
    HGrTexture overrides[6] = {skin};
    HModel model = CpsBuildCharacterModel(agent, record[0], position, overrides);
    // This handle was needed only for building the model, so it is closed even when that failed.
    HandleCloseSafe(skin);
    // A cached skin received its tint, if it had one, before it was stored. With neither a tint
    // nor a skin file there is nothing worth caching.
    if (!model || hit || (!hue && !record[1])) return model;
    HGrTexture own = nullptr;
    ModelGetTextures(model, 0, &own, nullptr);
    // The three low bytes of the tint are signed. For 0x00F60A the low byte 10 gives 0.628, the
    // next byte is -10 and gives 0.9, and the third is 0 and gives 1.0.
    if (hue) {
        if (own)
            GrTextureAdjustColor(own, 0, 1.0f, (f32)(i8)(tint & 0xFF) * 0.0628f, 1 + (f32)(i8)(tint >> 8) * 0.01f,
                                 1 + (f32)(i8)(tint >> 16) * 0.01f);
        else
            LogPrintf(2,
                      "Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  "
                      "FileId=%x.",
                      typeCode, record[0]);
    }
    // The handle from ModelGetTextures passes to the map here, so it is not closed in this
    // function.
    if (own) g_skins[typeCode] = own;
    return model;
}
