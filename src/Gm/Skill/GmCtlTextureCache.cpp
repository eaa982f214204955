// The icon texture cache: one texture per icon file for every skill icon on screen, counted
// by the icons that show it and kept after they go until a trim drops the least recently
// drawn ones.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Gm/Skill/GmSkill.h"
#include "Gr/GrTexture.h"

namespace {

const char kSrc[] = "GmCtlTextureCache";

// Used for the load and for the blank copy alike, so both kinds of texture are made with the same
// flags.
enum : u32 { LOAD_FLAGS = 0x30 };

}  // namespace

// One icon file: the hash node's all-items list is the recency list, least recent first.
struct GmCtlTextureCacheEntry {
    u32 key;  // the file id
    HashLinks node;
    // The cache's own handle, closed when the entry is dropped; callers receive duplicates. It is
    // null if the load gave no texture.
    HGrTexture texture;
    // Acquires not yet matched by a Release. At zero the entry stays cached, but Trim may drop it.
    u32 references;
};

struct GmCtlTextureCache::Table {
    Hash<GmCtlTextureCacheEntry, HashKeyValueU32> hash;
    // Kept by hand beside the hash: each Add raises it and each Remove lowers it, which Destroy
    // checks at the end.
    u32 count = 0;
};

namespace {

typedef GmCtlTextureCacheEntry Entry;

// With a blank format set, the icon is copied into a new texture of that format and size, and the
// loaded one is closed. A failed load returns null before any copy is made.
HGrTexture LoadIcon(u32 fileId, const GmCtlTextureCache::Format* blank) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdStreamName(fileId, 0, name);
    HGrTexture loaded = GrTextureLoad(name, LOAD_FLAGS);
    if (!blank || !loaded) return loaded;
    const u32 size[2] = {blank->width, blank->height};
    HGrTexture copy = GrTextureCreateBlank(blank->format, size, 0, LOAD_FLAGS);
    const u32 origin[2] = {0, 0};
    GrTextureBlt(copy, origin, loaded, 0);
    HandleClose(loaded);
    return copy;
}

}  // namespace

GmCtlTextureCache* GmCtlTextureCache::Create() {
    void* block = MemAlloc(sizeof(GmCtlTextureCache), 0, kSrc, ED_LINE(52));
    GmCtlTextureCache* cache = new (block) GmCtlTextureCache();
    void* table = MemAlloc(sizeof(Table), 0, kSrc, ED_LINE(54));
    cache->table_ = new (table) Table();
    // The hash finds its links through the node's offset in the entry, so this must run before any
    // lookup or Add.
    cache->table_->hash.Init((i32)offsetof(Entry, node), 8);
    return cache;
}

// Every reference must have been released first. The object frees itself here, so the pointer is
// dead after the call.
void GmCtlTextureCache::Destroy() {
    Table* t = table_;
    while (Entry* e = t->hash.First()) {
        if (e->references) EdAssertFail("!entry->refCount", kSrc, ED_LINE(63));
        HandleCloseSafe(e->texture);
        t->hash.Remove(e);
        MemFree(e);
        if (!t->count) EdAssertFail("m_count", kSrc, ED_LINE(67));
        t->count--;
    }
    if (t->count) EdAssertFail("!m_count", kSrc, ED_LINE(70));
    if (blank_) MemFree(blank_);
    t->~Table();
    MemFree(t);
    this->~GmCtlTextureCache();
    MemFree(this);
}

namespace {

Entry* Find(Hash<Entry, HashKeyValueU32>& hash, u32 fileId) { return hash.Find(fileId); }

}  // namespace

// Preload adds the entry on a miss, so the second lookup finds it. The caller owns the duplicated
// handle and owes one Release per call. With a null out the reference is counted, but the place in
// the recency list stays as it was.
void GmCtlTextureCache::Acquire(u32 fileId, HGrTexture* out) {
    Entry* e = Find(table_->hash, fileId);
    if (!e) {
        Preload(fileId);
        e = Find(table_->hash, fileId);
    }
    e->references++;
    if (!out) return;
    *out = e->texture ? (HGrTexture)HandleDuplicate(e->texture) : nullptr;
    table_->hash.allItems.LinkLast(e);
}

// For icons already acquired: hands out another handle and marks the entry as most recent without
// adding a reference.
void GmCtlTextureCache::Get(u32 fileId, HGrTexture* out) {
    Entry* e = Find(table_->hash, fileId);
    if (!e) EdAssertFail("entry", kSrc, ED_LINE(97));
    if (!e->references) EdAssertFail("entry->refCount", kSrc, ED_LINE(98));
    *out = e->texture ? (HGrTexture)HandleDuplicate(e->texture) : nullptr;
    table_->hash.allItems.LinkLast(e);
}

void GmCtlTextureCache::Release(u32 fileId) {
    Entry* e = Find(table_->hash, fileId);
    if (!e) EdAssertFail("entry", kSrc, ED_LINE(105));
    if (!e->references) EdAssertFail("entry->refCount", kSrc, ED_LINE(106));
    e->references--;
}

// The new entry has no references, so a Trim may drop it before anyone acquires it. A null texture
// is cached too, and the result is still 1.
u32 GmCtlTextureCache::Preload(u32 fileId) {
    if (Find(table_->hash, fileId)) return 1;
    Entry* e = (Entry*)MemAlloc(sizeof(Entry), 0, kSrc, ED_LINE(112));
    new (e) Entry();
    e->key = fileId;
    HashLinks::Init(&e->node);
    e->references = 0;
    e->texture = LoadIcon(fileId, blank_);
    table_->hash.Add(e, HashBase::HashU32(fileId));
    table_->count++;
    return 1;
}

// Walks from the least recent entry and skips those in use, so the count can stay above the limit.
// With 10 entries and a limit of 8, the first two unreferenced ones go.
void GmCtlTextureCache::Trim(u32 limit) {
    Table* t = table_;
    if (t->count <= limit) return;
    u32 n = t->count - limit;
    Entry* e = t->hash.First();
    while (e && n) {
        // Read before the entry may be freed, since the link lies inside it.
        Entry* next = t->hash.Next(e);
        if (!e->references) {
            t->hash.Remove(e);
            HandleCloseSafe(e->texture);
            MemFree(e);
            t->count--;
            n--;
        }
        e = next;
    }
}

// Applies to later loads; textures already cached keep the format they have. Null goes back to
// using the loaded texture directly.
void GmCtlTextureCache::SetBlankFormat(const Format* format) {
    if (!format) {
        if (blank_) MemFree(blank_);
        blank_ = nullptr;
        return;
    }
    if (!blank_) blank_ = (Format*)MemAlloc(sizeof(Format), 0, kSrc, ED_LINE(147));
    *blank_ = *format;
}

u32 GmCtlTextureCache::Count() const { return table_->count; }

// Returns -1 for an icon that is not cached, to tell it from a cached one with no references.
i32 GmCtlTextureCache::References(u32 fileId) const {
    const Entry* e = Find(table_->hash, fileId);
    return e ? (i32)e->references : -1;
}

// Writes file ids from least to most recent and fills the rest of out with zeros.
void GmCtlTextureCache::RecencyOrder(u32* out, u32 capacity) const {
    u32 i = 0;
    for (const Entry* e = table_->hash.First(); e && i < capacity; e = table_->hash.Next(e)) out[i++] = e->key;
    for (; i < capacity; i++) out[i] = 0;
}
