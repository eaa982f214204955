// Bone pruning for combined models.
#include "Mdl/MdlCombine.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <string>

#include "Base/Rtl/Dbg.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Mdl/MdlBloatRead.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlSeam.h"

bool MdlCombinePruneBones(const std::vector<u32>& words, std::vector<u32>* use, const std::vector<u32>& links,
                          MdlPrunedBones* out) {
    u32 n = (u32)words.size();
    if (use->size() != n || links.size() != n) return false;
    *out = MdlPrunedBones();
    out->keptIndex.assign(n, -1);
    out->deformIndex.assign(n, -1);
    // Kept bones keep their ancestors.
    for (u32 i = n; i-- > 0;) {
        if (!(*use)[i]) continue;
        u32 parent = words[i] & 0xFF;
        if (!parent) continue;
        if (parent - 1 >= i) return false;
        if (!(*use)[parent - 1]) (*use)[parent - 1] = 2;
    }
    std::vector<u32> stack;
    for (u32 i = 0; i < n; ++i) {
        u32 u = (*use)[i], flag = 0;
        if (u == 0) continue;
        if (u == 1) out->deformIndex[i] = (i32)out->deforming++;
        else if (u == 2) flag = MDL_BONE_ANCESTOR_ONLY;
        else return false;
        out->keptIndex[i] = (i32)out->kept.size();
        u32 key = words[i] & 0xFF, popped;
        if (key == 0) {
            popped = (u32)stack.size();
            stack.clear();
        } else {
            auto at = std::find(stack.rbegin(), stack.rend(), key);
            if (at == stack.rend()) return false;
            popped = (u32)(at - stack.rbegin());
            stack.resize(stack.size() - popped);
        }
        if (popped >= 256 || links[i] >= 31) return false;
        stack.push_back(i + 1);
        out->kept.push_back(i);
        out->words.push_back(popped | links[i] << 8 | flag | (words[i] & 0xC0000000u));
    }
    if (stack.size() >= 256) return false;
    out->depth = (u32)stack.size();
    return true;
}

// ---- merging part geosets ----

namespace {

struct CombineState {
    std::vector<std::u16string> names;
    i32 slotTexture[6] = {-1, -1, -1, -1, -1, -1};
    std::map<std::vector<u32>, u32> byKey;
    std::vector<MdlSeamMaterial> seamMaterials;
    std::vector<std::vector<u32>> materialWords;  // 7 words each
    std::vector<std::vector<MdlStage>> stages;
    std::vector<u32> visibility;
};

u32 CombinedName(CombineState* s, const ModelGeometry* part, u32 index, u32 slot) {
    if (slot < 6 && s->slotTexture[slot] >= 0) return (u32)s->slotTexture[slot];
    std::u16string name = part->textureNames[index];
    u32 stream = 0;
    if (OsPathIsRelative(name.c_str()) && !FileParseIdName(part->name.c_str(), &stream)) {
        wchar dir[260], path[260];
        PathGetDir(dir, part->name.c_str(), 260);
        PathJoin(path, dir, name.c_str(), 260);
        name = path;
    }
    u32 found = (u32)s->names.size();
    for (u32 k = 0; k < s->names.size(); ++k)
        if (!StrCmpIW(s->names[k].c_str(), name.c_str())) found = k;
    if (found == s->names.size()) s->names.push_back(name);
    if (slot < 6) s->slotTexture[slot] = (i32)found;
    return found;
}

// The combined material of a part's material and visibility byte, or -1 when refused.
i32 GetMaterial(CombineState* s, const ModelGeometry* part, u32 m, u32 vis, u32 destFlags, const u32* slotTexture) {
    u32 materials = (u32)(part->materials.size() / 7);
    if (m >= materials) return -1;  // binary materials are not merged here
    const u32* w = &part->materials[7 * (size_t)m];
    u32 first = 0;
    for (u32 k = 0; k < m; ++k) first += part->materials[7 * (size_t)k + 2];
    if (first + w[2] > part->stages.size() || w[2] > 15) return -1;
    std::vector<MdlStage> stages(part->stages.begin() + first, part->stages.begin() + first + w[2]);
    if (destFlags & 0x10)
        for (const MdlStage& st : stages)
            if ((st.slot & 0x1F) < 6 && !slotTexture[st.slot & 0x1F]) return -1;
    std::vector<u32> key = {vis, w[0], w[1], w[2], w[3], w[4], w[6]};
    for (MdlStage& st : stages) {
        u32 index = st.texture & 0x7F;
        if (index < part->textureNames.size())
            st.texture = (st.texture & ~0x7Fu) | CombinedName(s, part, index, st.slot & 0x1F);
        key.insert(key.end(), {st.texture, st.slot & 0x1F, st.argument, st.data, st.index, st.operation});
    }
    auto it = s->byKey.find(key);
    if (it != s->byKey.end()) return (i32)it->second;
    u32 n = (u32)s->seamMaterials.size();
    s->byKey[key] = n;
    s->seamMaterials.emplace_back();
    s->materialWords.emplace_back(w, w + 7);
    s->stages.push_back(std::move(stages));
    s->visibility.push_back(vis);
    return (i32)n;
}

}  // namespace

