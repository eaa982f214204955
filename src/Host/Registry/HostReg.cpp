// The file-backed registry store.
//
// Each operation loads the root's file, works on the loaded entries and, when it changed
// something, writes the file anew (a temporary file renamed over the old one). A process
// lock and an flock on "Registry/Registry.lock" keep operations whole.
//
// File layout (little-endian): "DREG", u32 version 1, u32 entry count, then the entries:
// u32 flags (bit 0: a value), u32 key path length and the key path (UTF-16 units); a value
// goes on with u32 name length and name, u32 type, u32 data size and the data bytes. A
// value belongs to the key whose path it carries; every key on the path of a stored key
// is stored itself.
#include "Host/Registry/HostReg.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Host/Os/OsEndian.h"
#include "Host/Path/HostPath.h"
#include "Host/Process/HostProcess.h"

// Keeps registry keys and values as one flat list per root, with calls that open, create, delete,
// list, read and write them. A call that needs the store resolves the handle to a root and a path,
// then works between Begin and End: Begin takes the locks and loads the file, End saves a store
// marked dirty, frees it and unlocks. No store outlives its call, so a handle holds just a path
// and may outlast the key it names. The size limits hold for writing as well as for parsing, since
// a file that Parse refuses is set aside as damaged.
enum : u32 {
    kRootUser = 1,
    kRootMachine = 2,
    kHandleMagic = 0x4B474552,  // "REGK"
    kFileVersion = 1,
    kMaxPathChars = 4096,   // a key path
    kMaxNameChars = 16383,  // a value name
    kMaxDataBytes = 1u << 20,
};

// What a handle other than the two fixed roots points to. It owns path, and HostRegCloseKey frees
// both.
struct HostRegKey {
    // Equals kHandleMagic while the handle is open and is zeroed on closing.
    u32 magic;
    u32 root;
    // The rights asked for at opening; setting or deleting a value is refused without
    // KEY_SET_VALUE.
    u32 access;
    wchar* path;  // "" for the root itself
};

// One record of the file, a key or a value. It owns its texts and data, which FreeEntry releases;
// adding it to the array passes that ownership on.
struct RegEntry {
    wchar* key;
    // An empty text is not the same as null: it marks a value with an empty name.
    wchar* name;  // null for a key record
    u32 type;
    u32 size;
    u8* data;
};

struct RegStore {
    Array<RegEntry> entries;
    u32 root;
    // Set by the operation that changed entries; without it End leaves the file untouched.
    bool dirty;
};

namespace {

pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;

// ---------------------------------------------------------------------------------------
// Entries

void FreeEntry(RegEntry* e) {
    MemFree(e->key);
    MemFree(e->name);
    MemFree(e->data);
}

void StoreFree(RegStore* store) {
    for (u32 i = 0; i < store->entries.count; i++) FreeEntry(&store->entries.data[i]);
    store->entries.count = 0;
}

wchar* DupChars(const wchar* text, u32 chars) {
    wchar* copy = (wchar*)MemAlloc((chars + 1) * sizeof(wchar), 0, "HostReg", __LINE__);
    memcpy(copy, text, chars * sizeof(wchar));
    copy[chars] = 0;
    return copy;
}

bool SameText(const wchar* a, const wchar* b) { return StrCmpIW(a, b) == 0; }

// Returns an index that holds only until entries are added or removed, or -1. Value records carry
// the same path and are passed over.
i32 FindKey(RegStore* store, const wchar* path) {
    for (u32 i = 0; i < store->entries.count; i++) {
        RegEntry* e = &store->entries.data[i];
        if (!e->name && SameText(e->key, path)) return (i32)i;
    }
    return -1;
}

// The root has no record of its own, so the empty path counts as present even in an empty store.
bool KeyExists(RegStore* store, const wchar* path) { return !path[0] || FindKey(store, path) >= 0; }

i32 FindValue(RegStore* store, const wchar* path, const wchar* name) {
    for (u32 i = 0; i < store->entries.count; i++) {
        RegEntry* e = &store->entries.data[i];
        if (e->name && SameText(e->key, path) && SameText(e->name, name)) return (i32)i;
    }
    return -1;
}

// True when some key lies below path.
bool HasSubkeys(RegStore* store, const wchar* path) {
    u32 n = StrLenW(path);
    for (u32 i = 0; i < store->entries.count; i++) {
        RegEntry* e = &store->entries.data[i];
        // The separator test tells children from longer names: for A\B (n = 3) the key A\B\C
        // matches and A\BC does not. The length test comes first so that key[n] lies inside the
        // text.
        if (!e->name && StrLenW(e->key) > n && e->key[n] == '\\' && StrCmpIW(e->key, path, (int)n) == 0)
            return true;
    }
    return false;
}

void RemoveAt(RegStore* store, u32 i) {
    FreeEntry(&store->entries.data[i]);
    store->entries.RemoveAt(i);
}

// ---------------------------------------------------------------------------------------
// Files

bool RootFile(u32 root, const char* name, char* out) {
    char dir[HOST_PATH_BYTES];
    if (!HostDataRoot(dir, sizeof(dir))) return false;
    // A given name is used for either root, so Registry.lock is a single lock for both files.
    const char* file = name ? name : (root == kRootMachine ? "Machine.reg" : "User.reg");
    // snprintf returns the length it needed, so a result of HOST_PATH_BYTES or more means a cut
    // path, which is refused.
    return (size_t)snprintf(out, HOST_PATH_BYTES, "%s/Registry/%s", dir, file) < HOST_PATH_BYTES;
}

}  // namespace

