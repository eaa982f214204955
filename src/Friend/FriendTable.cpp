// The friend table: entries in an id-indexed table (id 0 is never used, freed ids are reused
// last-freed first), per-type counters, lookups by name and by current name (exact UTF-16
// comparison), and the session's relation, location and status events.
#include <stddef.h>
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Evt/Evt.h"
#include "Fr/Fr.h"
#include "Friend/Friend.h"
#include "Net/Gc/Gc.h"

namespace {

// The character client asks the friend table whether a chat sender is ignored.
struct FriendStatic {
    // Runs during static initialisation, before s_table further down is built, so the hook must
    // not be called until start-up is over.
    FriendStatic() { ChCliSetIgnoredHook(FriendIsIgnored); }
} s_friendStatic;

const char kSrc[] = "FriendTable";
const char kApiSrc[] = "FriendApi";

// An entry is in byId and in both hashes at the same time and is counted once under its type. The
// hashes link entries through fields inside them, so an entry must leave both before its memory is
// freed.
struct Table {
    Array<FriendEntry*> byId;
    Array<u32> free;
    u32 counts[FRIEND_TYPES];
    Hash<FriendEntry> byName;
    Hash<FriendEntry> byCurrentName;
    // Clear leaves this alone: it is the player's own status and not part of the list.
    u32 ownStatus;

    Table() {
        byName.Init((i32)offsetof(FriendEntry, byName), 8);
        byCurrentName.Init((i32)offsetof(FriendEntry, byCurrentName), 8);
        // Fills slot 0 with null, so that the first entry gets id 1.
        byId.GrowCount(1, true);
    }
    // The table goes with the process; what is left in it is freed without a report.
    ~Table() { Clear(); }

