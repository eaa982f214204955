// Loading a model file's bloated stream into its geometry and animation records. A missing
// bloated stream is made from the packed one on the spot; an animation part that does not
// parse is bloated again once.
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Exe/OsPath.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatInternal.h"
#include "Mdl/MdlInt.h"

namespace {

// Turns a model name, either an id name or a path, into cached geometry and animation records.
// ModelLoadFile looks in the cache first and reads the file just for records it had to insert,
// animation before geometry, and animation sources come back through it recursively. Id names go
// to archive streams, which Rebloat can make again from the packed stream, while paths are opened
// as they are. Failures are mostly logged and leave an empty record, so callers judge a load by
// the record's contents.
enum : u32 { REBLOAT_NAME_CHARS = 260 };

// Reports nothing when the packed stream is absent or empty. Callers find out by opening the
// wanted stream again.
void Rebloat(u32 id) {
    u32 error = 0;
    HFile packed = FileArchiveOpenId(nullptr, id, MDL_STREAM_PACKED, FILE_OPEN_READ, &error);
    if (!packed) return;
    u32 bytes = 0;
    const void* data = FileLockData(packed, &bytes);
    if (data && bytes) ModelBloatFile(id, bytes, data, nullptr);
    FileUnlockData(packed, data);
    HandleClose(packed);
}

// The strings are copied into the list, so the chunk can be unlocked before returning.
std::vector<std::u16string> StringList(HRiff riff, u32 id) {
    u32 size = 0;
    const void* data = RiffLockChunk(riff, id, &size);
    std::vector<std::u16string> list = MdlReadStringList(data, size);
    if (data) RiffUnlockChunk(riff, id);
    return list;
}

void LogLoadFailed(const wchar* name, u32 code) {
    wchar shown[REBLOAT_NAME_CHARS];
    MdlDisplayName(name, shown, REBLOAT_NAME_CHARS);
    LogPrintf(2, "Model: load failed on '%S' (%u)", shown, code);
}

// The name of an animation source: an id name as it is, a relative path against the model's
// folder. False for a rooted path.
bool ResolveSource(const wchar* model, const std::u16string& source, std::u16string* out) {
    if (FileNameToId(source.c_str())) {
        *out = source;
        return true;
    }
    if (!OsPathIsRelative(source.c_str())) return false;
    wchar dir[REBLOAT_NAME_CHARS], joined[REBLOAT_NAME_CHARS], full[REBLOAT_NAME_CHARS];
    // A model name without a folder gives nothing to resolve against, so the source name is used
    // as written.
    if (!PathGetDir(dir, model, REBLOAT_NAME_CHARS) || !dir[0]) {
        *out = source;
        return true;
    }
    PathJoin(joined, dir, source.c_str(), REBLOAT_NAME_CHARS);
    if (OsGetFullPath(full, joined, REBLOAT_NAME_CHARS))
        *out = full;
    else
        *out = joined;
    return true;
}

// Parses one part's chunk; a failure is logged and leaves the record cleared.
template <class Record>
u32 ReadPart(Record* record, const wchar* name, HRiff riff, u32 id, u32 (*read)(Record*, const u8*, u32)) {
    // The reader returns 0 for success, and other codes are passed up to the caller.
    u32 size = 0;
    const u8* data = (const u8*)RiffLockChunk(riff, id, &size);
    u32 code = read(record, data, size);
    if (data) RiffUnlockChunk(riff, id);
    if (code) {
        LogLoadFailed(name, code);
        record->Clear();
    }
    return code;
}

}  // namespace

void MdlDisplayName(const wchar* name, wchar* out, u32 chars) {
    // An id is shown in hexadecimal padded to eight characters with its prefix, so 0x1234 appears
    // as 0x001234.
    if (u32 id = FileNameToId(name))
        StrPrintfW(out, chars, u"%#08x", id);
    else
        StrCopyW(out, name, chars);
}

