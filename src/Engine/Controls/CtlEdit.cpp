// The edit box's text model and editing: a UTF-16 text with a caret and a selection, typed
// characters filtered by the style, a maximum length, a hint while empty, passwords, the
// clipboard, and notifications of changes, focus and the keys Enter, Escape and Tab.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Token.h"
#include "Engine/Controls/CtlEditInt.h"
#include "Evt/Evt.h"
#include "Exe/Ime.h"
#include "Exe/OsClipboard.h"
#include "Exe/OsInput.h"

using namespace ctledit;

namespace {

// Holds an edit's text, caret and anchor in EditData and changes them on keys, characters,
// clipboard and input-method messages. The stored text counts its terminator. An edit typically
// deletes the selection, inserts, and calls Revalidate, which filters, applies the maximum length
// and passes the result to the input method; then it redraws and tells the parent with code 6. The
// edit in g_focusedEdit is the one that talks to the input method. A multi-line edit shares this
// path but has its own drawing, scrolling and caret placing. Telling the parent may end the frame,
// hence the FrIsValid tests.
EditData* Data(const FrMsgRecord* r) { return CtlGet<EditData>(r); }

void Refresh(HFrame frame) {
    CtlClearModels(frame);
    FrUpdateLayout(frame);
}

// The character to insert for c between p and n, or 0 to reject it.
wchar FilterChar(u32 style, wchar c, wchar p, wchar n) {
    // Control characters and 127 turn into spaces before the filters run, so a pasted tab is
    // judged as white space. A line feed survives if the style has the bit tested here.
    if ((c < 32 || c == 127) && !(c == 10 && (style & 0x80000))) c = 32;
    bool lower = style & STYLE_LOWER, upper = style & STYLE_UPPER;
    // Both case styles together capitalise words: hELLO wORLD becomes Hello World. p must be the
    // character actually kept before c, or word starts are misjudged.
    if (lower && upper) {
        if (p == 0 || IsWhite(p)) {
            if (c >= 'a' && c <= 'z') c = (wchar)(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = (wchar)(c - 'A' + 'a');
        }
    } else if (lower) {
        c = StrAsciiToLower(c);
    } else if (upper) {
        c = StrAsciiToUpper(c);
    }
    if (!(style & STYLE_FILTERS)) return c;
    if ((style & STYLE_NO_LINE_FEEDS) && c == 10) return 0;
    if ((style & STYLE_NO_WHITE) && IsWhite(c)) return 0;
    // This comes before the letter and digit test, which would otherwise refuse the single spaces
    // allowed here. A space is refused at the start of the text and next to other white space.
    if ((style & STYLE_SINGLE_SPACES) && IsWhite(c)) {
        if (p == 0 || IsWhite(p) || IsWhite(n)) return 0;
        return 32;
    }
    if (style & (STYLE_LETTERS | STYLE_DIGITS)) {
        bool ok = ((style & STYLE_LETTERS) && StrIsLetterW(c)) || ((style & STYLE_DIGITS) && c >= '0' && c <= '9');
        return ok ? c : 0;
    }
    return c;
}

// ---- input methods ----

void DefaultImeControl(u32 command, u32 a, u32 b) { ImeControl(command, a, b); }
// Replaceable through CtlEditSetImeControl; input-method commands go through this pointer, while
// text and selection go to the Ime functions directly.
CtlImeControlProc g_imeControl = DefaultImeControl;
// The edit that last gained the focus: the one that talks to the input method.
HFrame g_focusedEdit = 0;

bool TalksToIme(const EditData* d) { return d->frame == g_focusedEdit && (d->style & STYLE_IME); }

void SyncImeText(const EditData* d) {
    if (TalksToIme(d)) ImeSetText(d->text.data, d->text.count);
}

// The caret is passed twice, followed by the anchor.
void SyncImeSelection(const EditData* d) {
    if (TalksToIme(d)) ImeSetSelection(d->caret, d->caret, d->anchor);
}

// Finishing a composition can change text and caret through the messages it causes, so read them
// after this call.
void CompleteComposition(const EditData* d) {
    if (d->frame == g_focusedEdit && d->imeOn && d->composing) g_imeControl(6, 0, 0);
}

// contextOnly is for callers whose new characters are already filtered: it repeats the filter just
// for styles that judge a character by its neighbours. force tells the input method even if
// nothing was filtered or cut. A running composition is not filtered.
void Revalidate(EditData* d, bool contextOnly, bool force = false) {
    bool refiltered = false;
    if (!d->composing && (!contextOnly || (d->style & (STYLE_SINGLE_SPACES | STYLE_LOWER | STYLE_UPPER)))) {
        refiltered = true;
        // Packs the kept characters to the front of the same array. In a double space the first is
        // refused because white follows and the second is kept, so a, two spaces, b becomes a, one
        // space, b.
        u32 out = 0;
        u32 length = d->Length();
        wchar* t = d->text.data;
        for (u32 i = 0; i < length; i++) {
            wchar kept = out ? t[out - 1] : 0;
            wchar c = FilterChar(d->style, t[i], kept, t[i + 1]);
            if (c) {
                t[out++] = c;
                continue;
            }
            // Compared with out, not i, because caret and anchor have already moved for earlier
            // losses. In the double space case a caret at 4 meets out = 1 and becomes 3.
            if (d->caret > out) d->caret--;
            if (d->anchor > out) d->anchor--;
        }
        t[out] = 0;
        d->text.count = out + 1;
    }
    // During a composition the selected range does not count towards the limit.
    u32 allowed = d->text.count - (d->composing ? d->High() - d->Low() : 0);
    bool cut = false;
    if (d->maxLength < allowed) {
        cut = true;
        // maxLength includes the terminator: with 5, abcdef is cut to abcd. Caret and anchor are
        // then pulled back into the text.
        d->text.count = d->maxLength;
        d->text.data[d->maxLength - 1] = 0;
        d->caret = std::min(d->caret, d->Length());
        d->anchor = std::min(d->anchor, d->Length());
    }
    if (refiltered || cut || force) {
        SyncImeText(d);
        SyncImeSelection(d);
    }
}

// Skips the rest of the word and the white space behind it, giving the start of the next word:
// from 0 in ab, two spaces, cd it answers 4.
u32 WordEnd(const EditData* d, u32 i) {
    u32 n = d->Length();
    while (i < n && !IsWhite(d->text.data[i])) i++;
    while (i < n && IsWhite(d->text.data[i])) i++;
    return i;
}

// Steps back over white space and then to the start of the word. Control with left passes caret -
// 1, so that from the start of one word it reaches the previous one: in ab, two spaces, cd, a
// caret at 4 goes to 0.
u32 WordStart(const EditData* d, u32 i) {
    const wchar* t = d->text.data;
    while (i > 0 && i < d->Length() && IsWhite(t[i])) i--;
    while (i > 0 && !IsWhite(t[i - 1])) i--;
    return i;
}

// Null until the decoded hint has arrived.
const wchar* HintText(const EditData* d) { return d->hintStart >= 0 ? d->hint.data + d->hintStart : nullptr; }

// The text as shown: the hint, asterisks for a password, or the text.
void DisplayText(const EditData* d, Array<wchar>* out) {
    if (d->HintShown()) {
        CtlCopyToArray(out, HintText(d));
        return;
    }
    out->Truncate(0);
    // One asterisk per stored character keeps shown positions equal to text positions, which
    // CaretFromX relies on.
    for (u32 i = 0; i < d->Length(); i++) out->Add((d->style & STYLE_PASSWORD) ? u'*' : d->text.data[i]);
    out->Add(0);
}

u32 Copy(const EditData* d) {
    // Cut depends on a successful Copy, so this also keeps a password from being cut.
    if (d->style & STYLE_PASSWORD) return 0;
    if (d->HintShown()) {
        ClipboardSetText(HintText(d));
        return 1;
    }
    u32 lo = d->Low(), hi = d->High();
    if (hi == lo) return 0;
    Array<wchar> piece;
    piece.InitGrow128();
    for (u32 i = lo; i < hi; i++) piece.Add(d->text.data[i]);
    piece.Add(0);
    ClipboardSetText(piece.data);
    return 1;
}

u32 Cut(HFrame frame, EditData* d) {
    if (d->readOnly || !Copy(d)) return 0;
    d->DeleteSelection();
    Revalidate(d, true, true);
    Refresh(frame);
    return 1;
}

u32 Paste(HFrame frame, EditData* d) {
    if (d->readOnly || (d->style & STYLE_NO_PASTE)) return 0;
    // Completing a composition may change the text: the room is measured after it.
    CompleteComposition(d);
    if (!FrIsValid(frame)) return 0;
    u32 room = d->Room();
    if (room == 0) return 0;
    Array<wchar> clip;
    clip.InitGrow128();
    ClipboardGetText(room + 1, &clip);
    u32 n = 0;
    while (n < clip.count && n < room && clip.data[n]) n++;
    d->DeleteSelection();
    // Pasted characters have not been filtered yet, so the full Revalidate follows.
    d->Insert(d->caret, clip.data, n);
    // Set behind the unfiltered insertion; Revalidate then moves it back for each refused
    // character. Pasting a b into an empty edit without white space gives 3 here and 2 afterwards.
    d->caret = d->anchor = d->caret + n;
    Revalidate(d, false, true);
    Refresh(frame);
    return 1;
}

void UpdateCapsTip(HFrame frame, const EditData* d, bool on);

void TypeChar(HFrame frame, EditData* d, wchar c) {
    if (d->readOnly) return;
    UpdateCapsTip(frame, d, false);
    if (d->Room() == 0) return;
    // The filter judges the character by what stands on both sides of the caret; at the end of the
    // text the right neighbour is the terminator.
    wchar p = d->caret ? d->text.data[d->caret - 1] : 0;
    wchar n = d->text.data[d->caret];
    c = FilterChar(d->style, c, p, n);
    if (!c) return;
    CompleteComposition(d);
    d->DeleteSelection();
    d->Insert(d->caret, &c, 1);
    d->caret = d->anchor = d->caret + 1;
    // The typed character is already filtered, but it may change how its neighbours are judged, so
    // the context styles run again.
    Revalidate(d, true, true);
    Refresh(frame);
    FrNotifyParent(frame, 6, nullptr, nullptr);
}

// changed leads to code 6 for the parent and redraw to a refresh. Keys 9, 20, 105 and 22 leave the
// text alone and return after sending their own codes.
void KeyDown(HFrame frame, EditData* d, const CtlKeyMsg* k) {
    u32 mods = k->modifiers;
    if (mods & MOD_ALT) return;
    bool ctrl = mods & MOD_CTRL, shift = mods & MOD_SHIFT;
    bool changed = false, redraw = false;
    // Shift leaves the anchor where it is, so moving the caret extends the selection.
    auto collapse = [&] {
        if (!shift) d->anchor = d->caret;
    };
    switch (k->key) {
    case 5:
        UpdateCapsTip(frame, d, OsKeyIsToggled(5) != 0);
        redraw = true;
        break;
    case 9: FrNotifyParent(frame, 10, nullptr, nullptr); return;
    case 18:
    case 19:
        if (!d->readOnly) {
            if (d->High() > d->Low()) d->DeleteSelection();
            else if (k->key == 18 && d->caret > 0) d->Erase(--d->caret, 1);
            else if (k->key == 19 && d->caret < d->Length()) d->Erase(d->caret, 1);
            // After a backspace the caret has moved but the anchor has not: from 3 they are 2 and
            // 3, and the smaller one is right for both.
            d->caret = d->anchor = std::min(d->caret, d->anchor);
            Revalidate(d, true, true);
        }
        changed = redraw = true;
        break;
    case 20:
    case 105: FrNotifyParent(frame, 9, nullptr, nullptr); return;
    case 22: FrNotifyParent(frame, 11, nullptr, nullptr); return;
    case 23:
        d->caret = d->Length();
        collapse();
        redraw = true;
        break;
    case 24:
        d->caret = 0;
        collapse();
        redraw = true;
        break;
    case 29:
        if (ctrl) {
            if (d->caret > 0) d->caret = WordStart(d, d->caret - 1);
        } else if (d->High() > d->Low() && !shift) {
            d->caret = d->Low();
        } else if (d->caret > 0) {
            d->caret--;
        }
        collapse();
        redraw = true;
        break;
    case 30:
        if (ctrl) {
            if (d->caret < d->Length()) d->caret = WordEnd(d, d->caret + 1);
        } else if (d->High() > d->Low() && !shift) {
            d->caret = d->High();
        } else if (d->caret < d->Length()) {
            d->caret++;
        }
        collapse();
        redraw = true;
        break;
    case 65:
        if (ctrl) {
            d->caret = d->Length();
            d->anchor = 0;
        }
        redraw = true;
        break;
    case 67:
        if (ctrl) Copy(d);
        break;
    case 86:
    case 88:
        // Paste and Cut answer 0 when they did nothing, and then the parent is not told and
        // nothing is redrawn.
        if (ctrl) changed = redraw = (k->key == 86 ? Paste(frame, d) : Cut(frame, d)) != 0;
        else redraw = true;
        break;
    default: break;
    }
    if (!FrIsValid(frame)) return;
    if (changed) {
        // The parent is told before the redraw, so a text it sets in answer is what gets drawn; it
        // may also end the frame.
        FrNotifyParent(frame, 6, nullptr, nullptr);
        if (!FrIsValid(frame)) return;
    }
    if (redraw) {
        SyncImeSelection(d);
        Refresh(frame);
    }
}

// The caret for a point of the single-line edit.
u32 CaretFromX(HFrame frame, EditData* d, float x) {
    if (d->HintShown()) return 0;
    // offsetX is where the shown text starts in the client area, so xs is the distance into the
    // text itself.
    float xs = x - d->offsetX;
    if (xs <= 0) return 0;
    FrRect client;
    FrGetClientRect(&client, frame);
    if (x > client.x1 - client.x0) return d->Length();
    Array<wchar> shown;
    shown.InitGrow128();
    DisplayText(d, &shown);
    u32 consumed = 0;
    float bounds[4];
    FrTextOut out{0x3, bounds, &consumed, nullptr, nullptr};
    float rect[4] = {0, 0, xs, 100000};
    float size[2];
    // Measuring in a rectangle that ends at xs tells how many characters fit before the point, and
    // size[0] how wide they are.
    CtlDraw().measureText(size, frame, shown.data, shown.count - 1, rect, 0x10, -1, 0, &out);
    u32 caret = std::min(consumed, d->Length());
    if (caret < d->Length()) {
        // The character under x: the caret goes after it when x is nearer its right edge.
        float left = size[0], one[2];
        float wide[4] = {0, 0, 100000, 100000};
        CtlDraw().measureText(one, frame, shown.data, caret + 1, wide, 0x10, -1, 0, nullptr);
        // Picks the nearer edge: if the fitting text ends at 30 and the next character at 40, a
        // point at 36 is 4 from the right edge and 6 from the left, so the caret goes behind it.
        if (one[0] - xs < xs - left) caret++;
    }
    return caret;
}

// The hint array keeps the coded string, and the decoded one is put behind it at hintStart when it
// arrives. A null or empty string removes the hint.
void SetHint(HFrame frame, EditData* d, const wchar* coded) {
    d->hint.Truncate(0);
    d->hintStart = -1;
    if (!coded || !*coded) {
        Refresh(frame);
        return;
    }
    FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
    CtlCopyToArray(&d->hint, coded);
    d->hintStart = -1;
    CtlDraw().setText(frame, coded, 0);
}

void ImeBegin(EditData* d) {
    if (d->imeOn) return;
    d->imeOn = 1;
    g_imeControl(1, 0, 0);
    EvtSetImeState(d->imeMode, 5);
}

// Does nothing if input is not on, so both focus loss and destruction can call it. notify is false
// on destruction, which keeps the parent from being told about a dying edit.
void ImeEnd(HFrame frame, EditData* d, bool notify) {
    if (!d->imeOn) return;
    if (d->composing) {
        // Cleared before the command, so that code reached from it finds no composition running.
        d->composing = 0;
        d->clauses.Truncate(0);
        g_imeControl(5, 0, 0);
    }
    if (HFrame c = FrGetChild(frame, 1)) FrDestroy(c);
    g_imeControl(2, 0, 0);
    if (HFrame c = FrGetChild(frame, 2)) FrDestroy(c);
    d->imeOn = 0;
    g_imeControl(0, 0, 0);
    d->imeKind = 0;
    EvtSetImeState(d->imeMode, 0);
    Refresh(frame);
    if (notify) FrNotifyParent(frame, 6, nullptr, nullptr);
}

// The caps-lock warning of a password edit: child 3 fades in and out.
void UpdateCapsTip(HFrame frame, const EditData* d, bool on) {
    if (!(d->style & STYLE_PASSWORD)) return;
    HFrame tip = FrGetChild(frame, 3);
    if (!on) {
        if (tip) FrFade(tip, 1, 1.0f, 0.0f, 0.15f);
        return;
    }
    if (!tip) {
        CtlEditCapsTip art{nullptr, nullptr};
        // The warning's text and look are asked for when it is first needed; without a text there
        // is no warning.
        FrSendMsg(frame, 80, nullptr, &art);
        if (!art.text) return;
        tip = FrCreate(frame, 0x120, 3, CtlTextProc, (uintptr_t)art.text, nullptr);
        if (art.skin) FrPushProc(tip, art.skin, 0);
        // Starts invisible, since the fade below begins at 0.
        FrSetOpacity(tip, 0);
    }
    FrFade(tip, 0, 0.0f, 1.0f, 0.15f);
}

void Focus(HFrame frame, EditData* d, bool gained) {
    if (gained) {
        // Set first, because the input-method calls below do nothing for an edit that is not
        // recorded here.
        g_focusedEdit = frame;
        UpdateCapsTip(frame, d, OsKeyIsToggled(5) != 0);
        if (!d->readOnly && !(d->style & STYLE_KEEP_SELECTION)) {
            d->anchor = 0;
            d->caret = d->Length();
        }
        Refresh(frame);
        FrNotifyParent(frame, 7, nullptr, nullptr);
        // The parent has just been told and may have ended the frame, in which case d must not be
        // used.
        if (!FrIsValid(frame) || !(d->style & STYLE_IME)) return;
        ImeBegin(d);
        SyncImeText(d);
        SyncImeSelection(d);
    } else {
        // Another edit may have gained the focus already, and its record must stay.
        if (g_focusedEdit == frame) g_focusedEdit = 0;
        UpdateCapsTip(frame, d, false);
        ImeEnd(frame, d, true);
        if (!FrIsValid(frame)) return;
        if (!(d->style & STYLE_KEEP_SELECTION)) d->anchor = d->caret;
        Refresh(frame);
        FrNotifyParent(frame, 8, nullptr, nullptr);
    }
}

// The caret rectangle for the input method, in screen pixels counted down from the top.
void SyncImeRect(HFrame frame, const EditData* d) {
    if (!TalksToIme(d)) return;
    FrRect client;
    FrGetClientRect(&client, frame);
    FrPoint lo, hi;
    FrMapPoint(&lo, frame, FrPoint{d->imeAnchor[0], d->imeAnchor[1]}, 0);
    FrMapPoint(&hi, frame, FrPoint{client.x1 - client.x0, client.y1 - client.y0}, 0);
    FrSize screen;
    FrGetScreenExtent(&screen);
    float u = FrGetPixelUnit();
    // Guards the divisions below against a unit of zero.
    if (!(u > 0)) return;
    // Frame coordinates count up from the bottom, so y is turned over and divided by the pixel
    // unit: with a height of 600, y = 100 and a unit of 0.5, the result is 1000.
    ImeSetTextRect((i32)(lo.x / u), (i32)((screen.h - hi.y) / u), (i32)(hi.x / u),
                   (i32)std::lround((screen.h - lo.y) / u));
}

// Creates an input-method window (1 candidates, 2 reading) when missing.
HFrame ImeWindow(HFrame frame, u32 id) {
    if (HFrame c = FrGetChild(frame, id)) return c;
    // These are the defaults; message 81 lets another procedure put its own in their place before
    // the window is made.
    CtlEditImeProcs procs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrSendMsg(frame, 81, nullptr, &procs);
    return FrCreate(frame, 0x120, id, id == 1 ? procs.candidate : procs.reading, 0, nullptr);
}

// Places the reading window and then the candidate window side by side below the anchor.
void PlaceImeWindows(HFrame frame, const EditData* d) {
    FrRect client;
    FrGetClientRect(&client, frame);
    float width = client.x1 - client.x0;
    float x = d->imeAnchor[0];
    // The reading window goes first, so the candidates start at its right edge.
    for (u32 id : {2u, 1u}) {
        HFrame c = FrGetChild(frame, id);
        if (!c) continue;
        FrSize size;
        FrGetLayoutSize(&size, c, FrSize{width, 100000});
        // Keeps the window inside the edit: in a width of 200, one of 80 wanted at 150 moves to
        // 120. One wider than the edit starts at 0.
        x = std::max(std::min(x, width - size.w), 0.0f);
        FrSetRectAnchored(c, FrPoint{x, d->imeAnchor[1] - size.h}, size);
        x += size.w;
    }
}

void OnComposition(HFrame frame, EditData* d, const FrImeCompositionMsg* m) {
    if (d->readOnly || d->imeKind == 0) return;
    u32 count = m->firstChars;
    if (!m->first || count == 0) return;
    d->text.Truncate(0);
    // firstChars counts the terminator, hence i + 1. The message carries the whole text, which
    // replaces the old one.
    for (u32 i = 0; i + 1 < count && m->first[i]; i++) d->text.Add(m->first[i]);
    d->text.Add(0);
    d->caret = std::min(m->words[0], d->Length());
    d->anchor = std::min(m->words[1], d->Length());
    // Must be set before Revalidate, which neither filters nor fully counts a text in composition.
    d->composing = m->words[3] != 0;
    d->compSelection = m->words[4] != 0;
    d->clauses.Truncate(0);
    const u32* runs = (const u32*)m->second;
    // Each clause is three words, stored one after another.
    for (u32 i = 0; runs && i < m->secondWord; i++)
        for (u32 k = 0; k < 3; k++) d->clauses.Add(runs[i * 3 + k]);
    Revalidate(d, true);
    Refresh(frame);
    FrNotifyParent(frame, 6, nullptr, nullptr);
}

}  // namespace

void CtlEditRefresh(HFrame frame) { Refresh(frame); }
void CtlEditGetDisplayText(const EditData* d, Array<wchar>* out) { DisplayText(d, out); }
void CtlEditSyncImeSelection(const EditData* d) { SyncImeSelection(d); }
void CtlEditKeyDownSingle(HFrame frame, EditData* d, const CtlKeyMsg* k) { KeyDown(frame, d, k); }
void CtlEditTypeChar(HFrame frame, EditData* d, wchar c) { TypeChar(frame, d, c); }
void CtlEditPlaceImeWindows(HFrame frame, EditData* d) {
    PlaceImeWindows(frame, d);
    SyncImeRect(frame, d);
}

// d is null for messages that come before creation, such as the class query. Cases that break go
// on to the base procedure if the frame still exists.
u32 CtlEditProc(const FrMsgRecord* r, void* in, void* out) {
    EditData* d = r->param && *r->param ? Data(r) : nullptr;
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_PAINT: CtlEditDrawKind(frame, d, (const CtlDrawPartMsg*)in); break;
    case FR_MSG_DRAW:
        if (d->multi) CtlEditDrawMulti(frame, d, (const CtlDrawMsg*)in);
        else CtlEditDrawSingle(frame, d, (const CtlDrawMsg*)in);
        break;
    case FR_MSG_WHEEL:
        if (d->multi) CtlEditWheelMulti(frame, d, *(const i32*)in);
        break;
    case FR_MSG_NOTIFY:
        if (d->multi) CtlEditOnScrollNotify(frame, d, (const FrNotifyRecord*)in);
        break;
    case FR_MSG_CHAR: {
        u16 ch;
        memcpy(&ch, in, 2);
        TypeChar(frame, d, ch);
        if (d->multi && FrIsValid(frame)) CtlEditFollowCaretMulti(frame, d);
        break;
    }
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlDefProc;
        // The added bit is written back to the class's style, and the assertions then check the
        // combined styles. Single spaces need the letter or digit style and exclude the one
        // without white space.
        u32 style = *info->style |= STYLE_FOCUSABLE;
        ED_ASSERT(!((style & STYLE_IME) && (style & STYLE_PASSWORD)), "CtlEdit", ED_LINE(1801));
        ED_ASSERT(!(style & STYLE_SINGLE_SPACES) || (style & (STYLE_LETTERS | STYLE_DIGITS)), "CtlEdit", ED_LINE(1802));
        ED_ASSERT(!((style & STYLE_SINGLE_SPACES) && (style & STYLE_NO_WHITE)), "CtlEdit", ED_LINE(1803));
        break;
    }
    case FR_MSG_CREATE:
        ED_ASSERT(*r->param == 0, "CtlEdit", ED_LINE(1820));
        d = CtlNew<EditData>("CtlEdit", ED_LINE(1821));
        d->frame = frame;
        d->style = r->style;
        if (r->style & STYLE_MULTI_LINE) d->multi = CtlNew<EditMulti>("CtlEdit", ED_LINE(1822));
        *r->param = (uintptr_t)d;
        break;
    case FR_MSG_CREATED: {
        if (d->multi) CtlEditOnCreatedMulti(frame, d);
        FrPoint zero{0, 0};
        FrSetChildOffset(frame, &zero);
        break;
    }
    case FR_MSG_DESTROY:
        ED_ASSERT(d, "CtlEdit", ED_LINE(1840));
        // Runs while d still exists, as it reads the composition state and closes the input-method
        // windows.
        ImeEnd(frame, d, false);
        if (g_focusedEdit == frame) g_focusedEdit = 0;
        CtlDelete(d->multi);
        CtlDelete(d);
        *r->param = 0;
        break;
    case FR_MSG_INSETS: {
        float* insets = (float*)out;
        insets[0] = insets[1] = insets[2] = insets[3] = 4;
        break;
    }
    case FR_MSG_KEY_DOWN:
        // The multi-line edit sees a key first; what it does not handle is treated as in a single
        // line.
        if (!d->multi || !CtlEditKeyDownMulti(frame, d, (const CtlKeyMsg*)in)) KeyDown(frame, d, (const CtlKeyMsg*)in);
        break;
    case FR_MSG_FOCUS: Focus(frame, d, in != nullptr); break;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m->button != 0) break;
        // A press during a composition just completes it and does not move the caret.
        if (d->composing) {
            CompleteComposition(d);
            break;
        }
        d->pressX = m->x, d->pressY = m->y;
        if (m->doublePress & 1) {
            // Uses the caret left by the first press. The anchor is set first because both calls
            // start from the old caret: at 1 in ab cd they give 0 and 3, so the space behind the
            // word is selected too.
            d->anchor = WordStart(d, d->caret);
            d->caret = WordEnd(d, d->caret);
        } else {
            if (d->multi) CtlEditCaretFromPoint(frame, d, m->x, m->y);
            else d->caret = CaretFromX(frame, d, m->x);
            if (!(m->modifiers & MOD_SHIFT)) d->anchor = d->caret;
        }
        Refresh(frame);
        SyncImeSelection(d);
        break;
    }
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        float dx = m->x - d->pressX, dy = m->y - d->pressY;
        // A drag selects only without a composition: the composition owns its caret.
        if (!d->composing && (m->held & 1) && dx * dx + dy * dy > 1.1920929e-7f) {
            if (d->multi) CtlEditCaretFromPoint(frame, d, m->x, m->y);
            else d->caret = CaretFromX(frame, d, m->x);
            Refresh(frame);
            SyncImeSelection(d);
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        Array<wchar> shown;
        shown.InitGrow128();
        DisplayText(d, &shown);
        // An empty text still asks for one line's height, and the same width.
        if (shown.count <= 1) {
            float line = CtlDraw().textLineHeight(frame);
            *m->wanted = FrSize{line, line};
        } else {
            float rect[4] = {0, 0, m->w, m->h}, size[2];
            CtlDraw().measureText(size, frame, shown.data, shown.count - 1, rect, 0x10, -1, 0, nullptr);
            *m->wanted = FrSize{size[0], size[1]};
        }
        break;
    }
    case 53: Refresh(frame); break;
    // Updates a candidate window that exists, while message 24 creates one when it is missing.
    case 22:
        if (HFrame c = FrGetChild(frame, 1)) FrSendMsg(c, 70, in, nullptr);
        break;
    case 23:
        if (HFrame c = FrGetChild(frame, 1)) FrDestroy(c);
        break;
    case 24: FrSendMsg(ImeWindow(frame, 1), 70, in, nullptr); break;
    case 25: {
        const u32* w = (const u32*)in;
        if (w[0] == d->imeMode && w[1] == d->imeKind) break;
        d->imeMode = w[0];
        d->imeKind = w[1];
        Refresh(frame);
        break;
    }
    case 26:
        if (HFrame c = FrGetChild(frame, 2)) FrDestroy(c);
        break;
    case 27: FrSendMsg(ImeWindow(frame, 2), 70, in, nullptr); break;
    case 28: {
        const u32* w = (const u32*)in;
        d->caret = std::min(w[0], d->Length());
        // Takes the end that differs from the caret: 5, 2, 5 gives the anchor 2, and 5, 5, 9 gives
        // 9.
        d->anchor = std::min(w[2] != w[0] ? w[2] : w[1], d->Length());
        Refresh(frame);
        break;
    }
    case 29: OnComposition(frame, d, (const FrImeCompositionMsg*)in); break;
    case FR_MSG_ARRANGE: {
        if (HFrame tip = FrGetChild(frame, 3)) {
            FrRect client;
            FrGetClientRect(&client, frame);
            FrSize size;
            FrGetLayoutSize(&size, tip, FrSize{200, 0});
            float w = client.x1 - client.x0, h = client.y1 - client.y0;
            FrSetRectAnchored(tip, FrPoint{w - size.w - 16, h - size.h}, size);
        }
        PlaceImeWindows(frame, d);
        SyncImeRect(frame, d);
        break;
    }
    case 54: {
        const FrTextArrived* a = (const FrTextArrived*)in;
        if (a->slot != 0 || d->hint.count == 0) break;
        // Drops an earlier decoded hint, so hintStart again falls right behind the coded string: 3
        // for ab.
        if (d->hintStart >= 0) d->hint.Truncate((u32)d->hintStart);
        d->hintStart = (i32)d->hint.count;
        for (const wchar* p = a->text; p && *p; p++) d->hint.Add(*p);
        d->hint.Add(0);
        if (d->Length() == 0) Refresh(frame);
        break;
    }
    case FR_NOTICE_LANGUAGE:
        if (d->hint.count) {
            if (d->hintStart >= 0) d->hint.Truncate((u32)d->hintStart);
            d->hintStart = -1;
            CtlDraw().setText(frame, d->hint.data, 0);
        }
        break;
    case 70:
        ED_ASSERT(out, "CtlEdit", ED_LINE(1900));
        *(u32*)out = d->readOnly;
        break;
    case 71: {
        ED_ASSERT(out, "CtlEdit", ED_LINE(1910));
        wchar* buffer = (wchar*)out;
        u32 size = (u32)(uintptr_t)in;
        StrCopyW(buffer, d->text.data, size);
        u32 n = StrLenW(buffer);
        // A space typed at the end is kept while editing, since a word may follow, and is left out
        // here when the text is read. Message 72 leaves it out of the length as well.
        if ((d->style & STYLE_SINGLE_SPACES) && n && IsWhite(buffer[n - 1])) buffer[n - 1] = 0;
        break;
    }
    case 72: {
        ED_ASSERT(out && d->text.count, "CtlEdit", ED_LINE(1920));
        u32 n = d->Length();
        if ((d->style & STYLE_SINGLE_SPACES) && n && IsWhite(d->text.data[n - 1])) n--;
        *(u32*)out = n;
        break;
    }
    case 73: {
        const uintptr_t* rec = (const uintptr_t*)in;
        u32 count = (u32)rec[0];
        const u32* values = (const u32*)rec[1];
        bool same = count == d->marks.count && (count == 0 || memcmp(values, d->marks.data, count * 4) == 0);
        // Equal marks leave the drawn models as they are.
        if (same) break;
        d->marks.Truncate(0);
        for (u32 i = 0; i < count; i++) d->marks.Add(values[i]);
        CtlClearModels(frame);
        break;
    }
    case 74: {
        u32 max = (u32)(uintptr_t)in;
        // The limit includes the terminator, which Revalidate writes at maxLength - 1, so zero is
        // not allowed.
        ED_ASSERT(max != 0, "CtlEdit", ED_LINE(1940));
        d->maxLength = max;
        if (max < d->text.count) {
            Revalidate(d, true);
            Refresh(frame);
        }
        break;
    }
    case 75:
        // Completed before the flag changes, because OnComposition ignores its messages once the
        // edit is read-only.
        CompleteComposition(d);
        d->readOnly = (u32)(uintptr_t)in;
        Refresh(frame);
        break;
    case 76: SetHint(frame, d, (const wchar*)in); break;
    case 77: {
        const uintptr_t* pair = (const uintptr_t*)in;
        // A position may equal the length, which is the place behind the last character, but not
        // go past it.
        ED_ASSERT(pair[0] < d->text.count && pair[1] < d->text.count, "CtlEdit", ED_LINE(1960));
        d->caret = (u32)pair[0];
        d->anchor = (u32)pair[1];
        Refresh(frame);
        SyncImeSelection(d);
        break;
    }
    case 78: {
        const wchar* text = (const wchar*)in;
        // Done before the new text is stored, so that the finished composition cannot overwrite
        // it. Setting a text this way sends the parent no code 6.
        CompleteComposition(d);
        CtlCopyToArray(&d->text, text);
        if (d->multi) *d->multi = EditMulti{};
        // The single line shows the end of the new text; the multi-line edit starts at its top.
        // They are placed before the revalidation, which tells the input method of them.
        d->caret = d->anchor = d->multi ? 0 : d->Length();
        Revalidate(d, false, true);
        Refresh(frame);
        break;
    }
    case 79: {
        CtlDrawTextRecord(frame, (const FrTextRecord*)in, 0);
        break;
    }
    default: break;
    }
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}

// Null brings the default back. The answer is the previous procedure, so a caller can restore it.
CtlImeControlProc CtlEditSetImeControl(CtlImeControlProc proc) {
    CtlImeControlProc old = g_imeControl;
    g_imeControl = proc ? proc : DefaultImeControl;
    return old;
}

// size counts characters with the terminator and travels in the input pointer itself; a longer
// text is cut to fit.
void CtlEditGetText(HFrame frame, u32 size, wchar* buffer) {
    ED_ASSERT(buffer, "CtlEdit", ED_LINE(2010));
    FrSendMsg(frame, 71, (void*)(uintptr_t)size, buffer);
}

// The text passes through the same filter and limit as a pasted one.
void CtlEditSetText(HFrame frame, const wchar* text) {
    ED_ASSERT(text, "CtlEdit", ED_LINE(2020));
    FrSendMsg(frame, 78, (void*)text, nullptr);
}
