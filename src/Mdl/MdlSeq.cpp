// Sequences: finding them by id (with the process-wide alias table) or index, the primary
// play with its automatic cross-fade, the timed secondary play, deformer plays and queries.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"

namespace {

// One alias, linked into the table through its own node, so it must not move while the table is in
// use.
struct AliasItem {
    u32 id;
    HashLinks node;
    u32 alias;
};

struct Aliases {
    std::vector<AliasItem> items;  // outlives the table that links them
    Hash<AliasItem> table;
};

// Null until aliases are set; lookups then skip the alias step.
Aliases* g_aliases = nullptr;

// The first sequence whose id is not below id.
u32 LowerBound(const ModelAnimation* a, u32 id) {
    // Relies on the sequences being sorted by id. Gives the sequence count when all ids are lower.
    return (u32)(std::lower_bound(a->sequences.begin(), a->sequences.end(), id,
                                  [](const ModelSequence& s, u32 v) { return s.id < v; }) -
                 a->sequences.begin());
}

// Plays the id on every child that takes this model's sequence.
void PassToChildren(ModelInstance* m, const ModelSequence* s) {
    for (ModelLinkState& l : m->linkStates)
        for (ModelInstance* c : l.children) {
            // Skipping children without sequences also means the lookup below cannot return null.
            if (!(c->flags & MDL_INST_TAKES_SEQUENCE) || c->animation->sequences.empty()) continue;
            // The child keeps its own play flags, not the parent's. With KEEP_TIME added, a child
            // already on that sequence runs on instead of restarting.
            u32 flags = c->primary.flags;
            if (l.key == 36543 || (c->flags & MDL_INST_ONE_SHOT)) flags |= MDL_PLAY_KEEP_TIME;
            // The child looks the id up in its own animation, so an alias or its first sequence
            // may stand in. The call passes the sequence on to its own children in turn.
            ModelPlaySequenceRecord(c, ModelLookupSequence(c->animation, s->id), flags);
        }
}

// Sequences with equal ids lie next to each other; this gives the first of them, or null.
const ModelSequence* FirstWithId(const ModelAnimation* a, u32 id) {
    u32 i = LowerBound(a, id);
    return i < a->sequences.size() && a->sequences[i].id == id ? &a->sequences[i] : nullptr;
}

// Plays that already exist for the sequence are updated in place; otherwise one play is added for
// each bone of the matching set.
void AddDeformerPlays(ModelInstance* m, const ModelSequence* s, u32 variant, f32 weight, u32 flags) {
    weight = std::min(std::max(weight, 0.0f), 1.0f);
    bool found = false;
    for (ModelDeformerPlay& d : m->deformerPlays)
        if (d.sequence == s) {
            found = true;
            d.flags = flags;
            if (!(flags & MDL_PLAY_KEEP_TIME)) d.time = s->start;
        }
    if (found) {
        m->flags |= MDL_INST_CHANGED;
        return;
    }
    // Deformer sets live in the animation source's bone-reference records:
    // {first word, id, variant, count} then count 1-based bone numbers.
    const ModelAnimation* src = m->animation->Source(s->source);
    const std::vector<u32>* set = nullptr;
    if (src) {
        // Needs the records sorted by id, then variant. Only the id is checked afterwards, so a
        // missing variant gives the next higher one of that id: with 0 and 2 present, asking for 1
        // finds 2.
        auto it = std::lower_bound(src->boneReferences.begin(), src->boneReferences.end(), std::make_pair(s->id, variant),
                                   [](const std::vector<u32>& r, std::pair<u32, u32> k) {
                                       return r[1] < k.first || (r[1] == k.first && r[2] < k.second);
                                   });
        if (it != src->boneReferences.end() && (*it)[1] == s->id) set = &*it;
    }
    if (!set) {
        std::u16string name = ModelDisplayName(m);
        LogPrintfW(0, u"model %s has no deformers for sequence 0x%x:%d", name.c_str(), s->id, variant);
        return;
    }
    // Bone numbers start at 1 in the record and at 0 in the play. Zero and numbers above the bone
    // count are skipped.
    for (size_t k = 4; k < set->size(); ++k)
        if ((*set)[k] >= 1 && (*set)[k] <= m->animation->boneCount)
            m->deformerPlays.push_back({flags, s->start, s, (*set)[k] - 1, weight});
    // Keeps the plays grouped by bone; being stable, it leaves plays on one bone in the order they
    // were added.
    std::stable_sort(m->deformerPlays.begin(), m->deformerPlays.end(),
                     [](const ModelDeformerPlay& a, const ModelDeformerPlay& b) { return a.bone < b.bone; });
}

}  // namespace

void ModelReplayDeformers(ModelInstance* m, const ModelSequence* s, f32 weight, u32 flags) {
    AddDeformerPlays(m, s, 0, weight, flags);
}

