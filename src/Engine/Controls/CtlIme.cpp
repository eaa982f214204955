// The input method's reading window (the reading strings in a row or a column) and candidate
// window (one numbered page of candidates with page buttons and a page counter, or a scroll
// bar), which the edit box places below its caret and feeds from the input method's records.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Engine/Controls/CtlInt.h"
#include "Exe/Ime.h"

namespace {

// Shows an input method's reading strings and one page of its candidates through two frame
// procedures. Each takes a packed record in message 70: the reading window copies the strings into
// its own object and paints them itself, while the candidate window hands them to child frames and
// keeps the page start, layout and highlighted slot. User actions run the other way: child
// notifications become commands to the control procedure installed on the edit box, or page calls.
// Measuring and placing repeat the same gaps and directions, so a change to one needs the same
// change in the other.
const char kFile[] = "CtlIme";
enum : u32 {
    MAX_READINGS = 20,
    MAX_ENTRIES = 10,
    ID_NEXT = 0,
    ID_PREV = 1,
    ID_ENTRY = 2,
    ID_SCROLL = 13,
    ID_PAGE = 14
};

// ---- reading window ----

struct ReadingObject {
    // A layout other than 0 puts the strings in a row; 0 stacks them in a column. The selected
    // index is compared with the loop index and not used to index the array, so a value beyond
    // count marks nothing.
    u32 unused[2] = {0, 0};
    u32 layout = 0, count = 0, selected = 0;
    Array<wchar> strings[MAX_READINGS];
    ReadingObject() {
        for (auto& s : strings) {
            // Each array starts as a lone terminator. Measuring and drawing pass count - 1 as the
            // length, which would wrap to a huge number on an empty array.
            s.InitGrow128();
            s.Add(0);
        }
    }
};

void ColourQuad(HFrame frame, const float rect[4], u32 colour, u32 layer) {
    CtlAddColourQuad(frame, rect, colour, layer, nullptr);
}

void MeasureString(HFrame frame, const Array<wchar>& s, const float rect[4], u32 flags, float size[2]) {
    CtlDraw().measureText(size, frame, s.data, s.count - 1, rect, flags, -1, 0, nullptr);
}

// Lays the strings out again on each draw, measuring one and then moving the pen past it. The text
// itself goes out as message 71 to this same frame, whose own handler draws the record, so another
// handler can step in ahead of it.
void ReadingDraw(HFrame frame, const ReadingObject* o, const CtlDrawMsg* m) {
    if (!(m->layers & 0x40)) return;
    if (o->layout) {
        float x = 0;
        for (u32 i = 0; i < o->count; i++) {
            float wide[4] = {0, 0, 100000, m->height}, size[2];
            MeasureString(frame, o->strings[i], wide, 0x14, size);
            FrTextRecord rec{o->strings[i].data,
                              o->strings[i].count - 1,
                              {x, 0, x + size[0], m->height},
                              0x14,
                              0,
                              0,
                              nullptr,
                              nullptr};
            FrSendMsg(frame, 71, &rec, nullptr);
            // Handling the message may destroy the frame, and its destroy handler deletes o, so
            // the loop must not touch o again before this check.
            if (!FrIsValid(frame)) return;
            x += size[0] + 3;
        }
        return;
    }
    // The column starts at y = height and works toward 0. With height 50 and two strings 10 high,
    // the first takes 40 to 50 and the second 28 to 38, after the gap of 2.
    float y = m->height;
    for (u32 i = 0; i < o->count; i++) {
        float rect[4] = {0, 0, m->width, y}, size[2];
        MeasureString(frame, o->strings[i], rect, 0x10, size);
        float bottom = y - size[1];
        FrTextRecord rec{
            o->strings[i].data, o->strings[i].count - 1, {0, bottom, m->width, y}, 0x10, 0, 0, nullptr, nullptr};
        FrSendMsg(frame, 71, &rec, nullptr);
        if (!FrIsValid(frame)) return;
        if (i == o->selected) {
            float sel[4] = {0, bottom, m->width, y};
            CtlDraw().sendDrawText(frame, 1, 0, sel, 4, nullptr);
            if (!FrIsValid(frame)) return;
        }
        y = bottom - 2;
    }
}

// Sums sizes along the layout's direction and takes the largest across it. The gaps of 3 in a row
// and 2 in a column, and the text flags, must match those in ReadingDraw, or the strings will not
// fit the size reported here.
void ReadingMeasure(HFrame frame, const ReadingObject* o, const CtlMeasureMsg* m) {
    float line = CtlDraw().textLineHeight(frame);
    float w = 0, h = 0;
    for (u32 i = 0; i < o->count; i++) {
        float rect[4] = {0, 0, o->layout ? 100000 : m->w, 100000}, size[2];
        MeasureString(frame, o->strings[i], rect, o->layout ? 0x14 : 0x10, size);
        if (o->layout) {
            w += size[0] + (i ? 3 : 0);
            h = std::max(h, size[1]);
        } else {
            w = std::max(w, size[0]);
            h += size[1] + (i ? 2 : 0);
        }
    }
    if (o->layout) {
        h = std::max(h, line);
    } else {
        w = std::max(w, line);
        if (o->count < 4) h += (float)(4 - o->count) * line + 2 * 3;
    }
    *m->wanted = FrSize{w, h};
}

// A reading record: {layout, count, selected, bytes} then the strings, each terminated.
void ReadingUpdate(HFrame frame, ReadingObject* o, const FrImeTextMsg* rec) {
    o->layout = rec->words[0];
    // The cap keeps the copy loop inside the fixed array; strings past the twentieth are dropped.
    o->count = std::min(rec->words[1], (u32)MAX_READINGS);
    o->selected = rec->words[2];
    const wchar* p = (const wchar*)rec->extra;
    for (u32 i = 0; i < o->count; i++) {
        CtlCopyToArray(&o->strings[i], p);
        // The stored count includes the terminator, so adding it lands on the first character of
        // the next packed string.
        p += o->strings[i].count;
    }
    CtlClearModels(frame);
    FrUpdateLayout(frame);
}

// ---- candidate window ----

struct CandObject {
    // State kept from the last candidate record. The page start turns a slot into an index in the
    // whole list, highlighted is a slot on the page or -1 for none, and layout 0 means a row.
    HFrame frame = 0;
    u32 pageStart = 0;
    i32 highlighted = -1;
    u32 layout = 0;
};

// Builds an entry on the selectable text control and changes just its text drawing. Message 81 is
// passed on with a copy of the record that has render flag 1 added, so the sender's record stays
// as it was.
u32 EntryProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_CLASS_QUERY) *((FrClassInfo*)in)->base = CtlTextSelectableProc;
    if (r->message == 81) {
        FrTextRecord rec = *(const FrTextRecord*)in;
        rec.renderFlags |= 1;
        return FrDefProc(r, &rec, out);
    }
    return FrDefProc(r, in, out);
}

