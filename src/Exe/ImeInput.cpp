// The input-method layer: composition state, the message filter and translator, snapshots
// of the composition, the candidate page and the reading string, and the commands of the
// device window, over the input method of the Host back end or the text store.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Exe/Ctf.h"
#include "Exe/Ime.h"
#include "Exe/OsReg.h"
#include "Host/Ime/HostIme.h"

namespace {

// Keeps the composition text and its state for the classic input methods, and hands calls on to
// the text store while tsfMode is set. A classic message passes twice: the filter reads the input
// method's strings or lists and may attach a snapshot, and the translator later turns the message
// into an input record that carries one. Attached snapshots wait in a table, so a message holds an
// id instead of a pointer. The state is one global without a lock. ImeInit must come first, as it
// creates the composition and the terminator that the editing code relies on.
const char kImeFile[] = "ImeInput";

// The kind is 0xFFFFFFFF until the layout is first read. The ident fields are a cache for the
// layout in identLayout. The text, once initialised, ends with a terminator that its count
// includes.
struct ImeState {
    u32 tsfAvailable = 0, tsfMode = 0, enabled = 0, candidatesShown = 0, systemUi = 0;
    HostWindow* window = nullptr;
    u32 ownContext = 0, bound = 0;
    u32 layout = 0, kind = 0, listFlag = 0, pageFlag = 1;
    u32 identLayout = 0xFFFFFFFFu, identified = 0, identIndex = 0, identLang = 0, identMajor = 0, identMinor = 0;
    ImeComposition* comp = nullptr;
    Array<wchar> text;
    Array<void*> pending;  // snapshots attached to queued messages, by id - 1
};
ImeState g;

const HostImeBackEnd* Be() { return HostIme(); }

// The top three bits are dropped: 0xE0040804 gives 4.
u32 LayoutN(u32 layout) { return (layout >> 16) & 0x1FFF; }

void UpdateLayout() {
    u32 layout = Be()->layout();
    if (layout == g.layout && g.kind != 0xFFFFFFFFu) return;
    g.layout = layout;
    g.kind = ImeKindOf(layout);
}

// Identifies the input method of the current layout: a known file and version, or one with
// its own reading-string call. Returns 1 when identified; the index replaces n.
u32 Identify() {
    UpdateLayout();
    if (g.identLayout == g.layout) return g.identified;
    // Stored before the checks, so a refusal is remembered too and the input method is not asked
    // again until the layout changes or the translator resets this.
    g.identLayout = g.layout;
    g.identified = 0;
    g.identIndex = LayoutN(g.layout);
    u32 lang = g.layout & 0xFFFF;
    char name[260];
    if ((lang != 0x404 && lang != 0x804) || Be()->fileName(name, sizeof name) == 0) return 0;
    // A number up to 5 is kept as it is; a higher one is replaced when the file name is in the
    // table. StateDetail and the filter compare the result.
    if (g.identIndex > 5) {
        static const struct {
            const char* name;
            u32 index;
        } kNumbered[] = {
            {"winabc.ime", 16}, {"chenhu4.ime", 32}, {"pyjj4.ime", 33}, {"unispim.ime", 34}, {"unispim5.ime", 34}};
        for (const auto& k : kNumbered)
            if (StrCmpIA(name, k.name, 5) == 0) {
                g.identIndex = k.index;
                break;
            }
    }
    u32 major = 0, minor = 0;
    u32 hasVersion = Be()->version(&major, &minor);
    g.identLang = lang, g.identMajor = major, g.identMinor = minor;
    wchar probe[1];
    u32 sel, vert;
    // A result other than 0xFFFFFFFF means that the input method has its own reading call, and
    // then any version will do as long as one can be read.
    if (Be()->readingString(probe, 0, &sel, &vert) != 0xFFFFFFFFu) {
        g.identified = hasVersion;
        return g.identified;
    }
    static const char* const kFiles[] = {"TINTLGNT.IME", "CINTLGNT.IME", "MSTCIPHA.IME",
                                         "PINTLGNT.IME", "MSSCIPYA.IME", "IMSC40W.IME"};
    bool known = false;
    for (const char* f : kFiles) known = known || StrCmpIA(name, f) == 0;
    if (!known || !hasVersion) return 0;
    // Version 5.1 becomes 0x50001, the form that the lists below and ReadingRule compare.
    u32 v = major << 16 | minor;
    static const u32 k404[] = {0x40002, 0x40003, 0x40004, 0x50000, 0x50001, 0x50002, 0x60000};
    static const u32 k804[] = {0x40001, 0x40002, 0x50003, 0x60000};
    const u32* list = lang == 0x404 ? k404 : k804;
    u32 n = lang == 0x404 ? 7 : 4;
    for (u32 i = 0; i < n; i++) g.identified = g.identified || list[i] == v;
    return g.identified;
}

void ComputeFlags() {
    UpdateLayout();
    u32 ident = (g.kind == 2 || g.kind == 3) ? Identify() : 0;
    g.listFlag = g.kind == 2 || g.kind == 4 || (g.kind == 3 && !ident);
    g.pageFlag = (g.kind == 2 && LayoutN(g.layout) == 6) ? 0 : 1;
}

void Associate() {
    if (g.ownContext) Be()->associate(g.enabled);
}

// Replaces text [from, to) of the composition text by n characters.
void Replace(u32 from, u32 to, const wchar* chars, u32 n) {
    // The terminator is not part of the length but is copied with the tail, so the text keeps it.
    // Replacing [1, 3) of "abcd" by "XYZ" gives "aXYZd". A range beyond the end is cut to it, and
    // one that runs backwards becomes an insertion at from.
    u32 length = g.text.count - 1;
    from = std::min(from, length);
    to = std::min(std::max(to, from), length);
    Array<wchar> out;
    out.growStep = 256;
    for (u32 i = 0; i < from; i++) out.Add(g.text.data[i]);
    for (u32 i = 0; i < n; i++) out.Add(chars[i]);
    for (u32 i = to; i <= length; i++) out.Add(g.text.data[i]);
    g.text.Truncate(0);
    for (u32 i = 0; i < out.count; i++) g.text.Add(out.data[i]);
}

u32 Fetch(u32 item, wchar* buffer) {
    // The back end counts in bytes: 6 bytes are 3 characters. No terminator is added here, so
    // callers go by the count.
    u32 bytes = Be()->composition(item, buffer, IME_TEXT_MAX * 2);
    return std::min(bytes / 2, (u32)IME_TEXT_MAX);
}

void QueueReading(const wchar* chars, u32 n, u32 selection, u32 layoutFlag) {
    OsInputMessage m = {g.window, IME_MSG_READING, 0, 0, 0};
    m.zero = ImeAttachSnapshot(ImeBuildReading(layoutFlag, chars, n, selection));
    OsInputQueueRecord(&m);
}

void ReadStrings(u32 flags) {
    ImeComposition* c = g.comp;
    if (!c || !(flags & (HOST_IME_RESULT_STR | HOST_IME_COMP_STR))) return;
    wchar buffer[IME_TEXT_MAX + 1];
    // The finished text goes in first and moves the start behind it, so that a new composition in
    // the same message follows it. With start 2, a result of 3 characters gives start and end 5; a
    // composition of 4 then ends at 9.
    if (flags & HOST_IME_RESULT_STR) {
        u32 n = Fetch(HOST_IME_RESULT_STR, buffer);
        Replace(c->start, c->end, buffer, n);
        c->start = c->end = c->start + n;
        c->composing = 0;
    }
    if (!(flags & HOST_IME_COMP_STR)) return;
    // For this kind, an input method that is not identified has its composition string shown as
    // the reading, and the text stays as it is.
    if (g.kind == 2 && !Identify()) {
        u32 n = Fetch(HOST_IME_COMP_STR, buffer);
        QueueReading(buffer, n, 0xFFFFFFFFu, 1);
        return;
    }
    u32 n = Fetch(HOST_IME_COMP_STR, buffer);
    u32 cursor = Be()->composition(HOST_IME_CURSOR_POS, nullptr, 0);
    Replace(c->start, c->end, buffer, n);
    // The input method counts the cursor from the start of the composition, the state from the
    // start of the text.
    c->cursor = c->start + std::min(cursor, n);
    c->korean = g.kind == 1;
    c->end = c->start + n;
    c->composing = 1;
    c->clauseCount = 0;
    if (g.kind != 4) return;
    u8 attrs[IME_CLAUSE_MAX];
    u32 offsets[IME_CLAUSE_MAX];
    u32 attrCount = std::min(Be()->composition(HOST_IME_COMP_ATTR, attrs, sizeof attrs), (u32)IME_CLAUSE_MAX);
    u32 offsetCount = Be()->composition(HOST_IME_COMP_CLAUSE, offsets, sizeof offsets) / 4;
    // The offsets are boundaries, so three of them make two clauses: 0, 2, 5 give 0-2 and 2-5,
    // counted from the start of the composition. The limits keep a clause inside the string that
    // was read.
    for (u32 i = 0; i + 1 < offsetCount && c->clauseCount < IME_CLAUSE_MAX; i++) {
        u32 s = std::min(offsets[i], n), e = std::min(std::max(offsets[i + 1], s), n);
        // A clause takes the attribute of its first character; a missing one or one above 5
        // becomes 6.
        u32 a = s < attrCount ? attrs[s] : 6;
        u32* rec = c->clauses[c->clauseCount++];
        rec[0] = s, rec[1] = e, rec[2] = a <= 5 ? a : 6;
    }
}

void* CompositionSnapshot() {
    const ImeComposition* c = g.comp;
    return ImeBuildComposition(c->start, c->end, c->cursor, c->composing, c->korean, g.text.data, g.text.count - 1,
                               c->clauses, c->clauseCount);
}

// The page of the candidate list to show, as a snapshot (null without a list).
void* CandidateSnapshot() {
    HostImeCandidateList list{};
    if (!Be()->candidates(&list) || !list.strings) return nullptr;
    ComputeFlags();
    u32 ident = (g.kind == 2 || g.kind == 3) ? Identify() : 0;
    u32 pageStart = list.pageStart, pageSize = std::min(list.pageSize, 10u);
    if (g.kind == 3 && (ident || LayoutN(g.layout) == 4)) {
        // Pages by length: a page holds at most 9 characters of candidates.
        u32 start = 0, total = 0;
        pageStart = 0, pageSize = 0;
        for (u32 i = 0; i < list.count; i++) {
            u32 len = StrLenW(list.strings[i]);
            // A page ends before the candidate that would take it past 9, but a longer one gets a
            // page alone. Lengths 4, 4 and 3 make the pages 0-1 and 2; with candidate 1 selected
            // the loop stops here with pageStart 0 and pageSize 2.
            if (i > start && total + len > 9) {
                if (list.selection < i && list.selection >= start) break;
                start = i, total = 0;
            }
            total += len;
            pageStart = start, pageSize = i - start + 1;
        }
        pageSize = std::min(pageSize, 10u);
    } else if (g.kind == 4 && pageSize && list.selection != pageStart) {
        // Rounds down to the page of the selection: 13 with a page size of 9 gives 9.
        pageStart = list.selection / pageSize * pageSize;
    }
    u32 selection = list.selection;
    if (g.kind == 1 || ((g.kind == 2 || g.kind == 3) && !ident)) selection = 0xFFFFFFFFu;
    // A page start past the end gives no strings; the pointer below is cut to the end for the same
    // case.
    u32 n = pageStart < list.count ? std::min(pageSize, list.count - pageStart) : 0;
    return ImeBuildCandidates(g.listFlag, list.count, g.pageFlag, selection, pageStart, pageSize,
                              list.strings + std::min(pageStart, list.count), n);
}

u32 StateDetail() {
    u32 n = LayoutN(g.layout);
    if (g.kind == 2) {
        if (n >= 1 && n <= 9) return n;
        if (n == 31 || n == 32) return n - 21;
        return 0;
    }
    if (g.kind == 3) {
        Identify();
        u32 i = g.identIndex;
        if (i >= 1 && i <= 5) return i;
        return i == 14 ? 6 : i == 16 ? 4 : i == 33 ? 7 : i == 34 ? 8 : 0;
    }
    return 0;
}

void StateRecord(OsInputRecord* out) {
    ComputeFlags();
    u32 open = Be()->openStatus() ? 1 : 0;
    // For kinds 1 to 3 an open input method still counts as closed while bit 0 of its conversion
    // mode is clear.
    if (open && !(Be()->conversionMode() & 1) && g.kind >= 1 && g.kind <= 3) open = 0;
    u32 a = 0;
    // The detail sits in the upper half and the open bit in the lower: detail 10 gives 0x000A0001.
    // A closed input method gives 0 whatever the detail.
    if (open) a = (g.kind == 2 || g.kind == 3) ? (StateDetail() << 16 | 1) : 1;
    *out = {IME_REC_STATE, 0, 0, a, g.kind, 0};
}

// The Simplified Chinese punctuation rule for a typed character c.
bool PunctuationAsIme(u32 c) {
    if (g.layout < 0x20000000u || Identify()) return false;
    u32 n = LayoutN(g.layout);
    auto held = [](u32 vk) { return (Be()->keyState(vk) & 0x8000) != 0; };
    if (n == 33 || n == 34 || held(0x10)) return false;
    if (n == 4) {
        // Adding 64 turns the characters from * to / into the keys of the number pad: * is 42 and
        // its key 106. Characters typed there stay plain, as do the digits for number 5 below.
        if (c >= 42 && c <= 47 && held(c + 64)) return false;
        if (Be()->keyState(0x14) & 1) return true;
    }
    if (n == 5) {
        if (c >= 42 && c <= 47 && held(c + 64)) return false;
        if (c >= '0' && c <= '9' && held(c + 48)) return false;
    }
    return Be()->openStatus() && Be()->conversionMode() != 0x500;
}

// Traditional Chinese input methods keep the user's keyboard mapping in the registry; its
// first byte says whether the reading keys follow a laid-out keyboard.
u32 TraditionalMappingFlag() {
    // Uses the version that Identify last stored, so Identify must have succeeded for this layout.
    u32 v = g.identMajor << 16 | g.identMinor;
    if (v > 0x50002) return 0;
    const wchar* path = v < 0x50001 ? u"software\\microsoft\\windows\\currentversion\\TINTLGNT"
                                    : u"software\\microsoft\\windows\\currentversion\\MSTCIPH";
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, path, KEY_READ);
    if (!key) return 0;
    u32 type = 0, size = 0;
    std::vector<u8> data;
    if (HostRegQueryValue(key, u"keyboard mapping", &type, nullptr, &size) == 0 && size > 0) {
        data.resize(size);
        if (HostRegQueryValue(key, u"keyboard mapping", &type, data.data(), &size) != 0) data.clear();
        data.resize(std::min<size_t>(data.size(), size));
    }
    OsRegCloseKey(key);
    if (data.empty()) return 0;
    u8 first = data[0];
    return v <= 0x50000 ? (first == 0x22 || first == 0x23) : (first >= 0x22 && first <= 0x24);
}

