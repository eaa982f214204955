// The input-method layer of the game window: it talks to the input method of the current
// keyboard layout (through the classic input-method calls or the text store of Ctf.h) and
// turns what it reports into input records carrying heap snapshots of the composition, the
// candidate page and the reading string.
#pragma once
#include "Base/Rtl/Types.h"
#include "Exe/OsInput.h"

enum : u32 {
    WM_INPUTLANGCHANGE = 0x0051,
    WM_IME_STARTCOMPOSITION = 0x010D,
    WM_IME_ENDCOMPOSITION = 0x010E,
    WM_IME_COMPOSITION = 0x010F,
    WM_IME_SETCONTEXT = 0x0281,
    WM_IME_NOTIFY = 0x0282,
    IME_MSG_READING = 0x8002,  // a reading snapshot posted by the layer itself
    IME_MSG_CHAR = 0x8003,     // a character typed through the input method
    IME_MSG_RECORD = 0x8004,   // from the text store: a whole input record
    IME_MSG_COMPOSITION = 0x8005,
    IME_MSG_CANDIDATES_SHOW = 0x8006,
    IME_MSG_CANDIDATES_UPDATE = 0x8007,
    IME_MSG_CANDIDATES_CLOSE = 0x8008,
    IME_MSG_READING_SHOW = 0x8009,
    IME_MSG_READING_END = 0x800A,
};

// Input record kinds made here.
enum : u32 {
    IME_REC_CANDIDATES_CHANGED = 4,
    IME_REC_CANDIDATES_OPENED = 5,
    IME_REC_CANDIDATES_CLOSED = 6,
    IME_REC_STATE = 8,
    IME_REC_READING = 9,
    IME_REC_READING_ENDED = 10,
    IME_REC_SELECTION = 11,
    IME_REC_COMPOSITION = 12,
};

// Sizes of the snapshots' fixed parts.
enum : u32 {
    IME_COMPOSITION_HEAD = 32,
    IME_CANDIDATE_SNAPSHOT = 5152,
    IME_READING_HEAD = 16,
    IME_TEXT_MAX = 255,
    IME_CLAUSE_MAX = 256,
};

// The composition state.
struct ImeComposition {
    u32 start, end, cursor, composing, korean, clauseCount;
    u32 clauses[IME_CLAUSE_MAX][3];
};

void ImeInit();
void ImeAttach(HostWindow* window);
void ImeDetach(HostWindow* window);
void ImeSetSystemUi(u32 ownInterface);

// The device window's commands 0-6.
void ImeDisable();
void ImeEnable();
void ImeCloseCandidates(u32 index);
void ImeSelectCandidate(u32 index, u32 value);
void ImeSelectCandidatePage(u32 index, u32 value);
void ImeCancelComposition();
void ImeCompleteComposition();
// Runs command 0-6 with its arguments (another number is ignored).
void ImeControl(u32 command, u32 a, u32 b);

// The OS input layer's hooks: the filter sees every queued message of the device window (it
// may attach a snapshot to it) -> 1 when it must not reach default handling; the translator
// -> 1 with a record in out.
u32 ImeFilterMessage(OsInputMessage* m);
u32 ImeTranslateMessage(const OsInputMessage* m, OsInputRecord* out);
void ImeFocusGained();
void ImeFocusLost();

// The edit control's text (count with the terminator), selection and caret rectangle.
void ImeSetText(const wchar* chars, u32 count);
void ImeSetSelection(u32 cursor, u32 start, u32 end);
void ImeSetTextRect(i32 left, i32 top, i32 right, i32 bottom);

// 1 when a key message is one the input method keeps for itself: with a text service, a key
// down or up the service ate; with a classic input method, its processing key (229) whose
// real key with the current Ctrl and Shift is one of the input method's own combinations.
u32 ImeKeyEaten(u32 message, u32 wParam, u32 lParam);
// A Page Down / Page Up key press for the input method to turn its candidate page.
void ImePageDown();
void ImePageUp();

// The kind of a layout handle: 0 none, 1 Korean, 2 Traditional Chinese, 3 Simplified
// Chinese, 4 Japanese.
u32 ImeKindOf(u32 layout);
// Attaches a snapshot to a queued message (its fifth word) and takes it back (0: none).
u32 ImeAttachSnapshot(void* snapshot);
void* ImeTakeSnapshot(u32 id);
// Builds a snapshot: composition, candidate page, reading string (MemAlloc blocks).
void* ImeBuildComposition(u32 w0, u32 w1, u32 w2, u32 w3, u32 w4, const wchar* text, u32 length,
                          const u32 (*clauses)[3], u32 clauseCount);
void* ImeBuildReading(u32 layoutFlag, const wchar* chars, u32 count, u32 selection);
void* ImeBuildCandidates(u32 listFlag, u32 total, u32 pageFlag, u32 selection, u32 pageStart, u32 pageSize,
                         const wchar* const* strings, u32 count);
// The state of the layer (tests): composition, text, mode flags.
const ImeComposition* ImeGetComposition();
const wchar* ImeGetText();
u32 ImeIsTsfMode();
u32 ImeIsEnabled();
