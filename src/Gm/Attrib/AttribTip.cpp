// The live tips of the attributes window: the experience bar's distance to the next level,
// a faction's total standing and a title's next rank. Each tip renders its text when made and
// again when a notice its kind names arrives.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Attrib/AttribInt.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Builds the text of a live tip from its kind and argument and keeps it current while the tip is
// open. Creation copies the data, registers for the one notice that can change the text, and
// renders; a later notice passes through Matches, so a change to another stat or title costs
// nothing. Render rereads the client each time and keeps no earlier values. The two list helpers
// at the end serve the window's pages: one builds a scrolling list, the other tells its rows which
// is first and which is last.
const char kSrc[] = "AttribTip";

struct Tip {
    HFrame frame;
    AttribTipData data;
};

// The rank entry's name, or null when the character client has none for it.
const wchar* EntryName(u32 entry, u32 decorate) {
    const wchar* name = ChCliGetNamedEntryName(entry, 0, decorate);
    return name && *name ? name : nullptr;
}

// A title at its top gets its present rank and name; any other gets the client's own text filled
// in with the next rank and the points it needs. Without a record the empty text id is used, so
// the caller has a text in every case.
const wchar* TitleTip(u32 title) {
    const u32* w = AttribTitle(title);
    if (!w) return TextFromId(TEXT_ID_NONE);
    // The constant table is asked only for indexes below 48; a higher title still gets a tip, but
    // with the empty text as its name.
    const ConstTitleRec* rec = title < 48 ? ConstTitleGet(title) : nullptr;
    const CodedString* titleName = TextFromId(rec ? rec->textId : TEXT_ID_NONE);
    if (w[TITLE_NEXT_POINTS] == ATTRIB_TITLE_TOP) {
        const wchar* rank = EntryName(w[TITLE_RANK], 0);
        if (!rank) return TextFormat(27531, 11u, titleName, 0u);
        return TextFormat(27531, 10u, rank, 11u, titleName, 0u);
    }
    const wchar* next = ChCliGetTitleText2(title);
    const wchar* points = ChCliTitleRankText(w[TITLE_FLAGS], w[TITLE_NEXT_POINTS]);
    const wchar* nextName = EntryName(w[TITLE_NEXT_RANK], 0);
    const CodedString* text;
    if (!next || !*next) next = TextFromId(TEXT_ID_NONE);
    if (nextName) {
        text = TextFormatFromCoded(next, 10u, nextName, 11u, points, 0u);
    } else {
        // The server named a next rank it never described: the tip goes without its name.
        LogPrintf(2, "Attributes: title %u's next rank %u has no name", title, w[TITLE_NEXT_RANK]);
        text = TextFormatFromCoded(next, 11u, points, 0u);
    }
    // The addition appears only once the title has left its first threshold and while its rank
    // entry is still below the lowest one shown, the same comparison that hides the check box on
    // the titles page.
    if (w[TITLE_RANK_START] != 0 && w[TITLE_RANK] < w[TITLE_LOWEST_SHOWN]) {
        text = TextConcatId(text, 7);
        const wchar* lowest = EntryName(w[TITLE_LOWEST_SHOWN], 0);
        text = lowest ? TextConcatFormat(text, 32619, 10u, lowest, 0u) : TextConcatId(text, 32619);
    }
    return text;
}

// The text child is made on the first call and reused afterwards. The layout is invalidated each
// time because a new text may need another size.
void Render(Tip* t) {
    HFrame text = FrGetChild(t->frame, 0);
    if (!text) {
        text = FrCreate(t->frame, 640, 0, CtlTextMlProc, 0, nullptr);
        if (!text) return;
        FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
    }
    CtlTextMlSetText(text, AttribTipText(t->data));
    FrInvalidateLayout(t->frame);
}

bool Matches(const Tip* t, u32 notice, const void* in) {
    // Both notices carry their number itself: the stat, or the title index.
    const u32 word = (u32)(uintptr_t)in;
    switch (t->data.kind) {
    case ATTRIB_TIP_XP: return notice == CHCLI_NOTICE_STAT && word == 0;
    case ATTRIB_TIP_FACTION: {
        const AttribFactionKind* k = AttribFaction(t->data.argument);
        return k && notice == CHCLI_NOTICE_STAT && word == k->totalStat;
    }
    case ATTRIB_TIP_TITLE: return notice == ATTRIB_NOTICE_TITLE && word == t->data.argument;
    default: return false;
    }
}

}  // namespace