struct Reader {
    const u8* p;
    size_t left;
    // Stays false after the first failure, so Parse can read several fields and test once.
    bool ok;
};

namespace {

u32 ReadU32(Reader* r) {
    if (r->left < 4) {
        r->ok = false;
        return 0;
    }
    u32 v = OsLoadLe32(r->p);
    r->p += 4;
    r->left -= 4;
    return v;
}

// A counted UTF-16 text of at most max characters (without NUL characters).
wchar* ReadText(Reader* r, u32 max) {
    u32 n = ReadU32(r);
    // The length is checked against the bytes left before anything is allocated, and the widening
    // to size_t keeps the doubling from overflowing.
    if (!r->ok || n > max || (size_t)n * 2 > r->left) {
        r->ok = false;
        return nullptr;
    }
    wchar* text = (wchar*)MemAlloc((n + 1) * sizeof(wchar), 0, "HostReg", __LINE__);
    for (u32 i = 0; i < n; i++) {
        text[i] = (wchar)(r->p[2 * i] | r->p[2 * i + 1] << 8);
        // Texts are handled by their terminator once loaded, so a NUL inside would silently
        // shorten the name; it counts as damage instead.
        if (!text[i]) r->ok = false;
    }
    text[n] = 0;
    r->p += 2 * (size_t)n;
    r->left -= 2 * (size_t)n;
    if (!r->ok) {
        MemFree(text);
        return nullptr;
    }
    return text;
}

// Adds entries as it goes and may return false with some of them already in the store; Load then
// frees those.
bool Parse(RegStore* store, const u8* bytes, size_t size) {
    Reader r = {bytes, size, true};
    if (size < 12 || memcmp(bytes, "DREG", 4) != 0) return false;
    r.p += 4;
    r.left -= 4;
    if (ReadU32(&r) != kFileVersion) return false;
    u32 count = ReadU32(&r);
    // With 80 bytes left, for example, a count above 10 is refused before the loop starts.
    if (count > r.left / 8) return false;  // every entry takes at least 8 bytes
    for (u32 i = 0; i < count; i++) {
        RegEntry e = {};
        u32 flags = ReadU32(&r);
        e.key = ReadText(&r, kMaxPathChars);
        if (r.ok && (flags & 1)) {
            e.name = ReadText(&r, kMaxNameChars);
            e.type = ReadU32(&r);
            e.size = ReadU32(&r);
            if (r.ok && (e.size > kMaxDataBytes || e.size > r.left)) r.ok = false;
            if (r.ok && e.size) {
                e.data = (u8*)MemAlloc(e.size, 0, "HostReg", __LINE__);
                memcpy(e.data, r.p, e.size);
                r.p += e.size;
                r.left -= e.size;
            }
        }
        // An unknown flag bit makes the whole file unreadable. The failing entry is freed here
        // because the store does not own it yet.
        if (!r.ok || (flags & ~1u)) {
            FreeEntry(&e);
            return false;
        }
        store->entries.Add(e);
    }
    // Bytes left after the last entry count as damage too.
    return r.left == 0;
}

// Loads the root's file; a missing file is an empty store. A damaged file is moved aside
// (".bad") and logged, and the store starts empty.
void Load(RegStore* store) {
    store->entries.count = 0;
    store->dirty = false;
    char path[HOST_PATH_BYTES];
    if (!RootFile(store->root, nullptr, path)) return;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    // The limit of 1 GiB keeps size + 1 within the u32 passed to MemAlloc.
    bool ok = fstat(fd, &st) == 0 && st.st_size >= 0 && st.st_size < (off_t)0x40000000;
    u8* bytes = nullptr;
    size_t size = ok ? (size_t)st.st_size : 0;
    if (ok) {
        // The extra byte keeps the request above zero for an empty file, which Parse then refuses
        // as too short.
        bytes = (u8*)MemAlloc((u32)size + 1, 0, "HostReg", __LINE__);
        size_t got = 0;
        while (got < size) {
            ssize_t n = read(fd, bytes + got, size - got);
            if (n <= 0) break;
            got += (size_t)n;
        }
        ok = got == size;
    }
    close(fd);
    if (ok) ok = Parse(store, bytes, size);
    MemFree(bytes);
    if (!ok) {
        StoreFree(store);
        char bad[HOST_PATH_BYTES + 8];
        snprintf(bad, sizeof(bad), "%s.bad", path);
        // The rename replaces an earlier .bad file, so just the latest damaged copy is kept.
        rename(path, bad);
        LogPrintf(2, "Registry file %s is damaged: moved to %s", path, bad);
    }
}

void PutU32(Array<u8>* out, u32 v) {
    u8 b[4];
    OsStoreLe32(b, v);
    for (u8 x : b) out->Add(x);
}

// Writes the low byte first, the order in which ReadText joins them: the unit 0x0416 becomes the
// bytes 16 04. The length in front counts units, not bytes.
void PutText(Array<u8>* out, const wchar* text) {
    u32 n = StrLenW(text);
    PutU32(out, n);
    for (u32 i = 0; i < n; i++) {
        out->Add((u8)text[i]);
        out->Add((u8)(text[i] >> 8));
    }
}

// Writes the store; 0 or a system error.
u32 Save(RegStore* store) {
    char path[HOST_PATH_BYTES], tmp[HOST_PATH_BYTES + 8], dir[HOST_PATH_BYTES];
    if (!RootFile(store->root, nullptr, path)) return HOST_ERROR_PATH_NOT_FOUND;
    // The temporary file lies in the same folder because rename works only within one file system,
    // where it replaces the old file in a single step.
    snprintf(tmp, sizeof(tmp), "%s.tmp", path);
    snprintf(dir, sizeof(dir), "%s", path);
    *strrchr(dir, '/') = 0;
    if (!HostMakeDirs(dir)) return HostErrorFromErrno(errno, dir);

    Array<u8> bytes;
    for (const char* m = "DREG"; *m; m++) bytes.Add((u8)*m);
    PutU32(&bytes, kFileVersion);
    PutU32(&bytes, store->entries.count);
    for (u32 i = 0; i < store->entries.count; i++) {
        RegEntry* e = &store->entries.data[i];
        // The flag has to agree with the fields that follow, since Parse decides by it whether to
        // read a name, type and data.
        PutU32(&bytes, e->name ? 1 : 0);
        PutText(&bytes, e->key);
        if (!e->name) continue;
        PutText(&bytes, e->name);
        PutU32(&bytes, e->type);
        PutU32(&bytes, e->size);
        for (u32 k = 0; k < e->size; k++) bytes.Add(e->data[k]);
    }
    // The registry is the user's alone, as every file the client makes.
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return HostErrorFromErrno(errno, tmp);
    size_t done = 0;
    while (done < bytes.count) {
        ssize_t n = write(fd, bytes.data + done, bytes.count - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    // The bytes must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    bool ok = done == bytes.count && fsync(fd) == 0;
    // Taken before close, which may change errno.
    int err = errno;
    close(fd);
    if (!ok || rename(tmp, path) != 0) {
        if (ok) err = errno;
        unlink(tmp);
        return HostErrorFromErrno(err, path);
    }
    return 0;
}

}  // namespace

// The process lock and the file lock around one operation.
struct RegSession {
    RegStore store;
    // Stays -1 when the lock file could not be opened; End then has nothing to unlock.
    int lockFd;
};

namespace {

// The mutex orders the threads of this process, and the flock keeps out other processes that use
// the same file. Each Begin needs its End on every path out of the caller, or the mutex stays held
// and the next operation waits forever.
void Begin(RegSession* s, u32 root) {
    pthread_mutex_lock(&s_lock);
    s->store.root = root;
    s->lockFd = -1;
    char path[HOST_PATH_BYTES];
    if (RootFile(root, "Registry.lock", path)) {
        char dir[HOST_PATH_BYTES];
        snprintf(dir, sizeof(dir), "%s", path);
        *strrchr(dir, '/') = 0;
        HostMakeDirs(dir);
        s->lockFd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (s->lockFd >= 0) flock(s->lockFd, LOCK_EX);
    }
    // Loading waits until the locks are taken, so that the operation starts from the last saved
    // state and its save does not drop a change made by another process in between.
    Load(&s->store);
}

// Ends the operation, writing the store when it changed; returns result, or the write's
// error when writing failed.
u32 End(RegSession* s, u32 result) {
    // Saving comes before unlocking, so that the next holder of the lock loads the new file. When
    // it fails, the changes are lost with the store.
    if (s->store.dirty) {
        u32 error = Save(&s->store);
        if (error) result = error;
    }
    StoreFree(&s->store);
    if (s->lockFd >= 0) {
        flock(s->lockFd, LOCK_UN);
        close(s->lockFd);
    }
    pthread_mutex_unlock(&s_lock);
    return result;
}

// ---------------------------------------------------------------------------------------
// Handles and paths

// The machine root holds the keys of all users: only an administrator may change it.
bool MayChange(u32 root) { return root != kRootMachine || HostProcessIsAdmin(); }

// The path is borrowed from the handle and stays valid only while the handle is open.
bool Resolve(HKEY key, u32* root, const wchar** path, u32* access) {
    // The fixed roots are recognised by value, before the handle is read as a HostRegKey.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        *root = key == HKEY_CURRENT_USER ? kRootUser : kRootMachine;
        *path = u"";
        *access = KEY_ALL_ACCESS;
        return true;
    }
    if (!key || key->magic != kHandleMagic) return false;
    *root = key->root;
    *path = key->path;
    *access = key->access;
    return true;
}

// parent + '\' + subkey with empty names dropped. 0 with out null when the path is too long.
wchar* JoinPath(const wchar* parent, const wchar* subkey) {
    u32 lp = StrLenW(parent), ls = subkey ? StrLenW(subkey) : 0;
    // The 2 covers the separator between the parts and the terminator, the most that the result
    // can need beyond both lengths.
    if (lp + ls + 2 > kMaxPathChars) return nullptr;
    wchar* out = (wchar*)MemAlloc((lp + ls + 2) * sizeof(wchar), 0, "HostReg", __LINE__);
    u32 n = 0;
    const wchar* parts[2] = {parent, subkey ? subkey : u""};
    for (const wchar* part : parts) {
        for (const wchar* p = part; *p;) {
            while (*p == '\\') p++;
            if (!*p) break;
            if (n) out[n++] = '\\';
            while (*p && *p != '\\') out[n++] = *p++;
        }
    }
    out[n] = 0;
    return out;
}

// Takes its own copy of the path, since the caller frees the one it passes.
HKEY NewHandle(u32 root, const wchar* path, u32 access) {
    HostRegKey* k = (HostRegKey*)MemAlloc(sizeof(HostRegKey), 0, "HostReg", __LINE__);
    k->magic = kHandleMagic;
    k->root = root;
    k->access = access;
    k->path = DupChars(path, StrLenW(path));
    return k;
}

u32 OpenOrCreate(HKEY parent, const wchar* subkey, u32 access, HKEY* out, bool create) {
    if (!out) return HOST_ERROR_INVALID_PARAMETER;
    *out = nullptr;
    u32 root, parentAccess;
    const wchar* parentPath;
    if (!Resolve(parent, &root, &parentPath, &parentAccess)) return HOST_REG_ERROR_INVALID_HANDLE;
    // Creating needs the right to change the root even when the key is already there; an open
    // needs it only when it asks for write access.
    if ((create || (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY))) && !MayChange(root))
        return HOST_ERROR_ACCESS_DENIED;
    wchar* path = JoinPath(parentPath, subkey);
    if (!path) return HOST_ERROR_INVALID_PARAMETER;
    RegSession s;
    Begin(&s, root);
    u32 result = 0;
    // A handle may outlast its key. Without this check, creating a subkey would bring the deleted
    // parent back along with it.
    if (!KeyExists(&s.store, parentPath)) {
        result = HOST_REG_ERROR_KEY_DELETED;
    } else if (!KeyExists(&s.store, path)) {
        if (!create) {
            result = HOST_ERROR_FILE_NOT_FOUND;
        } else {
            // Every key along the path.
            for (u32 i = 0;; i++) {
                if (path[i] != '\\' && path[i] != 0) continue;
                wchar* prefix = DupChars(path, i);
                if (FindKey(&s.store, prefix) < 0) {
                    RegEntry e = {};
                    // The new entry takes over prefix; when the key is already stored the copy is
                    // freed instead.
                    e.key = prefix;
                    s.store.entries.Add(e);
                    s.store.dirty = true;
                } else {
                    MemFree(prefix);
                }
                if (!path[i]) break;
            }
        }
    }
    result = End(&s, result);
    // The handle is made only after End has saved without error, so *out stays null on failure.
    if (result == 0) *out = NewHandle(root, path, access);
    MemFree(path);
    return result;
}

}  // namespace