HFile ModelOpenBloated(const wchar* name, u32 openFlags) {
    u32 error = 0;
    u32 read = openFlags & FILE_OPEN_READ;
    if (u32 id = FileNameToId(name)) {
        if (HFile f = FileArchiveOpenId(nullptr, id, MDL_STREAM_BLOATED, read, &error)) return f;
        // Flag 0x2 makes a failed open quiet: no bloating and no log line, just null.
        if (openFlags & 0x2) return nullptr;
        if (FileArchiveHasIdStream(nullptr, id, MDL_STREAM_PACKED)) {
            Rebloat(id);
            if (HFile f = FileArchiveOpenId(nullptr, id, MDL_STREAM_BLOATED, read, &error)) return f;
        }
    } else {
        if (HFile f = FileOpen(name, read, &error)) return f;
        if (openFlags & 0x2) return nullptr;
    }
    wchar shown[REBLOAT_NAME_CHARS];
    MdlDisplayName(name, shown, REBLOAT_NAME_CHARS);
    LogPrintf(2, "Model: file '%S' could not be opened (%u)", shown, error);
    return nullptr;
}

u32 ModelLoadGeometry(ModelGeometry* g, const wchar* name, HRiff riff) {
    g->textureNames = StringList(riff, MDL_CHUNK_TEXTURE_NAMES);
    g->materialFiles = StringList(riff, MDL_CHUNK_MATERIAL_FILES);
    if (u32 code = ReadPart(g, name, riff, MDL_CHUNK_GEOMETRY, MdlReadGeometry)) return code;
    if (!FileNameToId(name)) g->flags |= MDL_GEOM_BY_PATH;
    return 0;
}

u32 ModelLoadAnimation(ModelAnimation* a, const wchar* name, HRiff riff) {
    a->soundNames = StringList(riff, MDL_CHUNK_SOUND_NAMES);
    a->sourceNames = StringList(riff, MDL_CHUNK_ANIM_SOURCES);
    // Filled with nulls first so that sources stays parallel to sourceNames, index for index.
    a->sources.assign(a->sourceNames.size(), nullptr);
    a->nameList = StringList(riff, MDL_CHUNK_NAME_LIST);
    if (u32 code = ReadPart(a, name, riff, MDL_CHUNK_ANIMATION, MdlReadAnimation)) return code;
    for (size_t i = 0; i < a->sourceNames.size(); ++i) {
        std::u16string source;
        ModelAnimation* rec = nullptr;
        if (ResolveSource(name, a->sourceNames[i], &source)) ModelLoadFile(source.c_str(), nullptr, &rec, nullptr);
        // ModelLoadFile hands back a record even when its file could not be read, so a lack of
        // sequences is the sign of failure. The reference it took on that record has to be given
        // back.
        if (!rec || rec->sequences.empty()) {
            LogLoadFailed(name, 2);
            if (rec) ModelFileCacheRelease(rec, 0);
            a->Clear();
            // A code other than 0 makes ModelLoadFile try the whole animation once more.
            return 4;
        }
        a->sources[i] = rec;
    }
    if (!FileNameToId(name)) a->flags |= MDL_ANIM_BY_PATH;
    return 0;
}