    void Clear() {
        for (u32 id = 1; id < byId.count; id++) {
            FriendEntry* e = byId.data[id];
            if (!e) continue;
            byName.Remove(e);
            byCurrentName.Remove(e);
            MemFree(e);
        }
        byId.Truncate(byId.count ? 1 : 0);
        if (!byId.count) byId.GrowCount(1, true);
        // The ids in this list would point past the shortened byId, so it has to be emptied too.
        // Numbering then starts again at 1.
        free.Truncate(0);
        memset(counts, 0, sizeof counts);
    }
};

Table s_table;

// The session's record of event 38: the result, the type, the current name and the name.
struct RelationEvent {
    // 0 means the change was made; any other value selects the text shown to the player.
    i32 result;
    u32 type;
    wchar currentName[FRIEND_NAME_CHARS];
    wchar name[FRIEND_NAME_CHARS];
};
// Event 40: the name, then the location (three more words follow).
struct LocationEvent {
    wchar name[FRIEND_NAME_CHARS];
    u32 location;
};
// Event 44: the name, the current name and the status.
struct StatusEvent {
    wchar name[FRIEND_NAME_CHARS];
    wchar currentName[FRIEND_NAME_CHARS];
    u32 status;
};

FriendEntry* Find(const wchar* name) {
    return s_table.byName.FindHashed(StrHashW(name), [&](const FriendEntry* e) { return StrCmpW(e->name, name) == 0; });
}

FriendEntry* FindCurrent(const wchar* name) {
    return s_table.byCurrentName.FindHashed(StrHashW(name),
                                            [&](const FriendEntry* e) { return StrCmpW(e->currentName, name) == 0; });
}

void Remove(FriendEntry* e) {
    s_table.byName.Remove(e);
    s_table.byCurrentName.Remove(e);
    s_table.byId.data[e->id] = nullptr;
    // The next new entry takes this id, so an id kept past the removal may come to mean another
    // player.
    s_table.free.Add(e->id);
    s_table.counts[e->type]--;
    MemFree(e);
}

void RemoveTold(FriendEntry* e) {
    // Copied first because Remove frees the entry. The notice follows the removal, so a listener
    // no longer finds the entry in the table.
    u32 id = e->id;
    Remove(e);
    FrPostNotice(FRIEND_NOTICE_REMOVED, &id, nullptr);
}

void SetCurrentName(FriendEntry* e, const wchar* name) {
    if (!name[0] || StrCmpW(e->currentName, name) == 0) return;
    // The entry is hashed by this name, so it leaves the hash before the text changes and goes
    // back under the new hash. An empty name keeps the old one.
    s_table.byCurrentName.Remove(e);
    StrCopyW(e->currentName, name, FRIEND_NAME_CHARS);
    s_table.byCurrentName.Add(e, StrHashW(e->currentName));
}

void SetType(FriendEntry* e, u32 type) {
    s_table.counts[e->type]--;
    e->type = type;
    s_table.counts[type]++;
}

// A new entry; an entry of the same name goes first, untold.
FriendEntry* Create(u32 type, u32 status, const wchar* name, const wchar* currentName) {
    if (FriendEntry* old = Find(name)) Remove(old);
    FriendEntry* e = (FriendEntry*)MemAlloc(sizeof(FriendEntry), MEM_FLAG_ZERO, kSrc, __LINE__);
    new (e) FriendEntry();
    HashLinks::Init(&e->byName);
    HashLinks::Init(&e->byCurrentName);
    e->type = type;
    e->status = status;
    StrCopyW(e->name, name, FRIEND_NAME_CHARS);
    // An empty current name falls back to the key, so that the lookup by current name still finds
    // the entry.
    StrCopyW(e->currentName, currentName[0] ? currentName : name, FRIEND_NAME_CHARS);
    if (s_table.free.count) {
        e->id = s_table.free.Pop();
    } else {
        // With slots 0 to 3 in use the count is 4, so the entry gets id 4 and the table grows to
        // 5.
        e->id = s_table.byId.count;
        s_table.byId.GrowCount(e->id + 1, true);
    }
    s_table.byId.data[e->id] = e;
    s_table.byName.Add(e, StrHashW(e->name));
    s_table.byCurrentName.Add(e, StrHashW(e->currentName));
    s_table.counts[type]++;
    // The notice carries the address of a pointer to the entry. It goes out last, when the entry
    // can already be found by id and by both names.
    const FriendEntry* payload = e;
    FrPostNotice(FRIEND_NOTICE_ADDED, &payload, nullptr);
    return e;
}

void PostChanged(const FriendEntry* e, u32 typeBefore, u32 statusBefore) {
    // The entry already holds its new values, so the old type and status travel beside it for
    // comparison.
    FriendChangedNotice n = {e, typeBefore, statusBefore};
    FrPostNotice(FRIEND_NOTICE_CHANGED, &n, nullptr);
}

// Id 0, an id past the end and a freed id all fail the assertion. The callers use the result
// without testing it.
FriendEntry* Live(u32 id) {
    FriendEntry* e = id && id < s_table.byId.count ? s_table.byId.data[id] : nullptr;
    ED_ASSERT(e != nullptr, kSrc, __LINE__);
    return e;
}

// Both local types go out as 3; types 0 to 2 are sent as they are.
u32 ServerType(u32 type) { return type > FRIEND_TYPE_IGNORED ? 3 : type; }

// Copies a name of a record, held to the table's room and always terminated.
void CopyName(wchar* out, const wchar* in) {
    wchar tmp[FRIEND_NAME_CHARS];
    memcpy(tmp, in, sizeof tmp);
    tmp[FRIEND_NAME_CHARS - 1] = 0;
    StrCopyW(out, tmp, FRIEND_NAME_CHARS);
}

// Applies the server's answer to a requested change. A refusal leaves the table alone and is shown
// as text. Otherwise a known name is updated or removed, and an unknown one is created if the type
// is friend or ignored.
void OnRelation(const RelationEvent& m) {
    wchar name[FRIEND_NAME_CHARS], current[FRIEND_NAME_CHARS];
    CopyName(name, m.name);
    CopyName(current, m.currentName);
    if (m.result != 0) {
        CommCliPostText(7, TextFormat(CommTextGetId((u32)m.result), 7u, name, 0u));
        FrPostNotice(FRIEND_NOTICE_REFUSED, nullptr, nullptr);
        return;
    }
    // An unexpected type becomes a value that matches no case below: a known entry keeps its type
    // and may only get a new current name, and an unknown name creates nothing.
    u32 type = m.type <= FRIEND_TYPE_IGNORED ? m.type : 0xFFFFFFFF;
    FriendEntry* e = Find(name);
    if (e) {
        u32 typeBefore = e->type, statusBefore = e->status;
        SetCurrentName(e, current);
        if (type == FRIEND_TYPE_END) {
            RemoveTold(e);
            return;
        }
        if (type == FRIEND_TYPE_FRIEND || type == FRIEND_TYPE_IGNORED) SetType(e, type);
        PostChanged(e, typeBefore, statusBefore);
        return;
    }
    // The end of a relation that is not in the table falls through here without effect. A new
    // entry has an unknown status until a status event arrives.
    if (name[0] && (type == FRIEND_TYPE_FRIEND || type == FRIEND_TYPE_IGNORED))
        Create(type, FRIEND_STATUS_UNKNOWN, name, current);
}

void OnLocation(const LocationEvent& m) {
    wchar name[FRIEND_NAME_CHARS];
    CopyName(name, m.name);
    FriendEntry* e = Find(name);
    if (!e) return;
    u32 typeBefore = e->type, statusBefore = e->status;
    e->location = m.location;
    // Sent even if the location is the same as before; type and status are then equal on both
    // sides of the notice.
    PostChanged(e, typeBefore, statusBefore);
}

void OnStatus(const StatusEvent& m) {
    wchar name[FRIEND_NAME_CHARS], current[FRIEND_NAME_CHARS];
    CopyName(name, m.name);
    CopyName(current, m.currentName);
    FriendEntry* e = Find(name);
    if (!e) return;
    u32 typeBefore = e->type, statusBefore = e->status;
    // 0 to 3 are kept and anything above becomes unknown, so 7 is stored as 4.
    e->status = m.status <= 3 ? m.status : FRIEND_STATUS_UNKNOWN;
    SetCurrentName(e, current);
    PostChanged(e, typeBefore, statusBefore);
}

void OnPosted(const EvtDispatchInfo* info, const void* data) {
    // The code is the first word of a 12-byte header. The size test also keeps the subtraction
    // below from wrapping.
    if (!data || info->size < 12) return;
    u32 code;
    memcpy(&code, data, 4);
    FriendOnEvent(code, (const u8*)data + 12, info->size - 12);
}

}  // namespace