CtlImeCandArt DefaultArt() {
    // The values fill the structure by position, so their order must follow the declaration of
    // CtlImeCandArt.
    return {CtlImeCandNextProc,
            CtlImeCandPrevProc,
            EntryProc,
            CtlScrollProc,
            CtlTextProc,
            2.0f,
            0.0f,
            6.0f,
            16.0f,
            60.0f,
            24.0f};
}

// Asks for the art afresh on each call: message 71 carries the defaults as its output, and a
// handler may overwrite some fields and leave the others. Nothing is cached, so measuring and
// placing agree as long as the handler gives the same answer to both.
CtlImeCandArt Art(HFrame frame) {
    CtlImeCandArt art = DefaultArt();
    FrSendMsg(frame, 71, nullptr, &art);
    return art;
}

void Command(u32 command, u32 b) {
    // The candidate window talks to the input method through the same path as the edit.
    CtlImeControlProc proc = CtlEditSetImeControl(nullptr);
    CtlEditSetImeControl(proc);
    proc(command, 0, b);
}

void CreateChildren(HFrame frame) {
    CtlImeCandArt art = Art(frame);
    FrCreate(frame, 0x20000, ID_NEXT, art.next, 0, nullptr);
    FrCreate(frame, 0x20000, ID_PREV, art.prev, 0, nullptr);
    for (u32 i = 0; i < MAX_ENTRIES; i++) FrCreate(frame, 0x4300, ID_ENTRY + i, art.entry, 0, nullptr);
    FrCreate(frame, 0, ID_SCROLL, art.scroll, 0, nullptr);
    FrCreate(frame, 0x90000, ID_PAGE, art.pageText, 0, nullptr);
}

