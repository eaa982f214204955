// Keyboard routing: focus, modal frames, hot keys, character grabs, the key map and the
// input-method messages.
#include <algorithm>
#include <cstring>
#include <list>
#include <unordered_map>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Fr/FrInt.h"

#undef FR_FAIL  // defined by each file with its own name
// Decides which frame gets each key, character and input-method message, starting from the focus
// frame and letting registered hot keys or character grabs win over it. Registrations and
// undelivered releases are held twice, in the shared s_key and in the frame's own lists, and both
// sides must be updated together. A press is remembered with its receiver, so that its release
// goes to the same frame even if the focus moves meanwhile. Frame creation, destruction and state
// changes call the hooks here to keep focus, modal stack and lists free of dead frames. Sending a
// message can run code that changes any of this, so state is updated before a send.
#define FR_FAIL() EdAssertFail("", "FrKey", __LINE__)

namespace {

enum : u32 { KEY_COUNT = 117, KEY_NONE = 117, KEY_ESCAPE = 9 };

struct Reg {
    i32 key;  // -1 for a character grab
    // Bits used here: 0x1 takes priority, 0x2, 0x8 and 0x20 ask for modifiers, 0x4 accepts any
    // modifiers, 0x10 accepts repeats, and 0x40 is set on every hot key.
    u32 flags;
    FrameRecord* frame;
};

struct Delivery {
    // The key value that was sent, which may be the mapped one, while the pressed table is indexed
    // by the key that came in.
    u32 key;
    u32 flags;
    FrameRecord* frame;
};

struct KeyState {
    std::unordered_map<u32, std::list<Reg*>> hotKeys;  // registration order per key
    std::list<Reg*> grabs;
    std::unordered_map<u32, std::list<Delivery*>> pressed;
    FrameRecord* focus = nullptr;
    std::vector<FrameRecord*> modal;
    // Parallel to modal: entry i is the focus at the time modal frame i was created, or null.
    std::vector<FrameRecord*> savedFocus;
    // Maps an incoming key to a second key whose hot keys are tried too; the identity by default.
    u32 keyMap[KEY_COUNT];
    u32 imeKind = 0;
    KeyState() {
        for (u32 i = 0; i < KEY_COUNT; i++) keyMap[i] = i;
    }
};
KeyState s_key;

bool CanReceive(FrameRecord* r) {
    if (!r) return false;
    if (!FrIsVisible(r->handle) || !FrIsEnabledInTree(r->handle)) return false;
    // The focus frame is exempt from the modal restriction. Any other frame must pass the ancestor
    // test against the newest modal frame.
    if (r == s_key.focus || s_key.modal.empty()) return true;
    return FrIsAncestor(s_key.modal.back()->handle, r->handle) != 0;
}

// The wanted modifiers must equal the mask exactly. Flags 0x42 need mask 1, so mask 3 does not
// match. Keys 0, 1 and 2 add their own bit, since the mask is expected to contain the modifier
// being pressed.
bool ModifiersMatch(u32 flags, i32 key, u32 mask) {
    if (flags & 0x4) return true;
    u32 need = 0;
    if ((flags & 0x2) || key == 0) need |= 1;
    if ((flags & 0x8) || key == 1) need |= 2;
    if ((flags & 0x20) || key == 2) need |= 4;
    return need == mask;
}

// Whether the candidate wins over the current target.
bool Prefer(FrameRecord* cur, u32 curFlags, FrameRecord* cand, u32 candFlags, i32 key) {
    if (!CanReceive(cand)) return false;
    // This also covers an empty current target, so the first candidate able to receive wins.
    if (!CanReceive(cur)) return true;
    // For keys 32 to 43 a hot key beats the plain focus target, whose flags start at 0 and so lack
    // 0x40. For other keys the focus keeps the key unless a registration has 0x1.
    if (key >= 32 && key <= 43 && ((curFlags ^ candFlags) & 0x40)) return candFlags & 0x40;
    if ((curFlags ^ candFlags) & 0x1) return candFlags & 0x1;
    if (cur == s_key.focus) return false;
    if (cand == s_key.focus) return true;
    // Between two frames without the focus, a registration for exact modifiers beats one for any,
    // and then the greater drawing depth wins. Equal depths keep the earlier registration.
    if ((curFlags ^ candFlags) & 0x4) return !(candFlags & 0x4);
    return FrCacheGetDepth(cand) > FrCacheGetDepth(cur);
}

// target and flags carry the best choice so far in and out, so that several lists can compete in
// turn. They change only if a registration in this list wins; otherwise the result is null.
Reg* FindBest(const std::list<Reg*>& regs, u32 mask, FrameRecord** target, u32* flags, i32 key) {
    Reg* best = nullptr;
    for (Reg* r : regs) {
        if (!ModifiersMatch(r->flags, key, mask)) continue;
        FrameRecord* cur = best ? best->frame : *target;
        u32 curFlags = best ? best->flags : *flags;
        if (Prefer(cur, curFlags, r->frame, r->flags, key)) best = r;
    }
    if (best) {
        *target = best->frame;
        *flags = best->flags;
    }
    return best;
}

// Unlinks the registration from the shared list and from its frame before freeing it. Callers that
// walk keyRegs work on a copy, because this erases from it.
void RemoveReg(Reg* r) {
    if (r->key < 0) {
        s_key.grabs.remove(r);
    } else {
        auto it = s_key.hotKeys.find((u32)r->key);
        if (it != s_key.hotKeys.end()) it->second.remove(r);
    }
    auto& mine = r->frame->keyRegs;
    mine.erase(std::remove(mine.begin(), mine.end(), r), mine.end());
    delete r;
}

void ReleaseDeliveries(FrameRecord* r) {
    HFrame h = r->handle;
    // A key-up handler may destroy the frame, so the handle is checked before r is touched again.
    // Each delivery is unlinked from both sides and freed before its message goes out.
    while (FrIsValid(h) && !r->keyDeliveries.empty()) {
        Delivery* d = (Delivery*)r->keyDeliveries.back();
        r->keyDeliveries.pop_back();
        for (auto& kv : s_key.pressed) kv.second.remove(d);
        u32 msg[3] = {d->key, 0, 0};
        delete d;
        FrMsgSend(r, FR_MSG_KEY_UP, msg, nullptr);
    }
}

void ToFocus(u32 message, void* in) {
    if (s_key.focus && CanReceive(s_key.focus)) FrMsgSend(s_key.focus, message, in, nullptr);
}

}  // namespace