// The reading string of the input method's own call (identified input methods).
u32 ReadingRule(OsInputMessage* m) {
    if (!Identify()) return 0;
    if (!g.candidatesShown) {
        wchar buffer[IME_TEXT_MAX + 1];
        u32 selection = 0, vertical = 0;
        u32 n = Be()->readingString(buffer, IME_TEXT_MAX, &selection, &vertical);
        // Without the input method's own call the reading lives in its private memory, which
        // this system cannot read: no reading is shown.
        if (n != 0xFFFFFFFFu) {
            n = std::min(n, (u32)IME_TEXT_MAX);
            u32 layoutFlag = g.layout == 0xE0040804u || g.layout == 0xE0090404u || g.layout == 0xE00E0804u ||
                             (g.kind == 2 && TraditionalMappingFlag());
            m->zero =
                ImeAttachSnapshot(ImeBuildReading(layoutFlag, buffer, n, selection < n ? selection : 0xFFFFFFFFu));
        }
    }
    u32 v = g.identMajor << 16 | g.identMinor;
    // The two groups split the versions in Identify's lists, since they are matched against
    // different lParam values. An input method identified by its own reading call may have a
    // version in neither; its messages then go on to default handling.
    bool early = (g.identLang == 0x404 && v >= 0x40002 && v <= 0x40004) ||
                 (g.identLang == 0x804 && (v == 0x40001 || v == 0x40002));
    bool late = (g.identLang == 0x404 && (v == 0x50000 || v == 0x50001 || v == 0x50002 || v == 0x60000)) ||
                (g.identLang == 0x804 && (v == 0x50003 || v == 0x60000));
    u32 lp = m->lParam;
    if (early && (lp == 1 || lp == 2)) return 1;
    if (late && (lp == 16 || lp == 17 || lp == 26 || lp == 27 || lp == 28)) return 1;
    return 0;
}