// ---- set-up ----

void FriendInit() {
    // Emptied before subscribing, so the first event meets a clean table.
    s_table.Clear();
    EvtSubscribe(EVT_POSTED, OnPosted, 0);
}

void FriendShutdown() {
    FriendSetStatus(0);
    // Unsubscribed before the table is cleared, so that no later event can fill it again.
    EvtUnsubscribe(EVT_POSTED, OnPosted);
    s_table.Clear();
}

void FriendTableClear() { s_table.Clear(); }

// ---- queries ----

const FriendEntry* FriendNext(u32* cursor) {
    // Start with a cursor of 0; the empty slot 0 and freed slots are passed over. The cursor has
    // already moved on when an entry is returned, so that entry may be removed during the walk.
    // One added meanwhile under a reused lower id is missed.
    while (*cursor < s_table.byId.count) {
        const FriendEntry* e = s_table.byId.data[(*cursor)++];
        if (e) return e;
    }
    return nullptr;
}

const FriendEntry* FriendGet(u32 id) { return Live(id); }

const FriendEntry* FriendFind(const wchar* name) { return name ? Find(name) : nullptr; }

const FriendEntry* FriendFindByCurrentName(const wchar* currentName) {
    return currentName ? FindCurrent(currentName) : nullptr;
}

u32 FriendGetCount(u32 type) {
    ED_ASSERT(type < FRIEND_TYPES, kSrc, __LINE__);
    return s_table.counts[type];
}

