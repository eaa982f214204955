// Animation sources: the files a model takes further sequences from, checked against the
// model's skeleton, and the merge of everyone's sequences by id.
#include <string.h>

#include <algorithm>
#include <string>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Path.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatInternal.h"

namespace {

// Checks animation chunks, gathers those of the further files a packed model lists, and merges the
// sequences of several chunks into one list ordered by id. The gathering is depth first: an
// accepted source is appended to the name and chunk lists, then its own packed list is walked
// against the same top model header. The checker fills a view of pointers into the chunk it was
// given, so those bytes must outlive the view, and the merge reads sequences and markers through
// such views. A source that cannot be opened, parsed or matched is logged and skipped, and the
// walk goes on with the next name.
enum : u32 {
    HEADER = 88,
    // Bytes per sequence record: 1 leading byte, 12 for id, start and end, 2 for the marker range
    // and 8 for the rest.
    SEQUENCE = 23,
    MAX_DEPTH = 8,  // sources of sources; deeper lists (or cycles) end the walk
};

// Each track is a word, a key count, that many 4-byte items and that many values. With 3 keys of
// 16 bytes a track takes 8 + 12 + 48 = 68 bytes. Testing r->ok in the loop ends a huge count as
// soon as the data runs out.
bool SkipTracks(MdlReader* r, u32 n, u32 valueSize) {
    for (u32 i = 0; i < n && r->ok; ++i) {
        r->U32();
        u32 keys = r->U32();
        r->Take(keys, 4);
        r->Take(keys, valueSize);
    }
    return r->ok;
}

// Gives 0 for a name that is not an id name, which is how callers tell ids from paths.
u32 IdOf(const wchar* name) {
    u32 stream = 0;
    return FileParseIdName(name, &stream);
}

// The content of a file opened for reading, copied; empty when it is empty or unreadable.
std::vector<u8> ReadAll(HFile f) {
    u32 bytes = 0;
    const u8* d = (const u8*)FileLockData(f, &bytes);
    std::vector<u8> out;
    if (d) {
        // The copy has to be made before the unlock, and it lets the caller close the file and go
        // on reading.
        out.assign(d, d + bytes);
        FileUnlockData(f, d);
    }
    return out;
}

// Opens stream `stream` of a source named by id name or path; the path written to full.
HFile OpenSource(const wchar* name, const wchar* listingPath, u32 stream, std::u16string* full) {
    u32 error = 0, idStream = 0;
    u32 id = FileParseIdName(name, &idStream);
    // An id name needs no listing path. The stream opened is the one asked for, whatever stream
    // the name itself carries.
    if (id) {
        *full = name;
        HFile f = FileArchiveOpenId(nullptr, id, stream, FILE_OPEN_READ, &error);
        if (!f) LogPrintf(2, "MdlBloat: unable to find anim file 0x%x", id);
        return f;
    }
    // A path must be relative, and the listing file must itself have an absolute path to resolve
    // it against. A listing known only by id has no directory, so the name is refused.
    if (!OsPathIsRelative(name) || !listingPath || OsPathIsRelative(listingPath) ||
        FileParseIdName(listingPath, &idStream))
        return nullptr;
    wchar dir[OS_PATH_CHARS], path[OS_PATH_CHARS];
    PathGetDir(dir, listingPath, OS_PATH_CHARS);
    PathJoin(path, dir, name, OS_PATH_CHARS);
    *full = path;
    // By path, both streams lead to the same file and differ only in logging: a failed open for
    // the packed stream stays quiet here.
    if (stream != MDL_STREAM_BLOATED) return FileOpen(path, FILE_OPEN_READ, &error);
    HFile f = FileOpen(path, FILE_OPEN_READ, &error);
    if (!f) LogPrintfW(2, u"MdlBloat: unable to find anim file %s", path);
    return f;
}

// One level of the walk. out and seen are shared by all levels, while listingPath changes with the
// file whose list is being read.
void Collect(const wchar* listingPath, const wchar* topPath, HRiff packed, const u8* header, MdlAnimSources* out,
             std::vector<std::u16string>* seen, u32 depth) {
    u32 size = 0;
    const u8* d = (const u8*)RiffLockChunk(packed, MDL_PACKED_ANIM_SOURCES, &size);
    if (!d) return;
    if (size >= 8 && MdlGet32(d) == 1) {
        MdlReader r(d + 8, size - 8);
        for (u32 n = MdlGet32(d + 4), k = 0; k < n; ++k) {
            // One NUL-terminated UTF-16 name.
            std::u16string name;
            for (;;) {
                const u8* c = r.Take(1, 2);
                if (!c || MdlGet16(c) == 0) break;
                name.push_back((wchar)MdlGet16(c));
            }
            // Data that ends before the terminator ends the whole list, so a cut-off last name is
            // not used and a count larger than the names present does no harm.
            if (!r.ok) break;
            std::u16string full;
            HFile f = OpenSource(name.c_str(), listingPath, MDL_STREAM_BLOATED, &full);
            std::vector<u8> chunk;
            bool opened = false;
            if (f) {
                std::vector<u8> content = ReadAll(f);
                HandleClose(f);
                if (content.empty()) {
                    LogPrintf(2, "MdlBloat: unable to lock file %x", IdOf(name.c_str()));
                } else if (HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, (u32)content.size(), content.data())) {
                    u32 bytes = 0;
                    const u8* a = (const u8*)RiffLockChunk(riff, MDL_CHUNK_ANIMATION, &bytes);
                    MdlAnimView view;
                    if (a && MdlCheckAnimationChunk(a, bytes, &view)) {
                        // The riff and the buffer under it go away with this block, so the checked
                        // chunk is kept as a copy.
                        chunk.assign(a, a + bytes);
                        opened = true;
                    }
                    if (a) RiffUnlockChunk(riff, MDL_CHUNK_ANIMATION);
                    HandleClose(riff);
                } else {
                    LogPrintf(2, "failed to create riff");
                }
            }
            if (!opened) {
                LogPrintf(2, "MdlBloat: Parse error");
                continue;
            }
            const char* differs = nullptr;
            // Three header words must equal the top model's; only the first difference found is
            // logged.
            if (MdlGet32(chunk.data() + 0x0C) != MdlGet32(header + 0x0C)) differs = "MdlBloat: Model signatures differ";
            else if (MdlGet32(chunk.data() + 0x2C) != MdlGet32(header + 0x2C))
                differs = "MdlBloat: Animation counts differ";
            else if (MdlGet32(chunk.data() + 0x10) != MdlGet32(header + 0x10))
                differs = "MdlBloat: Vis signatures differ";
            // The resolved name is compared, not the listed one. If A lists B and B lists A, the
            // second A is dropped here, which also breaks the cycle.
            bool again = std::find(seen->begin(), seen->end(), full) != seen->end();
            if (differs || again) {
                if (differs) LogPrintf(2, "%s", differs);
                LogPrintfW(2, u"failed to combine skeleton %s", name.c_str());
                continue;
            }
            seen->push_back(full);
            // The name kept: the id name, or the path relative to the top model.
            std::u16string kept = name;
            // A nested source is listed relative to its own parent, so its path is rewritten: c
            // listed by sub/b is sub/c for the top model. If that fails, the listed name stays.
            if (!IdOf(name.c_str()) && topPath) {
                wchar rel[OS_PATH_CHARS];
                if (OsPathMakeRelative(rel, 0, topPath, 0, full.c_str(), OS_PATH_CHARS)) kept = rel;
            }
            // Names are stored low byte first with a two-byte terminator, one for each entry in
            // chunks and in the same order.
            for (wchar c : kept) {
                out->names.push_back((u8)c);
                out->names.push_back((u8)(c >> 8));
            }
            out->names.push_back(0);
            out->names.push_back(0);
            out->chunks.push_back(std::move(chunk));
            // The top list is depth 0, so sources found at depth 7 are kept but their own lists
            // are not opened.
            if (depth + 1 >= MAX_DEPTH) continue;
            // Its own sources follow it.
            HFile p = OpenSource(name.c_str(), listingPath, MDL_STREAM_PACKED, &full);
            // From here on a failure costs only the nested sources; the source itself has already
            // been added.
            if (!p) continue;
            std::vector<u8> image = ReadAll(p);
            HandleClose(p);
            if (image.empty()) {
                LogPrintf(2, "MdlBloat: unable to lock file %x", IdOf(name.c_str()));
                continue;
            }
            HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, (u32)image.size(), image.data());
            if (!riff) {
                LogPrintf(2, "failed to create riff");
                continue;
            }
            Collect(full.c_str(), topPath, riff, header, out, seen, depth + 1);
            HandleClose(riff);
        }
    }
    RiffUnlockChunk(packed, MDL_PACKED_ANIM_SOURCES);
}

}  // namespace

