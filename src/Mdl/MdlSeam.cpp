// Seam welding and palette groups for combined geosets.
#include "Mdl/MdlSeam.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "Base/Rtl/Log.h"
#include "Gr/GrFvf.h"
#include "Mdl/MdlFvf.h"

namespace {

// A stretch of consecutive vertices of one source that share a palette group. A seam vertex is a
// run of length 1. A run folded into another vertex keeps both -1 values and is on no group's
// list, so it writes no vertex of its own.
struct Run {
    u32 length, first, source;
    i32 seam = -1;     // its seam vertex
    i32 command = -1;  // the command it is the kept vertex of
};

// A bone set of one material. Its place in the groups vector is fixed at creation and is what
// tables and commands store. The number is the palette word written out, given only after welding
// has settled which groups are in use.
struct Group {
    std::vector<u32> bones;  // ascending, 1..4
    i32 number = -1;
    u32 flags = 0;  // 1 holds vertices, 2 referenced by a source
    std::vector<u32> runs;
};

// One output vertex of a seam in one material: the run that is written, and the runs whose indices
// are redirected to it.
struct Command {
    u32 kept;  // run
    std::vector<u32> collapsing;
    u32 group, material;
};

struct SeamGroupRef {
    u32 material, group;
};

// Shared by all materials, so parts with different materials still meet at one position and
// normal. The groups list has an entry for each source vertex, folded ones included, because their
// bones count towards the common set.
struct SeamVertex {
    float position[3], normal[3];
    std::vector<u32> commands;
    std::vector<SeamGroupRef> groups;
};

struct MaterialState {
    std::vector<Group> groups;
    std::map<std::vector<u32>, u32> byBones;
    std::vector<std::vector<u32>> paletteToGroup;  // per source
    std::vector<std::vector<u32>> remap;           // per source
    std::vector<Run> runs;
};

// The bones are sorted first, so {5, 2} and {2, 5} find the same group. A new group is appended,
// which can move the vector: take references into groups after this call, not before.
u32 GetGroup(MaterialState* m, std::vector<u32> bones) {
    std::sort(bones.begin(), bones.end());
    auto it = m->byBones.find(bones);
    if (it != m->byBones.end()) return it->second;
    u32 g = (u32)m->groups.size();
    m->groups.push_back({bones, -1, 0, {}});
    m->byBones[bones] = g;
    return g;
}

// Fails on a bone outside the table. Entries that are already nonzero keep their value.
bool MarkBones(const Group& g, std::vector<u32>* use) {
    for (u32 b : g.bones) {
        if (b >= use->size()) return false;
        if (!(*use)[b]) (*use)[b] = 1;
    }
    return true;
}

}  // namespace