u32 HostRegCreateKey(HKEY parent, const wchar* subkey, u32 access, HKEY* out) {
    return OpenOrCreate(parent, subkey, access, out, true);
}

u32 HostRegOpenKey(HKEY parent, const wchar* subkey, u32 access, HKEY* out) {
    return OpenOrCreate(parent, subkey, access, out, false);
}

u32 HostRegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return 0;
    if (!key || key->magic != kHandleMagic) return HOST_REG_ERROR_INVALID_HANDLE;
    key->magic = 0;
    MemFree(key->path);
    MemFree(key);
    return 0;
}

u32 HostRegDeleteKey(HKEY parent, const wchar* subkey) {
    u32 root, access;
    const wchar* parentPath;
    if (!Resolve(parent, &root, &parentPath, &access)) return HOST_REG_ERROR_INVALID_HANDLE;
    if (!subkey) return HOST_ERROR_INVALID_PARAMETER;
    if (!MayChange(root)) return HOST_ERROR_ACCESS_DENIED;
    wchar* path = JoinPath(parentPath, subkey);
    if (!path) return HOST_ERROR_INVALID_PARAMETER;
    RegSession s;
    Begin(&s, root);
    u32 result = 0;
    i32 at = path[0] ? FindKey(&s.store, path) : -1;
    if (!path[0]) {
        result = HOST_ERROR_ACCESS_DENIED;  // a root cannot be deleted
    } else if (at < 0) {
        result = HOST_ERROR_FILE_NOT_FOUND;
    } else if (HasSubkeys(&s.store, path)) {
        // A key with subkeys stays, since removing it would leave them without a stored parent.
        result = HOST_ERROR_ACCESS_DENIED;
    } else {
        // Removes the key's record and its values, which carry the same path. Going from the end
        // down means that a removal does not disturb the entries still to be visited.
        for (u32 i = s.store.entries.count; i-- > 0;)
            if (SameText(s.store.entries.data[i].key, path)) RemoveAt(&s.store, i);
        s.store.dirty = true;
    }
    MemFree(path);
    return End(&s, result);
}