// A candidate record: {layout, total, first number, selected, page start, page size, on page,
// bytes} then the page's strings.
void CandUpdate(HFrame frame, CandObject* o, const FrImeCandidateMsg* rec) {
    u32 layout = rec->words[0], total = rec->words[1], first = rec->words[2];
    i32 selected = (i32)rec->words[3];
    u32 pageStart = rec->words[4], pageSize = rec->words[5], onPage = rec->words[6];
    // A page holds at most ten candidates, one for each entry child.
    ED_ASSERT(pageSize + 2 <= 12 && onPage + 2 <= 12, kFile, ED_LINE(100));
    CtlImeCandArt art = Art(frame);
    float labelWidth = layout ? art.columnLabelWidth : art.rowLabelWidth;
    bool hasSelection = selected != -1;
    const wchar* p = (const wchar*)rec->extra;
    for (u32 i = 0; i < MAX_ENTRIES; i++) {
        HFrame e = FrGetChild(frame, ID_ENTRY + i);
        if (!e) continue;
        // Slots beyond the page size are hidden, while slots within it but past the last candidate
        // stay visible, disabled and blank. A short last page therefore keeps the same number of
        // slots.
        FrShow(e, i < pageSize);
        if (i >= pageSize) continue;
        FrEnable(e, i < onPage);
        CtlSendMsg77Param(e, hasSelection);
        u32 number = (first + i) % 10;  // 10 shows as 0
        u32 bits;
        // The width travels in an integer parameter as its raw bit pattern. A plain conversion
        // would cut off the fraction and give the receiver different bits.
        memcpy(&bits, &labelWidth, 4);
        CtlSendMsg76Pair(e, number, bits);
        if (i < onPage && p) {
            CtlSendMsg79Param(e, (uintptr_t)p);
            // Steps over the string and its terminator to the next one in the record.
            p += StrLenW(p) + 1;
        } else {
            CtlSendMsg79Param(e, 0);
        }
    }
    bool row = layout == 0;
    HFrame next = FrGetChild(frame, ID_NEXT), prev = FrGetChild(frame, ID_PREV);
    HFrame bar = FrGetChild(frame, ID_SCROLL), page = FrGetChild(frame, ID_PAGE);
    // The buttons serve a row and the scroll bar a column, and both need a selection. The page
    // counter is shown in a row even without one.
    if (next) FrShow(next, hasSelection && row);
    if (prev) FrShow(prev, hasSelection && row);
    if (bar) FrShow(bar, hasSelection && !row);
    if (page) FrShow(page, row);
    if (hasSelection && row) {
        // With page start 9, 3 candidates on the page and a total of 12, 9 + 3 is not below 12, so
        // there is no next page.
        if (next) FrEnable(next, pageStart + onPage < total);
        if (prev) FrEnable(prev, pageStart != 0);
    }
    if (hasSelection && !row && bar) {
        // The range is inclusive, so 23 candidates give 0 to 22. An empty list is handled apart
        // because 0 - 1 would wrap.
        u32 range[2] = {0, total ? total - 1 : 0};
        FrSendMsg(bar, 79, range, nullptr);
        FrSendMsg(bar, 77, (void*)(uintptr_t)pageSize, nullptr);
        FrSendMsg(bar, 78, (void*)(uintptr_t)pageStart, nullptr);
    }
    if (row && page) {
        char text[32];
        // With a selection the counter shows the candidate's place, so index 4 of 23 reads "5/23".
        // Without one it shows pages: start 18, size 9 and total 23 give 18 / 9 + 1 = 3 and (23 +
        // 8) / 9 = 3, so "3/3". A page size of 0 skips the divisions and gives "1/0". Two
        // ten-digit numbers, the slash and the terminator fit easily in 32.
        if (hasSelection) snprintf(text, sizeof text, "%u/%u", (u32)selected + 1, total);
        else
            snprintf(text, sizeof text, "%u/%u", pageSize ? pageStart / pageSize + 1 : 1,
                     pageSize ? (total + pageSize - 1) / pageSize : 0);
        wchar wide[32];
        u32 n = 0;
        // Widening one character at a time is enough, as the text holds just digits and a slash.
        for (; text[n]; n++) wide[n] = (wchar)text[n];
        wide[n] = 0;
        CtlTextSetRawText(page, wide);
    }
    // Turns the index in the whole list into a slot on this page: selected 11 with page start 9
    // gives slot 2. A selection outside the page gives -1.
    i32 want = (hasSelection && (u32)selected >= pageStart && (u32)selected < pageStart + onPage)
                   ? (i32)((u32)selected - pageStart)
                   : -1;
    // The old slot is released before the new one is marked, and nothing is sent while the slot
    // stays the same. The wanted slot is recorded even if the entry's answers held back the
    // message.
    if (want != o->highlighted) {
        if (o->highlighted >= 0)
            if (HFrame e = FrGetChild(frame, ID_ENTRY + (u32)o->highlighted); e && CtlSendMsg74Get0(e))
                FrSendMsg(e, 70, nullptr, nullptr);
        if (want >= 0)
            if (HFrame e = FrGetChild(frame, ID_ENTRY + (u32)want); e && CtlSendMsg73Get0(e) && !CtlSendMsg74Get0(e))
                FrSendMsg(e, 71, nullptr, nullptr);
        o->highlighted = want;
    }
    // The comparison needs the old layout, so it must come before the new one is stored.
    if (layout != o->layout) FrInvalidateLayout(frame);
    o->pageStart = pageStart;
    o->layout = layout;
}