// A record asked for is handed out at once, with a cache reference for the caller, and may stay
// empty if the file fails. The file handle is passed on only when this call opened the file, so it
// is null when the records were already cached. A handle received belongs to the caller.
void ModelLoadFile(const wchar* name, ModelGeometry** geometryOut, ModelAnimation** animationOut, HFile* fileOut) {
    ModelGeometry* g = nullptr;
    ModelAnimation* a = nullptr;
    bool newG = false, newA = false;
    if (fileOut) *fileOut = nullptr;
    if (geometryOut) {
        if ((g = (ModelGeometry*)ModelFileCacheFind(MDL_KIND_GEOMETRY, name)))
            ModelFileCacheAddRef(g);
        else
            g = (ModelGeometry*)ModelFileCacheInsert(MDL_KIND_GEOMETRY, name), newG = true;
        *geometryOut = g;
    }
    if (animationOut) {
        if ((a = (ModelAnimation*)ModelFileCacheFind(MDL_KIND_ANIMATION, name)))
            ModelFileCacheAddRef(a);
        else
            a = (ModelAnimation*)ModelFileCacheInsert(MDL_KIND_ANIMATION, name), newA = true;
        *animationOut = a;
    }
    // With each wanted record found in the cache, the file is not touched.
    if (!newG && !newA) return;
    HFile file = ModelOpenBloated(name, FILE_OPEN_READ);
    if (!file) return;
    u32 bytes = 0;
    const void* data = FileLockData(file, &bytes);
    u32 kind = data ? RiffGetKind(bytes, data) : 0;
    // Other kinds are rejected before anything is parsed.
    if (kind != 2 && kind != 5) {
        wchar shown[REBLOAT_NAME_CHARS];
        MdlDisplayName(name, shown, REBLOAT_NAME_CHARS);
        LogPrintf(2, "Model: invalid model file '%S'", shown);
    } else {
        HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, bytes, data);
        if (newA && riff && ModelLoadAnimation(a, name, riff)) {
            wchar shown[REBLOAT_NAME_CHARS];
            MdlDisplayName(name, shown, REBLOAT_NAME_CHARS);
            LogPrintf(1, "Model: rebloating '%S'", shown);
            a->Clear();
            // The RIFF reader works directly on the locked bytes, so it is closed before they are
            // unlocked, and the file is closed after that.
            HandleClose(riff);
            riff = nullptr;
            FileUnlockData(file, data);
            data = nullptr;
            // Only an id has a packed stream to bloat from. A file opened by path is locked and
            // parsed again as it is.
            if (u32 id = FileNameToId(name)) {
                Rebloat(id);
                HandleClose(file);
                u32 error = 0;
                file = FileArchiveOpenId(nullptr, id, MDL_STREAM_BLOATED, FILE_OPEN_READ, &error);
            }
            // The reopened file may be null and the new bytes may be of another kind. Then riff
            // stays null and the geometry is skipped as well.
            if (file) data = FileLockData(file, &bytes);
            if (data && (RiffGetKind(bytes, data) == 2 || RiffGetKind(bytes, data) == 5))
                riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, bytes, data);
            if (riff) ModelLoadAnimation(a, name, riff);
        }
        // Read after the animation so that, after a second bloating, the geometry comes from the
        // new stream too.
        if (newG && riff) ModelLoadGeometry(g, name, riff);
        // Small, plain models are not worth an impostor.
        if (newG && newA && !g->geosets.empty() && (a->flags & MDL_ANIM_IMPOSTOR)) {
            u64 coarse = 0;
            // The sum counts indices, not triangles. One geoset with 240 of them and no other
            // parts loses the flag, since 240 is below 300 and parts is 1. Adding a cloud makes
            // parts 2 and keeps it, unless the extent difference is under 2.
            for (const MdlGeoset& gs : g->geosets) coarse += gs.indexCounts[2];
            u64 parts = (u64)g->streakCount + g->lightningCount + g->clothCount + g->cloudCount + g->geosets.size();
            if (a->extents[0][1] - a->extents[0][2] < 2.0f || (coarse < 300 && parts < 2))
                a->flags &= ~(u32)MDL_ANIM_IMPOSTOR;
        }
        if (riff) HandleClose(riff);
    }
    if (file && data) FileUnlockData(file, data);
    // The bytes are unlocked by now, so a caller that takes the file has to lock it again to read
    // it.
    if (file && fileOut)
        *fileOut = file;
    else if (file)
        HandleClose(file);
}

// The caller closes the handle returned, and error may be null. An absent collision stream is made
// once from the packed stream, while a path opens the named file itself.
HFile ModelOpenCollisionData(const wchar* name, u32* error) {
    u32 e = 0;
    HFile f = nullptr;
    if (u32 id = FileNameToId(name)) {
        f = FileArchiveOpenId(nullptr, id, MDL_STREAM_COLLISION, FILE_OPEN_READ, &e);
        if (!f && FileArchiveHasIdStream(nullptr, id, MDL_STREAM_PACKED)) {
            Rebloat(id);
            f = FileArchiveOpenId(nullptr, id, MDL_STREAM_COLLISION, FILE_OPEN_READ, &e);
        }
    } else {
        f = FileOpen(name, FILE_OPEN_READ, &e);
    }
    if (!f) {
        wchar shown[REBLOAT_NAME_CHARS];
        MdlDisplayName(name, shown, REBLOAT_NAME_CHARS);
        LogPrintf(2, "Model: collision data for model file '%S' could not be opened (%u)", shown, e);
    }
    if (error) *error = e;
    return f;
}
