// The bloater's driver: chunk by chunk from the packed image to the model and collision images.
#include "Mdl/MdlBloat.h"

#include <stdio.h>
#include <string.h>

#include "Base/Rtl/Dbg.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Mdl/MdlBloatInternal.h"
#include "Mdl/MdlCoding.h"

// Turns a packed model image into a model image and a collision image and stores them as streams
// of the same archive file. The archive entry point opens both output streams, has the images
// built in memory chunk by chunk, then writes them out. One Expansion carries the three riffs and
// the result through the steps; a chunk that fails clears the result, but the remaining chunks are
// still expanded. Kind 5 images also have chunks copied out unchanged, either straight away or on
// a second call when the caller passes a state pointer.
void MdlIdDisplayName(u32 fileId, char out[16]) { snprintf(out, 16, "%#08x", fileId); }

namespace {

// Holds the handles but does not close them; MdlBloatImagesFrom opens and closes all three.
struct Expansion {
    const char* name;
    const wchar* path = nullptr;  // the packed file's name (id name or path), or null
    HRiff packed;
    HRiff model;
    HRiff collision;
    // Starts at 1 and is only ever lowered, so one failed chunk marks the whole expansion.
    u32 result = 1;

    // Logs a chunk that did not expand.
    void Failed(u32 chunk, const void* data, u32 size, u32 value) {
        // Call this while the chunk is still locked, because the checksum reads its bytes.
        LogPrintf(2, "Model Decomp failed on '%s' chunk %u size %u flags %x", name, chunk, size, value);
        LogPrintf(2, "checksum %x", MdlChecksum(data, size));
        result = 0;
    }
};

void PutChunk(HRiff riff, u32 id, const std::vector<u8>& bytes) {
    // Empty content leaves the chunk out altogether instead of writing one of size zero.
    if (bytes.empty()) return;
    Array<u8>* a = RiffBeginChunk(riff, id);
    a->GrowCount((u32)bytes.size(), false);
    memcpy(a->data, bytes.data(), bytes.size());
    RiffEndChunk(riff, id);
}

// A packed string list {word 1; list} into its bloated chunk (the list alone, or with word 1
// kept in front for chunk 4009). The list itself is read by the loader, which checks it.
void ExpandWordOne(Expansion* e, u32 from, u32 to, bool keepWord) {
    u32 size = 0;
    const u8* d = (const u8*)RiffLockChunk(e->packed, from, &size);
    // An absent chunk is not a failure; there is simply nothing to expand.
    if (!d) return;
    if (size < 4 || MdlGet32(d) != 1) {
        e->Failed(from, d, size, 0);
    } else {
        // A chunk holding just the word 1 gives an empty list when the word is dropped, and
        // PutChunk then writes nothing.
        std::vector<u8> out(d + (keepWord ? 0 : 4), d + size);
        PutChunk(e->model, to, out);
    }
    RiffUnlockChunk(e->packed, from);
}

void ExpandObstacles(Expansion* e) {
    u32 size = 0;
    const u8* d = (const u8*)RiffLockChunk(e->packed, MDL_PACKED_OBSTACLES, &size);
    if (!d) return;
    // Anything too short for the two leading words is passed over without being marked as failed.
    if (size >= 8) {
        MdlReader r(d, size);
        u32 word = r.U32();
        u32 n = r.U32();
        const u8* obstacles = r.Take(n, 16);
        if (word != 2 || !obstacles) {
            e->Failed(MDL_PACKED_OBSTACLES, d, size, 0);
        } else {
            // Rebuilt from the parsed parts, so bytes after the last obstacle are not carried
            // over. Three obstacles give 8 + 48 = 56 bytes.
            MdlWriter w;
            w.U32(2);
            w.U32(n);
            w.Put(obstacles, (size_t)n * 16);
            PutChunk(e->collision, MDL_CHUNK_OBSTACLES, w.bytes);
        }
    }
    RiffUnlockChunk(e->packed, MDL_PACKED_OBSTACLES);
}

void ExpandShapes(Expansion* e) {
    u32 size = 0;
    const u8* d = (const u8*)RiffLockChunk(e->packed, MDL_PACKED_SHAPES, &size);
    if (!d) return;
    if (size >= 5) {
        MdlReader r(d, size);
        u32 word = r.U32();
        u32 n = r.U32();
        // A list with no shapes counts as a failure.
        bool ok = word == 1 && n != 0;
        // This loop only checks that each shape fits: a word, a count m and m records of 16 bytes,
        // so m = 2 takes 40 bytes. The chunk is then copied whole.
        for (u32 i = 0; ok && i < n; ++i) {
            r.U32();
            u32 m = r.U32();
            r.Take(m, 16);
            ok = r.ok;
        }
        if (!ok) {
            e->Failed(MDL_PACKED_SHAPES, d, size, 0);
        } else {
            std::vector<u8> out(d, d + size);
            PutChunk(e->collision, MDL_CHUNK_SHAPES, out);
        }
    }
    RiffUnlockChunk(e->packed, MDL_PACKED_SHAPES);
}

// The order matters: geometry and animation come first because the collision words and extents
// written later are taken from them.
void Expand(Expansion* e) {
    u32 geometryFlags = 0;
    u32 size = 0;
    const u8* d = (const u8*)RiffLockChunk(e->packed, MDL_PACKED_GEOMETRY, &size);
    if (d) {
        if (size > 4) {
            // Read from the packed data before expansion, so the flags reach the collision words
            // even if the geometry fails. The word at 0x24 ends at 0x28, hence the size test.
            if (size >= 0x28) geometryFlags = MdlGet32(d + 0x24);
            MdlWriter w;
            if (MdlExpandGeometry(d, size, &w)) PutChunk(e->model, MDL_CHUNK_GEOMETRY, w.bytes);
            else e->Failed(MDL_PACKED_GEOMETRY, d, size, geometryFlags);
        }
        RiffUnlockChunk(e->packed, MDL_PACKED_GEOMETRY);
    }

    ExpandWordOne(e, MDL_PACKED_TEXTURE_NAMES, MDL_CHUNK_TEXTURE_NAMES, false);
    ExpandWordOne(e, MDL_PACKED_SOUND_NAMES, MDL_CHUNK_SOUND_NAMES, false);
    ExpandWordOne(e, MDL_PACKED_MATERIAL_FILES, MDL_CHUNK_MATERIAL_FILES, false);
    ExpandWordOne(e, MDL_PACKED_NAME_LIST, MDL_CHUNK_NAME_LIST, false);
    ExpandWordOne(e, MDL_PACKED_3006, MDL_CHUNK_4009, true);

    // Declared outside the block because the collision chunks below use it even when there is no
    // animation chunk.
    MdlAnimationResult anim;
    d = (const u8*)RiffLockChunk(e->packed, MDL_PACKED_ANIMATION, &size);
    if (d) {
        if (size > 4) {
            MdlWriter w;
            MdlAnimSources sources;
            if (size >= 44) MdlCollectAnimSources(e->path, e->path, e->packed, d, &sources);
            if (MdlExpandAnimation(e->name, d, size, &w, &anim, &sources)) {
                PutChunk(e->model, MDL_CHUNK_ANIMATION, w.bytes);
                // The source list is written only beside an animation that expanded, and left out
                // when no source was accepted. It is the count followed by the names, without the
                // leading word 1 of the packed list.
                if (!sources.chunks.empty()) {
                    MdlWriter list;
                    list.U32((u32)sources.chunks.size());
                    list.Put(sources.names.data(), sources.names.size());
                    PutChunk(e->model, MDL_CHUNK_ANIM_SOURCES, list.bytes);
                }
            } else {
                e->Failed(MDL_PACKED_ANIMATION, d, size, anim.collisionWord);
                // Emptied so that the test further down writes no extents from a failed animation.
                anim.extents.clear();
            }
        }
        RiffUnlockChunk(e->packed, MDL_PACKED_ANIMATION);
    }

    // Written for every image, even one without geometry or animation; the flags are then 0.
    MdlWriter words;
    words.U32(1);
    words.U32(geometryFlags);
    words.U32(anim.collisionWord);
    PutChunk(e->collision, MDL_CHUNK_COLLISION_WORDS, words.bytes);

    ExpandObstacles(e);

    if (!anim.extents.empty()) {
        MdlWriter w;
        w.U32(1);
        // Extents are records of 16 bytes, so 48 bytes are written with a count of 3.
        w.U32((u32)(anim.extents.size() / 16));
        w.Put(anim.extents.data(), anim.extents.size());
        PutChunk(e->collision, MDL_CHUNK_EXTENTS, w.bytes);
    }

    ExpandShapes(e);
}

}  // namespace