// Walks the sections in file order, with counts taken from the header, and decodes nothing. Use
// the view only after a result of 1, since it may be partly filled on failure.
u32 MdlCheckAnimationChunk(const u8* data, u32 bytes, MdlAnimView* view) {
    if (!data || bytes < HEADER) return 0;
    const u8* h = data;
    MdlReader r(data + HEADER, bytes - HEADER);
    r.Take(MdlGet32(h + 0x14), 16);
    r.Take(MdlGet32(h + 0x34), 24);
    u32 bones = MdlGet32(h + 0x2C);
    r.Take(bones, 16);
    // Three 16-bit counts precede each bone's keys. Counts of 2, 1 and 3 give 6 + 5 * 16 + 1 * 20
    // = 106 bytes.
    for (u32 i = 0; i < bones && r.ok; ++i) {
        u32 a = r.U16(), b = r.U16(), c = r.U16();
        r.Take((u64)a + c, 16);
        r.Take(b, 20);
    }
    for (u32 i = 0, n = MdlGet32(h + 0x38); i < n && r.ok; ++i) {
        r.U32();
        u32 keys = r.U32();
        r.U32();
        r.Take(keys, 4);
    }
    view->markerCount = MdlGet16(h + 0x3C);
    // Markers are two parallel arrays, all the times first and then all the one-byte keys.
    view->markerTimes = r.Take(view->markerCount, 4);
    view->markerKeys = r.Take(view->markerCount, 1);
    view->sequenceCount = MdlGet32(h + 0x18);
    view->sequences = r.Take(view->sequenceCount, SEQUENCE);
    for (u32 i = 0, n = MdlGet16(h + 0x52); i < n && r.ok; ++i) {
        const u8* head = r.Take(1, 16);
        u32 words = head ? MdlGet32(head + 12) : 0;
        // The fourth word of each 16-byte head counts the words after it; more than 65535 fails
        // the chunk at once.
        if (words > 0xFFFF) {
            LogPrintf(2, "PartialSkeleton decomp error");
            return 0;
        }
        r.Take(words, 4);
    }
    u32 events = MdlGet32(h + 0x40);
    r.Take(events, 4);
    r.Take(events, 18);
    r.Take(MdlGet32(h + 0x44), 12);
    u32 texAnims = MdlGet32(h + 0x48);
    r.Take(texAnims, 20);
    for (u32 i = 0; i < texAnims && r.ok; ++i) {
        u32 a = r.U16(), b = r.U16();
        r.Take((u64)a + b, 16);
    }
    // The results are ignored because the final test reads r.ok.
    SkipTracks(&r, MdlGet16(h + 0x50), 4);
    SkipTracks(&r, h[0x54], 4);
    SkipTracks(&r, h[0x55], 4);
    SkipTracks(&r, h[0x56], 1);
    SkipTracks(&r, h[0x57], 16);
    u32 spawns = MdlGet16(h + 0x3E);
    r.Take(spawns, 12);
    // Leftover bytes fail as well: the sections must fill the chunk exactly.
    return r.ok && r.p == r.end;
}