u32 FriendIsIgnored(const wchar* currentName) {
    const FriendEntry* e = FriendFindByCurrentName(currentName);
    // Looks at the current name, not the key, and gives 0 for a null or unknown name.
    return e && e->type == FRIEND_TYPE_IGNORED;
}

u32 FriendGetStatus() { return s_table.ownStatus; }

// ---- requests ----

const FriendEntry* FriendAdd(const wchar* typedName, const wchar* name, u32 type) {
    ED_ASSERT(typedName && typedName[0] && name && name[0], kApiSrc, __LINE__);
    ED_ASSERT(type < FRIEND_TYPES, kApiSrc, __LINE__);
    if (type == FRIEND_TYPE_LOCAL3 || type == FRIEND_TYPE_LOCAL4) {
        // Returned whatever its type: asking for type 3 does not change an existing friend.
        if (const FriendEntry* e = Find(name)) return e;
        Create(type, 1, name, typedName);
        return nullptr;
    }
    // The table does not change here; the entry is created when the relation event comes back.
    GcAddFriendWithText(typedName, name, ServerType(type));
    return nullptr;
}

void FriendRemove(u32 id) {
    FriendEntry* e = Live(id);
    if (e->type == FRIEND_TYPE_LOCAL3 || e->type == FRIEND_TYPE_LOCAL4) {
        RemoveTold(e);
        return;
    }
    // The entry stays, and can still be found, until the server's answer ends the relation.
    GcAddFriend(e->name, FRIEND_TYPE_END);
}

void FriendSetType(u32 id, u32 type) {
    ED_ASSERT(type < FRIEND_TYPES, kApiSrc, __LINE__);
    FriendEntry* e = Live(id);
    // Cleared at once without waiting for the answer, while the type changes only when the
    // relation event arrives.
    if (type == FRIEND_TYPE_IGNORED) e->location = 0;
    if (e->type == FRIEND_TYPE_LOCAL3 || e->type == FRIEND_TYPE_LOCAL4) {
        // The server adds the player; the entry comes back with its answer.
        GcAddFriendWithText(e->currentName, e->name, ServerType(type));
        // Comes after the request, which reads both names from the entry that is freed here.
        RemoveTold(e);
        return;
    }
    GcAddFriend(e->name, ServerType(type));
}

void FriendSetStatus(u32 status) {
    // The unknown status, 4, can be held for others but not set as the player's own.
    ED_ASSERT(status <= 3, kSrc, __LINE__);
    s_table.ownStatus = status;
    GcSetOnlineStatus(status);
}

// ---- events ----

void FriendOnEvent(u32 code, const void* data, u32 size) {
    switch (code) {
    case FRIEND_EVENT_RELATION: {
        // A shorter record is dropped; a longer one is accepted and its tail ignored, which event
        // 40 needs for its extra words. Copying into a local also means data need not be aligned.
        if (size < sizeof(RelationEvent)) return;
        RelationEvent m;
        memcpy(&m, data, sizeof m);
        OnRelation(m);
        break;
    }
    case FRIEND_EVENT_LOCATION: {
        if (size < sizeof(LocationEvent)) return;
        LocationEvent m;
        memcpy(&m, data, sizeof m);
        OnLocation(m);
        break;
    }
    case FRIEND_EVENT_STATUS: {
        if (size < sizeof(StatusEvent)) return;
        StatusEvent m;
        memcpy(&m, data, sizeof m);
        OnStatus(m);
        break;
    }
    default: break;  // 39 and the others are not the table's
    }
}