// Without a path, sources listed by relative path cannot be resolved; those listed by id name
// still can.
u32 MdlBloatImages(const char* displayName, u32 bytes, const void* data, Array<u8>* model, Array<u8>* collision) {
    return MdlBloatImagesFrom(nullptr, displayName, bytes, data, model, collision);
}

u32 MdlBloatImagesFrom(const wchar* path, const char* displayName, u32 bytes, const void* data, Array<u8>* model,
                       Array<u8>* collision) {
    // Result 2 means the image was not of kind 2 or 5 or could not be opened, and the output
    // arrays are untouched. Otherwise both are filled and the result is 1, or 0 if some chunk
    // failed.
    u32 kind = data ? RiffGetKind(bytes, data) : 0;
    if (kind != 2 && kind != 5) return 2;
    Expansion e;
    e.name = displayName;
    e.path = path;
    e.packed = RiffOpen(RIFF_FLAG_CALLER_BUFFER, bytes, data);
    if (!e.packed) return 2;
    // The model image keeps the kind of the packed one, while the collision image is always kind
    // 2.
    e.model = RiffCreate(kind);
    e.collision = RiffCreate(2);
    Expand(&e);
    RiffWrite(e.model, model);
    RiffWrite(e.collision, collision);
    HandleClose(e.collision);
    HandleClose(e.model);
    HandleClose(e.packed);
    return e.result;
}