// The passes depend on their order: collect groups, cut vertices into runs and seams, give each
// seam one bone set, number the groups, then write vertices and indices. Seams can span materials,
// so each pass finishes for all materials before the next begins.
bool MdlSeamWeld(std::vector<MdlSeamMaterial>* materials, std::vector<u32>* boneUse, bool* tooManyGroups) {
    *tooManyGroups = false;
    std::vector<MaterialState> st(materials->size());
    std::vector<SeamVertex> seams;
    std::unordered_map<u64, u32> seamByKey;
    std::vector<Command> commands;
    // Palette groups of every source.
    for (size_t mi = 0; mi < materials->size(); ++mi) {
        MdlSeamMaterial& m = (*materials)[mi];
        MaterialState& s = st[mi];
        // A material of cloth or clouds alone has no vertex format.
        if (!m.sources.empty() && ((m.fvf & 0xF) != 0x7 || m.stride < 28 || GrFvfStride(m.fvf) != m.stride))
            return false;
        // These sets come before the sources' groups, so they get the lowest numbers.
        for (const std::vector<u32>& bones : m.boneSets) {
            if (bones.empty() || bones.size() > 4) return false;
            u32 g = GetGroup(&s, bones);
            // Flag 2 keeps the group numbered even if no vertex ends up in it.
            s.groups[g].flags |= 2;
            if (!MarkBones(s.groups[g], boneUse)) return false;
        }
        for (const MdlSeamSource& src : m.sources) {
            std::vector<u32> table;
            size_t at = 0;
            for (u32 n : src.groupSizes) {
                // at never exceeds the bone count, so the subtraction cannot wrap. Sizes {2, 1}
                // over bones {4, 7, 9} give {4, 7} and {9}, and at ends on 3.
                if (n < 1 || n > 4 || n > src.groupBones.size() - at) return false;
                std::vector<u32> bones(src.groupBones.begin() + (ptrdiff_t)at,
                                       src.groupBones.begin() + (ptrdiff_t)(at + n));
                // Only the range is checked here. A source's bones are marked used later, when
                // vertices are found that need them.
                for (u32 b : bones)
                    if (b >= boneUse->size()) return false;
                at += n;
                u32 g = GetGroup(&s, bones);
                s.groups[g].flags |= 2;
                table.push_back(g);
            }
            if (at != src.groupBones.size()) return false;
            s.paletteToGroup.push_back(std::move(table));
        }
    }
    // Runs and seams.
    for (size_t mi = 0; mi < materials->size(); ++mi) {
        MdlSeamMaterial& m = (*materials)[mi];
        MaterialState& s = st[mi];
        for (u32 si = 0; si < m.sources.size(); ++si) {
            const MdlSeamSource& src = m.sources[si];
            const std::vector<u32>& table = s.paletteToGroup[si];
            // Translates the source's own palette word, at byte 12 after the position, to a group
            // index of the material. False when the word has no group.
            auto palette = [&](u32 v, u32* g) {
                u32 word;
                memcpy(&word, src.vertices + (size_t)v * m.stride + 12, 4);
                if (word >= table.size()) return false;
                *g = table[word];
                return true;
            };
            // Walks the seam entries in step with the vertices, which is why they must be sorted
            // by vertex.
            size_t cursor = 0;
            for (u32 v = 0; v < src.vertexCount;) {
                u32 g;
                if (!palette(v, &g)) return false;
                const u8* vertex = src.vertices + (size_t)v * m.stride;
                if (cursor < src.seams.size() && src.seams[cursor].vertex == v) {
                    const MdlSeamEntry& e = src.seams[cursor++];
                    u64 key = (u64)e.keyA << 32 | e.keyB;
                    auto it = seamByKey.find(key);
                    u32 sv;
                    if (it == seamByKey.end()) {
                        sv = (u32)seams.size();
                        seamByKey[key] = sv;
                        SeamVertex n;
                        // The first vertex met under a key sets the position and normal that the
                        // other vertices of the seam take over.
                        memcpy(n.position, vertex, 12);
                        memcpy(n.normal, vertex + 16, 12);
                        seams.push_back(n);
                    } else {
                        sv = it->second;
                    }
                    u32 run = (u32)s.runs.size();
                    s.runs.push_back({1, v, si});
                    i32 match = -1;
                    // Without these format bits nothing is compared, and each seam vertex keeps
                    // its own output vertex.
                    if (m.fvf & 0xFF00)
                        for (u32 c : seams[sv].commands) {
                            const Command& cmd = commands[c];
                            // Each material has its own vertex array, so a vertex cannot be shared
                            // between two of them.
                            if (cmd.material != mi) continue;
                            const Run& kept = s.runs[cmd.kept];
                            const u8* other = m.sources[kept.source].vertices + (size_t)kept.first * m.stride;
                            if (MdlFvfUvEqual(m.fvf, m.stride, vertex, other)) {
                                match = (i32)c;
                                break;
                            }
                        }
                    if (match >= 0) {
                        commands[(size_t)match].collapsing.push_back(run);
                    } else {
                        s.runs[run].seam = (i32)sv;
                        s.runs[run].command = (i32)commands.size();
                        seams[sv].commands.push_back((u32)commands.size());
                        commands.push_back({run, {}, g, (u32)mi});
                        s.groups[g].runs.push_back(run);
                        s.groups[g].flags |= 1;
                    }
                    seams[sv].groups.push_back({(u32)mi, g});
                    ++v;
                    continue;
                }
                // Also catches a repeated entry: with seams at 3 and 3, v is already 4 when the
                // second one is looked at.
                if (cursor < src.seams.size() && src.seams[cursor].vertex < v) return false;  // out of order
                // A run ends at the next seam vertex or a change of group. Ten vertices of one
                // group with a seam at 5 give runs of 5, 1 and 4. A bad palette word also ends it,
                // and the next turn of the outer loop then fails.
                u32 end = v + 1, next = cursor < src.seams.size() ? src.seams[cursor].vertex : src.vertexCount;
                for (u32 h; end < src.vertexCount && end < next && palette(end, &h) && h == g;) ++end;
                s.runs.push_back({end - v, v, si});
                s.groups[g].runs.push_back((u32)s.runs.size() - 1);
                s.groups[g].flags |= 1;
                // Only plain runs mark their bones. The seam pass relies on this to tell bones
                // that are needed anyway from those only seams refer to.
                if (!MarkBones(s.groups[g], boneUse)) return false;
                v = end;
            }
            // Entries left over name vertices past the end of the source.
            if (cursor != src.seams.size()) return false;
        }
    }
    // Every vertex of a seam skinned by the same bones, at most 4.
    for (SeamVertex& sv : seams) {
        std::vector<u32> bones;
        for (const SeamGroupRef& r : sv.groups)
            for (u32 b : st[r.material].groups[r.group].bones) {
                // Bones no plain vertex uses are left out, which keeps the common set small.
                if (!(*boneUse)[b] || std::find(bones.begin(), bones.end(), b) != bones.end()) continue;
                if (bones.size() == 4) {
                    LogPrintf(2, "too many seam groups for combine");
                    // A fifth bone is dropped and the weld goes on with the first four.
                    continue;
                }
                bones.push_back(b);
            }
        // No bone of this seam is in use yet: its vertices stay in their own groups and those
        // bones become used, which later seams will see.
        if (bones.empty()) {
            for (const SeamGroupRef& r : sv.groups) MarkBones(st[r.material].groups[r.group], boneUse);
            continue;
        }
        for (u32 c : sv.commands) {
            Command& cmd = commands[c];
            MaterialState& s = st[cmd.material];
            u32 g = GetGroup(&s, bones);
            if (g == cmd.group) continue;
            // Taken after GetGroup, which may have moved the groups.
            std::vector<u32>& old = s.groups[cmd.group].runs;
            old.erase(std::remove(old.begin(), old.end(), cmd.kept), old.end());
            // Flag 2 survives, so a group that a source refers to is still numbered when it loses
            // its last run.
            if (old.empty()) s.groups[cmd.group].flags &= ~1u;
            s.groups[g].runs.push_back(cmd.kept);
            s.groups[g].flags |= 1;
            cmd.group = g;
        }
    }
    // Group numbers.
    for (MaterialState& s : st) {
        i32 n = 0;
        // Numbers follow creation order, the same order in which sizes and bones are written
        // below.
        for (Group& g : s.groups)
            if (g.flags) g.number = n++;
        if (n > 256) *tooManyGroups = true;
    }
    // Vertices, then index lists.
    for (size_t mi = 0; mi < materials->size(); ++mi) {
        MdlSeamMaterial& m = (*materials)[mi];
        MaterialState& s = st[mi];
        u32 total = 0;
        for (const MdlSeamSource& src : m.sources) {
            total += src.vertexCount;
            s.remap.emplace_back(src.vertexCount, 0);
        }
        // Sized for no folding at all, then cut to the vertices really written.
        m.vertices.assign((size_t)total * m.stride, 0);
        u32 out = 0;
        for (const Group& g : s.groups) {
            if (g.flags) {
                m.groupSizes.push_back((u32)g.bones.size());
                m.groupBones.insert(m.groupBones.end(), g.bones.begin(), g.bones.end());
            }
            for (u32 ri : g.runs) {
                const Run& r = s.runs[ri];
                const MdlSeamSource& src = m.sources[r.source];
                for (u32 k = 0; k < r.length; ++k) {
                    u8* dst = &m.vertices[(size_t)(out + k) * m.stride];
                    memcpy(dst, src.vertices + (size_t)(r.first + k) * m.stride, m.stride);
                    // The source's palette word is replaced by the material-wide group number.
                    u32 word = (u32)g.number;
                    memcpy(dst + 12, &word, 4);
                    if (r.seam >= 0) {
                        memcpy(dst, seams[(size_t)r.seam].position, 12);
                        memcpy(dst + 16, seams[(size_t)r.seam].normal, 12);
                    }
                    s.remap[r.source][r.first + k] = out + k;
                }
                // Folded vertices map to the kept one, so this must come before out moves on.
                if (r.command >= 0)
                    for (u32 c : commands[(size_t)r.command].collapsing) {
                        const Run& other = s.runs[c];
                        s.remap[other.source][other.first] = out;
                    }
                out += r.length;
            }
        }
        m.vertexCount = out;
        m.vertices.resize((size_t)out * m.stride);
        for (int j = 0; j < 3; ++j) {
            m.lists[j].clear();
            for (u32 si = 0; si < m.sources.size(); ++si) {
                const MdlSeamSource& src = m.sources[si];
                // A list with the same count as the one before it reuses that list. Counts {300,
                // 300, 120} pick 0, 0, 2, and {300, 120, 120} pick 0, 1, 1.
                int pick = 0;
                if (j >= 1 && src.listCounts[1] != src.listCounts[0]) pick = 1;
                if (j == 2 && src.listCounts[2] != src.listCounts[1]) pick = 2;
                for (u32 k = 0; k < src.listCounts[pick]; ++k) {
                    u32 v = src.lists[pick][k];
                    if (v >= src.vertexCount) return false;
                    m.lists[j].push_back((u16)s.remap[si][v]);
                }
            }
        }
    }
    return true;
}