void MdlCollectAnimSources(const wchar* listingPath, const wchar* topPath, HRiff packed, const u8* header,
                           MdlAnimSources* out) {
    std::vector<std::u16string> seen;
    // Seeding the list with the top model keeps a source from pulling it in again.
    if (listingPath) seen.push_back(listingPath);
    Collect(listingPath, topPath, packed, header, out, &seen, 0);
}

// The order of views is the priority: for each id, the lowest view index that has it supplies the
// sequences. ids receives one id for each record written, in the same order.
void MdlMergeSequences(const MdlAnimView* views, u32 count, MdlWriter* markers, MdlWriter* sequences, u32* markerCount,
                       u32* sequenceCount, std::vector<u32>* ids) {
    struct Candidate {
        u32 entry;
        const u8* record;
        u32 id;
    };
    std::vector<Candidate> all;
    for (u32 e = 0; e < count; ++e)
        for (u32 s = 0; s < views[e].sequenceCount; ++s) {
            const u8* rec = views[e].sequences + (size_t)s * SEQUENCE;
            u32 id = MdlGet32(rec + 1);
            // Records with a nonzero first byte are left out. The output below puts the view index
            // there, so sequences an earlier merge took from a later view are not taken again.
            if (rec[0] == 0 && id != 0) all.push_back({e, rec, id});
        }
    // Being stable, the sort keeps records with the same id and view in their stored order.
    std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
        return a.id != b.id ? a.id < b.id : a.entry < b.entry;
    });
    std::vector<Candidate> kept;
    u32 runEntry = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        // The first record of an id run names the winning view. For id 5 from views 0, 0 and 2,
        // both records of view 0 stay and the third goes.
        if (i == 0 || all[i].id != all[i - 1].id) runEntry = all[i].entry;
        if (all[i].entry == runEntry) kept.push_back(all[i]);
    }
    if (kept.size() >= 65536) {
        LogPrintf(2, "skeleton exceeds maximum sequences after combination");
        // The list is sorted by id, so the cut drops the highest ids.
        kept.resize(65535);
    }
    std::vector<u32> times;
    std::vector<u8> keys;
    MdlWriter seq;
    ids->clear();
    for (const Candidate& c : kept) {
        const MdlAnimView& v = views[c.entry];
        u32 first = c.record[13], end = c.record[14];
        if (first > end || end > v.markerCount) first = end = 0;  // markers out of range: none
        u32 at = (u32)times.size();
        // Times and keys are copied in step, so index m still pairs a time with its key; end is
        // exclusive.
        for (u32 m = first; m < end; ++m) {
            times.push_back(MdlGet32(v.markerTimes + 4 * m));
            keys.push_back(v.markerKeys[m]);
        }
        seq.U8((u8)std::min(c.entry, 255u));
        seq.Put(c.record + 1, 12);  // id, start, end
        seq.U8((u8)at);
        seq.U8((u8)(at + end - first));
        seq.Put(c.record + 15, 8);  // loop offset, fourth word
        ids->push_back(c.id);
    }
    // Both writers are replaced only after the last read through views. Times go before keys, the
    // layout MdlCheckAnimationChunk reads.
    markers->bytes.clear();
    for (u32 t : times) markers->U32(t);
    markers->Put(keys.data(), keys.size());
    sequences->bytes.swap(seq.bytes);
    *markerCount = (u32)times.size();
    *sequenceCount = (u32)kept.size();
}
