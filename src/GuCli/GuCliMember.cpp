// The member roster: records in reusable slots (slot 0 is never used) found by name through a
// hash, counted per kind, and the pending update that messages 0x12C, 0x12E, 0x12F and 0x130
// fill and message 0x12D applies to a named member.
#include <stddef.h>
#include <string.h>

#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "GuCli/GuCliInt.h"

namespace {

const char kSrc[] = "GuCliApi";

GuCliMember* Find(GuCliMembers& m, const wchar* name) {
    return m.byName.FindHashed(StrHashW(name), [&](const GuCliMember* r) { return StrCmpW(r->data.name, name) == 0; });
}

// Undoes what GuCliMemberAdd set up. The record leaves the hash and its slot and kind are read
// before the memory goes. The slot number joins the free list for reuse, and posting a notice is
// left to the caller.
void Destroy(GuCliMembers& m, GuCliMember* r) {
    m.byName.Remove(r);
    m.slots.data[r->data.slot] = nullptr;
    m.free.Add(r->data.slot);
    m.count--;
    m.kindCounts[r->data.kind]--;
    r->~GuCliMember();
    MemFree(r);
}

}  // namespace

void GuCliMembersInit(GuCliMembers* m) {
    // The hash links sit inside each GuCliMember, so the table is told their offset in the record.
    m->byName.Init((i32)offsetof(GuCliMember, byName), 8);
    // Takes up slot 0 at once, so the first member gets slot 1 and 0 can stand for no member in
    // GuCliMemberGet.
    m->slots.GrowCount(1, true);
}

void GuCliMemberAdd(GuCliCtx* c, const wchar* name, const wchar* displayName, const wchar* sponsor, const wchar* note,
                    u32 valueA, u32 now, u32 date, u32 status, u32 kind) {
    GuCliMembers& m = c->members;
    // A name already on the roster is replaced, not updated: listeners get the removal notice
    // first and the added notice afterwards.
    if (Find(m, name)) GuCliMemberRemove(c, name);
    u32 slot;
    if (m.free.count) {
        slot = m.free.Pop();
    } else {
        slot = m.slots.count;
        m.slots.GrowCount(slot + 1, true);
    }
    void* block = MemAlloc(sizeof(GuCliMember), MEM_FLAG_ZERO, kSrc, __LINE__);
    // The block comes from MemAlloc, so the object is constructed in place. Destroy mirrors this
    // with an explicit destructor call and MemFree.
    GuCliMember* r = new (block) GuCliMember();
    HashLinks::Init(&r->byName);
    GuCliMemberData& d = r->data;
    StrCopyW(d.name, name, GUCLI_PERSON_CHARS);
    StrCopyW(d.displayName, displayName, GUCLI_PERSON_CHARS);
    StrCopyW(d.sponsor, sponsor, GUCLI_PERSON_CHARS);
    StrCopyW(d.note, note, GUCLI_NOTE_CHARS);
    d.valueA = valueA;
    d.receivedTime = now;
    d.date = date;
    d.kind = kind;
    d.status = status;
    d.slot = slot;
    m.slots.data[slot] = r;
    // Filed only once d.name is filled, because the hash is taken from the stored copy.
    m.byName.Add(r, StrHashW(d.name));
    m.count++;
    // The kind is used as an index without a test here; On12A turns away kinds from
    // GUCLI_MEMBER_KINDS up before calling.
    m.kindCounts[kind]++;
    const wchar* payload = d.name;
    GuCliPost(GUCLI_NOTICE_MEMBER_ADDED, &payload);
}

void GuCliMemberRemove(GuCliCtx* c, const wchar* name) {
    GuCliMembers& m = c->members;
    GuCliMember* r = Find(m, name);
    if (!r) return;
    // Saved before Destroy frees the record, as the notice names the member by slot.
    u32 slot = r->data.slot;
    Destroy(m, r);
    GuCliPostWord(GUCLI_NOTICE_MEMBER_REMOVED, slot);
}

