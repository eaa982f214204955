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

// Drops the bones whose use is 0 and rewrites the others' words. In use, 1 marks a bone that
// deforms and 2 one kept only to carry others; ancestors are added to it in place, even when the
// call then fails. On input a word's low byte is the parent's index + 1, on output the number of
// stack entries to pop before the bone.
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
        // A parent has to come before its child. That is also why one pass from the last bone down
        // is enough: a parent marked here is still to be visited and will mark its own parent.
        if (parent - 1 >= i) return false;
        // Only an unused parent is changed; one that deforms keeps its 1.
        if (!(*use)[parent - 1]) (*use)[parent - 1] = 2;
    }
    // Holds the index + 1 of the bones on the path from the root to the latest kept bone, the same
    // form as the parent byte.
    std::vector<u32> stack;
    for (u32 i = 0; i < n; ++i) {
        u32 u = (*use)[i], flag = 0;
        if (u == 0) continue;
        // Deforming indices count only bones with use 1, while keptIndex counts every kept bone,
        // so the two numberings drift apart after the first ancestor-only bone.
        if (u == 1) out->deformIndex[i] = (i32)out->deforming++;
        else if (u == 2) flag = MDL_BONE_ANCESTOR_ONLY;
        else return false;
        out->keptIndex[i] = (i32)out->kept.size();
        u32 key = words[i] & 0xFF, popped;
        if (key == 0) {
            // A root ends whatever chain was open, so the whole stack is popped.
            popped = (u32)stack.size();
            stack.clear();
        } else {
            // The distance from the top of the stack is the pop count. If bones 1 and 2 are both
            // children of bone 0, the stack is {1, 2} when bone 2 comes, its key 1 lies one below
            // the top, and popped is 1.
            auto at = std::find(stack.rbegin(), stack.rend(), key);
            // The parent was already popped, so the bones are not in depth-first order and pop
            // counts cannot describe them.
            if (at == stack.rend()) return false;
            popped = (u32)(at - stack.rbegin());
            stack.resize(stack.size() - popped);
        }
        // The pop count has to fit the low byte of the new word, and the link count is kept to 30
        // at most.
        if (popped >= 256 || links[i] >= 31) return false;
        stack.push_back(i + 1);
        out->kept.push_back(i);
        // The top two bits of the old word survive. A pop count of 1 with 2 links and no other
        // bits gives 0x201.
        out->words.push_back(popped | links[i] << 8 | flag | (words[i] & 0xC0000000u));
    }
    // The depth is what remains on the stack after the last bone. The caller stores it in the low
    // byte of boneWord, hence the limit.
    if (stack.size() >= 256) return false;
    out->depth = (u32)stack.size();
    return true;
}

// ---- merging part geosets ----