// Turns child notifications into input method actions. It does not move the highlight or page
// itself; those change when the next candidate record arrives.
void CandNotify(HFrame frame, CandObject* o, const FrNotifyRecord* n) {
    if (n->childId >= ID_ENTRY && n->childId < ID_ENTRY + MAX_ENTRIES) {
        if (n->code != 8) return;
        // The command takes an index in the whole list: with page start 9, child id 4 is slot 2
        // and gives 11. It depends on the page start saved by the last CandUpdate.
        Command(3, o->pageStart + (n->childId - ID_ENTRY));
        Command(2, 0);
        return;
    }
    if (n->childId == ID_NEXT && n->code == 6) ImePageDown();
    else if (n->childId == ID_PREV && n->code == 6) ImePageUp();
    else if (n->childId == ID_SCROLL) {
        HFrame bar = FrGetChild(frame, ID_SCROLL);
        // Signed 64-bit arithmetic lets a step back from 0 become -1, which is clamped to 0
        // further down, where unsigned arithmetic would wrap to a huge position.
        i64 position = CtlSendMsg73Get0(bar), page = CtlSendMsg72Get0(bar);
        switch (n->code) {
        case 6: position += 1; break;
        case 7: position -= 1; break;
        // A page step moves one less than the page, so with a page of 9 it moves 8 and one
        // candidate stays in view.
        case 8: position += page - 1; break;
        case 9: position -= page - 1; break;
        case 10: position = (i64)(u32)(uintptr_t)n->in; break;
        default: return;
        }
        FrSendMsg(bar, 78, (void*)(uintptr_t)(u32)std::max<i64>(position, 0), nullptr);
        // The position is read back from the bar, so the command carries what the bar now holds
        // and not the number computed here.
        Command(4, CtlSendMsg73Get0(bar));
    }
}

// Order in which the side children are placed, from the right edge inward.
const u32 kSideOrder[4] = {ID_PAGE, ID_NEXT, ID_PREV, ID_SCROLL};

float SideGap(const CtlImeCandArt& art, u32 id) {
    return id == ID_PAGE ? art.gapPageText : id == ID_PREV ? art.gapPrev : id == ID_SCROLL ? art.gapScroll : 0;
}

// A missing or hidden child takes no space in measuring or placing.
bool Shown(HFrame c) { return c && FrIsShown(c); }

// Places the side children first, from the right edge inward, and gives the entries what remains.
// The right edge is clamped at 0, so a narrow window does not produce negative positions there.
void CandArrange(HFrame frame, const CandObject* o, float width, float height) {
    CtlImeCandArt art = Art(frame);
    float right = width;
    for (u32 id : kSideOrder) {
        HFrame c = FrGetChild(frame, id);
        if (!Shown(c)) continue;
        FrSize size;
        FrGetLayoutSize(&size, c, FrSize{right, height});
        float x = std::max(right - size.w, 0.0f);
        FrSetRectAnchored(c, FrPoint{x, 0}, FrSize{size.w, height});
        right = std::max(x - SideGap(art, id), 0.0f);
    }
    float x = 0, top = height;
    for (u32 i = 0; i < MAX_ENTRIES; i++) {
        HFrame e = FrGetChild(frame, ID_ENTRY + i);
        if (!Shown(e)) continue;
        FrSize size;
        FrGetLayoutSize(&size, e, FrSize{right - x, height});
        // A row advances x by each entry's width. A column starts at the full height and takes
        // each entry's height off, giving every entry the whole width left of the side children.
        if (o->layout == 0) {
            FrSetRectAnchored(e, FrPoint{x, 0}, FrSize{size.w, height});
            x += size.w;
        } else {
            FrSetRectAnchored(e, FrPoint{0, top - size.h}, FrSize{right, size.h});
            top -= size.h;
        }
    }
}

