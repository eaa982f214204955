// The text store of the text services path: lock arbitration, the text and selection the
// service reads and edits, the composition it reports, and its candidate, reading, profile
// and open-state reports posted into the OS input queue.
#include <algorithm>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Exe/Ctf.h"
#include "Exe/Ime.h"
#include "Exe/OsInput.h"
#include "Host/Ime/HostIme.h"

namespace {

// Holds one edit control's text and selection in a single static store that the program and the
// text service both edit under a lock. The service advises a sink, requests a lock and makes its
// edits inside the lock callback; releasing the lock then runs a deferred request and sends the
// layout notice. Composition, candidate, reading and state reports are packed into heap blocks and
// posted as messages for the store's window. The store must be attached before its text is edited,
// and once it is stopped, posts are discarded until it is started again.
const char kFile[] = "Ctf";

struct Store {
    u32 started = 0, attached = 0, enabled = 0, stopped = 0, systemWindows = 0, pageFlag = 1;
    HostWindow* window = nullptr;
    CtfSink sink{};
    u32 hasSink = 0, mask = 0;
    // queued marks a read-write request waiting for the current lock to end; changed marks an
    // insert whose layout notice is still owed to the sink.
    u32 locked = 0, lockType = 0, queued = 0, changed = 0;
    i32 change[3] = {0, 0, 0};
    // Holds the characters plus a terminating zero, so its count is one more than the text length.
    Array<wchar> text;
    u32 selStart = 0, selEnd = 0, caret = 0, interim = 0;
    u32 composing = 0, compStart = 0, compLength = 0;
    wchar compText[IME_TEXT_MAX + 1] = {};
    // One byte per text character, indexed by position in the whole text and not relative to the
    // composition.
    Array<u8> attrs;
    u32 attrsValid = 0;
    i32 rect[4] = {0, 0, 0, 0};
    // candidatesShown counts candidate elements begun and not yet ended; candidatePosted decides
    // whether the next update is posted as a show or as an update.
    u32 candidateId = 0xFFFFFFFFu, candidatesShown = 0, candidateListFlag = 0, candidatePosted = 0;
    u32 language = 0, open[2] = {0, 0};
};
Store s_ctf;

// Leaves out the terminating zero; 0 while the array is still empty, before the first attach.
u32 Length() { return s_ctf.text.count ? s_ctf.text.count - 1 : 0; }

// Takes over the snapshot block: it is freed here when the store is stopped, otherwise it travels
// with the message. Callers must not touch it afterwards.
void Post(u32 message, void* snapshot) {
    if (s_ctf.stopped) {
        if (snapshot) MemFree(snapshot);
        return;
    }
    OsInputMessage m = {s_ctf.window, message, 0, 0, 0};
    m.zero = ImeAttachSnapshot(snapshot);
    OsInputQueueRecord(&m);
}

void PostRecord(const OsInputRecord& r) {
    void* block = MemAlloc(sizeof r, 0, kFile, __LINE__);
    memcpy(block, &r, sizeof r);
    Post(IME_MSG_RECORD, block);
}

void PostState() {
    if (!s_ctf.enabled || s_ctf.stopped) return;
    u32 kind = ImeKindOf(s_ctf.language);
    // The low ten bits are the primary language, so 0x0412 gives 18, Korean. Korean is open only
    // when its own compartment is exactly 1; other languages are open on any nonzero value in the
    // general one.
    u32 open = (s_ctf.language & 0x3FF) == 18 ? s_ctf.open[1] == 1 : s_ctf.open[0] != 0;
    PostRecord({IME_REC_STATE, 1, 0, open, kind, 0});
}

// The lock is cleared first because the queued request goes back through CtfStoreRequestLock,
// which would otherwise find it held. That nested grant ends in its own Unlock, which also sends a
// pending layout notice, so the outer call does not send it twice.
void Unlock() {
    s_ctf.locked = 0;
    s_ctf.lockType = 0;
    if (s_ctf.queued) {
        s_ctf.queued = 0;
        u32 result = 0;
        CtfStoreRequestLock(CTF_LOCK_READWRITE, &result);
    }
    if (s_ctf.changed) {
        s_ctf.changed = 0;
        if (s_ctf.hasSink && s_ctf.sink.onLayoutChange) s_ctf.sink.onLayoutChange(s_ctf.sink.user);
    }
}

// Inserts at the selection (a lock must be held); flag 2: only the selection is answered.
u32 InsertAtSelection(u32 flags, const wchar* text, u32 count, i32* outStart, i32* outEnd) {
    if (!s_ctf.locked) return CTF_E_NOLOCK;
    // Clamps a selection left beyond the text, and turns a reversed one into an empty range at its
    // start.
    u32 lo = std::min(s_ctf.selStart, Length()), hi = std::min(std::max(s_ctf.selEnd, lo), Length());
    if (!(flags & 2)) {
        Array<wchar> out;
        out.growStep = 256;
        for (u32 i = 0; i < lo; i++) out.Add(s_ctf.text.data[i]);
        for (u32 i = 0; i < count; i++) out.Add(text[i]);
        // The inclusive bound carries the terminating zero over with the tail.
        for (u32 i = hi; i <= Length(); i++) out.Add(s_ctf.text.data[i]);
        s_ctf.text.Truncate(0);
        for (u32 i = 0; i < out.count; i++) s_ctf.text.Add(out.data[i]);
        s_ctf.changed = 1;
        // Start, old end and new end: putting "xyz" over characters 1 to 3 of "abcd" gives "axyzd"
        // and records 1, 3, 4. The inserted text is then left selected, 1 to 4.
        s_ctf.change[0] = (i32)lo, s_ctf.change[1] = (i32)hi, s_ctf.change[2] = (i32)(lo + count);
        s_ctf.selStart = lo;
        s_ctf.selEnd = lo + count;
        // With flag 1 the output positions are not written, so callers may pass null for them.
        if (flags & 1) return CTF_OK;
    }
    if (outStart) *outStart = (i32)s_ctf.selStart;
    if (outEnd) *outEnd = (i32)s_ctf.selEnd;
    return CTF_OK;
}

// Runs f under an internal read-write lock (unless one is held).
template <class F>
void WithLock(F f) {
    // When a lock is already held, f runs under it and the holder does the unlocking; releasing it
    // here would end the holder's lock early.
    bool own = !s_ctf.locked;
    if (own) s_ctf.locked = 1, s_ctf.lockType = CTF_LOCK_READWRITE;
    f();
    if (own) Unlock();
}

}  // namespace