namespace {

// A list of names found case-insensitively, in the order they were first met.
struct NameTable {
    std::vector<std::u16string> names;
    // Adds the name when it is not there yet, so a lookup always yields an index. Names are not
    // removed or moved, which lets texture words and materials hold these indices from the start.
    u32 Find(const std::u16string& name) {
        for (u32 k = 0; k < names.size(); ++k)
            if (!StrCmpIW(names[k].c_str(), name.c_str())) return k;
        names.push_back(name);
        return (u32)names.size() - 1;
    }
};

// A cloud of a part taken into a combined material.
struct CombineCloud {
    const ModelGeometry* part;
    u32 index;
};

// One material or binary material of the combined model: the first source seen for its
// words, stages and names, and the geosets and clouds of every part that use it.
struct CombineMaterial {
    u32 kind = 0;  // 0 material, 1 binary material
    u32 vis = 0;   // visibility object + 1, 0 none
    // Stays 0 until all parts are in; it is given out late because ordinary materials must be
    // numbered before binary ones.
    u32 number = 0;
    std::vector<u32> words;  // 7 or 9 words
    std::vector<MdlStage> stages;
    std::vector<MdlBinaryStage> binaryStages;
    std::vector<MdlConstant> constants;
    std::vector<u32> values;  // 3 words each
    std::vector<CombineCloud> clouds;
    // Points into the parts' own cloth lists, so the parts must stay alive and unchanged until the
    // combined records are written.
    std::vector<const MdlCloth*> cloths;
};

struct CombineState {
    NameTable textures, binaries;
    // The texture index that serves each of the slots 0 to 5, or -1 while no part has used the
    // slot.
    i32 slotTexture[6] = {-1, -1, -1, -1, -1, -1};
    // From a material's identity, built by Candidate, to its index in materials.
    std::map<std::vector<u32>, u32> byKey;
    std::vector<CombineMaterial> materials;
    std::vector<MdlSeamMaterial> seamMaterials;  // one per combined material
};

// A part's name as the combined model lists it: relative names of a part file that has a
// folder are joined to that folder.
std::u16string PartName(const ModelGeometry* part, const std::u16string& name) {
    // A name that is already absolute, or any name of a part whose own name parses as a file id
    // and so has no folder, is kept as it is.
    u32 stream = 0;
    if (!OsPathIsRelative(name.c_str()) || FileParseIdName(part->name.c_str(), &stream)) return name;
    wchar dir[260], path[260];
    PathGetDir(dir, part->name.c_str(), 260);
    PathJoin(path, dir, name.c_str(), 260);
    return path;
}

// The combined texture word of a part's texture word: the first texture met for a slot
// serves every part in that slot.
u32 CombinedTexture(CombineState* s, const ModelGeometry* part, u32 texture, u32 slot) {
    // The low 7 bits are the texture index and the bits above them pass through. A word 0x83 in a
    // slot already served by texture 5 becomes 0x85.
    u32 index = texture & 0x7F;
    if (slot < 6 && s->slotTexture[slot] >= 0) return (texture & ~0x7Fu) | (u32)s->slotTexture[slot];
    // An index beyond the part's names leaves the word unchanged and does not claim the slot.
    if (index >= part->textureNames.size()) return texture;
    u32 found = s->textures.Find(PartName(part, part->textureNames[index]));
    if (slot < 6) s->slotTexture[slot] = (i32)found;
    return (texture & ~0x7Fu) | found;
}

// Whether the slot filter refuses a material naming this slot.
bool SlotRefused(u32 slotWord, u32 destFlags, const u32* slotTexture) {
    // Applies only while destination flag 0x10 is set, and then to slots 0 to 5 whose entry in
    // slotTexture is zero. Higher slots pass.
    u32 slot = slotWord & 0x1F;
    return (destFlags & 0x10) && slot < 6 && !slotTexture[slot];
}

enum CandidateResult { CANDIDATE_TAKEN, CANDIDATE_REFUSED, CANDIDATE_BROKEN };

// The candidate for material m of a part (its key out): taken, refused by the slot filter,
// or broken when its records do not add up.
CandidateResult Candidate(CombineState* s, const ModelGeometry* part, u32 m, u32 vis, u32 destFlags,
                          const u32* slotTexture, CombineMaterial* c, std::vector<u32>* key) {
    // Materials take 7 words and binary materials 9. The number m runs through the first kind and
    // then on into the second.
    u32 materials = (u32)(part->materials.size() / 7), binaries = (u32)(part->binaryMaterials.size() / 9);
    c->vis = vis;
    if (m < materials) {
        const u32* w = &part->materials[7 * (size_t)m];
        // Records do not store where their stages begin, so the counts of the earlier materials
        // are added up. With counts 2, 1 and 3, material 2 starts at stage 3. The sum has 64 bits
        // so that bad counts cannot wrap past the range check.
        u64 first = 0;
        for (u32 k = 0; k < m; ++k) first += part->materials[7 * (size_t)k + 2];
        if (first + w[2] > part->stages.size() || w[2] > 15) return CANDIDATE_BROKEN;
        c->stages.assign(part->stages.begin() + (long)first, part->stages.begin() + (long)(first + w[2]));
        // Every stage is tested before any texture is looked up, so a refused material adds no
        // names to the combined table.
        for (const MdlStage& st : c->stages)
            if (SlotRefused(st.slot, destFlags, slotTexture)) return CANDIDATE_REFUSED;
        c->kind = 0;
        c->words.assign(w, w + 7);
        // Word 5 is cleared and left out of the key, so materials that differ only there become
        // one. The key's leading 0 or 1 keeps the two kinds of material apart.
        c->words[5] = 0;
        *key = {0, vis, w[0], w[1], w[2], w[3], w[4], w[6]};
        for (MdlStage& st : c->stages) {
            st.slot &= 0x1F;
            // The texture is translated before it enters the key. Parts number their textures on
            // their own, and only the combined index shows that two of them mean the same one.
            st.texture = CombinedTexture(s, part, st.texture, st.slot);
            key->insert(key->end(), {st.texture, st.slot, st.argument, st.data, st.index, st.operation});
        }
        return CANDIDATE_TAKEN;
    }
    if (m - materials >= binaries) return CANDIDATE_BROKEN;
    u32 b = m - materials;
    const u32* w = &part->binaryMaterials[9 * (size_t)b];
    // Stages and value entries each need a running sum of their own, from words 3 and 8 of the
    // earlier records. Constants need none, as words 6 and 7 are the begin and end of their range.
    u64 firstStage = 0, firstValue = 0;
    for (u32 k = 0; k < b; ++k) {
        firstStage += part->binaryMaterials[9 * (size_t)k + 3];
        firstValue += part->binaryMaterials[9 * (size_t)k + 8];
    }
    // These tests cover every range copied below. The factor 3 is there because the entry count is
    // in entries while valueEntries is a flat list of words, three to an entry.
    if (firstStage + w[3] > part->binaryStages.size() || 3 * (firstValue + w[8]) > part->valueEntries.size() ||
        w[6] > w[7] || w[7] > part->constants.size() || w[2] >= part->materialFiles.size())
        return CANDIDATE_BROKEN;
    c->binaryStages.assign(part->binaryStages.begin() + (long)firstStage,
                           part->binaryStages.begin() + (long)(firstStage + w[3]));
    for (const MdlBinaryStage& st : c->binaryStages)
        if (SlotRefused(st.slot, destFlags, slotTexture)) return CANDIDATE_REFUSED;
    c->kind = 1;
    u32 name = s->binaries.Find(PartName(part, part->materialFiles[w[2]]));
    // Word 2 now indexes the combined file names. Words 6 and 7 stay 0 until ModelGeometryCombine
    // knows where the constants end up in the combined list.
    c->words = {w[0], w[1], name, w[3], w[4], 0, 0, 0, w[8]};
    c->constants.assign(part->constants.begin() + w[6], part->constants.begin() + w[7]);
    c->values.assign(part->valueEntries.begin() + (long)(3 * firstValue),
                     part->valueEntries.begin() + (long)(3 * (firstValue + w[8])));
    *key = {1, vis, w[0], w[1], name, w[3], w[4], w[7] - w[6], w[8]};
    for (MdlBinaryStage& st : c->binaryStages) {
        st.slot &= 0x1F;
        st.texture = CombinedTexture(s, part, st.texture, st.slot);
        key->insert(key->end(), {st.texture, st.slot, st.argument});
    }
    for (const MdlConstant& k : c->constants) key->insert(key->end(), {k.first, k.second});
    // The middle word of an entry does not count towards identity, and the combined model writes
    // it as 0.
    for (size_t v = 0; v < c->values.size(); v += 3) key->insert(key->end(), {c->values[v], c->values[v + 2]});
    return CANDIDATE_TAKEN;
}

// Both are negative so that they cannot be taken for a material index, which starts at 0.
const i32 kRefused = -1, kBroken = -2;

// The combined material of a part's material (its materials, then its binary materials) and
// visibility byte; kRefused by the slot filter, kBroken when its records do not add up.
i32 GetMaterial(CombineState* s, const ModelGeometry* part, u32 m, u32 vis, u32 destFlags, const u32* slotTexture) {
    CombineMaterial c;
    std::vector<u32> key;
    CandidateResult r = Candidate(s, part, m, vis, destFlags, slotTexture, &c, &key);
    if (r != CANDIDATE_TAKEN) return r == CANDIDATE_REFUSED ? kRefused : kBroken;
    // A known key returns the first material made for it and drops this candidate, which is how
    // parts come to share one material.
    auto it = s->byKey.find(key);
    if (it != s->byKey.end()) return (i32)it->second;
    u32 n = (u32)s->materials.size();
    s->byKey[key] = n;
    s->materials.push_back(std::move(c));
    // Grows together with materials, because both lists are read with the same index.
    s->seamMaterials.emplace_back();
    return (i32)n;
}

// The records lie in a byte buffer without promised alignment, so words are read and written
// through memcpy.
u32 Word(const u8* rec, u32 word) {
    u32 v;
    memcpy(&v, rec + 4 * word, 4);
    return v;
}

void PutWord(u8* rec, u32 word, u32 v) { memcpy(rec + 4 * word, &v, 4); }

// The stored emitters of cloud c of a part, in the order of their positions in the cloud.
std::vector<u32> CloudEmitters(const ModelGeometry* part, u32 c) {
    std::vector<u32> list;
    // Bounded by the owner list as well as the stored count, since the two come from separate
    // fields.
    for (u32 e = 0; e < part->emitterCount && e < part->emitterOwners.size(); ++e)
        if (part->emitterOwners[e] == c) list.push_back(e);
    // Emitters with equal positions keep their stored order, so repeated calls give the same list.
    // The combine relies on that when it walks the emitters twice.
    std::stable_sort(list.begin(), list.end(),
                     [&](u32 a, u32 b) { return part->emitterPositions[a] < part->emitterPositions[b]; });
    return list;
}

// The first obstacle of cloud c of a part.
u32 FirstObstacle(const ModelGeometry* part, u32 c) {
    // Word 21 of each 88-byte cloud record is its obstacle count. With counts 4, 0 and 2, cloud 2
    // begins at obstacle 4.
    u32 first = 0;
    for (u32 k = 0; k < c; ++k) first += Word(part->cloudBlock.data() + 88ull * k, 21);
    return first;
}

// Why a downloaded part cannot be combined, or null: what it may not bring (lights,
// lightning, streaks) and what the combine would otherwise have to trust (the parts its
// visibility objects name, the materials of its records, the vertex format of its geosets).
const char* PartFault(const ModelGeometry* p) {
    // Runs before the combine takes anything from the part. The later code indexes by visibility
    // target and by cloud record without testing again, so a new use of a part's index needs its
    // check here.
    if (!p->lights.empty() || !p->animatedLights.empty() || p->lightningCount || p->streakCount)
        return "it has lights, lightning or streaks";
    u32 materials = (u32)(p->materials.size() / 7 + p->binaryMaterials.size() / 9);
    for (const std::vector<MdlVisTarget>& list : p->visibilityLists)
        for (const MdlVisTarget& t : list) {
            if (t.kind == 1) {
                LogPrintf(2, "unsupported visobject");
                return "a visibility object names a light";
            }
            if (t.kind == 3) continue;  // a link location: the base's own are used
            // An unknown kind gets a count of 0, so any index with it is refused.
            size_t count = t.kind == 0   ? p->geosets.size()
                           : t.kind == 2 ? p->cloudCount
                           : t.kind == 4 ? p->cloths.size()
                                         : 0;
            if (t.index >= count) return "a visibility object names no part of it";
        }
    for (const MdlGeoset& gs : p->geosets) {
        if (gs.material >= materials) return "a geoset names no material";
        // Merged geosets carry palette words and normals, and no vertex colours.
        if ((gs.fvf & 0xF) != 0x7) return "a geoset lacks palette words or normals";
    }
    for (u32 c = 0; c < p->cloudCount; ++c) {
        // Tested before the record is read, one cloud at a time, so a large cloudCount ends at the
        // first record that does not fit.
        if (88ull * (c + 1) > p->cloudBlock.size()) return "its clouds are cut short";
        const u8* rec = p->cloudBlock.data() + 88ull * c;
        if (Word(rec, 2) >= materials) return "a cloud names no material";
        // The negated comparison also refuses a NaN.
        if (!(MdlRecordFloat(rec, 4) >= 0)) return "a cloud has a negative size";
    }
    for (const MdlCloth& c : p->cloths)
        if (c.material >= materials) return "a cloth record names no material";
    return nullptr;
}

// A link location of the combined model, with the emitter it was made for (-1: the base's).
struct CombineLink {
    MdlLinkLocation link;
    i32 emitter;
};

// Entries from the fifth word on hold a bone index + 1, with 0 for none. A bone renumbered from 5
// to 3 turns 6 into 4; a dropped bone has keptIndex -1 and so becomes 0, as does a number out of
// range.
void RemapBoneReferences(std::vector<std::vector<u32>>* refs, const MdlPrunedBones& pruned) {
    for (std::vector<u32>& r : *refs)
        for (size_t k = 4; k < r.size(); ++k)
            r[k] = r[k] >= 1 && r[k] <= pruned.keptIndex.size() ? (u32)(pruned.keptIndex[r[k] - 1] + 1) : 0;
}

}  // namespace