// ---- focus ----

void FrSetFocus(HFrame frame) {
    FrameRecord* r = frame ? FrResolve(frame) : nullptr;
    if (r == s_key.focus) return;
    if (r && !FrIsVisible(frame)) return;
    FrameRecord* old = s_key.focus;
    // The new focus is stored before any message, so handlers see the final state. The old frame's
    // handler may move the focus again or destroy the new frame, and then the rest is skipped.
    s_key.focus = r;
    if (old) {
        FrSetStateFlags(old, 0, FR_STATE_FOCUS, 0);
        FrMsgSend(old, FR_MSG_FOCUS, (void*)(uintptr_t)0, nullptr);
        if (s_key.focus != r || (frame && !FrIsValid(frame))) return;
    }
    if (r) {
        FrSetStateFlags(r, FR_STATE_FOCUS, 0, 0);
        FrMsgSend(r, FR_MSG_FOCUS, (void*)(uintptr_t)1, nullptr);
    }
}

HFrame FrGetFocus() { return s_key.focus ? s_key.focus->handle : 0; }

// ---- registrations ----

void FrAddHotKey(HFrame frame, u32 key, u32 flags) {
    if (!frame) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    flags |= 0x40;
    for (void* p : r->keyRegs) {
        Reg* reg = (Reg*)p;
        // An equal registration, or one that already accepts any modifiers, covers the new one.
        // With 0x44 present, adding 0x2 for the same key does nothing.
        if (reg->key == (i32)key && (reg->flags == flags || (reg->flags & 0x4))) return;
    }
    // A registration for any modifiers replaces the frame's narrower ones for this key, so that
    // the key is not registered twice.
    if (flags & 0x4) {
        std::vector<void*> copy = r->keyRegs;
        for (void* p : copy)
            if (((Reg*)p)->key == (i32)key) RemoveReg((Reg*)p);
    }
    Reg* reg = new Reg{(i32)key, flags, r};
    s_key.hotKeys[key].push_back(reg);
    r->keyRegs.push_back(reg);
}

void FrRemoveHotKey(HFrame frame, u32 key, u32 flags) {
    FrameRecord* r = FrResolve(frame);
    std::vector<void*> copy = r->keyRegs;
    for (void* p : copy) {
        Reg* reg = (Reg*)p;
        // The 0x40 added by FrAddHotKey is masked off, so the caller passes the flags it
        // registered with, without that bit.
        if (reg->key == (i32)key && (reg->flags & ~0x40u) == flags) RemoveReg(reg);
    }
}

void FrRemoveAllHotKeys(HFrame frame) {
    FrameRecord* r = FrResolve(frame);
    while (!r->keyRegs.empty()) RemoveReg((Reg*)r->keyRegs.back());
}