u32 CtfStart() {
    s_ctf.started = 1;
    s_ctf.stopped = 0;
    return 1;
}

void CtfAttach(HostWindow* window) {
    s_ctf.window = window;
    s_ctf.attached = 1;
    s_ctf.text.growStep = 256;
    s_ctf.text.Truncate(0);
    // Text must hold its terminator from the start, since inserting copies it along with the tail.
    s_ctf.text.Add(0);
    s_ctf.selStart = s_ctf.selEnd = s_ctf.caret = s_ctf.interim = 0;
    s_ctf.composing = 0;
    s_ctf.attrs.Truncate(0);
}

// Forgets the sink and window but leaves the text as it is; CtfAttach is what empties it.
void CtfStop() {
    s_ctf.stopped = 1;
    s_ctf.attached = 0;
    s_ctf.hasSink = 0;
    s_ctf.enabled = 0;
    s_ctf.window = nullptr;
    s_ctf.candidatesShown = 0;
    s_ctf.candidateId = 0xFFFFFFFFu;
}

u32 CtfAttached() { return s_ctf.attached; }

void CtfEnable() {
    s_ctf.enabled = 1;
    PostState();
}

void CtfDisable() { s_ctf.enabled = 0; }

void CtfSetSystemWindows(u32 flag) { s_ctf.systemWindows = flag; }
u32 CtfGetSystemWindows() { return s_ctf.systemWindows; }

void CtfSetText(const wchar* chars, u32 count) {
    WithLock([&] {
        s_ctf.text.Truncate(0);
        // count includes a terminator: 4 for "abc" copies three characters. Writing the test as i
        // + 1 keeps a count of 0 from wrapping, so 0 and 1 both give empty text.
        for (u32 i = 0; i + 1 < count; i++) s_ctf.text.Add(chars[i]);
        s_ctf.text.Add(0);
        // Shorter text could leave these past its end, so they are pulled back to the new length.
        s_ctf.selStart = std::min(s_ctf.selStart, Length());
        s_ctf.selEnd = std::min(s_ctf.selEnd, Length());
        s_ctf.caret = std::min(s_ctf.caret, Length());
    });
}

void CtfSetSelection(u32 caret, u32 start, u32 end) {
    WithLock([&] {
        s_ctf.caret = caret;
        // Stored in ascending order whichever way the caller selected; the caret is kept apart to
        // tell which end is active.
        s_ctf.selStart = std::min(start, end);
        s_ctf.selEnd = std::max(start, end);
    });
}