// The index counts direct subkeys in the order of the store, so a key created or deleted between
// two calls can shift the numbering.
u32 HostRegEnumKey(HKEY key, u32 index, wchar* name, u32* chars) {
    u32 root, access;
    const wchar* path;
    if (!Resolve(key, &root, &path, &access)) return HOST_REG_ERROR_INVALID_HANDLE;
    if (!name || !chars) return HOST_ERROR_INVALID_PARAMETER;
    RegSession s;
    Begin(&s, root);
    u32 result = HOST_REG_ERROR_NO_MORE_ITEMS;
    u32 n = StrLenW(path), seen = 0;
    if (!KeyExists(&s.store, path)) result = HOST_REG_ERROR_KEY_DELETED;
    // The result doubles as the loop condition: it changes once the wanted key is met, and a
    // deleted key keeps the loop from starting.
    for (u32 i = 0; result == HOST_REG_ERROR_NO_MORE_ITEMS && i < s.store.entries.count; i++) {
        RegEntry* e = &s.store.entries.data[i];
        if (e->name || StrLenW(e->key) <= n || (n && (e->key[n] != '\\' || StrCmpIW(e->key, path, (int)n) != 0)))
            continue;
        // Steps over the parent and its separator: for A (n = 1) the entry A\X leaves X. Under the
        // root there is no separator to step over.
        const wchar* below = e->key + (n ? n + 1 : 0);
        u32 length = 0;
        while (below[length] && below[length] != '\\') length++;
        // Deeper keys are passed over before seen is raised. With A\X, A\X\Y and A\Z below A,
        // index 1 skips X as number 0, does not count X\Y, and finds Z.
        if (below[length] || seen++ != index) continue;  // deeper keys, or an earlier one
        // On entry *chars is the room including the terminator, on return the length without it: a
        // name of 5 characters needs 6, and with less the caller gets HOST_REG_ERROR_MORE_DATA and
        // 5.
        if (length + 1 > *chars) {
            result = HOST_REG_ERROR_MORE_DATA;
        } else {
            memcpy(name, below, length * sizeof(wchar));
            name[length] = 0;
            result = 0;
        }
        *chars = length;
    }
    return End(&s, result);
}

