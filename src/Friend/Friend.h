// The friend table: the player's friend and ignore lists as the authentication server keeps
// them (types 1 and 2), two entry types kept only on this client (3 and 4), and the player's
// own friend-list status. Changes are asked of the server through the session, whose answers
// arrive as posted events; the friends window is told of every change by a notice and the
// chat services read the table. One process-wide table, used on the game thread.
#pragma once
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    FRIEND_NAME_CHARS = 20,
    FRIEND_TYPES = 5,
    FRIEND_TYPE_END = 0,  // what the server sends to end a relation
    FRIEND_TYPE_FRIEND = 1,
    FRIEND_TYPE_IGNORED = 2,
    FRIEND_TYPE_LOCAL3 = 3,
    FRIEND_TYPE_LOCAL4 = 4,
    FRIEND_STATUS_UNKNOWN = 4,

    // Posted events of the session read here.
    FRIEND_EVENT_RELATION = 38,
    FRIEND_EVENT_39 = 39,
    FRIEND_EVENT_LOCATION = 40,
    FRIEND_EVENT_STATUS = 44,

    // Notices.
    FRIEND_NOTICE_ADDED = 0x10000085,    // {const FriendEntry*}
    FRIEND_NOTICE_REFUSED = 0x10000086,  // none: the server refused a change
    FRIEND_NOTICE_REMOVED = 0x10000087,  // {u32 id}
    FRIEND_NOTICE_CHANGED = 0x10000088,  // FriendChangedNotice
};

struct FriendEntry {
    u32 type;
    u32 status;
    wchar name[FRIEND_NAME_CHARS];         // the key
    wchar currentName[FRIEND_NAME_CHARS];  // the player's name now; chat looks entries up by it
    u32 id;
    u32 location;
    HashLinks byName;
    HashLinks byCurrentName;
};

struct FriendChangedNotice {
    const FriendEntry* entry;
    u32 typeBefore;
    u32 statusBefore;
};

// Set-up by the UI shell: both empty the table; FriendShutdown first reports the own status
// 0 to the server.
void FriendInit();
void FriendShutdown();
void FriendTableClear();

const FriendEntry* FriendNext(u32* cursor);
const FriendEntry* FriendGet(u32 id);
const FriendEntry* FriendFind(const wchar* name);
const FriendEntry* FriendFindByCurrentName(const wchar* currentName);
u32 FriendGetCount(u32 type);
u32 FriendIsIgnored(const wchar* currentName);

// Types 3 and 4: the existing entry of that name, else a new local entry (told, null
// returned). Other types: asks the server (null returned).
const FriendEntry* FriendAdd(const wchar* typedName, const wchar* name, u32 type);
void FriendRemove(u32 id);
void FriendSetType(u32 id, u32 type);
u32 FriendGetStatus();
void FriendSetStatus(u32 status);

// The session's posted events (the record after the posted header, and its size).
void FriendOnEvent(u32 code, const void* data, u32 size);