u32 PopupWindow() { return g.window && (HostWindowGetStyle(g.window) & WS_POPUP) ? 1 : 0; }

void FreeComposition() {
    if (g.comp) MemFree(g.comp);
    g.comp = nullptr;
    g.text.Truncate(0);
    // Snapshots whose messages have not been translated are still owned here.
    for (u32 i = 0; i < g.pending.count; i++)
        if (g.pending.data[i]) MemFree(g.pending.data[i]);
    g.pending.Truncate(0);
}

}  // namespace

u32 ImeKindOf(u32 layout) {
    // The low ten bits are the language and the next six its variant: 0x404 gives 4 and 1, so kind
    // 2; 0x804 gives 4 and 2, so kind 3. Other variants of language 4 have kind 0.
    u32 lang = layout & 0x3FF, sub = (layout >> 10) & 0x3F;
    if (lang == 18) return 1;
    if (lang == 4) return sub == 1 ? 2 : sub == 2 ? 3 : 0;
    if (lang == 17) return 4;
    return 0;
}

void ImeInit() {
    FreeComposition();
    g.tsfAvailable = Be()->textServices() && CtfStart();
    // The kind and identLayout get marker values, so that the first look at the layout and the
    // first identification do their work even for layout 0.
    g.layout = 0, g.kind = 0xFFFFFFFFu, g.identLayout = 0xFFFFFFFFu;
    UpdateLayout();
    g.tsfMode = g.tsfAvailable && g.layout < 0x20000000u;
    g.bound = !g.tsfMode;
    g.comp = (ImeComposition*)MemAlloc(sizeof(ImeComposition), 1, kImeFile, __LINE__);
    memset(g.comp, 0, sizeof *g.comp);
    g.text.growStep = 256;
    // While a composition exists the text holds at least its terminator between calls; code that
    // takes count - 1 relies on it.
    g.text.Add(0);
    g.enabled = g.candidatesShown = 0;
}