void CtfSetTextRect(i32 left, i32 top, i32 right, i32 bottom) {
    s_ctf.rect[0] = left, s_ctf.rect[1] = top, s_ctf.rect[2] = right, s_ctf.rect[3] = bottom;
}

void CtfEndComposition() {
    s_ctf.composing = 0;
    s_ctf.compLength = 0;
    s_ctf.compText[0] = 0;
}

void CtfSelectCandidate(u32) {}
void CtfAbortCandidates() {}

namespace {

// The keystroke manager: a key goes to the service only when one wants it, and counts as
// eaten only when the service then takes it.
u32 Keystroke(u32 down, u32 wParam, u32 lParam) {
    if (!s_ctf.started || s_ctf.stopped) return 0;
    const HostImeBackEnd* service = HostIme();
    if (!service->keyWanted(down, wParam, lParam)) return 0;
    return service->keyTaken(down, wParam, lParam) ? 1 : 0;
}

}  // namespace

u32 CtfKeyDown(u32 wParam, u32 lParam) { return Keystroke(1, wParam, lParam); }
u32 CtfKeyUp(u32 wParam, u32 lParam) { return Keystroke(0, wParam, lParam); }

u32 CtfStoreAdviseSink(const CtfSink* sink, u32 mask) {
    if (!sink) return CTF_E_INVALIDARG;
    if (s_ctf.hasSink) {
        // Advising the same sink again only replaces the mask; a different one is refused until
        // the first is unadvised. Sameness is a byte comparison covering both callbacks and the
        // user value.
        if (memcmp(&s_ctf.sink, sink, sizeof *sink) != 0) return CTF_E_ADVISELIMIT;
        s_ctf.mask = mask;
        return CTF_OK;
    }
    s_ctf.sink = *sink;
    s_ctf.hasSink = 1;
    s_ctf.mask = mask;
    return CTF_OK;
}

u32 CtfStoreUnadviseSink(const CtfSink* sink) {
    if (!s_ctf.hasSink || !sink || memcmp(&s_ctf.sink, sink, sizeof *sink) != 0) return CTF_E_NOCONNECTION;
    s_ctf.hasSink = 0;
    return CTF_OK;
}

// The return value tells whether the request was dealt with, while *result carries the outcome of
// the lock itself, so a refused synchronous request still returns CTF_OK.
u32 CtfStoreRequestLock(u32 flags, u32* result) {
    if (!s_ctf.hasSink) return CTF_E_UNEXPECTED;
    if (!s_ctf.locked) {
        // The lock lasts just for the callback: it is set before the sink is called and released
        // right after it returns.
        s_ctf.locked = 1;
        s_ctf.lockType = flags & CTF_LOCK_READWRITE;
        *result = s_ctf.sink.onLockGranted ? s_ctf.sink.onLockGranted(flags, s_ctf.sink.user) : CTF_OK;
        Unlock();
        return CTF_OK;
    }
    // A synchronous request cannot wait for the present holder, so it is answered at once and not
    // queued.
    if (flags & CTF_LOCK_SYNC) {
        *result = CTF_E_SYNCHRONOUS;
        return CTF_OK;
    }
    // Only an upgrade from a read lock to read-write is deferred, and Unlock grants it later. A
    // single flag remembers it, so repeated upgrades collapse into one grant. Other nested
    // requests fail.
    if ((flags & CTF_LOCK_READWRITE) == CTF_LOCK_READWRITE && s_ctf.lockType == CTF_LOCK_READ) {
        s_ctf.queued = 1;
        *result = CTF_S_ASYNC;
        return CTF_OK;
    }
    return CTF_E_FAIL;
}

u32 CtfStoreGetStatus(u32* dynamicFlags, u32* staticFlags) {
    *dynamicFlags = 0;
    *staticFlags = 2;
    return CTF_OK;
}

u32 CtfStoreQueryInsert(i32 start, i32 end, u32, i32* outStart, i32* outEnd) {
    if (end < start || end > (i32)Length() || start < 0) return CTF_E_INVALIDARG;
    *outStart = start;
    *outEnd = end;
    return CTF_OK;
}