// Collects the parts' materials, welds their geosets, prunes the base's bones to those in use and
// then writes the destination. Parts whose signatures do not match the base are passed over with
// partFlags 0, while a faulty part fails the call. The base and its sources are changed in place,
// and only after the last check has passed.
bool ModelGeometryCombine(ModelGeometry* dest, u32 count, ModelGeometry* const* parts, ModelAnimation* base,
                          const u32 slotTexture[6], u32* partFlags) {
    dest->skeletonSignature = base->skeletonSignature;
    dest->visibilitySignature = base->visibilitySignature;
    wchar baseName[260];
    MdlDisplayName(base->name.c_str(), baseName, 260);
    // A part whose records do not add up fails the whole combine: the destination keeps
    // nothing of any part, the base is left as it was.
    const u32 destFlags = dest->flags;
    // A null partName means the fault lies in the parts taken together. Flags already merged from
    // earlier parts are undone, and partFlags is cleared for every part, including those not
    // reached yet.
    auto fail = [&](const wchar* partName, const char* why) {
        if (partName) LogPrintf(2, "Model: part '%S' cannot be combined into '%S': %s", partName, baseName, why);
        else LogPrintf(2, "Model: the parts of '%S' cannot be combined: %s", baseName, why);
        dest->fileFlags = 0;
        dest->flags = destFlags;
        for (u32 i = 0; i < count; ++i) partFlags[i] = 0;
        return false;
    };
    CombineState s;
    u32 boneCount = (u32)base->bones.size();
    std::vector<u32> use(boneCount, 0);
    for (u32 i = 0; i < count; ++i) {
        ModelGeometry* p = parts[i];
        partFlags[i] = 0;
        wchar partName[260];
        MdlDisplayName(p->name.c_str(), partName, 260);
        if (p->skeletonSignature != base->skeletonSignature) {
            DbgPrintEmpty("Unmatched skeletons for '%S' and '%S'", baseName, partName);
            continue;
        }
        if (p->visibilitySignature != base->visibilitySignature) {
            DbgPrintEmpty("Unmatched visability for '%S' and '%S'", baseName, partName);
            continue;
        }
        if (const char* why = PartFault(p)) return fail(partName, why);
        const char* broken = "a material's records do not add up";
        // For each item, the index + 1 of the visibility list that names it, 0 if none does.
        // PartFault has checked the indices used here. If several lists name one item, the last
        // one counts.
        std::vector<u32> geosetVis(p->geosets.size(), 0), cloudVis(p->cloudCount, 0), clothVis(p->cloths.size(), 0);
        for (size_t v = 0; v < p->visibilityLists.size(); ++v)
            for (const MdlVisTarget& t : p->visibilityLists[v]) {
                if (t.kind == 0) geosetVis[t.index] = (u32)v + 1;
                if (t.kind == 2) cloudVis[t.index] = (u32)v + 1;
                if (t.kind == 4) clothVis[t.index] = (u32)v + 1;
            }
        partFlags[i] = p->fileFlags;
        dest->fileFlags |= p->fileFlags;
        // Merged before the part's materials are looked up, because the slot filter reads bit 0x10
        // from dest->flags.
        dest->flags |= p->flags & ~(u32)MDL_GEOM_COMBINED;
        // Clouds come first, then cloths, then geosets. Materials are listed in the order they are
        // first met, so changing this order would change their numbers.
        for (u32 c = 0; c < p->cloudCount; ++c) {
            i32 m =
                GetMaterial(&s, p, Word(p->cloudBlock.data() + 88ull * c, 2), cloudVis[c], dest->flags, slotTexture);
            if (m == kBroken) return fail(partName, broken);
            // Negative results other than kBroken are refusals: the item is left out and the
            // combine goes on.
            if (m >= 0) s.materials[(size_t)m].clouds.push_back({p, c});
        }
        for (size_t k = 0; k < p->cloths.size(); ++k) {
            const MdlCloth& c = p->cloths[k];
            i32 m = GetMaterial(&s, p, c.material, clothVis[k], dest->flags, slotTexture);
            if (m == kBroken) return fail(partName, broken);
            if (m < 0) continue;
            s.materials[(size_t)m].cloths.push_back(&c);
            // Its palette groups and the one-bone groups of its colliders.
            std::vector<std::vector<u32>>& sets = s.seamMaterials[(size_t)m].boneSets;
            // The palette is one flat list cut up by groupSizes: sizes {3, 2} give entries 0 to 2
            // and 3 to 4. A group that would run past the palette ends the walk.
            size_t at = 0;
            for (u32 n : c.groupSizes) {
                if (at + n > c.palette.size()) break;
                sets.emplace_back(c.palette.begin() + (ptrdiff_t)at, c.palette.begin() + (ptrdiff_t)(at + n));
                at += n;
            }
            for (const MdlClothItem& item : c.items) sets.push_back({item.bone});
        }
        for (size_t gi = 0; gi < p->geosets.size(); ++gi) {
            const MdlGeoset& gs = p->geosets[gi];
            i32 m = GetMaterial(&s, p, gs.material, geosetVis[gi], dest->flags, slotTexture);
            if (m == kBroken) return fail(partName, broken);
            if (m < 0) continue;
            MdlSeamMaterial& sm = s.seamMaterials[(size_t)m];
            // The first geoset of a material sets its vertex format. All sources of the material
            // go into one vertex buffer with one stride, so each later one has to match.
            if (sm.sources.empty()) {
                sm.fvf = gs.fvf;
                sm.stride = gs.vertexSize;
            } else if (sm.fvf != gs.fvf) {
                return fail(partName, "its geosets and another part's of one material differ in vertex format");
            }
            MdlSeamSource src;
            src.vertices = gs.vertices;
            src.vertexCount = gs.vertexCount;
            src.groupSizes = gs.groups;
            src.groupBones = gs.palette;
            // Each seam record is 12 bytes, read as three words.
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
    // Must follow the loop over the parts, as it needs all sources of a material at once. The
    // merged vertices, index lists and palette groups it leaves in seamMaterials are what the
    // geosets are built from, and use then feeds the pruning.
    if (!MdlSeamWeld(&s.seamMaterials, &use, &tooMany))
        return fail(nullptr, "their palette groups, seams or index lists do not add up");
    if (tooMany) LogPrintfW(2, u"Too many groups for '%s'", baseName);
    // A geoset's indices are 16 bits wide.
    for (const MdlSeamMaterial& m : s.seamMaterials)
        if (m.vertexCount > 0x10000) return fail(nullptr, "one material would have more than 65,536 vertices");
    // Emitters name their clouds and positions in bytes: past 256 of either, the clouds stay out.
    u64 cloudTotal = 0, emitterSum = 0;
    for (const CombineMaterial& m : s.materials)
        for (const CombineCloud& c : m.clouds) {
            ++cloudTotal;
            emitterSum += CloudEmitters(c.part, c.index).size();
        }
    if (cloudTotal > 256 || emitterSum > 256) {
        LogPrintfW(2, u"Model: too many clouds to combine for '%s'", baseName);
        // Only the clouds go. Their materials keep their places and numbers, and the later loops
        // over clouds find nothing to do.
        for (CombineMaterial& m : s.materials) m.clouds.clear();
    }
    // Clouds use their bones; link locations (the base's, and one per cloud emitter) keep
    // theirs as carriers.
    std::vector<CombineLink> links;
    // With destination flag 0x10 set the base's own link locations are dropped, leaving just those
    // made for emitters.
    if (!(dest->flags & 0x10))
        for (const MdlLinkLocation& l : base->links) links.push_back({l, -1});
    u32 emitterTotal = 0;
    for (const CombineMaterial& m : s.materials)
        for (const CombineCloud& c : m.clouds) {
            u32 bone = Word(c.part->cloudBlock.data() + 88ull * c.index, 1);
            // A cloud's bone counts as deforming even if no vertex uses it, because the cloud
            // record stores a deforming index. 0xFFFFFFFF stands for no bone.
            if (bone != 0xFFFFFFFFu && bone < boneCount) use[bone] = 1;
            // In the cloud block the 80-byte emitter records follow the 88-byte cloud records. An
            // emitter starts with its bone word and the three floats of its point, which are all
            // its link needs.
            const u8* emitters = c.part->cloudBlock.data() + 88ull * c.part->cloudCount;
            for (u32 e : CloudEmitters(c.part, c.index)) {
                const u8* rec = emitters + 80ull * e;
                MdlLinkLocation l = {0, {0, 0, 0}, Word(rec, 0), 0};
                memcpy(l.point, rec + 4, 12);
                // Emitters are numbered in the order of this walk: materials, clouds, positions.
                // The loop that writes the emitters walks the same way, and the two must stay in
                // step for emitterLink to match.
                links.push_back({l, (i32)emitterTotal++});
            }
        }
    std::vector<u32> linkCounts(boneCount, 0);
    for (CombineLink& l : links) {
        // A link on a bone the skeleton does not have is moved to bone 0. This also covers an
        // empty skeleton, where the counts below are skipped.
        if (l.link.bone >= boneCount) l.link.bone = 0;
        if (!boneCount) continue;
        // Use 2 keeps the bone without giving it a deforming index; a bone that already deforms is
        // left alone.
        if (!use[l.link.bone]) use[l.link.bone] = 2;
        ++linkCounts[l.link.bone];
    }
    // Bones: the unused ones dropped, the kept ones renumbered, in the base and its sources.
    std::vector<u32> words;
    for (const MdlBone& b : base->bones) words.push_back(b.flags);
    MdlPrunedBones pruned;
    bool sourcesAgree = true;
    // The sources are cut down with the base's kept indices, so their bones must correspond one to
    // one.
    for (const ModelAnimation* src : base->sources)
        if (src && src->bones.size() != boneCount) sourcesAgree = false;
    if (!sourcesAgree || !MdlCombinePruneBones(words, &use, linkCounts, &pruned))
        return fail(nullptr, "the skeleton they use does not add up");
    // No check from here on can fail the call, so this is the point after which the base may be
    // changed.
    std::vector<MdlBone> kept;
    for (size_t k = 0; k < pruned.kept.size(); ++k) {
        kept.push_back(base->bones[pruned.kept[k]]);
        kept.back().flags = pruned.words[k];
    }
    for (ModelAnimation* src : base->sources) {
        if (!src) continue;
        std::vector<MdlBone> own;
        for (size_t k = 0; k < pruned.kept.size(); ++k) {
            own.push_back(src->bones[pruned.kept[k]]);
            // A source keeps its own bones apart from the pivot and the flag word, which follow
            // the base so that all skeletons have the same shape.
            memcpy(own.back().pivot, kept[k].pivot, sizeof kept[k].pivot);
            own.back().flags = kept[k].flags;
        }
        src->bones.swap(own);
        src->boneCount = (u32)src->bones.size();
        src->boneWord = (src->boneWord & ~0xFFu) | pruned.depth;
        RemapBoneReferences(&src->boneReferences, pruned);
    }
    // Swapped only after the sources are done, because their loop still reads kept.
    base->bones.swap(kept);
    base->boneCount = (u32)base->bones.size();
    base->boneWord = (base->boneWord & ~0xFFu) | pruned.depth;
    RemapBoneReferences(&base->boneReferences, pruned);
    // Link locations sorted by bone; they follow their bones' new numbers.
    std::stable_sort(links.begin(), links.end(),
                     [](const CombineLink& a, const CombineLink& b) { return a.link.bone < b.link.bone; });
    // For each emitter in walk order, the place its link has after sorting. The emitter records
    // store this place.
    std::vector<u32> emitterLink(emitterTotal, 0);
    base->links.clear();
    for (u32 k = 0; k < links.size(); ++k) {
        if (links[k].emitter >= 0) emitterLink[(size_t)links[k].emitter] = k;
        // Each link's bone was marked as used before pruning, so it has a new number. New numbers
        // rise with the old ones, so the sorted order still holds and each bone's links stay
        // together.
        links[k].link.bone = boneCount ? (u32)std::max(pruned.keptIndex[links[k].link.bone], 0) : 0;
        base->links.push_back(links[k].link);
    }
    // Material numbers: materials first, then binary materials.
    u32 number = 0;
    // Two passes give ordinary materials the low numbers, matching the way Candidate reads them.
    // Kinds 0, 1, 0 get the numbers 0, 2, 1.
    for (CombineMaterial& m : s.materials)
        if (m.kind == 0) m.number = number++;
    for (CombineMaterial& m : s.materials)
        if (m.kind == 1) m.number = number++;
    // Names, materials and binary materials.
    dest->textureNames = s.textures.names;
    dest->materialFiles = s.binaries.names;
    size_t bytes = 0;
    for (const MdlSeamMaterial& m : s.seamMaterials)
        bytes += m.vertices.size() + 2 * (m.lists[0].size() + m.lists[1].size() + m.lists[2].size());
    for (const CombineMaterial& m : s.materials)
        for (const MdlConstant& k : m.constants) bytes += strlen(k.name) + 1;
    // Sized in full before anything is written, since constants and geosets keep pointers into it
    // and growing it later would move the data. Constant names come first, then each material's
    // vertices and three index lists; anything added must be counted in the sums above.
    dest->chunk.assign(bytes, 0);
    u8* at = dest->chunk.data();
    for (const CombineMaterial& m : s.materials)
        if (m.kind == 0) {
            dest->materials.insert(dest->materials.end(), m.words.begin(), m.words.end());
            dest->stages.insert(dest->stages.end(), m.stages.begin(), m.stages.end());
        }
    for (const CombineMaterial& m : s.materials) {
        if (m.kind != 1) continue;
        std::vector<u32> w = m.words;
        // The old range referred to the part's constants; the new begin and end refer to the
        // combined list.
        w[6] = (u32)dest->constants.size();
        for (const MdlConstant& k : m.constants) {
            // The name is copied with its terminator, so the combined constant points into
            // dest->chunk and not into the part.
            size_t n = strlen(k.name) + 1;
            memcpy(at, k.name, n);
            dest->constants.push_back({k.first, k.second, 0, k.id, (const char*)at});
            at += n;
        }
        w[7] = (u32)dest->constants.size();
        dest->binaryMaterials.insert(dest->binaryMaterials.end(), w.begin(), w.end());
        dest->binaryStages.insert(dest->binaryStages.end(), m.binaryStages.begin(), m.binaryStages.end());
        for (size_t v = 0; v < m.values.size(); v += 3)
            dest->valueEntries.insert(dest->valueEntries.end(), {m.values[v], 0, m.values[v + 2]});
    }
    // Texture animations still named by a combined stage or value entry.
    std::vector<MdlTexAnimation> animations;
    for (const MdlTexAnimation& t : base->texAnimations) {
        // An animation stays if a stage with a nonzero index names its key, or if the third word
        // of a value entry does. This needs the destination's stages and entries to be complete.
        bool named = false;
        for (const MdlStage& st : dest->stages) named |= st.index != 0 && st.index == t.key;
        for (size_t v = 2; v < dest->valueEntries.size(); v += 3) named |= dest->valueEntries[v] == t.key;
        if (named) animations.push_back(t);
    }
    base->texAnimations.swap(animations);
    // Visibility lists: the base's link locations, then the geosets and clouds by material.
    dest->visibilityLists.assign(base->visibilityTracks.size(), {});
    // Takes the number counted from 1 and must not be given 0, which callers test for. The lists
    // grow when a part has more of them than the base has tracks, so a returned reference is good
    // only until the next call.
    auto listFor = [&](u32 vis) -> std::vector<MdlVisTarget>& {
        if (dest->visibilityLists.size() < vis) dest->visibilityLists.resize(vis);
        return dest->visibilityLists[vis - 1];
    };
    // links and base->links are in the same order here. Links made for emitters are left out, as
    // are base links without a key or a track.
    for (u32 k = 0; k < base->links.size(); ++k)
        if (links[k].emitter < 0 && base->links[k].key && base->links[k].visibilityTrack)
            listFor(base->links[k].visibilityTrack).push_back({3, k});
    // Geosets, one per material with vertices.
    for (size_t k = 0; k < s.materials.size(); ++k) {
        const MdlSeamMaterial& m = s.seamMaterials[k];
        // A material used only by clouds or cloths has no vertices and gets no geoset, so geoset
        // indices and material numbers can differ.
        if (!m.vertexCount) continue;
        MdlGeoset gs = {};
        gs.material = (u16)s.materials[k].number;
        gs.vertexCount = m.vertexCount;
        gs.fvf = m.fvf;
        gs.vertexSize = m.stride;
        memcpy(at, m.vertices.data(), m.vertices.size());
        gs.vertices = at;
        at += m.vertices.size();
        for (int j = 0; j < 3; ++j) {
            gs.indexCounts[j] = (u32)m.lists[j].size();
            if (!m.lists[j].empty()) memcpy(at, m.lists[j].data(), 2 * m.lists[j].size());
            // Set even when the list is empty; the count of 0 then says there is nothing to read.
            gs.indices[j] = (const u16*)at;
            at += 2 * m.lists[j].size();
        }
        gs.groups = m.groupSizes;
        // The welded groups name bones of the unpruned skeleton, and geosets store deforming
        // indices. The clamp turns a bone without one into 0.
        for (u32 b : m.groupBones) gs.palette.push_back((u32)std::max(pruned.deformIndex[b], 0));
        dest->geosets.push_back(std::move(gs));
        if (s.materials[k].vis) listFor(s.materials[k].vis).push_back({0, (u32)dest->geosets.size() - 1});
    }
    // Cloth records, materials in order: their bones as deforming indices, their material's
    // number.
    for (const CombineMaterial& m : s.materials)
        for (const MdlCloth* c : m.cloths) {
            // A copy is changed because the part's record still carries the part's own bone and
            // material numbers.
            MdlCloth copy = *c;
            copy.material = m.number;
            for (u32& bone : copy.palette) bone = (u32)std::max(pruned.deformIndex[bone], 0);
            for (MdlClothItem& item : copy.items) item.bone = (u32)std::max(pruned.deformIndex[item.bone], 0);
            dest->cloths.push_back(std::move(copy));
            if (m.vis) listFor(m.vis).push_back({4, (u32)dest->cloths.size() - 1});
        }
    dest->clothCount = (u32)dest->cloths.size();
    // Clouds: records, emitters, obstacle planes, words and types, materials in order.
    std::vector<u8> clouds, emitters, planes, obstacleWords, obstacleTypes;
    struct Emitter {
        std::vector<u8> bytes;
        u32 owner, position;
    };
    // Emitters are gathered whole with their owner and position, as they are reordered before
    // being written.
    std::vector<Emitter> made;
    u32 cloudIndex = 0, emitterIndex = 0;
    for (const CombineMaterial& m : s.materials)
        for (const CombineCloud& c : m.clouds) {
            const u8* block = c.part->cloudBlock.data();
            std::vector<u8> rec(block + 88ull * c.index, block + 88ull * (c.index + 1));
            u32 bone = Word(rec.data(), 1);
            // Bone 0 needs no change: the cloud marked it as deforming, and as the first bone it
            // has index 0. A missing bone keeps its 0xFFFFFFFF.
            if (bone != 0xFFFFFFFFu && bone > 0)
                PutWord(rec.data(), 1, bone < boneCount ? (u32)std::max(pruned.deformIndex[bone], 0) : 0);
            PutWord(rec.data(), 2, m.number);
            std::vector<u32> list = CloudEmitters(c.part, c.index);
            // Word 20 is the cloud's emitter count, set to the number actually found for it.
            PutWord(rec.data(), 20, (u32)list.size());
            clouds.insert(clouds.end(), rec.begin(), rec.end());
            const u8* partEmitters = block + 88ull * c.part->cloudCount;
            for (u32 v = 0; v < list.size(); ++v) {
                Emitter e = {std::vector<u8>(partEmitters + 80ull * list[v], partEmitters + 80ull * (list[v] + 1)),
                             cloudIndex, v};
                // Word 4 names the emitter's link location in the sorted list.
                PutWord(e.bytes.data(), 4, emitterLink[emitterIndex++]);
                made.push_back(std::move(e));
            }
            u32 n = Word(rec.data(), 21), first = FirstObstacle(c.part, c.index), total = c.part->obstacleCount;
            // After the emitters the block holds three runs over all obstacles: 16-byte planes,
            // then a word each, then a type each. A cloud's share of each run starts at the same
            // obstacle number.
            const u8* obstacles = partEmitters + 80ull * c.part->emitterCount;
            if ((u64)first + n <= total && first + n <= c.part->obstacleTypes.size()) {
                planes.insert(planes.end(), obstacles + 16ull * first, obstacles + 16ull * (first + n));
                const u8* ow = obstacles + 16ull * total;
                obstacleWords.insert(obstacleWords.end(), ow + 4ull * first, ow + 4ull * (first + n));
                const u8* ot = ow + 4ull * total;
                obstacleTypes.insert(obstacleTypes.end(), ot + 4ull * first, ot + 4ull * (first + n));
                dest->obstacleTypes.insert(dest->obstacleTypes.end(), c.part->obstacleTypes.begin() + first,
                                           c.part->obstacleTypes.begin() + first + n);
            } else {
                // The cloud's obstacles do not fit the stored arrays, so none are copied. The
                // record has already been appended to clouds, hence its count is cleared in the
                // last 88 bytes there and not in rec.
                PutWord(clouds.data() + clouds.size() - 88, 21, 0);
            }
            if (m.vis) listFor(m.vis).push_back({2, cloudIndex});
            ++cloudIndex;
        }
    // Byte 16 is the first byte of word 4, the link number written above. Emitters that compare
    // equal keep the order of their clouds and positions.
    std::stable_sort(made.begin(), made.end(),
                     [](const Emitter& a, const Emitter& b) { return a.bytes[16] < b.bytes[16]; });
    for (const Emitter& e : made) {
        emitters.insert(emitters.end(), e.bytes.begin(), e.bytes.end());
        // Owner and position each fit a byte because the totals were held to 256 above. They are
        // added in sorted order, so entry k describes emitter k.
        dest->emitterOwners.push_back((u8)e.owner);
        dest->emitterPositions.push_back((u8)e.position);
    }
    dest->cloudCount = cloudIndex;
    dest->emitterCount = (u32)made.size();
    dest->obstacleCount = (u32)(planes.size() / 16);
    // The order matches the layout the parts' blocks were read with: clouds, emitters, planes,
    // words, types.
    for (auto* part : {&clouds, &emitters, &planes, &obstacleWords, &obstacleTypes})
        dest->cloudBlock.insert(dest->cloudBlock.end(), part->begin(), part->end());
    if (cloudIndex || dest->clothCount) dest->flags |= MDL_GEOM_ANIMATED;
    // Only with flag 0x1 set does the destination take the number of deforming bones; otherwise
    // boneSlots keeps its value.
    if (dest->flags & 0x1) dest->boneSlots = pruned.deforming;
    return true;
}