void ImeAttach(HostWindow* window) {
    g.window = window;
    if (g.tsfAvailable) CtfAttach(window);
    if (!g.tsfMode) {
        g.ownContext = 1;
        Be()->associate(0);
    }
}

void ImeDetach(HostWindow*) {
    if (g.ownContext) Be()->associate(0);
    if (g.tsfAvailable) CtfStop();
    g.tsfMode = g.tsfAvailable = 0;
    g.ownContext = 0;
    g.bound = 0;
    FreeComposition();
    g.window = nullptr;
}

void ImeSetSystemUi(u32 ownInterface) {
    // Asking for the setting already in force does nothing, so it does not end a running
    // composition.
    if (!g.tsfMode || g.systemUi == !ownInterface) return;
    CtfEndComposition();
    g.systemUi = !ownInterface;
    CtfSetSystemWindows(g.systemUi);
}

void ImeDisable() {
    g.enabled = 0;
    if (g.tsfMode) CtfDisable();
    else Associate();
}

void ImeEnable() {
    // Kept in both modes, so that the translator can apply it again when a new layout switches the
    // mode.
    g.enabled = 1;
    if (g.tsfMode) CtfEnable();
    else Associate();
}

void ImeCloseCandidates(u32 index) {
    if (g.tsfMode) CtfAbortCandidates();
    else Be()->notify(0x11, index, 0);
}