void FrReleaseChars(HFrame frame) {
    FrameRecord* r = FrResolve(frame);
    std::vector<void*> copy = r->keyRegs;
    for (void* p : copy)
        if (((Reg*)p)->key < 0) RemoveReg((Reg*)p);
}

void FrGrabChars(HFrame frame, u32 flags) {
    // A frame holds at most one character grab; a new one replaces the old and goes to the end of
    // the list.
    FrReleaseChars(frame);
    FrameRecord* r = FrResolve(frame);
    Reg* reg = new Reg{-1, flags, r};
    s_key.grabs.push_back(reg);
    r->keyRegs.push_back(reg);
}

// ---- key map ----

void FrKeyMapSet(u32 count, const u32* entries) {
    if (count != KEY_COUNT) FR_FAIL();
    memcpy(s_key.keyMap, entries, sizeof s_key.keyMap);
    FrNoticeBroadcast(FR_NOTICE_KEY_MAP, nullptr, nullptr);
}

void FrKeyMapGet(u32 count, u32* out) {
    if (count != KEY_COUNT) FR_FAIL();
    memcpy(out, s_key.keyMap, sizeof s_key.keyMap);
}

// Can be called again to find each key mapped to value, as index is left just past the match. If
// entries 5 and 9 hold value, starting at 0 gives 5 with index 6, then 9 with index 10, then 0
// with index 117.
u32 FrKeyMapFind(u32 value, u32* index, u32* key) {
    for (; *index < KEY_COUNT; (*index)++) {
        if (s_key.keyMap[*index] == value) {
            *key = *index;
            (*index)++;
            return 1;
        }
    }
    return 0;
}

u32 FrIsKeyDown(u32 keyCode) { return EvtIsKeyDown(keyCode); }
u32 FrIsCapsLockOn(u32 keyCode) { return EvtIsCapsLockOn(keyCode); }

FrameRecord* FrGetFrameRecord(HFrame frame) {
    if (!frame) FR_FAIL();
    return FrResolve(frame);
}

// ---- keys ----

void FrKeyDown(u32 key, u32 repeat, u32 mask) {
    if (key == KEY_ESCAPE && FrMouseEscape()) return;
    bool isRepeat = (repeat & 0x4000) != 0;
    FrameRecord* target = s_key.focus;
    // KEY_NONE marks that no frame has the key yet; it is replaced below if a hot key finds a
    // target.
    u32 delivered = target ? key : KEY_NONE;
    u32 flags = 0;
    auto hk = s_key.hotKeys.find(key);
    if (hk != s_key.hotKeys.end()) FindBest(hk->second, mask, &target, &flags, (i32)key);
    // The mapped key's hot keys compete with the target chosen so far. Only if one of them wins is
    // the mapped value sent: with 50 mapped to 60 and a winning hot key on 60, the frame gets 60,
    // while the press is stored under 50 for FrKeyUp.
    if (key < KEY_COUNT && s_key.keyMap[key] != key) {
        u32 mapped = s_key.keyMap[key];
        auto mk = s_key.hotKeys.find(mapped);
        if (mk != s_key.hotKeys.end() && FindBest(mk->second, mask, &target, &flags, (i32)mapped)) delivered = mapped;
    }
    if (target && target != s_key.focus && delivered == KEY_NONE) delivered = key;
    if (!target) return;
    // Repeats reach a frame without the focus only if its registration has 0x10.
    if (isRepeat && target != s_key.focus && !(flags & 0x10)) return;
    // Repeats add no record, so one press gives one release. The record is made before the
    // message, because the handler may destroy the target, which must then find and free it.
    if (!isRepeat) {
        Delivery* d = new Delivery{delivered, flags, target};
        s_key.pressed[key].push_back(d);
        target->keyDeliveries.push_back(d);
    }
    u32 msg[3] = {delivered, repeat, mask};
    FrMsgSend(target, FR_MSG_KEY_DOWN, msg, nullptr);
}

void FrKeyUp(u32 key, u32 repeat, u32 mask) {
    auto it = s_key.pressed.find(key);
    if (it == s_key.pressed.end()) return;
    std::list<Delivery*> list;
    list.swap(it->second);
    s_key.pressed.erase(it);
    for (Delivery* d : list) {
        auto& mine = d->frame->keyDeliveries;
        mine.erase(std::remove(mine.begin(), mine.end(), (void*)d), mine.end());
        // Everything the message needs is copied out before the record is freed. The release
        // carries the key value that the press was sent with.
        HFrame h = d->frame->handle;
        u32 msg[3] = {d->key, repeat, mask};
        FrameRecord* r = d->frame;
        delete d;
        if (FrIsValid(h)) FrMsgSend(r, FR_MSG_KEY_UP, msg, nullptr);
    }
}

