// Cluster models: model files fit to be batched by ground cover (one geoset, one plain
// single-texture material), with their geosets and their distinct textures.
#include <string.h>

#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Gr/GrTexture.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"

namespace {

// Decides whether a model can be drawn as a cluster and gathers geosets and textures for a whole
// list of models. The build loads every named model first, then takes a geoset from each one that
// qualifies and gives it an index into a list of textures without duplicates. That list borrows
// its strings from the loaded models, so they are released only at the very end. The geosets
// handed out are duplicated handles and do not depend on the models staying loaded.
enum : u32 {
    NAME_CHARS = 260,
    MATERIAL_DISABLE_CULLING = 0x80,
};

// Both pointers borrow from a loaded model. Only the first folderChars characters of folder count;
// the rest is a file name.
struct DistinctTexture {
    const wchar* folder;
    u32 folderChars;
    const wchar* name;
};

}  // namespace

// The caller owns the duplicated handle and has to close it.
HGrGeoset ModelGeometryGetClusterGeoset(ModelGeometry* g) {
    if (g->geosets.size() != 1) EdAssertFail("", "MdlCluster", ED_LINE(88));
    ModelGeometryBuildGeosets(g);
    return (HGrGeoset)HandleDuplicate(g->rows[0][0]);
}

u32 ModelGetClusterInfo(ModelGeometry* g, const wchar** fileName, const wchar** textureName) {
    wchar shown[NAME_CHARS];
    MdlDisplayName(g->name.c_str(), shown, NAME_CHARS);
    // A material takes 7 entries and a binary one 9, so 14 entries in materials are two materials
    // and rule the model out.
    u32 materials = (u32)(g->materials.size() / 7), binaries = (u32)(g->binaryMaterials.size() / 9);
    bool ok =
        g->geosets.size() == 1 && materials + binaries == 1 && g->materialRevision == 0 && !g->textureNames.empty();
    // Only an ordinary material gets these extra checks. A missing culling flag is logged but does
    // not rule the model out.
    if (ok && materials == 1) {
        u32 flags = g->materials[0];
        ok = g->materials[2] != 0 && !g->stages.empty() && !(flags & ~(u32)MATERIAL_DISABLE_CULLING) &&
             !(g->stages[0].argument & ~0x40000u) && g->stages[0].operation == 7;
        if (ok && !(flags & MATERIAL_DISABLE_CULLING))
            LogPrintfW(1, u"ClusterModel '%s' doesn't use GR_MATERIAL_DISABLE_CULLING", shown);
    }
    // On success the two names point into g and last only as long as it does; on failure both are
    // null.
    if (!ok) {
        LogPrintfW(2, u"Model: GetClusterInfo failed on '%s' (undefined)", shown);
        *fileName = *textureName = nullptr;
        return 0;
    }
    *fileName = g->name.c_str();
    *textureName = g->textureNames[0].c_str();
    return 1;
}

void ModelClusterBuild(u32 count, const wchar* const* names, HGrGeoset* geosets, u32* textureCount, u32* textureIndex,
                       HGrTexture* textures, u32* flags) {
    if (!count || !names || !geosets || !textureCount || !textureIndex || !textures || !flags)
        EdAssertFail("", "MdlCluster", ED_LINE(140));
    std::vector<ModelGeometry*> loaded(count, nullptr);
    for (u32 i = 0; i < count; ++i) {
        // Opened only to see whether the file is there; the handle is closed before the real load.
        HFile file = names[i] ? ModelOpenBloated(names[i], 1) : nullptr;
        if (!file) continue;
        HandleClose(file);
        ModelGeometry* g = nullptr;
        ModelLoadFile(names[i], &g, nullptr, nullptr);
        // A model with nothing to draw is treated like one that did not load.
        if (g && g->geosets.empty() && !g->cloudCount && !g->clothCount && !g->lightningCount && !g->streakCount) {
            ModelFileCacheRelease(g, 1);
            g = nullptr;
        }
        loaded[i] = g;
    }
    std::vector<DistinctTexture> distinct;
    for (u32 i = 0; i < count; ++i) {
        ModelGeometry* g = loaded[i];
        // 0 is also the index of the first real texture; for a model that did not load, the null
        // geoset tells the two apart.
        textureIndex[i] = 0;
        if (!g) {
            geosets[i] = nullptr;
            continue;
        }
        const wchar *file, *texture;
        if (!ModelGetClusterInfo(g, &file, &texture)) continue;
        geosets[i] = ModelGeometryGetClusterGeoset(g);
        // A relative texture name is looked up beside the model file, so equal names in different
        // folders are different textures. The folder lengths are compared first, then that many
        // characters.
        const wchar* folder = OsPathIsRelative(texture) ? file : texture;
        const wchar *start, *end;
        OsPathGetSpan(folder, &start, &end);
        u32 folderChars = (u32)(start - folder);
        u32 found = (u32)distinct.size();
        for (u32 k = 0; k < distinct.size(); ++k)
            if (!StrCmpIW(distinct[k].name, texture) && distinct[k].folderChars == folderChars &&
                (!folderChars || !StrCmpIW(distinct[k].folder, folder, (int)folderChars))) {
                found = k;
                break;
            }
        if (found == distinct.size()) {
            // found is the old size and so the index of this new entry. Each model adds one at
            // most, so count slots in textures are enough.
            distinct.push_back({folder, folderChars, texture});
            wchar path[NAME_CHARS];
            if (folderChars < 1) {
                textures[found] = GrTextureLoad(texture, 2);
            } else {
                wchar dir[NAME_CHARS];
                PathGetDir(dir, folder, NAME_CHARS);
                PathJoin(path, dir, texture, NAME_CHARS);
                textures[found] = GrTextureLoad(path, 2);
            }
        }
        textureIndex[i] = found;
        const MdlGeoset& gs = g->geosets[0];
        // Bit 1 is set when the vertex format has either bit of 0x300, bit 0 for
        // MDL_GEOM_FILE_1000; a geoset with both gives 3.
        flags[i] = ((gs.fvf & 0x300) ? 2 : 0) + ((g->flags & MDL_GEOM_FILE_1000) ? 1 : 0);
    }
    *textureCount = (u32)distinct.size();
    for (u32 k = (u32)distinct.size(); k < count; ++k) textures[k] = nullptr;
    for (ModelGeometry* g : loaded)
        if (g) ModelFileCacheRelease(g, 1);
}
