// Packed animation chunk into the bloated animation chunk: key tracks decoded, sequences
// widened, sound events bound to their sequences and sorted.
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Mdl/MdlBloatInternal.h"
#include "Mdl/MdlCoding.h"

namespace {

// Sizes in bytes. The bloated header starts with the 44 packed bytes, of which only the sequence
// count at 0x18 is rewritten; bytes 44 to 87 receive counts and words gathered while the sections
// are read.
enum : u32 {
    PACKED_HEADER = 44,
    BLOATED_HEADER = 88,
    PACKED_SEQUENCE = 22,
    SOUND_NAMED = 12,
};

// Records {fixed bytes whose word at countAt is m; m items of itemSize}: n of them copied.
bool CopyCountedRecords(MdlReader* r, u32 n, u32 fixed, u32 countAt, u32 itemSize, MdlWriter* w) {
    // Each record carries its own item count, so records differ in length and can only be walked
    // in order. With fixed 16, countAt 12 and itemSize 4, a record whose count is 3 takes 16 + 12
    // = 28 bytes. A failure leaves the earlier records in w, so the caller has to drop the whole
    // result.
    for (u32 i = 0; i < n; ++i) {
        const u8* head = r->Take(1, fixed);
        if (!head) return false;
        u32 m = MdlGet32(head + countAt);
        const u8* items = r->Take(m, itemSize);
        if (!items) return false;
        w->Put(head, fixed);
        w->Put(items, (size_t)m * itemSize);
    }
    return true;
}

// The decoder gets the address of the read position because coded times have no length known
// beforehand; the next read goes on from where it stopped. An empty track skips the decoder and so
// takes no bytes for its times.
bool PutTimes(MdlReader* r, u32 n, MdlWriter* w) {
    std::vector<u32> times(n);
    if (n && !MdlExpandKeyTimes(&r->p, r->end, n, times.data())) return r->Fail();
    for (u32 t : times) w->U32(t);
    return true;
}

bool PutRaw(MdlReader* r, u32 n, u32 size, MdlWriter* w) {
    const u8* b = r->Take(n, size);
    if (!b) return false;
    w->Put(b, (size_t)n * size);
    return true;
}

// n packed bone records into the fixed parts followed by the keyed parts.
bool ExpandBones(MdlReader* r, u32 n, MdlWriter* w) {
    // Packed bones hold their fixed and keyed parts together, while the output wants all the
    // 16-byte fixed parts first. The keyed parts therefore collect here and are appended after the
    // last bone.
    MdlWriter keyed;
    for (u32 i = 0; i < n; ++i) {
        const u8* fixed = r->Take(1, 16);
        if (!fixed) return false;
        w->Put(fixed, 16);
        // Separate declarators are evaluated left to right, so the three counts are read in stream
        // order. All three precede the first track. A bone with counts 2, 1 and 0 adds 6 + 2 * 16
        // + 1 * 20 = 58 keyed bytes.
        u16 a = r->U16(), b = r->U16(), c = r->U16();
        if (!r->ok) return false;
        keyed.U16(a);
        keyed.U16(b);
        keyed.U16(c);
        if (!PutTimes(r, a, &keyed) || !PutRaw(r, a, 12, &keyed)) return false;
        if (!PutTimes(r, b, &keyed)) return false;
        // Four floats for each key of the middle track, the only one whose values are coded; the
        // other two store 12 raw bytes a key.
        std::vector<float> q((size_t)b * 4);
        if (b && !MdlExpandRotations(&r->p, r->end, b, q.data())) return r->Fail();
        for (float f : q) keyed.F32(f);
        if (!PutTimes(r, c, &keyed) || !PutRaw(r, c, 12, &keyed)) return false;
    }
    w->Put(keyed.bytes.data(), keyed.bytes.size());
    return true;
}

// Same split as for bones, but with 20 fixed bytes and two tracks, both with raw 12-byte keys.
bool ExpandTextureAnimations(MdlReader* r, u32 n, MdlWriter* w) {
    MdlWriter keyed;
    for (u32 i = 0; i < n; ++i) {
        const u8* fixed = r->Take(1, 20);
        if (!fixed) return false;
        w->Put(fixed, 20);
        u16 a = r->U16(), b = r->U16();
        if (!r->ok) return false;
        keyed.U16(a);
        keyed.U16(b);
        if (!PutTimes(r, a, &keyed) || !PutRaw(r, a, 12, &keyed)) return false;
        if (!PutTimes(r, b, &keyed) || !PutRaw(r, b, 12, &keyed)) return false;
    }
    w->Put(keyed.bytes.data(), keyed.bytes.size());
    return true;
}

// In-memory form used for sorting. It is written out field by field, so its padding never reaches
// the stream.
struct SoundEvent {
    u32 sequence;
    i32 time;
    u32 name;
    u8 rest[10];  // range factor and point
};

// The sound events bound to the (final) sequences, sorted, then the named-sound records.
bool ExpandSounds(const char* displayName, MdlReader* r, const std::vector<u32>& sequenceIds, MdlWriter* w, u32* kept,
                  u32* named) {
    u32 e = r->U32();
    u32 n = r->U32();
    // The low 16 bits are the event count and bit 16 selects the wider event, whose occurrence
    // takes two bytes instead of one. For example 0x10003 means 3 events of 21 bytes, 63 bytes in
    // all.
    u32 count = e & 0xFFFF;
    u32 size = (e & 0x10000) ? 21 : 20;
    const u8* events = r->Take(count, size);
    const u8* namedRecords = r->Take(n, SOUND_NAMED);
    if (!r->ok) return false;
    std::vector<SoundEvent> out;
    for (u32 i = 0; i < count; ++i) {
        const u8* ev = events + (size_t)i * size;
        i32 time = (i32)MdlGet32(ev);
        u32 id = MdlGet32(ev + 4);
        u32 occurrence = size == 21 ? MdlGet16(ev + 8) : ev[8];
        const u8* tail = ev + (size == 21 ? 10 : 9);
        SoundEvent s;
        s.time = time;
        s.name = tail[0];
        memcpy(s.rest, tail + 1, 10);
        // The binary search needs sequenceIds in ascending order. It finds the first sequence with
        // the id, and occurrence then steps through its duplicates: with ids 5, 7, 7, 9, id 7 and
        // occurrence 1 give index 2, while occurrence 2 lands on 9 and does not match.
        size_t first = std::lower_bound(sequenceIds.begin(), sequenceIds.end(), id) - sequenceIds.begin();
        size_t at = first + occurrence;
        if (at < sequenceIds.size() && sequenceIds[at] == id) {
            s.sequence = (u32)at;
        } else if (id == MDL_SOUND_NO_SEQUENCE) {
            // This value sorts behind every index up to 0xFFFF. With the time cleared as well,
            // these events compare equal and stay in file order.
            s.sequence = 0x10000;
            s.time = 0;
        } else {
            LogPrintf(2, "Model (%s): Sound effect missing sequence %u:%u", displayName, id, occurrence);
            // An unmatched event is dropped without failing the chunk, so the kept count can be
            // lower than the packed one.
            continue;
        }
        out.push_back(s);
    }
    // Times compare as signed values, so negative ones come first. The stable sort keeps events
    // with equal sequence and time in their packed order.
    std::stable_sort(out.begin(), out.end(), [](const SoundEvent& a, const SoundEvent& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.time < b.time;
    });
    // Two parallel arrays: all sequence indices, then 18 bytes per event. Three kept events give
    // 12 + 54 bytes.
    for (const SoundEvent& s : out) w->U32(s.sequence);
    for (const SoundEvent& s : out) {
        w->U32((u32)s.time);
        w->U32(s.name);
        w->Put(s.rest, 10);
    }
    w->Put(namedRecords, (size_t)n * SOUND_NAMED);
    *kept = (u32)out.size();
    *named = n;
    return true;
}

// Each section is read in packed order into a writer of its own, because the output order differs
// and the header needs counts known only later. Nothing goes to out before the last check has
// passed, but collisionWord in the result may already be set when this returns false.
bool ExpandAnim(const char* displayName, MdlReader* r, MdlWriter* out, MdlAnimationResult* result,
            const MdlAnimSources* sources) {
    const u8* head = r->Take(1, PACKED_HEADER);
    if (!head) return false;
    u32 flags = MdlGet32(head + 0x08);
    result->collisionWord = MdlGet32(head + 0x1C);
    u32 extentCount = MdlGet32(head + 0x14);
    u32 sequenceCount = MdlGet32(head + 0x18);
    const u8* extents = r->Take(extentCount, 16);
    if (!extents) return false;

    MdlWriter links, bones, markers, sequences, boneRefs, sounds, colours, texAnims, tracks55, byteTracks, floatTracks,
        spawns, visibility, tracks54;
    u32 linkCount = 0, boneCount = 0, boneWord = 0, markerCount = 0, boneRefCount = 0, kept = 0, named = 0;
    u32 colourCount = 0, texAnimCount = 0, texAnimWord = 0, count55 = 0, byteCount = 0, floatCount = 0;
    u32 spawnCount = 0, visibilityCount = 0, count54 = 0;

    // A flag bit tells that its section is present; without it the count stays 0 and the writer
    // empty. The order of these tests is the order of the sections in the packed chunk, so they
    // cannot be rearranged.
    if (flags & 0x08) {
        linkCount = r->U32();
        if (!PutRaw(r, linkCount, 24, &links)) return false;
    }
    if (flags & 0x10) {
        boneCount = r->U32();
        boneWord = r->U32();
        if (!r->ok || !ExpandBones(r, boneCount, &bones)) return false;
    }
    if (flags & 0x100) {
        markerCount = r->U32();
        // The count has to fit the 16-bit header field at 0x3C. Of the 5 bytes per marker, the
        // 4-byte times of all markers come first, followed by one key byte each.
        if (markerCount > 0xFFFF || !PutRaw(r, markerCount, 5, &markers)) return false;
    }
    const u8* packedSequences = r->Take(sequenceCount, PACKED_SEQUENCE);
    if (!packedSequences) return false;
    std::vector<u32> sequenceIds(sequenceCount);
    for (u32 i = 0; i < sequenceCount; ++i) {
        const u8* s = packedSequences + (size_t)i * PACKED_SEQUENCE;
        sequenceIds[i] = MdlGet32(s);
        // Turns 22 bytes into 23: a zero byte is put in front, and the last two words change
        // places.
        sequences.U8(0);
        sequences.Put(s, 14);      // id, start, end, first and end marker
        sequences.Put(s + 18, 4);  // loop offset
        sequences.Put(s + 14, 4);  // fourth word
    }
    // Merging has to come before the sounds are read, since they are bound to indices in the final
    // sequence list.
    if (sources && !sources->chunks.empty()) {
        // The model's own sequences first, then every source's, merged by id.
        std::vector<MdlAnimView> views(1 + sources->chunks.size());
        views[0].markerCount = markerCount;
        views[0].markerTimes = markers.bytes.data();
        views[0].markerKeys = markers.bytes.data() + 4 * (size_t)markerCount;
        views[0].sequenceCount = sequenceCount;
        views[0].sequences = sequences.bytes.data();
        for (size_t i = 0; i < sources->chunks.size(); ++i)
            MdlCheckAnimationChunk(sources->chunks[i].data(), (u32)sources->chunks[i].size(), &views[i + 1]);
        // The first view points into markers and sequences, so the merge writes to separate
        // buffers, swapped in only afterwards.
        MdlWriter mergedMarkers, mergedSequences;
        MdlMergeSequences(views.data(), (u32)views.size(), &mergedMarkers, &mergedSequences, &markerCount,
                          &sequenceCount, &sequenceIds);
        // Checked again because merging can raise the count past 16 bits, as with 40000 and 30000
        // markers.
        if (markerCount > 0xFFFF) return false;
        markers.bytes.swap(mergedMarkers.bytes);
        sequences.bytes.swap(mergedSequences.bytes);
    }
    if (flags & 0x4000) {
        boneRefCount = r->U32();
        if (boneRefCount == 0 || boneRefCount > 0xFFFF) return false;
        if (!CopyCountedRecords(r, boneRefCount, 16, 12, 4, &boneRefs)) return false;
    }
    if (flags & 0x200) {
        if (!ExpandSounds(displayName, r, sequenceIds, &sounds, &kept, &named)) return false;
    }
    if (flags & 0x40) {
        colourCount = r->U32();
        if (colourCount > 0xFFFF || !CopyCountedRecords(r, colourCount, 8, 4, 8, &colours)) return false;
    }
    if (flags & 0x20) {
        texAnimCount = r->U32();
        texAnimWord = r->U32();
        if (!r->ok || !ExpandTextureAnimations(r, texAnimCount, &texAnims)) return false;
    }
    if (flags & 0x800) {
        count55 = r->U32();
        // Limited to 255 because the header keeps this count in a single byte.
        if (count55 > 0xFF || !CopyCountedRecords(r, count55, 8, 4, 8, &tracks55)) return false;
    }
    if (flags & 0x2000) {
        byteCount = r->U32();
        if (byteCount > 0xFF || !CopyCountedRecords(r, byteCount, 8, 4, 5, &byteTracks)) return false;
    }
    if (flags & 0x1000) {
        floatCount = r->U32();
        if (floatCount > 0xFF || !CopyCountedRecords(r, floatCount, 8, 4, 20, &floatTracks)) return false;
    }
    if (flags & 0x8000) {
        spawnCount = r->U32();
        if (spawnCount > 0xFFFF) return false;
        // Packed as three arrays, one of times and two of bytes. The output keeps the times
        // together but interleaves the bytes as pairs of 32-bit words, so 2 entries grow from 12
        // to 24 bytes.
        const u8* times = r->Take(spawnCount, 4);
        const u8* first = r->Take(spawnCount, 1);
        const u8* second = r->Take(spawnCount, 1);
        if (!r->ok) return false;
        spawns.Put(times, (size_t)spawnCount * 4);
        for (u32 i = 0; i < spawnCount; ++i) {
            spawns.U32(first[i]);
            spawns.U32(second[i]);
        }
    }
    if (flags & 0x80) {
        visibilityCount = r->U32();
        if (!CopyCountedRecords(r, visibilityCount, 12, 4, 4, &visibility)) return false;
    }
    if (flags & 0x400) {
        count54 = r->U32();
        if (count54 > 0xFF || !CopyCountedRecords(r, count54, 8, 4, 8, &tracks54)) return false;
    }
    // Leftover input is a failure too: it means that the flags and counts did not describe the
    // chunk.
    if (!r->ok || r->p != r->end) return false;

    out->Put(head, PACKED_HEADER);
    // The zero fill makes the counts of absent sections read as 0.
    out->bytes.resize(BLOATED_HEADER, 0);
    out->Set32(0x18, sequenceCount);
    out->Set32(0x2C, boneCount);
    out->Set32(0x30, boneWord);
    out->Set32(0x34, linkCount);
    out->Set32(0x38, visibilityCount);
    out->Set16(0x3C, (u16)markerCount);
    out->Set16(0x3E, (u16)spawnCount);
    out->Set32(0x40, kept);
    out->Set32(0x44, named);
    out->Set32(0x48, texAnimCount);
    out->Set32(0x4C, texAnimWord);
    out->Set16(0x50, (u16)colourCount);
    out->Set16(0x52, (u16)boneRefCount);
    out->bytes[0x54] = (u8)count54;
    out->bytes[0x55] = (u8)count55;
    out->bytes[0x56] = (u8)byteCount;
    out->bytes[0x57] = (u8)floatCount;
    out->Put(extents, (size_t)extentCount * 16);
    // This is the bloated order, not the reading order: visibility, for instance, is read near the
    // end but written third.
    for (MdlWriter* w : {&links, &bones, &visibility, &markers, &sequences, &boneRefs, &sounds, &texAnims, &colours,
                         &tracks54, &tracks55, &byteTracks, &floatTracks, &spawns})
        out->Put(w->bytes.data(), w->bytes.size());
    result->extents.assign(extents, extents + (size_t)extentCount * 16);
    return true;
}

}  // namespace

// Expects out to be empty, because the header fields are set at offsets from its start. On failure
// it is emptied again, so no partial chunk is left behind.
u32 MdlExpandAnimation(const char* displayName, const u8* data, u32 bytes, MdlWriter* out, MdlAnimationResult* result,
                       const MdlAnimSources* sources) {
    MdlReader r(data, bytes);
    if (ExpandAnim(displayName, &r, out, result, sources)) return 1;
    out->bytes.clear();
    return 0;
}