void ImeSelectCandidate(u32 index, u32 value) {
    if (g.tsfMode) CtfSelectCandidate(value);
    else Be()->notify(0x12, index, value);
}

void ImeSelectCandidatePage(u32 index, u32 value) {
    if (g.tsfMode) return;
    Be()->notify(0x12, index, value);
    Be()->notify(0x16, index, value);
}

void ImeCancelComposition() {
    // With the text store, cancelling and completing do the same; the classic calls differ in the
    // second argument, 4 here and 1 to complete.
    if (g.tsfMode) CtfEndComposition();
    else Be()->notify(0x15, 4, 0);
}

void ImeCompleteComposition() {
    if (g.tsfMode) CtfEndComposition();
    else Be()->notify(0x15, 1, 0);
}

void ImeControl(u32 command, u32 a, u32 b) {
    switch (command) {
    case 0: ImeDisable(); break;
    case 1: ImeEnable(); break;
    case 2: ImeCloseCandidates(a); break;
    case 3: ImeSelectCandidate(a, b); break;
    case 4: ImeSelectCandidatePage(a, b); break;
    case 5: ImeCancelComposition(); break;
    case 6: ImeCompleteComposition(); break;
    default: break;
    }
}

u32 ImeFilterMessage(OsInputMessage* m) {
    if (g.tsfMode || !g.comp) return 0;
    switch (m->message) {
    case WM_CHAR:
        UpdateLayout();
        if (g.kind == 3 && PunctuationAsIme(m->wParam)) {
            // The input method's character is queued beside the WM_CHAR, which still goes on
            // because the result is 0.
            OsInputMessage c = {m->window, IME_MSG_CHAR, m->wParam, m->lParam, 0, m->time};
            OsInputQueueRecord(&c);
        }
        return 0;
    // The strings are read now, while the message is being handled; the translator later builds
    // its snapshot from the stored state alone.
    case WM_IME_COMPOSITION: ReadStrings(m->lParam); return 1;
    case WM_INPUTLANGCHANGE:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION: return 1;
    case WM_IME_SETCONTEXT: return PopupWindow();
    case WM_IME_NOTIFY:
        switch (m->wParam) {
        case 3:
        case 5:
            // lParam is a set of bits, one for each candidate list, so 1 is the first list alone.
            if (m->lParam != 1) return 0;
            g.candidatesShown = 1;
            {
                // Taken at once, since the input method's list may have changed by the time the
                // message is translated.
                void* snapshot = CandidateSnapshot();
                m->zero = snapshot ? ImeAttachSnapshot(snapshot) : 0;
                return 1;
            }
        case 4:
            if (m->lParam != 1) return 0;
            g.candidatesShown = 0;
            UpdateLayout();
            return (g.kind == 3 && Identify() && g.identIndex == 16) ? 0 : 1;
        case 14: return ReadingRule(m);
        case 1:
        case 2:
        case 6:
        case 8: return PopupWindow();
        default: return 1;
        }
    default: return 0;
    }
}