// Tries the id itself, then its alias, then falls back to the first sequence, so null means the
// animation has no sequences. Aliases are followed one step only.
const ModelSequence* ModelLookupSequence(const ModelAnimation* a, u32 id) {
    if (a->sequences.empty()) return nullptr;
    if (const ModelSequence* s = FirstWithId(a, id)) return s;
    if (g_aliases)
        if (AliasItem* item = g_aliases->table.FindHashed(HashBase::HashU32(id), [&](const AliasItem* i) { return i->id == id; }))
            if (item->alias != 0xFFFFFFFFu)
                if (const ModelSequence* s = FirstWithId(a, item->alias)) return s;
    return &a->sequences[0];
}

// The old primary must move to the secondary slot before it is overwritten, since the cross-fade
// blends from it. An old secondary that still weighs half or more is kept, and only the primary
// beneath it changes.
void ModelPlaySequenceRecord(ModelInstance* m, const ModelSequence* s, u32 flags) {
    // Returns before the children are told, so their plays are not disturbed either.
    if ((flags & MDL_PLAY_KEEP_TIME) && m->primary.sequence == s) {
        m->primary.flags = flags;
        m->flags |= MDL_INST_CHANGED;
        return;
    }
    // Drops any blend in progress, a timed one included.
    if (flags & MDL_PLAY_NO_BLEND) {
        m->blendElapsed = m->blendDuration = 0;
        m->blendWeight = 0;
        m->flags &= ~(u32)MDL_INST_TIMED_BLEND;
    } else if (m->flags & MDL_INST_TIMED_BLEND) {
        f32 v = ModelBlendFade(m->blendElapsed, m->blendDuration, m->fadeIn, m->fadeOut) * m->blendWeight;
        if (v < 0.5f) {
            // The old pose fades out from where it stands over the new, shorter span.
            m->secondary = m->primary;
            // With v at 0.25 the old primary starts at weight 0.75 and fades over 5000 units,
            // which is 0.05 seconds.
            m->blendWeight = 1 - v;
            m->blendDuration = m->fadeOut = (i32)(v * 0.2f * 100000);
            m->fadeIn = 0;
            m->blendElapsed = 0;
        }
    } else if (m->blendElapsed >= m->blendDuration ||
               ModelBlendFade(m->blendElapsed, m->blendDuration, m->fadeIn, m->fadeOut) * m->blendWeight < 0.5f) {
        // No blend is running, or the old secondary is below half: the old primary fades out over
        // 20000 units, 0.2 seconds.
        m->secondary = m->primary;
        m->blendWeight = 1;
        m->blendDuration = m->fadeOut = 20000;
        m->fadeIn = 0;
        m->blendElapsed = 0;
    }
    m->primary = {flags, (flags & MDL_PLAY_FROM_END) ? s->end : s->start, s};
    m->flags |= MDL_INST_CHANGED;
    PassToChildren(m, s);
}

void ModelPlaySequence(HModel model, u32 id, u32 flags) {
    ModelInstance* m = ModelFromHandle(model, "MdlSeq", 590);
    // The lookup is null only for a model without sequences, and then nothing is played.
    if (const ModelSequence* s = ModelLookupSequence(m->animation, id)) ModelPlaySequenceRecord(m, s, flags);
}

void ModelPlaySequenceIndex(HModel model, u32 index, u32 flags) {
    ModelInstance* m = ModelFromHandle(model, "MdlSeq", 605);
    // Comes before the index check, so a model without sequences accepts any index silently.
    if (m->animation->sequences.empty()) return;
    if (index >= m->animation->sequences.size()) EdAssertFail("", "MdlSeq", ED_LINE(606));
    ModelPlaySequenceRecord(m, &m->animation->sequences[index], flags);
}

// Lays a sequence over the primary for a limited time, with fades in and out. Nothing happens
// while an earlier timed play is still flagged.
void ModelPlaySequenceTimed(HModel model, u32 index, f32 startOffset, f32 duration, f32 fadeIn, f32 fadeOut,
                            f32 weight) {
    ModelInstance* m = ModelFromHandle(model, "MdlSeq", 748);
    // Written as a negated range so that a NaN weight fails too.
    if (!(weight > 0 && weight <= 1)) EdAssertFail("", "MdlSeq", ED_LINE(749));
    if (m->animation->sequences.empty()) return;
    // Seconds become time units, 100000 to the second.
    i32 offset = (i32)(startOffset * 100000), d = (i32)(duration * 100000), in = (i32)(fadeIn * 100000),
        out = (i32)(fadeOut * 100000);
    // Both fades have to fit inside the duration.
    if (d < in + out) EdAssertFail("", "MdlSeq", ED_LINE(293));
    if (m->flags & MDL_INST_TIMED_BLEND) return;
    if (index >= m->animation->sequences.size()) EdAssertFail("", "MdlSeq", ED_LINE(300));
    const ModelSequence* s = &m->animation->sequences[index];
    // Added in 64 bits so a large offset cannot overflow, then held at the end: start 100000, end
    // 150000 and an offset of 80000 begin at 150000.
    m->secondary = {0, (i32)std::min((i64)s->start + offset, (i64)s->end), s};
    m->blendElapsed = 0;
    m->blendDuration = d;
    m->fadeIn = in;
    m->fadeOut = out;
    m->blendWeight = weight;
    m->flags |= MDL_INST_CHANGED | MDL_INST_TIMED_BLEND;
    // Children receive it as an ordinary primary play, not as a timed one.
    PassToChildren(m, s);
}