u32 CtfStoreGetSelection(i32 index, CtfSelection* out) {
    if (!s_ctf.locked) return CTF_E_NOLOCK;
    // There is one selection, and each accepted index returns it.
    if (index < -1 || index > 1) return CTF_E_INVALIDARG;
    out->start = (i32)s_ctf.selStart;
    out->end = (i32)s_ctf.selEnd;
    // An interim selection has no active end. Otherwise the caret decides, and an empty selection
    // with the caret on it reports the start.
    out->activeEnd = s_ctf.interim ? 0 : s_ctf.caret == s_ctf.selStart ? 1 : 2;
    out->interim = s_ctf.interim;
    return CTF_OK;
}

u32 CtfStoreSetSelection(u32 count, const CtfSelection* selection) {
    if (count > 1) return CTF_E_INVALIDARG;
    if (!s_ctf.locked) return CTF_E_NOLOCK;
    if (count == 0) return CTF_OK;
    u32 n = Length();
    // Negative positions become 0 before the unsigned cast, which would otherwise turn them into
    // huge values clamped to the end.
    s_ctf.selStart = std::min((u32)std::max(selection->start, 0), n);
    s_ctf.selEnd = std::min((u32)std::max(selection->end, 0), n);
    s_ctf.interim = selection->interim;
    // The caret goes to the active end; an interim selection puts it at the end whatever activeEnd
    // says.
    s_ctf.caret = (s_ctf.interim || selection->activeEnd != 1) ? s_ctf.selEnd : s_ctf.selStart;
    // During a composition no separate record is posted, because CtfOnEndEdit sends the selection
    // with the composition.
    if (!s_ctf.composing && s_ctf.enabled) PostRecord({IME_REC_SELECTION, (i32)s_ctf.caret, 0, s_ctf.selStart, s_ctf.selEnd, 0});
    return CTF_OK;
}

u32 CtfStoreGetText(i32 start, i32 end, wchar* buffer, u32 size, u32* copied, i32* next) {
    if (!s_ctf.locked) return CTF_E_NOLOCK;
    i32 n = (i32)Length();
    if (start < 0 || start > n) return CTF_E_INVALIDPOS;
    *copied = 0;
    *next = start;
    // Reading at the very end succeeds with nothing copied, so a caller that reads in pieces can
    // stop there.
    if (start == n) return CTF_OK;
    i32 stop = end == -1 ? n : std::min(std::max(end, start), n);
    // The buffer size cuts the range and next tells where to go on: 10 characters read from 2 to
    // the end with size 5 copy 5 and return 7.
    u32 count = std::min((u32)(stop - start), size);
    // A null buffer still gets the count and next position, without the copy.
    if (buffer) memcpy(buffer, s_ctf.text.data + start, (size_t)count * 2);
    *copied = count;
    *next = start + (i32)count;
    return CTF_OK;
}

u32 CtfStoreSetText(u32, i32 start, i32 end, const wchar* text, u32 count) {
    if (!s_ctf.locked) return CTF_E_NOLOCK;
    u32 n = Length();
    // The range becomes the selection so that the insert below replaces it; the previous selection
    // is lost.
    s_ctf.selStart = std::min((u32)std::max(start, 0), n);
    s_ctf.selEnd = std::min((u32)std::max(end, 0), n);
    s_ctf.interim = 0;
    return InsertAtSelection(1, text, count, nullptr, nullptr);
}

u32 CtfStoreInsertTextAtSelection(u32 flags, const wchar* text, u32 count, i32* outStart, i32* outEnd) {
    // Flags 1 and 2 exclude each other: one drops the output positions, the other asks for nothing
    // else. Null text passes with flag 1 only when count is 0.
    if (((flags & 1) && !text && count) || (flags & 3) == 3) return CTF_E_INVALIDARG;
    return InsertAtSelection(flags, text, count, outStart, outEnd);
}

u32 CtfStoreGetEndACP(i32* out) {
    if (!s_ctf.locked) return CTF_E_NOLOCK;
    *out = (i32)Length();
    return CTF_OK;
}

u32 CtfStoreGetTextExt(u32 view, i32 rect[4], u32* clipped) {
    if (view != 0) return CTF_E_INVALIDARG;
    if (!s_ctf.window) return CTF_E_NOLAYOUT;
    if (!s_ctf.locked) return CTF_E_NOLOCK;
    memcpy(rect, s_ctf.rect, sizeof s_ctf.rect);
    *clipped = 0;
    return CTF_OK;
}

u32 CtfStoreGetScreenExt(u32 view, i32 rect[4]) {
    if (view != 0) return CTF_E_INVALIDARG;
    if (!s_ctf.window) return CTF_E_NOLAYOUT;
    // Reports an empty rectangle at the origin, while the caret rectangle comes from
    // CtfStoreGetTextExt.
    rect[0] = rect[1] = 0;
    rect[2] = rect[3] = 0;
    return CTF_OK;
}