// ---------------------------------------------------------------------------------------
// Values

u32 HostRegQueryValue(HKEY key, const wchar* name, u32* type, void* data, u32* size) {
    u32 root, access;
    const wchar* path;
    if (!Resolve(key, &root, &path, &access)) return HOST_REG_ERROR_INVALID_HANDLE;
    // Data without a size is refused because the room in the buffer would be unknown; a null data
    // is allowed and asks only for type and size.
    if (data && !size) return HOST_ERROR_INVALID_PARAMETER;
    RegSession s;
    Begin(&s, root);
    u32 result = 0;
    i32 at = -1;
    if (!KeyExists(&s.store, path))
        result = HOST_REG_ERROR_KEY_DELETED;
    else if ((at = FindValue(&s.store, path, name ? name : u"")) < 0)
        result = HOST_ERROR_FILE_NOT_FOUND;
    if (result == 0) {
        RegEntry* e = &s.store.entries.data[at];
        if (type) *type = e->type;
        // For a value of 4 bytes and a *size of 2 nothing is copied, but *size becomes 4, so the
        // caller can ask again with enough room.
        if (data && *size < e->size) result = HOST_REG_ERROR_MORE_DATA;
        else if (data && e->size) memcpy(data, e->data, e->size);
        if (size) *size = e->size;
    }
    return End(&s, result);
}