// Sequences of one id are adjacent, so first and count describe them all. For an unknown id the
// count is 0 and first is where it would be inserted.
void ModelFindSequence(HModel model, u32 id, u32* count, u32* first) {
    ModelInstance* m = ModelFromHandle(model, "MdlSeq", 666);
    if (!count) EdAssertFail("", "MdlSeq", ED_LINE(667));
    if (!first) EdAssertFail("", "MdlSeq", ED_LINE(668));
    const ModelAnimation* a = m->animation;
    u32 i = LowerBound(a, id), n = 0;
    while (i + n < a->sequences.size() && a->sequences[i + n].id == id) ++n;
    *first = i;
    *count = n;
}

void ModelGetSequenceInfo(HModel model, u32 index, u32 out[3]) {
    ModelInstance* m = ModelFromHandle(model, "MdlSeq", 689);
    if (!out) EdAssertFail("", "MdlSeq", ED_LINE(690));
    const ModelAnimation* a = m->animation;
    // out is left untouched here.
    if (a->sequences.empty()) return;
    if (index >= a->sequences.size()) {
        std::u16string name = ModelDisplayName(m);
        LogPrintf(2, "Attempt to query invalid sequence %d on model %S", (int)index, name.c_str());
        // A bad index is logged and answered with the first sequence.
        index = 0;
    }
    const ModelSequence& s = a->sequences[index];
    f32 seconds = (f32)(s.end - s.start) * 0.00001f;
    out[0] = s.id;
    // The length in seconds is stored as raw float bits in the u32 slot, so the caller must read
    // it back as a float.
    memcpy(&out[1], &seconds, 4);
    out[2] = s.fourth;
}

void ModelGetSequenceIds(HModel model, Array<u32>* ids) {
    ModelInstance* m = ModelFromHandle(model, "MdlSeq", 708);
    for (const ModelSequence& s : m->animation->sequences) ids->Add(s.id);
}

// The markers stay the property of the animation. An index out of range gives null and a count of
// 0 without an assert.
const MdlSequenceMarker* ModelGetSequenceData(HModel model, u32 index, u32* count) {
    ModelInstance* m = ModelFromHandle(model, "MdlSeq", 884);
    if (index >= m->animation->sequences.size()) {
        *count = 0;
        return nullptr;
    }
    *count = m->animation->sequences[index].markerCount;
    return m->animation->sequences[index].markers;
}

// Needs the exact id: neither aliases nor the first-sequence fallback apply.
void ModelPlayDeformers(HModel model, u32 id, f32 weight, u32 flags) {
    ModelInstance* m = ModelFromHandle(model, "MdlSeq", 780);
    const ModelSequence* s = nullptr;
    for (const ModelSequence& q : m->animation->sequences)
        if (q.id == id) {
            s = &q;
            break;
        }
    if (!s) {
        std::u16string name = ModelDisplayName(m);
        LogPrintfW(0, u"model %s has no deformers for sequence 0x%x", name.c_str(), id);
        return;
    }
    AddDeformerPlays(m, s, 0, weight, flags);
}

void ModelStopDeformers(HModel model, u32 id) {
    ModelInstance* m = ModelFromHandle(model, "MdlSeq", 800);
    const ModelSequence* s = FirstWithId(m->animation, id);
    if (!s) return;
    // Plays are matched by the address of their sequence record. Those that remain keep their
    // order by bone.
    m->deformerPlays.erase(std::remove_if(m->deformerPlays.begin(), m->deformerPlays.end(),
                                          [&](const ModelDeformerPlay& d) { return d.sequence == s; }),
                           m->deformerPlays.end());
}

void ModelSetDeformerPhase(HModel model, u32 id, f32 fraction) {
    ModelInstance* m = ModelFromHandle(model, "MdlSeq", 820);
    const ModelSequence* s = FirstWithId(m->animation, id);
    if (!s) return;
    fraction = std::min(std::max(fraction, 0.0f), 1.0f);
    for (ModelDeformerPlay& d : m->deformerPlays)
        if (d.sequence == s) d.time = s->start + (i32)(fraction * (double)(s->end - s->start));
    m->flags |= MDL_INST_CHANGED;
}

// May be called once per process; a second call asserts.
void ModelSetSequenceAliases(u32 count, const ModelAliasPair* pairs) {
    if (g_aliases) EdAssertFail("", "MdlSeq", ED_LINE(652));
    static Aliases aliases;
    g_aliases = &aliases;
    aliases.table.Init((i32)offsetof(AliasItem, node), 8);
    // Sized before the first Add, because the table links point into this vector and growing it
    // later would break them.
    aliases.items.resize(count);
    for (u32 i = 0; i < count; ++i) {
        AliasItem& item = aliases.items[i];
        item.id = pairs[i].id;
        item.alias = pairs[i].alias;
        // The node has to be initialised before the table links it.
        HashLinks::Init(&item.node);
        aliases.table.Add(&item, HashBase::HashU32(item.id));
    }
}