u32 ImeTranslateMessage(const OsInputMessage* m, OsInputRecord* out) {
    *out = OsInputRecord{};
    if (g.tsfAvailable && m->message == WM_INPUTLANGCHANGE) {
        // A layout with its top three bits set, such as 0xE0040804, is served by a classic input
        // method; other layouts go to the text store, and no record is made here.
        if ((m->lParam & 0xE0000000u) != 0xE0000000u) {
            g.tsfMode = 1;
            if (g.ownContext) Be()->associate(0);
            g.ownContext = 0, g.bound = 0;
            if (g.enabled) CtfEnable();
            else CtfDisable();
            return 0;
        }
        g.tsfMode = 0;
        g.bound = 1;
        // Has to be set first, as Associate does nothing without it. The message then goes on to
        // the classic cases below, which make the state record.
        g.ownContext = 1;
        Associate();
    }
    if (!g.tsfMode && g.comp) {
        switch (m->message) {
        case WM_INPUTLANGCHANGE:
            // Forces a new identification even when the layout number is unchanged.
            g.identLayout = 0xFFFFFFFFu;
            StateRecord(out);
            return 1;
        case WM_IME_SETCONTEXT:
            if (!m->wParam) return 0;
            StateRecord(out);
            return 1;
        case WM_IME_ENDCOMPOSITION:
            // The text stays and becomes ordinary: the composition shrinks to an empty range at
            // its end, and the snapshot built below shows it so.
            g.comp->start = g.comp->end;
            g.comp->cursor = g.comp->composing = g.comp->korean = g.comp->clauseCount = 0;
            [[fallthrough]];
        case WM_IME_COMPOSITION: *out = {IME_REC_COMPOSITION, 0, 0, 0, 0, (uintptr_t)CompositionSnapshot()}; return 1;
        case WM_IME_NOTIFY:
            switch (m->wParam) {
            case 3:
            case 5: {
                // Taking empties the slot, so the block passes on with the record. Id 0 means that
                // no list could be read, and no record is made.
                void* snapshot = ImeTakeSnapshot(m->zero);
                if (!snapshot) return 0;
                u32 kind = m->wParam == 3 ? IME_REC_CANDIDATES_CHANGED : IME_REC_CANDIDATES_OPENED;
                *out = {kind, 0, 0, 0, 0, (uintptr_t)snapshot};
                return 1;
            }
            case 4: *out = {IME_REC_CANDIDATES_CLOSED, 0, 0, 0, 0, 0}; return 1;
            case 6:
            case 8: StateRecord(out); return 1;
            case 14: {
                void* snapshot = ImeTakeSnapshot(m->zero);
                if (!snapshot) return 0;
                *out = {IME_REC_READING, 0, 0, 0, 0, (uintptr_t)snapshot};
                return 1;
            }
            default: return 0;
            }
        case IME_MSG_READING: {
            void* snapshot = ImeTakeSnapshot(m->zero);
            if (!snapshot) return 0;
            *out = {IME_REC_READING, 0, 0, 0, 0, (uintptr_t)snapshot};
            return 1;
        }
        default: break;
        }
    }
    switch (m->message) {
    case IME_MSG_RECORD: {
        void* posted = ImeTakeSnapshot(m->zero);
        if (!posted) return 0;
        // This block is a whole record, not a snapshot to pass on, so it is copied and freed here.
        memcpy(out, posted, sizeof *out);
        MemFree(posted);
        return 1;
    }
    case IME_MSG_COMPOSITION:
    case IME_MSG_CANDIDATES_SHOW:
    case IME_MSG_CANDIDATES_UPDATE:
    case IME_MSG_READING_SHOW: {
        void* snapshot = ImeTakeSnapshot(m->zero);
        if (!snapshot) return 0;
        u32 kind = m->message == IME_MSG_COMPOSITION         ? IME_REC_COMPOSITION
                   : m->message == IME_MSG_CANDIDATES_SHOW   ? IME_REC_CANDIDATES_OPENED
                   : m->message == IME_MSG_CANDIDATES_UPDATE ? IME_REC_CANDIDATES_CHANGED
                                                             : IME_REC_READING;
        *out = {kind, 0, 0, 0, 0, (uintptr_t)snapshot};
        return 1;
    }
    case IME_MSG_CANDIDATES_CLOSE: *out = {IME_REC_CANDIDATES_CLOSED, 0, 0, 0, 0, 0}; return 1;
    case IME_MSG_READING_END: *out = {IME_REC_READING_ENDED, 0, 0, 0, 0, 0}; return 1;
    default: return 0;
    }
}