void CtfStoreLastChange(i32 out[3]) { memcpy(out, s_ctf.change, sizeof s_ctf.change); }

u32 CtfOnStartComposition() {
    // A second start during a running composition changes nothing. A fresh one drops the attribute
    // mark, so clauses are left out until the service sets attributes again.
    if (!s_ctf.composing) {
        s_ctf.composing = 1;
        s_ctf.attrsValid = 0;
        s_ctf.caret = 0;
    }
    return 1;
}

void CtfOnUpdateComposition(i32 oldStart, i32 oldEnd, i32 newStart, i32 newEnd) {
    // Only when the range shrinks on both sides: going from 2-8 to 4-6 raises a selection end
    // below 4 to 4.
    if (newStart > oldStart && newEnd < oldEnd) s_ctf.selEnd = std::max(s_ctf.selEnd, (u32)newStart);
    u32 n = Length();
    u32 lo = std::min((u32)std::max(oldStart, 0), n), hi = std::min((u32)std::max(oldEnd, 0), n);
    hi = std::max(hi, lo);
    // Capped so that the terminator written below still fits in compText.
    u32 count = std::min(hi - lo, (u32)IME_TEXT_MAX);
    memcpy(s_ctf.compText, s_ctf.text.data + lo, (size_t)count * 2);
    s_ctf.compText[count] = 0;
    s_ctf.compStart = lo;
    s_ctf.compLength = count;
}

void CtfOnEndComposition(i32 start, i32 end) {
    // The selection collapses to the start of a non-empty range, while an empty range leaves it
    // alone: for 3 to 7 the caret lands on 3 and compStart below becomes 7.
    if (end > start) s_ctf.selStart = s_ctf.selEnd = s_ctf.caret = std::min((u32)std::max(start, 0), Length());
    s_ctf.composing = 0;
    s_ctf.compText[0] = 0;
    s_ctf.compLength = 0;
    s_ctf.compStart = std::min((u32)std::max(end, 0), Length());
}

void CtfOnDisplayAttribute(i32 start, i32 end, u32 value) {
    u32 n = Length();
    // Grows the array to the text length with the fallback value 6, so the loop below can write at
    // any position inside the text.
    if (s_ctf.attrs.count < n) {
        u32 old = s_ctf.attrs.count;
        for (u32 i = old; i < n; i++) s_ctf.attrs.Add(6);
    }
    for (i32 i = std::max(start, 0); i < end && (u32)i < n; i++) s_ctf.attrs.data[i] = (u8)(value <= 5 ? value : 6);
    s_ctf.attrsValid = 1;
}

void CtfOnEndEdit() {
    u32 runs[IME_CLAUSE_MAX][3];
    u32 count = 0;
    if (s_ctf.attrsValid) {
        // Bounded by the composition, the text and the attributes, since the text may have changed
        // length after the attributes were set.
        u32 end = std::min(s_ctf.compStart + s_ctf.compLength, std::min(Length(), s_ctf.attrs.count));
        // Joins neighbours with equal attributes into {start, end, attribute} runs: values 1, 1, 2
        // from position 0 give {0, 2, 1} and {2, 3, 2}. Runs past IME_CLAUSE_MAX are dropped.
        for (u32 i = s_ctf.compStart; i < end && count < IME_CLAUSE_MAX;) {
            u32 j = i;
            while (j < end && s_ctf.attrs.data[j] == s_ctf.attrs.data[i]) j++;
            runs[count][0] = i, runs[count][1] = j, runs[count][2] = s_ctf.attrs.data[i];
            count++;
            i = j;
        }
    }
    // Sends the whole text, with the runs as positions in it. Without valid attributes the run
    // count is 0.
    Post(IME_MSG_COMPOSITION, ImeBuildComposition(s_ctf.selStart, s_ctf.selEnd, s_ctf.caret, s_ctf.composing, s_ctf.interim, s_ctf.text.data,
                                                  Length(), runs, count));
}

u32 CtfOnElementBegin(u32 id, u32 type, u32 listFlag) {
    // Leaves the drawing to the system; the element is not counted, and later updates return early
    // under the same flag.
    if (s_ctf.systemWindows) return 1;
    if (type == CTF_ELEMENT_CANDIDATES) {
        s_ctf.candidateId = id;
        s_ctf.candidateListFlag = listFlag;
        s_ctf.candidatesShown++;
    }
    return 0;
}