void ModelGeometryCombine(ModelGeometry* dest, u32 count, ModelGeometry* const* parts, ModelAnimation* base,
                          const u32 slotTexture[6], u32* partFlags) {
    dest->skeletonSignature = base->skeletonSignature;
    dest->visibilitySignature = base->visibilitySignature;
    CombineState s;
    std::vector<u32> use(base->bones.size(), 0);
    for (u32 i = 0; i < count; ++i) {
        ModelGeometry* p = parts[i];
        partFlags[i] = 0;
        if (p->skeletonSignature != base->skeletonSignature) {
            DbgPrintEmpty("Unmatched skeletons for the base and a part");
            continue;
        }
        if (p->visibilitySignature != base->visibilitySignature) {
            DbgPrintEmpty("Unmatched visability for the base and a part");
            continue;
        }
        std::vector<u32> vis(p->geosets.size(), 0);
        for (size_t v = 0; v < p->visibilityLists.size(); ++v)
            for (const MdlVisTarget& t : p->visibilityLists[v]) {
                if (t.kind == 1) LogPrintf(2, "unsupported visobject");
                if (t.kind == 0 && t.index < vis.size()) vis[t.index] = (u32)v + 1;
            }
        partFlags[i] = p->fileFlags;
        dest->fileFlags |= p->fileFlags;
        dest->flags |= p->flags & ~(u32)MDL_GEOM_COMBINED;
        for (size_t gi = 0; gi < p->geosets.size(); ++gi) {
            const MdlGeoset& gs = p->geosets[gi];
            if ((gs.fvf & 0xF) != 0x7) continue;  // merged geosets carry palette words and normals
            i32 m = GetMaterial(&s, p, gs.material, vis[gi], dest->flags, slotTexture);
            if (m < 0) continue;
            MdlSeamMaterial& sm = s.seamMaterials[(size_t)m];
            if (sm.sources.empty()) {
                sm.fvf = gs.fvf;
                sm.stride = gs.vertexSize;
            } else if (sm.fvf != gs.fvf) {
                continue;
            }
            MdlSeamSource src;
            src.vertices = gs.vertices;
            src.vertexCount = gs.vertexCount;
            src.groupSizes = gs.groups;
            src.groupBones = gs.palette;
            for (u32 k = 0; k < gs.recordCount; ++k) {
                const u8* r = gs.records12 + 12 * (size_t)k;
                src.seams.push_back({MdlGet32(r), MdlGet32(r + 4), MdlGet32(r + 8)});
            }
            for (int j = 0; j < 3; ++j) {
                src.lists[j] = gs.indices[j];
                src.listCounts[j] = gs.indexCounts[j];
            }
            sm.sources.push_back(std::move(src));
        }
    }
    bool tooMany = false;
    if (!MdlSeamWeld(&s.seamMaterials, &use, &tooMany)) {
        LogPrintf(2, "Model: combine failed");
        return;
    }
    if (tooMany) {
        wchar shown[260];
        MdlDisplayName(base->name.c_str(), shown, 260);
        LogPrintfW(2, u"Too many groups for '%s'", shown);
    }
    // Bones: the unused ones dropped, the kept ones renumbered.
    std::vector<u32> words, links(base->bones.size(), 0);
    for (const MdlBone& b : base->bones) words.push_back(b.flags);
    MdlPrunedBones pruned;
    if (!MdlCombinePruneBones(words, &use, links, &pruned)) {
        LogPrintf(2, "Model: combine failed");
        return;
    }
    std::vector<MdlBone> kept;
    for (size_t k = 0; k < pruned.kept.size(); ++k) {
        kept.push_back(base->bones[pruned.kept[k]]);
        kept.back().flags = pruned.words[k];
    }
    base->bones.swap(kept);
    base->boneCount = (u32)base->bones.size();
    base->boneWord = (base->boneWord & ~0xFFu) | pruned.depth;
    // Materials, names and geosets.
    dest->textureNames = s.names;
    size_t bytes = 0;
    for (const MdlSeamMaterial& m : s.seamMaterials)
        bytes += m.vertices.size() + 2 * (m.lists[0].size() + m.lists[1].size() + m.lists[2].size());
    dest->chunk.assign(bytes, 0);
    u8* at = dest->chunk.data();
    for (size_t k = 0; k < s.seamMaterials.size(); ++k) {
        dest->materials.insert(dest->materials.end(), s.materialWords[k].begin(), s.materialWords[k].end());
        dest->stages.insert(dest->stages.end(), s.stages[k].begin(), s.stages[k].end());
        const MdlSeamMaterial& m = s.seamMaterials[k];
        if (!m.vertexCount) continue;
        MdlGeoset gs = {};
        gs.material = (u16)k;
        gs.vertexCount = m.vertexCount;
        gs.fvf = m.fvf;
        gs.vertexSize = m.stride;
        memcpy(at, m.vertices.data(), m.vertices.size());
        gs.vertices = at;
        at += m.vertices.size();
        for (int j = 0; j < 3; ++j) {
            gs.indexCounts[j] = (u32)m.lists[j].size();
            memcpy(at, m.lists[j].data(), 2 * m.lists[j].size());
            gs.indices[j] = (const u16*)at;
            at += 2 * m.lists[j].size();
        }
        gs.groups = m.groupSizes;
        for (u32 b : m.groupBones) gs.palette.push_back((u32)std::max(pruned.deformIndex[b], 0));
        dest->geosets.push_back(std::move(gs));
        if (s.visibility[k]) {
            if (dest->visibilityLists.size() < s.visibility[k]) dest->visibilityLists.resize(s.visibility[k]);
            dest->visibilityLists[s.visibility[k] - 1].push_back({0, (u32)dest->geosets.size() - 1});
        }
    }
    if (dest->flags & 0x1) dest->boneSlots = pruned.deforming;
}
