// The credits: one list of the categories of a chapter, shown as a window with a chapter
// selector or as rolling credits that scroll across the game view and close once they have
// passed; each category shows its header, subheader and names in one column or two.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Gm/Feat/FeatInt.h"

namespace {

enum : u32 {
    // The view and the list share number 0 because a frame has only one of them as its child: in a
    // window the list sits inside the view, in the roll it is the child itself. TheList hides the
    // difference.
    CHILD_VIEW = 0,
    CHILD_LIST = 0,
    CHILD_CHAPTERS = 1,
    STYLE_WINDOW = 0x1000,
    // Child numbers of a category's name lines, after the header 0 and the subheader 1. The limits
    // are exclusive. NAMES_ONE and NAMES_TWO also serve as the slots under which the texts are
    // requested.
    NAMES_ONE = 2,
    NAMES_ONE_LIMIT = 0x1000002,
    NAMES_TWO = 0x1000003,
    NAMES_TWO_LIMIT = 0x11000003,
};

// State of the roll: the time of the last tick, how far the list has moved, and the distance at
// which it has passed.
struct Roller {
    u32 lastTick = 0;
    float offset = 0, end = 0;
};

bool Window(HFrame f) { return FrTestStyle(f, STYLE_WINDOW) != 0; }

HFrame TheList(HFrame f) {
    if (!Window(f)) return FrGetChild(f, CHILD_LIST);
    HFrame view = FrGetChild(f, CHILD_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

void ShowChapter(HFrame f, u32 chapter) {
    if (chapter < 1 || chapter > 5) {
        LogPrintf(2, "Credits: chapter %u is no chapter of the credits", chapter);
        return;
    }
    // The selector counts its entries from 0 and Create adds the chapters 1 to 5 in order, so
    // chapter 3 is entry 2. The roll has no such child and skips this.
    if (HFrame drop = FrGetChild(f, CHILD_CHAPTERS)) FrSendMsg(drop, 81, (void*)(uintptr_t)(chapter - 1), nullptr);
    HFrame list = TheList(f);
    if (!list) return;
    FrSendMsg(list, 70, nullptr, nullptr);
    u32 cursor = 0;
    // The cursor carries the search on from row to row until no further row has this chapter as
    // its key. Each item gets the row's pointer, which CreditsCategoryProc reads when it is
    // created.
    while (const ConstWorldMapRec* row = ConstWorldMapNextByKey(chapter, &cursor))
        CtlFrameListAddItem(list, 0, ConstWorldMapIndex(row), CreditsCategoryProc, (uintptr_t)row);
    FrInvalidateLayout(f);
}

// Builds the list in a scrolling view with a selector, or the bare list with a tick. Only the roll
// registers for ticks, as the window is scrolled by its view. The chapter itself arrives later
// with message 70.
void Create(HFrame f, Roller* l) {
    if (Window(f)) {
        if (HFrame view = FrCreate(f, 0x20000, CHILD_VIEW, GmShellOr(GmShell().view, CtlViewProc), 0, nullptr)) {
            const CtlViewChildDesc content{0, CtlFrameListProc, 0};
            CtlViewSetContent(view, &content);
        }
        if (HFrame drop =
                FrCreate(f, 0x100, CHILD_CHAPTERS, GmShellOr(GmShell().dropList, CtlDropListProc), 0, nullptr))
            for (u32 c = 1; c <= 5; c++) CtlDropListAddItem(drop, TextFromId(ConstChapterGetNameId(c)), c);
        return;
    }
    if (HFrame list = FrCreate(f, 0x100, CHILD_LIST, CtlFrameListProc, 0, nullptr))
        FrSetMouseFlags(list, 0, 0xFFFFFFFF);
    FrSetMouseFlags(f, 0, 0xFFFFFFFF);
    // Without this the first tick would count the time from 0 and move the list far past its end.
    l->lastTick = TimeGetMs();
    FrRegisterNotice(f, FR_NOTICE_TICK);
}

void Arrange(HFrame f, Roller* l, float w, float h) {
    if (Window(f)) {
        HFrame drop = FrGetChild(f, CHILD_CHAPTERS);
        FrSize ds{0, 0};
        if (drop) FeatMeasure(&ds, drop, FrSize{w, h});
        // y grows upward, as Walk also assumes, so this puts the selector along the top edge; the
        // view gets the height that is left, or 0.
        FeatPlace(drop, FrPoint{0, h - ds.h}, FrSize{w, ds.h});
        FeatPlace(FrGetChild(f, CHILD_VIEW), FrPoint{0, 0}, FrSize{w, h - ds.h > 0 ? h - ds.h : 0});
        return;
    }
    HFrame list = FrGetChild(f, CHILD_LIST);
    FrSize s{0, 0};
    // The large height lets the list report its full length instead of one bounded by the frame.
    if (list) FeatMeasure(&s, list, FrSize{w, 100000});
    // The list starts just below the lower edge, out of sight, and Tick moves it up.
    FeatPlace(list, FrPoint{0, -s.h}, FrSize{w, s.h});
    // The list has passed when its lower end has reached the upper edge. A list of 900 in a frame
    // of 600 has to move 1500, which at 16 units a second takes about 94 seconds.
    l->end = s.h + h;
}

void Tick(HFrame f, Roller* l) {
    const u32 now = TimeGetMs();
    // Unsigned subtraction, so the step is also right when the clock wraps.
    const u32 elapsed = now - l->lastTick;
    l->lastTick = now;
    l->offset += 0.016f * (float)elapsed;
    if (l->offset > l->end) {
        FrDestroy(f);
        // Must return at once: FR_MSG_DESTROY deletes l, and the frame is gone as well.
        return;
    }
    const FrPoint offset{0, l->offset};
    FrSetChildOffset(f, &offset);
}

}  // namespace

CreditsRoll CreditsGetRoll(HFrame list) {
    // Stays zero when the frame does not answer, as when it has no roll state.
    CreditsRoll roll{0, 0};
    FrSendMsg(list, 0x7FFFFF50, nullptr, &roll);
    return roll;
}

u32 CreditsListProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    // Null until FR_MSG_CREATE has stored the state, so the handlers below that use l test it
    // first.
    Roller* l = f ? (Roller*)*r->param : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        l = new Roller();
        *r->param = (uintptr_t)l;
        Create(f, l);
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY:
        delete l;
        *r->param = 0;
        return FrDefProc(r, in, out);
    case 70: ShowChapter(f, (u32)(uintptr_t)in); return 1;
    case FR_MSG_NOTIFY:
        // Only a choice in the selector is taken here. n->in is the entry's index, which is turned
        // into the value stored with it, the chapter. Other notices go on to the default handler.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            n && n->frame != f && n->childId == CHILD_CHAPTERS && n->code == 6 && Window(f)) {
            ShowChapter(f, CtlDropListGetItemValue(FrGetChild(f, CHILD_CHAPTERS), (u32)(uintptr_t)n->in));
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (l && in) Arrange(f, l, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_NOTICE_TICK:
        if (l && !Window(f)) Tick(f, l);
        return 1;
    case 0x7FFFFF50:
        if (l && out) *(CreditsRoll*)out = CreditsRoll{l->offset, l->end};
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- a category ----

std::vector<std::u16string> CreditsSplitNames(const wchar* text) {
    std::vector<std::u16string> names;
    const wchar* cursor = text ? text : u"";
    Array<wchar> token;
    while (true) {
        token.count = 0;
        if (!StrTokenArrayW(&cursor, &token, u";\"")) break;
        // The token's count includes its closing zero, so 1 means an empty token. Those are
        // skipped: "A;;B" gives the two names A and B.
        if (token.count > 1) names.emplace_back(token.data, token.count - 1);
    }
    token.FreeStorage();
    return names;
}

namespace {

// The text ids of the names, kept so that a change of language can request them again.
// TEXT_ID_NONE means the category has no such names.
struct Category {
    u32 names = TEXT_ID_NONE, twoColumns = TEXT_ID_NONE;
};

// The shared behaviour of the three kinds of text line, each a CtlTextProc with its own text style
// and insets. The messages are adjusted first and, except for the insets, still passed on to the
// default handler.
u32 Styled(const FrMsgRecord* r, void* in, void* out, u32 style, const float insets[4]) {
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        if (const FrClassInfo* info = (const FrClassInfo*)in) {
            *info->base = CtlTextProc;
            if (info->style) *info->style |= 0x80000;
        }
        break;
    case FR_MSG_CREATED:
        if (r->frame) {
            FrSetTextStyle(r->frame, style);
            FrSendMsg(r->frame, 75, (void*)64, nullptr);
        }
        break;
    case FR_MSG_INSETS:
        if (float* o = (float*)out) {
            for (u32 k = 0; k < 4; k++) o[k] = insets[k];
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 HeaderProc(const FrMsgRecord* r, void* in, void* out) {
    static const float kInsets[4] = {0, 16, 0, 64};
    return Styled(r, in, out, 9, kInsets);
}
u32 SubheaderProc(const FrMsgRecord* r, void* in, void* out) {
    static const float kInsets[4] = {0, 8, 0, 32};
    return Styled(r, in, out, 8, kInsets);
}
u32 LineProc(const FrMsgRecord* r, void* in, void* out) {
    static const float kInsets[4] = {4, 4, 4, 4};
    return Styled(r, in, out, 0, kInsets);
}

// Only asks for the texts: each comes back as FR_MSG_TEXT_ARRIVED with the slot given here, and
// LayOutNames then makes the lines. Either text may therefore be laid out without the other.
void RequestNames(HFrame f, const Category* c) {
    if (c->names != TEXT_ID_NONE) FrSetText(f, TextFromId(c->names), NAMES_ONE);
    if (c->twoColumns != TEXT_ID_NONE) FrSetText(f, TextFromId(c->twoColumns), NAMES_TWO);
}

void LayOutNames(HFrame f, const Category* c, const wchar* text, u32 first, u32 limit) {
    const std::vector<std::u16string> names = CreditsSplitNames(text);
    u32 id = first;
    // A lone two-column name of a category without one-column names takes the one-column place.
    if (first == NAMES_TWO && c->names == TEXT_ID_NONE && names.size() == 1) id = NAMES_ONE;
    // Remembers where the names really begin, since the cleanup at the end depends on whether a
    // lone name was moved.
    const u32 start = id;
    for (const std::u16string& name : names) {
        if (id >= limit) {
            LogPrintf(2, "Credits: more names than a category holds");
            break;
        }
        // Lines from an earlier text are reused, so a change of language rewrites them in place.
        HFrame line = FrGetChild(f, id);
        if (!line) line = FrCreate(f, 0, id, LineProc, 0, nullptr);
        if (line) CtlTextSetRawText(line, name.c_str());
        id++;
    }
    // Removes lines left over from a longer text. With eight names from number 2 the lines are 2
    // to 9, and anything from 10 on goes. This relies on the numbers having no gaps, as does Walk.
    while (HFrame old = FrGetChild(f, id)) {
        FrDestroy(old);
        id++;
    }
    // Names the other place held before go too.
    if (start != first)
        for (u32 k = first; HFrame old = FrGetChild(f, k); k++) FrDestroy(old);
    else if (first == NAMES_TWO && c->names == TEXT_ID_NONE)
        if (HFrame lone = FrGetChild(f, NAMES_ONE)) FrDestroy(lone);
}

// The category's walk: header, subheader and one-column names stacked, then two columns.
FrSize Walk(HFrame f, float w, float h, bool place) {
    // Measuring and placing share this walk, so the height reported by FR_MSG_MEASURE comes from
    // the same steps that FR_MSG_ARRANGE uses to place the lines.
    auto size = [&](HFrame c, float aw) {
        FrSize s{0, 0};
        if (c) FeatMeasure(&s, c, FrSize{aw, h});
        return s;
    };
    float top = h, width = 0;
    // Takes the next full-width line down from the top edge: y grows upward, so a line's origin is
    // top less its height.
    auto stack = [&](HFrame c) {
        const FrSize s = size(c, w);
        if (place) FeatPlace(c, FrPoint{0, top - s.h}, FrSize{w, s.h});
        top -= s.h;
        width = width > s.w ? width : s.w;
    };
    for (u32 id : {0u, 1u})
        if (HFrame c = FrGetChild(f, id)) stack(c);
    for (u32 id = NAMES_ONE; HFrame c = FrGetChild(f, id); id++) stack(c);
    float columns[2] = {0, 0};
    // The numbers alternate between the columns, NAMES_TWO on the left, the next on the right, so
    // the names read across and then down. Each column keeps its own height, as lines may wrap
    // differently.
    for (u32 side = 0; side < 2; side++)
        for (u32 id = NAMES_TWO + side; HFrame c = FrGetChild(f, id); id += 2) {
            const FrSize s = size(c, w / 2);
            if (place) FeatPlace(c, FrPoint{side * w / 2, top - columns[side] - s.h}, FrSize{w / 2, s.h});
            columns[side] += s.h;
            // Both columns are equally wide, so the wider line counts twice.
            width = width > s.w * 2 ? width : s.w * 2;
        }
    // h - top is what the stacked lines took. With 100 stacked and columns of 60 and 40 the height
    // is 160.
    return FrSize{width, h - top + (columns[0] > columns[1] ? columns[0] : columns[1])};
}

}  // namespace

u32 CreditsCategoryProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    Category* c = f ? (Category*)*r->param : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE: {
        c = new Category();
        *r->param = (uintptr_t)c;
        // The creation data holds the pointer that ShowChapter passed with the item. Without a row
        // the category stays empty and both text ids remain TEXT_ID_NONE.
        const ConstWorldMapRec* row = in ? (const ConstWorldMapRec*)*(const uintptr_t*)in : nullptr;
        if (row) {
            c->names = row->values[2];
            c->twoColumns = row->values[3];
            if (row->values[0] != TEXT_ID_NONE)
                if (HFrame h = FrCreate(f, 0x300, 0, HeaderProc, 0, nullptr))
                    CtlTextSetText(h, TextFromId(row->values[0]));
            if (row->values[1] != TEXT_ID_NONE)
                if (HFrame s = FrCreate(f, 0x300, 1, SubheaderProc, 0, nullptr))
                    CtlTextSetText(s, TextFromId(row->values[1]));
        }
        FrSetMouseFlags(f, 0, 0xFFFFFFFF);
        RequestNames(f, c);
        FrRegisterNotice(f, FR_NOTICE_LANGUAGE);
        return FrDefProc(r, in, out);
    }
    case FR_MSG_DESTROY:
        delete c;
        *r->param = 0;
        return FrDefProc(r, in, out);
    case FR_MSG_TEXT_ARRIVED:
        if (const FrTextArrived* t = (const FrTextArrived*)in; c && t) {
            // The slot tells which of the two texts has come and so where its lines begin. A text
            // for any other slot is left to the default handler.
            if (t->slot == NAMES_ONE) LayOutNames(f, c, t->text, NAMES_ONE, NAMES_ONE_LIMIT);
            else if (t->slot == NAMES_TWO) LayOutNames(f, c, t->text, NAMES_TWO, NAMES_TWO_LIMIT);
            else break;
            // The new lines change the category's height, so the layout has to be worked out
            // again.
            FrUpdateLayout(f);
            FrInvalidateLayout(f);
            return 1;
        }
        break;
    case FR_NOTICE_LANGUAGE:
        // The header and subheader were given their texts at creation; only the names are
        // requested again here, and their lines are rewritten when the texts arrive.
        if (c) RequestNames(f, c);
        return 1;
    case FR_MSG_ARRANGE:
        if (in) Walk(f, ((const float*)in)[0], ((const float*)in)[1], true);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in) {
            // The same walk without placing. The width reported is at least the width offered, so
            // a category with short names still fills the list's width.
            const FrSize s = Walk(f, m->w, m->h, false);
            *m->wanted = FrSize{s.w < m->w ? m->w : s.w, s.h};
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