void CtfOnCandidateUpdate(u32 id, CtfCandidateElement* e) {
    if (s_ctf.systemWindows) return;
    s_ctf.candidateId = id;
    if ((e->updated & 8) && e->pageStarts) {
        // Pages of 9, or of 10 when a page already holds 10 or more.
        u32 size = 9;
        for (u32 p = 0; p < e->pageCount; p++) {
            // The last page has no following start, so it runs to the end of the list.
            u32 next = p + 1 < e->pageCount ? e->pageStarts[p + 1] : e->count;
            if (next >= e->pageStarts[p] && next - e->pageStarts[p] >= 10) size = 10;
        }
        u32 pages = size ? (e->count + size - 1) / size : 0;
        // Never more pages than the element has room for: 30 strings in pages starting at 0 and 10
        // need three pages of 10, but only two starts are written.
        pages = std::min(pages, e->pageCount);
        for (u32 p = 0; p < pages; p++) e->pageStarts[p] = p * size;
    }
    // A current page past the last is pulled back to it; with no pages the list is shown from its
    // first string.
    u32 page = std::min(e->currentPage, e->pageCount ? e->pageCount - 1 : 0);
    u32 start = e->pageCount ? std::min(e->pageStarts[page], e->count) : 0;
    // Keeping the next start at or above this one stops the unsigned subtraction below from
    // wrapping.
    u32 next = page + 1 < e->pageCount ? std::min(std::max(e->pageStarts[page + 1], start), e->count) : e->count;
    u32 n = std::min(next - start, 10u);
    void* snapshot =
        ImeBuildCandidates(s_ctf.candidateListFlag, e->count, s_ctf.pageFlag, e->selection, start, 0, e->strings + start, n);
    // Offsets 20 and 24 follow the block that ImeBuildCandidates lays out and must change with it.
    // The page size is at least 9: a page of 4 strings gets 9, a page of 10 gets 10.
    u32 copied;
    memcpy(&copied, (u8*)snapshot + 24, 4);
    u32 pageSize = std::max(copied, 9u);
    memcpy((u8*)snapshot + 20, &pageSize, 4);
    // The first update after a close opens the list, and later ones refresh it.
    Post(s_ctf.candidatePosted ? IME_MSG_CANDIDATES_UPDATE : IME_MSG_CANDIDATES_SHOW, snapshot);
    s_ctf.candidatePosted = 1;
}

void CtfOnReadingUpdate(u32, const wchar* text, u32 count, u32 vertical, i32 errorIndex) {
    if (s_ctf.systemWindows) return;
    // The flag is passed inverted, 1 for horizontal, and a negative error index becomes
    // 0xFFFFFFFF.
    Post(IME_MSG_READING_SHOW, ImeBuildReading(vertical ? 0 : 1, text, std::min(count, (u32)IME_TEXT_MAX),
                                               errorIndex < 0 ? 0xFFFFFFFFu : (u32)errorIndex));
}

void CtfOnElementEnd(u32, u32 type) {
    if (type == CTF_ELEMENT_CANDIDATES) {
        // An end without a counted begin is ignored; decrementing 0 would wrap the counter.
        if (s_ctf.candidatesShown == 0) return;
        // Only the end of the last open element closes the list, which also makes the next update
        // a show again.
        if (--s_ctf.candidatesShown == 0) {
            s_ctf.candidatePosted = 0;
            Post(IME_MSG_CANDIDATES_CLOSE, nullptr);
        }
    } else if (type == CTF_ELEMENT_READING) {
        Post(IME_MSG_READING_END, nullptr);
    }
}

void CtfOnProfileActivated(u32 active, u32 language, u32 pageFlag) {
    // Deactivation resets the language to 0 but keeps the last page flag for later candidate
    // snapshots.
    s_ctf.language = active ? language : 0;
    if (active) s_ctf.pageFlag = pageFlag;
    PostState();
}

void CtfOnCompartment(u32 which, u32 value) {
    if (which > 1) return;
    s_ctf.open[which] = value;
    // Posted whichever compartment changed; PostState picks the one that counts for the current
    // language.
    PostState();
}

const wchar* CtfGetText(u32* length) {
    if (length) *length = Length();
    // Points into the store's own array, so a later edit can change or move what the caller holds.
    return s_ctf.text.count ? s_ctf.text.data : u"";
}

void CtfGetSelection(u32* start, u32* end, u32* caret) {
    *start = s_ctf.selStart;
    *end = s_ctf.selEnd;
    *caret = s_ctf.caret;
}