void CandMeasure(HFrame frame, const CandObject* o, const CtlMeasureMsg* m) {
    CtlImeCandArt art = Art(frame);
    float w = 0, h = 0;
    for (u32 i = 0; i < MAX_ENTRIES; i++) {
        HFrame e = FrGetChild(frame, ID_ENTRY + i);
        if (!Shown(e)) continue;
        FrSize size;
        FrGetLayoutSize(&size, e, FrSize{m->w, m->h});
        if (o->layout == 0) {
            w += size.w;
            h = std::max(h, size.h);
        } else {
            w = std::max(w, size.w);
            h += size.h;
        }
    }
    // The minimum applies to the entries alone, so it has to come before the side widths are
    // added.
    if (o->layout) w = std::max(w, art.columnMinWidth);
    for (u32 id : kSideOrder) {
        HFrame c = FrGetChild(frame, id);
        if (!Shown(c)) continue;
        FrSize size;
        FrGetLayoutSize(&size, c, FrSize{m->w, m->h});
        // Side children add to the width but not the height, since CandArrange stretches them to
        // the full height.
        w += SideGap(art, id) + size.w;
    }
    *m->wanted = FrSize{w, h};
}

// Shared by both page buttons: the class query names the button control as base, and the label is
// set once the frame has been created.
u32 LabelledButton(const FrMsgRecord* r, void* in, void* out, const wchar* label) {
    if (r->message == FR_MSG_CLASS_QUERY) *((FrClassInfo*)in)->base = CtlBtnProc;
    if (r->message == FR_MSG_CREATED) CtlBtnSetRawText(r->frame, label);
    return FrDefProc(r, in, out);
}

}  // namespace

u32 CtlImeCandNextProc(const FrMsgRecord* r, void* in, void* out) { return LabelledButton(r, in, out, u">"); }
u32 CtlImeCandPrevProc(const FrMsgRecord* r, void* in, void* out) { return LabelledButton(r, in, out, u"<"); }

u32 CtlImeReadingProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame frame = r->frame;
    // The object does not exist before the create message or after destroy, so o can be null here.
    ReadingObject* o = r->param && *r->param ? CtlGet<ReadingObject>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* p = (const CtlDrawPartMsg*)in;
        if (p->part == 0) ColourQuad(frame, p->rect, 0x80000000, p->layer);
        else if (p->part == 1) ColourQuad(frame, p->rect, 0xC8C83232, p->layer);
        break;
    }
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_DRAW: ReadingDraw(frame, o, (const CtlDrawMsg*)in); break;
    case FR_MSG_CREATE: *r->param = (uintptr_t)CtlNew<ReadingObject>(kFile, ED_LINE(10)); break;
    case FR_MSG_DESTROY:
        CtlDelete(o);
        *r->param = 0;
        break;
    case FR_MSG_INSETS: {
        float* insets = (float*)out;
        insets[0] = 3, insets[1] = 2, insets[2] = 3, insets[3] = 2;
        break;
    }
    case FR_MSG_MEASURE: ReadingMeasure(frame, o, (const CtlMeasureMsg*)in); break;
    case FR_MSG_TEXT_STYLE:
        // A new text style changes the string sizes, so the cached models are dropped and the
        // layout is worked out again.
        CtlClearModels(frame);
        FrUpdateLayout(frame);
        break;
    case 70: ReadingUpdate(frame, o, (const FrImeTextMsg*)in); break;
    case 71: {
        CtlDrawTextRecord(frame, (const FrTextRecord*)in, 0);
        break;
    }
    default: break;
    }
    // A handler above may have led to the frame's destruction, in which case the message must not
    // go on to the base.
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}

u32 CtlImeCandProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame frame = r->frame;
    CandObject* o = r->param && *r->param ? CtlGet<CandObject>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_DRAW: {
        const CtlDrawMsg* m = (const CtlDrawMsg*)in;
        if (m->layers & 1) {
            float rect[4] = {0, 0, m->width, m->height};
            ColourQuad(frame, rect, 0x80000000, 0);
        }
        break;
    }
    case FR_MSG_CREATED:
        o = CtlNew<CandObject>(kFile, ED_LINE(200));
        // The object is stored in the frame before the children are made, so a message they cause
        // can already find it.
        o->frame = frame;
        *r->param = (uintptr_t)o;
        CreateChildren(frame);
        break;
    case FR_MSG_DESTROY:
        CtlDelete(o);
        *r->param = 0;
        break;
    case FR_MSG_NOTIFY:
        // A child may notify while there is no object, and the page start could not be read then.
        if (o) CandNotify(frame, o, (const FrNotifyRecord*)in);
        break;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        CandArrange(frame, o, size[0], size[1]);
        break;
    }
    case FR_MSG_MEASURE: CandMeasure(frame, o, (const CtlMeasureMsg*)in); break;
    case 70: CandUpdate(frame, o, (const FrImeCandidateMsg*)in); break;
    default: break;
    }
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}
