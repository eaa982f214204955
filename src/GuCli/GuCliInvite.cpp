// The invitations the player holds, in slots that are reused last-freed first so that slot
// numbers stay small and the guild window can keep them as handles (slot 0 is never used).
#include <string.h>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "GuCli/GuCliInt.h"

namespace {

// Stores invitations in an array whose index is the handle given to the outside, with a stack of
// freed indexes and a counter for each kind. Adding takes a freed index or grows the array;
// FreeSlot undoes that, and the remove and drop functions build on it. They differ in how they
// choose entries and in whether they post a notice.
const char kSrc[] = "GuCliApi";

void FreeSlot(GuCliInvitations& v, u32 slot) {
    GuCliInvitation*& s = v.slots.data[slot];
    // Needs an occupied slot, and comes before the free because the kind is read from the entry.
    v.counts[s->kind]--;
    MemFree(s);
    s = nullptr;
    v.free.Add(slot);
}

}  // namespace

void GuCliInvitationAdd(GuCliCtx* c, const u8 guid[16], u32 kind, u32 value1, u32 value2, u32 now, const wchar* inviter,
                        const wchar* guildName, const wchar* tag) {
    GuCliInvitations& v = c->invitations;
    u32 slot;
    // Example: with slots 1 to 3 in use, freeing 2 and then 1 makes the next three additions take
    // 1, 2 and 4.
    if (v.free.count) {
        slot = v.free.Pop();
    } else {
        slot = v.slots.count;
        v.slots.GrowCount(slot + 1, true);
    }
    GuCliInvitation* e = (GuCliInvitation*)MemAlloc(sizeof(GuCliInvitation), MEM_FLAG_ZERO, kSrc, __LINE__);
    StrCopyW(e->guildName, guildName, GUCLI_NAME_CHARS);
    StrCopyW(e->tag, tag, GUCLI_TAG_CHARS);
    StrCopyW(e->inviter, inviter, GUCLI_NAME_CHARS);
    e->value1 = value1;
    e->value2 = value2;
    e->time = now;
    e->slot = slot;
    e->kind = kind;
    memcpy(e->guid, guid, 16);
    v.slots.data[slot] = e;
    // kind is used as an index unchecked, so the caller must pass one below GUCLI_INVITE_KINDS.
    v.counts[kind]++;
    const GuCliInvitation* payload = e;
    GuCliPost(GUCLI_NOTICE_INVITATION, &payload);
}

void GuCliInvitationRemove(GuCliCtx* c, const u8 guid[16], u32 kind) {
    GuCliInvitations& v = c->invitations;
    for (u32 slot = 1; slot < v.slots.count; slot++) {
        const GuCliInvitation* e = v.slots.data[slot];
        if (!e || e->kind != kind || memcmp(e->guid, guid, 16) != 0) continue;
        FreeSlot(v, slot);
        // The entry is already freed here, so the notice carries only its slot number. The search
        // ends at the first match.
        GuCliPostWord(GUCLI_NOTICE_INVITATION_GONE, slot);
        return;
    }
}

void GuCliInvitationRemoveKind(GuCliCtx* c, u32 kind) {
    GuCliInvitations& v = c->invitations;
    for (u32 slot = 1; slot < v.slots.count; slot++) {
        if (!v.slots.data[slot] || v.slots.data[slot]->kind != kind) continue;
        FreeSlot(v, slot);
        GuCliPostWord(GUCLI_NOTICE_INVITATION_GONE, slot);
    }
}

void GuCliInvitationDropKind(GuCliCtx* c, u32 kind) {
    GuCliInvitations& v = c->invitations;
    for (u32 slot = 1; slot < v.slots.count; slot++)
        if (v.slots.data[slot] && v.slots.data[slot]->kind == kind) FreeSlot(v, slot);
    v.counts[kind] = 0;
}

void GuCliInvitationClear(GuCliCtx* c) {
    GuCliInvitations& v = c->invitations;
    for (u32 slot = 1; slot < v.slots.count; slot++) MemFree(v.slots.data[slot]);
    if (v.slots.count) v.slots.Truncate(1);
    else v.slots.GrowCount(1, true);
    // Old slot numbers must go with the entries, or the next addition would pop an index beyond
    // the shortened array.
    v.free.Truncate(0);
    memset(v.counts, 0, sizeof v.counts);
}

// Gives up the reserved slot 0 as well, so nothing may be added afterwards until
// GuCliInvitationClear has restored it.
void GuCliInvitationFree(GuCliCtx* c) {
    GuCliInvitationClear(c);
    c->invitations.slots.FreeStorage();
    c->invitations.free.FreeStorage();
}

const GuCliInvitation* GuCliInvitationGet(u32 slot) {
    const GuCliInvitations& v = GuCliGetCtx()->invitations;
    return slot && slot < v.slots.count ? v.slots.data[slot] : nullptr;
}

const u8* GuCliInvitationGetGuid(u32 slot) {
    const GuCliInvitation* e = GuCliInvitationGet(slot);
    return e ? e->guid : nullptr;
}

u32 GuCliInvitationCount(u32 kind) { return kind < GUCLI_INVITE_KINDS ? GuCliGetCtx()->invitations.counts[kind] : 0; }

const GuCliInvitation* GuCliInvitationNext(u32* cursor) {
    const GuCliInvitations& v = GuCliGetCtx()->invitations;
    // Start with a cursor of 0. With entries in slots 1 and 3, the calls return slot 1 (cursor 2),
    // slot 3 (cursor 4), then null.
    for (u32 slot = *cursor > 0 ? *cursor : 1; slot < v.slots.count; slot++)
        if (const GuCliInvitation* e = v.slots.data[slot]) {
            *cursor = slot + 1;
            return e;
        }
    *cursor = v.slots.count;
    return nullptr;
}