namespace {

// A failed open is only reported in the debug output; callers get no result to test.
void WriteStream(u32 fileId, u32 stream, const void* data, u32 bytes) {
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, fileId, stream, FILE_OPEN_WRITE, &error);
    if (!f) {
        DbgPrintEmpty("MdlDecomp: write error (%u)", error);
        return;
    }
    FileWrite(f, data, bytes);
    HandleClose(f);
}

// Streams 1 and 12 of a kind-5 model: its chunks 4003 and 4010 as they are. 0 when the
// image has no chunk 4003.
u32 WriteUiImages(u32 fileId, u32 bytes, const void* data) {
    HRiff packed = RiffOpen(RIFF_FLAG_CALLER_BUFFER, bytes, data);
    if (!packed) return 0;
    static const u32 kChunks[2][2] = {{MDL_CHUNK_UI_IMAGE, MDL_STREAM_UI_IMAGE},
                                      {MDL_CHUNK_UI_IMPOSTOR, MDL_STREAM_UI_IMPOSTOR}};
    u32 found = 0;
    for (const auto& c : kChunks) {
        u32 size = 0;
        const void* d = RiffLockChunk(packed, c[0], &size);
        if (!d) continue;
        // Only the first chunk decides the result. An image with the impostor chunk alone still
        // has it written, yet 0 is returned.
        if (c[0] == MDL_CHUNK_UI_IMAGE) found = 1;
        WriteStream(fileId, c[1], d, size);
        RiffUnlockChunk(packed, c[0]);
    }
    HandleClose(packed);
    return found;
}

// The bloat state of a kind-5 model between its two calls.
char s_uiImagesPending;

}  // namespace

u32 ModelBloatFile(u32 fileId, u32 bytes, const void* data, void** state) {
    u32 kind = data ? RiffGetKind(bytes, data) : 0;
    if (kind != 2 && kind != 5) return 1;
    // Second call for a kind 5 model: a set state means the main streams were handled before. Only
    // the UI images are written, from the data passed in again, and the state is cleared.
    if (state && *state) {
        *state = nullptr;
        WriteUiImages(fileId, bytes, data);
        return 1;
    }
    u32 error = 0;
    HFile model = FileArchiveOpenId(nullptr, fileId, MDL_STREAM_BLOATED, FILE_OPEN_WRITE, &error);
    if (!model) return 1;
    HFile collision = FileArchiveOpenId(nullptr, fileId, MDL_STREAM_COLLISION, FILE_OPEN_WRITE, &error);
    // The model stream is already open here and must be closed on this way out.
    if (!collision) {
        HandleClose(model);
        return 1;
    }
    char name[16];
    MdlIdDisplayName(fileId, name);
    Array<u8> modelImage, collisionImage;
    modelImage.growStep = 256;
    collisionImage.growStep = 256;
    wchar idName[FILE_ID_NAME_CHARS];
    // The id name serves as the listing path, so sources named by id can be followed and this
    // model recognised if a source lists it.
    FileMakeIdName(fileId, idName);
    u32 result = MdlBloatImagesFrom(idName, name, bytes, data, &modelImage, &collisionImage);
    // An image that could not be opened is not reported as a failed expansion; from here 0 means
    // that some chunk did not expand.
    if (result == 2) result = 1;
    // Not tied to the result: whatever did expand is stored even after a chunk failed.
    if (modelImage.count) FileWrite(model, modelImage.data, modelImage.count);
    if (collisionImage.count) FileWrite(collision, collisionImage.data, collisionImage.count);
    HandleClose(collision);
    HandleClose(model);
    if (kind == 5) {
        // With a state pointer the UI images wait for the second call. Only the address matters,
        // as a non-null mark; without a pointer they are written now.
        if (state) {
            *state = &s_uiImagesPending;
            return result;
        }
        WriteUiImages(fileId, bytes, data);
    }
    return result;
}

// Writes just the UI streams from the stored packed stream, leaving the model and collision
// streams alone. Returns 1 only if the UI image chunk was found.
u32 IMdlDecompUnpackUiImpostor(u32 fileId) {
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, fileId, MDL_STREAM_PACKED, FILE_OPEN_READ, &error);
    if (!f) return 0;
    u32 bytes = 0;
    const void* data = FileLockData(f, &bytes);
    u32 result = 0;
    if (!data || bytes == 0) LogPrintf(2, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    else result = WriteUiImages(fileId, bytes, data);
    // Tested apart from the size, since a lock that gives a pointer with zero bytes must be
    // released too. The unlock comes after WriteUiImages, which reads the locked data.
    if (data) FileUnlockData(f, data);
    HandleClose(f);
    return result;
}