// Empties the roster without posting removal notices and leaves it ready for new members, with
// slot 0 still taken.
void GuCliMembersClear(GuCliCtx* c) {
    GuCliMembers& m = c->members;
    for (u32 slot = 1; slot < m.slots.count; slot++)
        if (m.slots.data[slot]) Destroy(m, m.slots.data[slot]);
    if (m.slots.count) m.slots.Truncate(1);
    else m.slots.GrowCount(1, true);
    // Destroy has just listed every slot it emptied, but those slots no longer exist after the
    // truncation. Keeping them would make GuCliMemberAdd write past the end of the array.
    m.free.Truncate(0);
    m.count = 0;
    memset(m.kindCounts, 0, sizeof m.kindCounts);
}

void GuCliMembersFree(GuCliCtx* c) {
    GuCliMembersClear(c);
    c->members.slots.FreeStorage();
    c->members.free.FreeStorage();
    c->members.byName.Destruct();
}

// ---- the pending update ----

GuCliPendingUpdate* GuCliPendingGet(GuCliCtx* c) {
    // One update is shared by all the filling messages. It is made by whichever arrives first,
    // zeroed so that no flag is set, and lives until GuCliPendingApply or GuCliPendingFree.
    if (!c->pending)
        c->pending = (GuCliPendingUpdate*)MemAlloc(sizeof(GuCliPendingUpdate), MEM_FLAG_ZERO, kSrc, __LINE__);
    return c->pending;
}

void GuCliPendingFree(GuCliCtx* c) {
    MemFree(c->pending);
    c->pending = nullptr;
}

void GuCliPendingApply(GuCliCtx* c, const wchar* name) {
    GuCliMembers& m = c->members;
    GuCliMember* r = Find(m, name);
    // An update is for the member its 0x12D names: for a name not on the roster it is dropped,
    // never left to land on the next member named.
    if (!r) {
        LogPrintfW(2, u"GuCli: member update for %s dropped: not on the roster", name);
        GuCliPendingFree(c);
        return;
    }
    GuCliMemberData& d = r->data;
    // Filled before the changes below, so the notice carries the previous time and status next to
    // the name, which an update does not alter.
    GuCliMemberChangedNotice n = {d.name, d.receivedTime, d.status};
    // With nothing pending the member stays unchanged, yet the changed notice is still posted.
    if (const GuCliPendingUpdate* p = c->pending) {
        if (p->flags & GUCLI_PENDING_DISPLAY) StrCopyW(d.displayName, p->displayName, GUCLI_PERSON_CHARS);
        if (p->flags & GUCLI_PENDING_NOTE) StrCopyW(d.note, p->note, GUCLI_NOTE_CHARS);
        if (p->flags & GUCLI_PENDING_STATUS) {
            d.valueA = p->valueA;
            d.status = p->status;
            d.receivedTime = TimeGetMs();
        }
        if (p->flags & GUCLI_PENDING_KIND) {
            // Moves the member between the counters: from kind 2 to 4, kindCounts[2] falls and
            // kindCounts[4] rises by one. The old kind must be counted out before d.kind is
            // overwritten.
            m.kindCounts[d.kind]--;
            d.kind = p->kind;
            m.kindCounts[d.kind]++;
        }
    }
    GuCliPost(GUCLI_NOTICE_MEMBER_CHANGED, &n);
    GuCliPendingFree(c);
}

// ---- queries ----

const GuCliMemberData* GuCliMemberGet(u32 slot) {
    const GuCliMembers& m = GuCliGetCtx()->members;
    // Slot 0, a slot past the end and a slot emptied by a removal all give null.
    return slot && slot < m.slots.count && m.slots.data[slot] ? &m.slots.data[slot]->data : nullptr;
}

// Walks the slots in order and skips empty ones. The caller starts the cursor at 0; it is left one
// past the returned slot, so the next call goes on from there. Null marks the end.
const GuCliMember* GuCliMemberNext(u32* cursor) {
    const GuCliMembers& m = GuCliGetCtx()->members;
    while (*cursor < m.slots.count) {
        const GuCliMember* r = m.slots.data[(*cursor)++];
        if (r) return r;
    }
    return nullptr;
}

const GuCliMemberData* GuCliMemberNextData(u32* cursor) {
    const GuCliMember* r = GuCliMemberNext(cursor);
    return r ? &r->data : nullptr;
}

u32 GuCliMemberCountSenior() {
    const GuCliMembers& m = GuCliGetCtx()->members;
    return m.kindCounts[3] + m.kindCounts[4] + m.kindCounts[5];
}