void ImeFocusGained() {
    if (g.tsfMode) {
        if (g.enabled) CtfEnable();
        else CtfDisable();
    }
}

void ImeFocusLost() {}

void ImeSetText(const wchar* chars, u32 count) {
    if (g.tsfMode) {
        CtfSetText(chars, count);
        return;
    }
    if (!g.comp) return;
    g.text.Truncate(0);
    // The count includes the terminator; i + 1 < count also copes with 0, where count - 1 would
    // wrap. A count of 4 copies 3 characters.
    for (u32 i = 0; i + 1 < count; i++) g.text.Add(chars[i]);
    g.text.Add(0);
}

void ImeSetSelection(u32 cursor, u32 start, u32 end) {
    if (g.tsfMode) {
        CtfSetSelection(cursor, start, end);
        return;
    }
    if (!g.comp) return;
    u32 length = g.text.count - 1;
    g.comp->cursor = std::min(cursor, length);
    g.comp->start = std::min(start, length);
    // The end is held between the start and the length, so the range cannot run backwards.
    g.comp->end = std::min(std::max(end, g.comp->start), length);
}

void ImeSetTextRect(i32 left, i32 top, i32 right, i32 bottom) {
    if (g.tsfMode) CtfSetTextRect(left, top, right, bottom);
}

u32 ImeKeyEaten(u32 message, u32 wParam, u32 lParam) {
    if (g.tsfMode) {
        if (message == WM_KEYDOWN) return CtfKeyDown(wParam, lParam);
        if (message == WM_KEYUP) return CtfKeyUp(wParam, lParam);
        return 0;
    }
    if ((message != WM_KEYDOWN && message != 0x0104) || wParam != 229) return 0;
    u32 key = Be()->virtualKey();
    bool ctrl = Be()->keyState(0x11) & 0x8000, shift = Be()->keyState(0x10) & 0x8000;
    if (ctrl && (key == 8 || key == '8' || key == 'Y' || key == 32 || key == 46)) return 1;
    if (key == 0x5D) return 1;
    if (!ctrl && !shift && key >= 0x71 && key <= 0x74) return 1;  // F2-F5
    // F1 is 0x70, so with Shift these are F6 to F8, and with Ctrl on the next line F7 and F9 to
    // F12.
    if (shift && !ctrl && (key == 0x75 || key == 0x76 || key == 0x77)) return 1;
    if (ctrl && !shift && (key == 0x76 || key == 0x78 || key == 0x79 || key == 0x7A || key == 0x7B)) return 1;
    return ctrl && shift && key == 0x79;
}

