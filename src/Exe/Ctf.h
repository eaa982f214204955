// The text store of the text services path: the edit control's text, selection and caret
// rectangle exposed to the text service that owns the keyboard layout, and what the service
// reports (composition, display attributes, candidate and reading elements, open state and
// profile changes) posted into the OS input queue as messages 0x8004-0x800A, which the
// input-method layer (Ime.h) turns into input records. The framework's side of the calls
// (the service) is whoever calls the CtfStore* and CtfOn* entry points.
#pragma once
#include "Base/Rtl/Types.h"
#include "Host/Window/HostWindow.h"

// Result codes of the store.
enum : u32 {
    CTF_OK = 0,
    CTF_S_ASYNC = 0x00040300,
    CTF_E_INVALIDPOS = 0x80040200,
    CTF_E_NOLOCK = 0x80040201,
    CTF_E_ADVISELIMIT = 0x80040201,
    CTF_E_NOCONNECTION = 0x80040200,
    CTF_E_NOLAYOUT = 0x80040206,
    CTF_E_SYNCHRONOUS = 0x80040208,
    CTF_E_NOTIMPL = 0x80004001,
    CTF_E_FAIL = 0x80004005,
    CTF_E_INVALIDARG = 0x80070057,
    CTF_E_UNEXPECTED = 0x8000FFFF,
};
// Lock flags: 1 synchronous, 2 read, 6 read-write.
enum : u32 { CTF_LOCK_SYNC = 1, CTF_LOCK_READ = 2, CTF_LOCK_READWRITE = 6 };

// The advise sink of the service: lock granted (-> its result) and layout changed.
struct CtfSink {
    u32 (*onLockGranted)(u32 flags, uintptr_t user);
    void (*onLayoutChange)(uintptr_t user);
    uintptr_t user;
};
// A selection: {start, end, active end (0 none, 1 start, 2 end), interim}.
struct CtfSelection {
    i32 start, end;
    u32 activeEnd;
    u32 interim;
};
// A candidate-list element as the service shows it.
struct CtfCandidateElement {
    u32 count;
    u32 selection;
    u32 updated;                  // flags of what changed (8: the pages)
    const wchar* const* strings;  // count strings
    u32 pageCount;
    u32* pageStarts;  // the element's page starts (re-cut pages are written back)
    u32 currentPage;
};
enum : u32 { CTF_ELEMENT_CANDIDATES = 1, CTF_ELEMENT_READING = 2 };

// Framework life cycle.
u32 CtfStart();
void CtfAttach(HostWindow* window);
void CtfStop();
void CtfEnable();
void CtfDisable();
void CtfSetSystemWindows(u32 flag);
u32 CtfGetSystemWindows();
void CtfSetText(const wchar* chars, u32 count);
void CtfSetSelection(u32 caret, u32 start, u32 end);
void CtfSetTextRect(i32 left, i32 top, i32 right, i32 bottom);
void CtfEndComposition();
void CtfSelectCandidate(u32 index);
void CtfAbortCandidates();
// A key message's wParam and lParam handed to the text services -> 1 when a service ate the key.
u32 CtfKeyDown(u32 wParam, u32 lParam);
u32 CtfKeyUp(u32 wParam, u32 lParam);
// The language of the keyboard profile (for state records) and whether the store is attached.
u32 CtfAttached();

// The store's operations, as the service calls them.
u32 CtfStoreAdviseSink(const CtfSink* sink, u32 mask);
u32 CtfStoreUnadviseSink(const CtfSink* sink);
u32 CtfStoreRequestLock(u32 flags, u32* result);
u32 CtfStoreGetStatus(u32* dynamicFlags, u32* staticFlags);
u32 CtfStoreQueryInsert(i32 start, i32 end, u32 count, i32* outStart, i32* outEnd);
u32 CtfStoreGetSelection(i32 index, CtfSelection* out);
u32 CtfStoreSetSelection(u32 count, const CtfSelection* selection);
u32 CtfStoreGetText(i32 start, i32 end, wchar* buffer, u32 size, u32* copied, i32* next);
u32 CtfStoreSetText(u32 flags, i32 start, i32 end, const wchar* text, u32 count);
u32 CtfStoreInsertTextAtSelection(u32 flags, const wchar* text, u32 count, i32* outStart, i32* outEnd);
u32 CtfStoreGetEndACP(i32* out);
u32 CtfStoreGetTextExt(u32 view, i32 rect[4], u32* clipped);
u32 CtfStoreGetScreenExt(u32 view, i32 rect[4]);
// The text's change record of the last insert {start, old end, new end}.
void CtfStoreLastChange(i32 out[3]);

// Composition sink, display attributes and the edit's end.
u32 CtfOnStartComposition();
void CtfOnUpdateComposition(i32 oldStart, i32 oldEnd, i32 newStart, i32 newEnd);
void CtfOnEndComposition(i32 start, i32 end);
// The display attribute of characters [start, end) of the composition (0-5, else 6).
void CtfOnDisplayAttribute(i32 start, i32 end, u32 value);
void CtfOnEndEdit();

// UI elements: begin -> show (1 the system shows it), update, end.
u32 CtfOnElementBegin(u32 id, u32 type, u32 listFlag);
void CtfOnCandidateUpdate(u32 id, CtfCandidateElement* element);
void CtfOnReadingUpdate(u32 id, const wchar* text, u32 count, u32 vertical, i32 errorIndex);
void CtfOnElementEnd(u32 id, u32 type);

// Profile and open state: an activated keyboard profile of language (its page flag), and the
// open compartments (0 the general one, 1 the Korean one).
void CtfOnProfileActivated(u32 active, u32 language, u32 pageFlag);
void CtfOnCompartment(u32 which, u32 value);

// The text and selection as the store holds them (tests).
const wchar* CtfGetText(u32* length);
void CtfGetSelection(u32* start, u32* end, u32* caret);