void FrKeyChar(const u8 data[12]) {
    u32 repeat;
    memcpy(&repeat, data + 4, 4);
    FrameRecord* best = nullptr;
    u32 bestFlags = 0;
    for (Reg* r : s_key.grabs)
        if (Prefer(best, bestFlags, r->frame, r->flags, -1)) best = r->frame, bestFlags = r->flags;
    if (best) {
        // A winning grab consumes the character even when it drops a repeat, so the focus does not
        // see it.
        if (!(repeat & 0x4000) || (bestFlags & 0x10)) FrMsgSend(best, FR_MSG_CHAR, (void*)data, nullptr);
        return;
    }
    // The focus gets characters only while it holds an unreleased press. If a key press moved the
    // focus, the character of that same press does not land in the new frame.
    if (s_key.focus && CanReceive(s_key.focus) && !s_key.focus->keyDeliveries.empty())
        FrMsgSend(s_key.focus, FR_MSG_CHAR, (void*)data, nullptr);
}

u32 FrGetImeInputKind() { return s_key.imeKind; }

void FrOnImeState(const u32 data[3]) {
    // Kept even when no frame can take the message, so that FrGetImeInputKind stays current.
    s_key.imeKind = data[2];
    u32 msg[2] = {data[1], data[2]};
    ToFocus(25, msg);
}

// ---- hooks ----

void FrKeyFrameCreated(FrameRecord* r) {
    if (!(r->style & 0x10)) return;
    s_key.modal.push_back(r);
    // The focus is saved before FrSetFocus clears it, and the frame is already on the modal stack
    // when the old focus frame hears of its loss.
    s_key.savedFocus.push_back(s_key.focus);
    FrSetFocus(0);
}

void FrKeyFrameDestroyed(FrameRecord* r) {
    if (r->style & 0x10) {
        auto it = std::find(s_key.modal.rbegin(), s_key.modal.rend(), r);
        if (it == s_key.modal.rend()) FR_FAIL();
        // Turns the reverse position into an index for both vectors: with three entries and a
        // match one step from the end, 3 - 1 - 1 gives 1.
        size_t i = s_key.modal.size() - 1 - (it - s_key.modal.rbegin());
        FrameRecord* saved = s_key.savedFocus[i];
        s_key.modal.erase(s_key.modal.begin() + i);
        s_key.savedFocus.erase(s_key.savedFocus.begin() + i);
        // The dying frame loses the focus without a focus message, and before the saved frame is
        // focused, so that FrSetFocus has no old frame to notify.
        if (s_key.focus == r) {
            FrSetStateFlags(r, 0, FR_STATE_FOCUS, 0);
            s_key.focus = nullptr;
        }
        if (saved) FrSetFocus(saved->handle);
    } else if (s_key.focus == r) {
        FrSetStateFlags(r, 0, FR_STATE_FOCUS, 0);
        s_key.focus = nullptr;
    }
    // Modal frames still open may have saved this frame as the focus to restore; their entries
    // become null and nothing is restored.
    for (FrameRecord*& s : s_key.savedFocus)
        if (s == r) s = nullptr;
    while (!r->keyRegs.empty()) RemoveReg((Reg*)r->keyRegs.back());
    ReleaseDeliveries(r);
    // The key-up messages just sent can run the frame's own code, so this checks that it has not
    // taken the focus or registered again while going.
    if (s_key.focus == r || !r->keyDeliveries.empty() || !r->keyRegs.empty()) FR_FAIL();
}

void FrKeyStateChanged(FrameRecord* r, u32 state, u32 changed) {
    // Flipping the changed bits gives the state before the change.
    u32 old = state ^ changed;
    // Only a frame being hidden can hide the focus.
    if (!(old & FR_STATE_HIDING_MASK) && (state & FR_STATE_HIDING_MASK) && s_key.focus &&
        !FrIsVisible(s_key.focus->handle)) {
        FrameRecord* f = s_key.focus;
        // Cleared before the flag changes, so code run by FrSetStateFlags already finds no focus.
        // No focus message is sent here.
        s_key.focus = nullptr;
        FrSetStateFlags(f, 0, FR_STATE_FOCUS, 0);
    }
    // A frame just disabled gets key-ups for the keys it still holds, so it is not left with a key
    // stuck down.
    if ((changed & FR_STATE_DISABLED) && (state & FR_STATE_DISABLED)) ReleaseDeliveries(r);
}