void ImePageDown() { OsInputQueueMessage(g.window, WM_KEYDOWN, 0x22, 0); }
void ImePageUp() { OsInputQueueMessage(g.window, WM_KEYDOWN, 0x21, 0); }

u32 ImeAttachSnapshot(void* snapshot) {
    if (!snapshot) return 0;
    // Fills a freed slot before growing the table. Ids are the index plus one, which leaves 0 for
    // none: with the second of three slots free the id is 2.
    for (u32 i = 0; i < g.pending.count; i++)
        if (!g.pending.data[i]) {
            g.pending.data[i] = snapshot;
            return i + 1;
        }
    g.pending.Add(snapshot);
    return g.pending.count;
}

void* ImeTakeSnapshot(u32 id) {
    if (id == 0 || id > g.pending.count) return nullptr;
    void* p = g.pending.data[id - 1];
    // The slot is cleared so that an id works once; a second take gives null unless the slot has
    // been filled again.
    g.pending.data[id - 1] = nullptr;
    return p;
}

void* ImeBuildComposition(u32 w0, u32 w1, u32 w2, u32 w3, u32 w4, const wchar* text, u32 length,
                          const u32 (*clauses)[3], u32 clauseCount) {
    // The block is the head of 32 bytes, the text with its terminator and 12 bytes for each
    // clause: 3 characters and 2 clauses make 32 + 8 + 24 = 64, with the clauses at 40. The head
    // gives both sizes, so a reader can find the parts.
    u32 textBytes = (length + 1) * 2, clauseBytes = clauseCount * 12;
    u8* block = (u8*)MemAlloc(IME_COMPOSITION_HEAD + textBytes + clauseBytes, 1, kImeFile, __LINE__);
    u32 head[8] = {w0, w1, w2, w3, w4, clauseCount, textBytes, clauseBytes};
    memcpy(block, head, sizeof head);
    memcpy(block + 32, text, (size_t)length * 2);
    memset(block + 32 + length * 2, 0, 2);
    if (clauseBytes) memcpy(block + 32 + textBytes, clauses, clauseBytes);
    return block;
}

void* ImeBuildReading(u32 layoutFlag, const wchar* chars, u32 count, u32 selection) {
    // Each character takes a word of 4 bytes: 3 characters make 16 + 12 = 28.
    u8* block = (u8*)MemAlloc(IME_READING_HEAD + count * 4, 1, kImeFile, __LINE__);
    u32 head[4] = {layoutFlag, count, selection, count * 4};
    memcpy(block, head, sizeof head);
    for (u32 i = 0; i < count; i++) {
        u32 v = chars[i];
        memcpy(block + 16 + i * 4, &v, 4);
    }
    return block;
}

void* ImeBuildCandidates(u32 listFlag, u32 total, u32 pageFlag, u32 selection, u32 pageStart, u32 pageSize,
                         const wchar* const* strings, u32 count) {
    u8* block = (u8*)MemAlloc(IME_CANDIDATE_SNAPSHOT, 1, kImeFile, __LINE__);
    memset(block, 0, IME_CANDIDATE_SNAPSHOT);
    wchar* out = (wchar*)(block + 32);
    // 2560 characters are room for ten strings of 255 with their terminators.
    u32 room = (IME_CANDIDATE_SNAPSHOT - 32) / 2, used = 0, copied = 0;
    for (u32 i = 0; i < count && i < 10; i++) {
        // A string ends at the first character of 32 or below, so "ab cd" is stored as "ab"; a
        // null string is stored empty.
        const wchar* s = strings[i] ? strings[i] : u"";
        u32 n = 0;
        while (n < IME_TEXT_MAX && s[n] > 32) n++;
        if (used + n + 1 > room) break;
        memcpy(out + used, s, (size_t)n * 2);
        used += n;
        out[used++] = 0;
        copied++;
    }
    // The number copied can be smaller than count. The strings lie one after another, each with
    // its terminator, so a reader finds one by counting terminators.
    u32 head[8] = {listFlag, total, pageFlag, selection, pageStart, pageSize, copied, used * 2};
    memcpy(block, head, sizeof head);
    return block;
}

const ImeComposition* ImeGetComposition() { return g.comp; }
// Empty before ImeInit and after ImeDetach, when the text holds not even a terminator.
const wchar* ImeGetText() { return g.text.count ? g.text.data : u""; }
u32 ImeIsTsfMode() { return g.tsfMode; }
u32 ImeIsEnabled() { return g.enabled; }