const wchar* AttribTipText(const AttribTipData& data) {
    switch (data.kind) {
    case ATTRIB_TIP_XP: {
        const u32 xp = ChCliGetStat(0);
        u32 start = 0, next = 0;
        ChCliLevelFromExperience(xp, &start, &next);
        // Shows the distance left, not the total: at xp 1500 with the next level at 3000 the text
        // gets 1500. Stat 9 picks the wording, which changes from 20 upwards.
        return TextFormat(ChCliGetStat(9) > 19 ? 775 : 774, 1u, next - xp, 0u);
    }
    case ATTRIB_TIP_FACTION: {
        const AttribFactionKind* k = AttribFaction(data.argument);
        if (!k) return TextFromId(TEXT_ID_NONE);
        return TextFormat(k->tipText, 1u, ChCliGetStat(k->totalStat), 0u);
    }
    case ATTRIB_TIP_TITLE: return TitleTip(data.argument);
    default: return TextFromId(TEXT_ID_NONE);
    }
}

u32 AttribTipProc(const FrMsgRecord* r, void* in, void* out) {
    Tip* t = r->param ? (Tip*)*r->param : nullptr;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        if (GmShell().tipClassBase) GmShell().tipClassBase((FrClassInfo*)in);
        break;
    case FR_MSG_CREATE: {
        const AttribTipData* data = in ? *(const AttribTipData* const*)in : nullptr;
        // The data is copied into the object, so later renders do not depend on the creator's
        // buffer, which may be a temporary as in the titles' rows.
        t = new (MemAlloc(sizeof(Tip), 0, kSrc, ED_LINE(20))) Tip{r->frame, data ? *data : AttribTipData{99, 0}};
        *r->param = (uintptr_t)t;
        FrRegisterNotice(r->frame,
                         t->data.kind == ATTRIB_TIP_TITLE ? (u32)ATTRIB_NOTICE_TITLE : (u32)CHCLI_NOTICE_STAT);
        Render(t);
        break;
    }
    case FR_MSG_DESTROY:
        // Freeing the memory is enough because Tip holds only plain values and needs no
        // destructor.
        if (t) MemFree(t);
        *r->param = 0;
        break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // Stays 0 by 0 when there is no text child. Otherwise the text is measured in a width of
        // at most 400: an offer of 600 becomes 400, one of 300 stays 300.
        FrSize size{0, 0};
        if (HFrame child = FrGetChild(r->frame, 0))
            FrGetLayoutSize(&size, child, FrSize{m->w < 400 ? m->w : 400, m->h});
        if (m->wanted) *m->wanted = size;
        return 0;
    }
    case CHCLI_NOTICE_STAT:
    case ATTRIB_NOTICE_TITLE:
        if (t && Matches(t, r->message, in)) Render(t);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// Returns the list inside the view, not the view itself, or 0 when the view could not be made;
// callers add their rows to the result directly.
HFrame AttribMakeList(HFrame parent, u32 id, u32 viewStyle, FrProc listProc, bool panel) {
    HFrame view = FrCreate(parent, viewStyle, id, GmShellOr(GmShell().view, CtlViewProc), 0, nullptr);
    if (!view) return 0;
    if (panel && GmShell().panel) FrPushProc(view, GmShell().panel, 0);
    const CtlViewChildDesc content{0, listProc, 0};
    CtlViewSetContent(view, &content);
    return CtlViewGetContent(view);
}

// Must run again after rows are added or moved, since no row can tell its own place. A lone
// visible row gets 3 (first and last), a hidden one 0. Rows compare the flags with their stored
// ones, so an unchanged row does no layout work.
void AttribMarkRows(HFrame list) {
    if (!list) return;
    HFrame first = 0, last = 0;
    CtlFrameListFindVisibleItem(list, 2, 0, &first, nullptr);
    CtlFrameListFindVisibleItem(list, 3, 0, &last, nullptr);
    for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(list, FR_REL_NEXT_CREATED, f)) {
        u32 flags = 0;
        if (FrIsShown(f)) flags = (f == first ? 1u : 0u) | (f == last ? 2u : 0u);
        FrSendMsg(f, 70, (void*)(uintptr_t)flags, nullptr);
    }
}