u32 HostRegSetValue(HKEY key, const wchar* name, u32 type, const void* data, u32 size) {
    u32 root, access;
    const wchar* path;
    if (!Resolve(key, &root, &path, &access)) return HOST_REG_ERROR_INVALID_HANDLE;
    // The fixed roots resolve to full access, so for them MayChange alone decides; an opened
    // handle also needs the right it was opened with.
    if (!(access & KEY_SET_VALUE) || !MayChange(root)) return HOST_ERROR_ACCESS_DENIED;
    if ((size && !data) || size > kMaxDataBytes) return HOST_ERROR_INVALID_PARAMETER;
    // A null name and an empty one mean the same value, as they do when querying and deleting.
    if (!name) name = u"";
    // Matches the limit in Parse: a longer name would be saved, but the next Load would refuse the
    // whole file.
    if (StrLenW(name) > kMaxNameChars) return HOST_ERROR_INVALID_PARAMETER;
    RegSession s;
    Begin(&s, root);
    u32 result = 0;
    if (!KeyExists(&s.store, path)) {
        result = HOST_REG_ERROR_KEY_DELETED;
    } else {
        i32 at = FindValue(&s.store, path, name);
        RegEntry e = {};
        e.type = type;
        e.size = size;
        // A value of size 0 keeps null data, just as Parse loads it.
        if (size) e.data = (u8*)MemDup(data, size, 0, "HostReg", __LINE__);
        if (at >= 0) {
            // Replacing keeps the record's place, key and name; the old data is freed and the new
            // block passes to the record.
            RegEntry* old = &s.store.entries.data[at];
            MemFree(old->data);
            old->type = e.type;
            old->size = e.size;
            old->data = e.data;
        } else {
            e.key = DupChars(path, StrLenW(path));
            e.name = DupChars(name, StrLenW(name));
            s.store.entries.Add(e);
        }
        s.store.dirty = true;
    }
    return End(&s, result);
}

u32 HostRegDeleteValue(HKEY key, const wchar* name) {
    u32 root, access;
    const wchar* path;
    if (!Resolve(key, &root, &path, &access)) return HOST_REG_ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE) || !MayChange(root)) return HOST_ERROR_ACCESS_DENIED;
    RegSession s;
    Begin(&s, root);
    u32 result = 0;
    i32 at = -1;
    if (!KeyExists(&s.store, path)) {
        result = HOST_REG_ERROR_KEY_DELETED;
    } else if ((at = FindValue(&s.store, path, name ? name : u"")) < 0) {
        result = HOST_ERROR_FILE_NOT_FOUND;
    } else {
        // Only this record goes; the key has its own and remains, even with no values left.
        RemoveAt(&s.store, (u32)at);
        s.store.dirty = true;
    }
    return End(&s, result);
}