void FrKeyReset() {
    // Each registration is in either a hot key list or the grab list, so each is freed once. The
    // frames' own lists are not touched, so no frame may still hold registrations or deliveries.
    for (auto& kv : s_key.hotKeys)
        for (Reg* r : kv.second) delete r;
    for (Reg* r : s_key.grabs) delete r;
    for (auto& kv : s_key.pressed)
        for (Delivery* d : kv.second) delete d;
    s_key.~KeyState();
    // Rebuilding the object in place also restores the identity key map.
    new (&s_key) KeyState();
}

// ---- event handlers ----

namespace {
bool Words(const EvtDispatchInfo* info, const void* data, u32 size) {
    if (data && info->size >= size) return true;
    LogPrintf(2, "Frame: key event of kind %u with %u bytes dropped", info->kind, info->size);
    return false;
}
}  // namespace

void FrOnKeyDown(const EvtDispatchInfo* info, const void* data) {
    if (!Words(info, data, 12)) return;
    u32 w[3];
    memcpy(w, data, 12);
    FrKeyDown(w[0], w[1], w[2]);
}

void FrOnKeyUp(const EvtDispatchInfo* info, const void* data) {
    if (!Words(info, data, 12)) return;
    u32 w[3];
    memcpy(w, data, 12);
    FrKeyUp(w[0], w[1], w[2]);
}

void FrOnChar(const EvtDispatchInfo* info, const void* data) {
    if (!Words(info, data, 12)) return;
    FrKeyChar((const u8*)data);
}

void FrOnImeChar(const EvtDispatchInfo* info, const void* data) {
    if (!Words(info, data, 12)) return;
    // Goes straight to the focus, past the character grabs and without the held press that
    // FrKeyChar asks for.
    ToFocus(FR_MSG_CHAR, (void*)data);
}

// ---- input-method events, each to the focus frame when it can receive keys ----

namespace {

bool ImeData(const EvtDispatchInfo* info, const void* data, u32 size) {
    if (data && info->size >= size) return true;
    LogPrintf(2, "Frame: input-method event of kind %u with %u bytes dropped", info->kind, info->size);
    return false;
}

}  // namespace

void FrOnImeCandidates(const EvtDispatchInfo* info, const void* data) {
    if (!ImeData(info, data, 32)) return;
    FrImeCandidateMsg m;
    memcpy(m.words, data, 32);
    // Points into the event's own data, so a receiver that wants to keep it must copy it during
    // the message.
    m.extra = (const u8*)data + 32;
    ToFocus(info->kind == EVT_IME_CANDIDATES_OPENED ? 24 : 22, &m);
}

void FrOnImeCandidatesClosed(const EvtDispatchInfo*, const void*) { ToFocus(23, nullptr); }

void FrOnImeTextNotice(const EvtDispatchInfo* info, const void* data) {
    if (!ImeData(info, data, 16)) return;
    FrImeTextMsg m;
    memcpy(m.words, data, 16);
    m.extra = (const u8*)data + 16;
    // A zero second word sends the same message as FrOnImeNotice, with no data.
    if (m.words[1] == 0) ToFocus(26, nullptr);
    else ToFocus(27, &m);
}

void FrOnImeNotice(const EvtDispatchInfo*, const void*) { ToFocus(26, nullptr); }

void FrOnImeNoticeWords(const EvtDispatchInfo* info, const void* data) {
    if (!ImeData(info, data, 12)) return;
    u32 w[3];
    memcpy(w, data, 12);
    ToFocus(28, w);
}

void FrOnImeComposition(const EvtDispatchInfo* info, const void* data) {
    if (!ImeData(info, data, 36)) return;
    u32 w[9];
    memcpy(w, data, 36);
    // The two strings follow the header: their byte counts must fit the event.
    if ((u64)36 + w[6] + w[5] > info->size) {
        LogPrintf(2, "Frame: input-method composition with strings beyond its %u bytes dropped", info->size);
        return;
    }
    FrImeCompositionMsg m;
    memcpy(m.words, w, 20);
    m.first = (const wchar*)((const u8*)data + 36);
    m.firstChars = w[6] / 2;
    // The second string starts right after the first. With w[6] = 8 and w[5] = 4 the event needs
    // 48 bytes, the first string has 4 characters at offset 36 and the second starts at 44. An
    // empty second string is passed as null, and secondWord holds its size in bytes, not
    // characters.
    m.second = w[5] ? (const wchar*)((const u8*)data + 36 + w[6]) : nullptr;
    m.secondWord = w[5];
    ToFocus(29, &m);
}
