// The alliance page: the guilds of the player's alliance in collapsible categories (the leading
// guild, the allied guilds, the invited ones), each guild a row with its cape, its name and tag,
// its faction points and the date it joined or was invited; the leading guild's cape; the
// alliance actions (operation 12 on a guild, leaving the alliance, cancelling an invitation,
// leaving the own hall, travel); the leader's status line with the guild invite box in the
// invited guilds' category, and the alliance invitations.
#include <string.h>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Exe/OsTime.h"
#include "Gm/Gm.h"
#include "Gm/Guild/GuildInt.h"
#include "Gm/Skill/GmSkill.h"
#include "MsCli/MsCli.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"

namespace {

// Shows the alliance as four nested levels of frames (page, list, category, guild row), each with
// its own procedure and a state block on the heap. Guild data travels down as an Entry in
// messages; selection and activation travel up as parent notices until they reach the page, whose
// buttons follow the selected guild. Message and notice codes are private to each level, so 72
// means different things to a row, a category and the list. An operation is confirmed, started and
// then held as pending, which blocks further ones until its result notice arrives.
const char kSrc[] = "GuildAlliance";

// Child ids need to be distinct only under one parent, which is why PAGE_LIST, LIST_VIEW,
// CAT_HEADER and ROW_SELECTION can all be 0. The BTN_ values share the page with the PAGE_ values
// and continue their numbering.
enum : u32 {
    PAGE_LIST = 0,
    PAGE_TABARD = 1,
    PAGE_INVITES = 2,
    BTN_OP12 = 3,
    BTN_LEAVE = 4,
    BTN_LEAVE_HALL = 5,
    BTN_CANCEL = 6,
    BTN_TRAVEL = 7,
    PAGE_CONFIRM = 8,
    LIST_VIEW = 0,
    CAT_HEADER = 0,
    CAT_INVITE = 1,
    CAT_ROWS = 2,
    CAT_STATUS = 3,
    ROW_SELECTION = 0,
    ROW_TABARD = 1,
    ROW_FACTION = 2,
    ROW_TITLE = 3,
    ROW_DATE = 4,
    CATEGORY_INVITED = 1,
    CATEGORY_LEADER = 3,
    NOTICE_TRAVEL_HALL = 0x10000176,
    NOTICE_LEAVE_HALL = 0x10000178,
};

const float kIndent = 16, kCape = 40, kButtonWidth = 150;

// What the alliance says of one of its guilds: the guild, the date it joined or was invited
// (packed day and minute; 0 none) and its category (1 invited, 2 allied, 3 the leading guild).
struct Entry {
    u32 guild;
    u32 date;
    u32 category;
};

// The client's relation number is used unchanged as the category, so the CATEGORY_ values must
// match it.
Entry EntryOf(const GuCliAllianceEntry* e) { return Entry{e->guildId, e->value, e->relation}; }

// Numbers other than 1 and 2 fall through to the leading guild's text, including the 4 that
// CategoryProc uses when it is created without a number.
u32 CategoryHeader(u32 category) { return category == 1 ? 506 : category == 2 ? 505 : 504; }

// ---- a guild's row ----

struct Row {
    HFrame frame;
    Entry entry;
};

// Returns 0 when the frame cannot be made. Later code finds the texts by id and skips a missing
// one.
HFrame MakeText(HFrame parent, u32 id, u32 textStyle, const wchar* name) {
    HFrame text = FrCreate(parent, 0x80000, id, CtlTextProc, 0, name);
    if (!text) return 0;
    FrSetTextStyle(text, textStyle);
    FrSendMsg(text, 75, (void*)(uintptr_t)16, nullptr);
    return text;
}

// Separate from Fill because a guild record notice needs only the points and the cape refreshed,
// not the name or the date.
void FillFaction(Row* o) {
    u32 faction = GUCLI_ALLEGIANCE_NONE, points = 0;
    GuCliGuildGetAllegiance(o->entry.guild, &faction, &points);
    if (HFrame line = FrGetChild(o->frame, ROW_FACTION)) CtlTextSetText(line, TextFormat(34456, 1u, points, 0u));
    GuildShowCape(FrGetChild(o->frame, ROW_TABARD), GuCliGuildGetCape(o->entry.guild));
    FrInvalidateLayout(o->frame);
}

// Works on children found by id, so it may run only after they are created. An unknown name or tag
// is shown as empty text.
void Fill(Row* o) {
    const wchar* name = GuCliGuildGetName(o->entry.guild);
    const wchar* tag = GuCliGuildGetTag(o->entry.guild);
    if (HFrame title = FrGetChild(o->frame, ROW_TITLE))
        CtlTextSetText(title, TextFormat(510, 7u, name ? name : u"", 8u, tag ? tag : u"", 0u));
    if (HFrame date = FrGetChild(o->frame, ROW_DATE)) {
        // A date of 0 hides the line, and the measuring and arranging below then leave no room for
        // it.
        FrShow(date, o->entry.date != 0);
        if (o->entry.date)
            CtlTextSetText(date, TextFormat(o->entry.category == CATEGORY_INVITED ? 31678 : 566, 10u,
                                            ConstTimeFormatDate(1, OsTimeDayMinuteToFileTime(o->entry.date)), 0u));
    }
    FillFaction(o);
}

u32 RowProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    // The frame's parameter slot holds the state block; it is filled at creation and cleared at
    // destruction, hence the null tests in the cases below.
    Row* o = (Row*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The creation value is itself a pointer to an Entry, so it is reached through two levels.
        // It is copied into the Row, because the caller's Entry can be a local variable.
        const Entry* e = in ? *(const Entry* const*)in : nullptr;
        o = new (MemAlloc(sizeof(Row), 0, kSrc, ED_LINE(100))) Row{r->frame, e ? *e : Entry{0, 0, 0}};
        *r->param = (uintptr_t)o;
        if (GmShell().tabard)
            if (HFrame tabard = FrCreate(r->frame, 0, ROW_TABARD, GmShell().tabard, 0, u"Tabard")) FrShow(tabard, 0);
        MakeText(r->frame, ROW_FACTION, 2, u"TxtFaction");
        if (HFrame title = MakeText(r->frame, ROW_TITLE, 7, u"TxtTitle")) GuildColour(title, 0xFFF0F0F0);
        MakeText(r->frame, ROW_DATE, 2, u"TxtJoinDate");
        if (HFrame selection = FrCreate(r->frame, 0, ROW_SELECTION, GmCtlSelectionProc, 0, u"Selection"))
            FrSetZOrder(selection, -1);
        // Must follow the creation of the texts and the tabard, which it looks up by id.
        Fill(o);
        FrRegisterNotice(r->frame, GUCLI_NOTICE_FULL_RECORD);
        FrRegisterNotice(r->frame, GUCLI_NOTICE_SHORT_RECORD);
        break;
    }
    case FR_MSG_DESTROY:
        // Row holds plain values only, so releasing the memory is enough and no destructor has to
        // run.
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case 70:
    // 71 marks the row as selected and 70 takes the mark away; both the title colour and the
    // selection frame change.
    case 71:
        GuildColour(FrGetChild(r->frame, ROW_TITLE), r->message == 71 ? 0xFFFFEAB8 : 0xFFF0F0F0);
        if (HFrame selection = FrGetChild(r->frame, ROW_SELECTION))
            FrSendMsg(selection, 71, (void*)(uintptr_t)(r->message == 71 ? 1 : 0), nullptr);
        return 0;
    // New data for a guild already listed. The row is refilled in place, so its frame stays the
    // same.
    case 72:
        if (o && in) {
            o->entry = *(const Entry*)in;
            Fill(o);
        }
        return 0;
    case GUCLI_NOTICE_FULL_RECORD:
    case GUCLI_NOTICE_SHORT_RECORD:
        // The notice reaches every row; its first word is the guild id, and rows of other guilds
        // ignore it.
        if (o && in && *(const u32*)in == o->entry.guild) FillFaction(o);
        return 1;
    case FR_MSG_MOUSE_DOWN: {
        // A press selects the guild (the selectable list takes code 7); a second one in quick
        // succession activates it (code 8).
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m && m->button != 0) return 0;
        // The frame is copied because handling the first notice may destroy this row; the
        // activation is sent only if the frame is still valid.
        const HFrame frame = r->frame;
        FrNotifyParent(frame, 7, nullptr, nullptr);
        if (m && (m->doublePress & 1) && FrIsValid(frame)) FrNotifyParent(frame, 8, nullptr, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const u32 ids[3] = {ROW_TITLE, ROW_FACTION, ROW_DATE};
        // The texts get the width right of the cape less a gap of 4: at a width of 300 that is
        // 256. Texts 30 high still give a row of 40, the cape's height; texts 52 high give 52.
        const float h = GuildStackHeight(r->frame, ids, 3, m->w - kCape - 4);
        *m->wanted = FrSize{m->w, h > kCape ? h : kCape};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        GuildPlace(FrGetChild(r->frame, ROW_SELECTION), 0, 0, w, h);
        GuildPlace(FrGetChild(r->frame, ROW_TABARD), 0, h - kCape, kCape, h);
        // Heights count upwards, so stacking starts at h and goes down. In a row 52 high the cape
        // takes 12 to 52 and the title begins at 52. The order of the ids and the text width must
        // match the measuring above.
        float top = h;
        for (u32 id : {(u32)ROW_TITLE, (u32)ROW_FACTION, (u32)ROW_DATE}) {
            HFrame c = FrGetChild(r->frame, id);
            if (!c || !FrIsShown(c)) continue;
            const float ch = GuildMeasure(c, w - kCape - 4, top).h;
            GuildPlace(c, kCape + 4, top - ch, w, top);
            top -= ch;
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- a category ----

struct Category {
    HFrame frame;
    // Counts the rows in the list. AddRow and RemoveRow keep it in step, and the header text and
    // the emptiness answer (message 73) rely on it.
    u32 count;
    u32 category;
    u32 quiet;  // a selection made for the list itself is not reported back to it
};

HFrame Rows(HFrame category) { return FrGetChild(category, CAT_ROWS); }

// Rows by guild name (the first 32 characters, plain order); a guild not known keeps its place.
u32 CompareRows(HFrame a, HFrame b) {
    // A row's child id is its guild id. The result is 1 only when a belongs after b. Characters
    // compare by code, so "Zed" comes before "alpha".
    const wchar* na = GuCliGuildGetName(FrGetChildId(a));
    const wchar* nb = GuCliGuildGetName(FrGetChildId(b));
    if (!na || !nb) return 0;
    for (u32 i = 0; i < GUCLI_NAME_CHARS; i++) {
        if (na[i] != nb[i]) return na[i] > nb[i] ? 1 : 0;
        if (!na[i]) break;
    }
    return 0;
}

void Header(Category* c) {
    HFrame header = FrGetChild(c->frame, CAT_HEADER);
    if (!header) return;
    const u32 text = CategoryHeader(c->category);
    // The number is added to the header from two guilds up; a single guild or none shows the plain
    // category text.
    const CodedString* label =
        c->count > 1 ? TextFormat(33692, 10u, TextFromId(text), 1u, c->count, 0u) : TextFromId(text);
    FrSendMsg(header, 73, (void*)label, nullptr);
    FrInvalidateLayout(c->frame);
}

// One bit per category number, so category 3 is tested with mask 8. The bits live in the guild
// context and not in the Category, so a category that is dropped and made again comes back
// collapsed.
bool Collapsed(const Category* c) { return (GuildContextGet()->collapsedAlliance >> c->category) & 1; }

// The invited guilds' status line and, for the alliance's leader, the guild invite box.
void StatusAndInvite(Category* c) {
    // The status line and the invite box belong to the invited guilds alone; for other categories
    // this does nothing.
    if (c->category != CATEGORY_INVITED) return;
    u32 text = 0;
    if (!MsCliIsObserving()) {
        u32 faction = GUCLI_ALLEGIANCE_NONE, points = 0;
        GuCliGuildGetAllegiance(0, &faction, &points);
        // The first condition that holds picks the text: not the leader, then too low a level,
        // then no allegiance. Text 514 remains when all are met, and it also serves below as the
        // condition for the invite box.
        if (!GuCliIsAllianceLeader()) text = 33164;
        else if (GuCliGuildGetLevel(0) < GUCLI_LEVEL_CAPE) text = 33165;
        else text = faction == GUCLI_ALLEGIANCE_NONE ? 33162 : 514;
    }
    HFrame line = FrGetChild(c->frame, CAT_STATUS);
    if (!text) {
        if (line) FrDestroy(line);
    } else {
        if (!line && (line = FrCreate(c->frame, 0x300, CAT_STATUS, CtlTextMlProc, 0, nullptr)))
            FrSendMsg(line, 79, (void*)(uintptr_t)16, nullptr);
        if (line) {
            CtlTextMlSetText(line, TextFromId(text));
            // A collapsed category must not show a line that was just created or refreshed.
            FrShow(line, !Collapsed(c));
        }
    }
    HFrame box = FrGetChild(c->frame, CAT_INVITE);
    // The box is made or destroyed only when the condition changes, so a refresh leaves an
    // existing box and its contents alone.
    if (text == 514 && !box) {
        if ((box = FrCreate(c->frame, 0, CAT_INVITE, GuildInviteEditProc, 0, nullptr))) FrShow(box, !Collapsed(c));
    } else if (text != 514 && box) {
        FrDestroy(box);
    }
    FrInvalidateLayout(c->frame);
}

// The header is left out so that the category can be expanded again. The stored bit is not
// touched; the caller sets it.
void Collapse(Category* c, bool collapsed) {
    for (u32 id : {(u32)CAT_INVITE, (u32)CAT_ROWS, (u32)CAT_STATUS})
        if (HFrame child = FrGetChild(c->frame, id)) FrShow(child, !collapsed);
    FrInvalidateLayout(c->frame);
}

void AddRow(Category* c, const Entry* e) {
    HFrame rows = Rows(c->frame);
    if (!rows) return;
    // A guild already listed is updated in its row, and the count stays as it is.
    if (HFrame row = CtlFrameListGetItem(rows, e->guild)) {
        FrSendMsg(row, 72, (void*)e, nullptr);
        FrSendMsg(rows, 81, (void*)(uintptr_t)e->guild, nullptr);
        return;
    }
    if (!CtlFrameListAddItem(rows, 0, e->guild, RowProc, (uintptr_t)e)) return;
    // Counted only once the list has accepted the row, so a failed creation does not distort the
    // header.
    c->count++;
    Header(c);
}

// Returns 1 if the guild was listed here, which lets the list stop searching.
u32 RemoveRow(Category* c, u32 guild) {
    HFrame rows = Rows(c->frame);
    if (!rows || !CtlFrameListGetItem(rows, guild)) return 0;
    FrSendMsg(rows, 72, (void*)(uintptr_t)guild, nullptr);
    // The count is unsigned, so taking one from 0 would wrap to a huge number and the category
    // would never read as empty.
    if (c->count) c->count--;
    else LogPrintf(2, "Guild: alliance category %u lost a guild it did not count", c->category);
    Header(c);
    return 1;
}

// The first guild of the category in its order, selected; 0 when it has none.
u32 SelectFirst(Category* c) {
    HFrame rows = Rows(c->frame);
    HFrame first = 0;
    u32 guild = 0;
    if (rows) CtlFrameListFindItem(rows, 2, 0, &first, &guild);
    if (!first) return 0;
    // Selecting makes the list report code 8, which CategoryProc would pass upwards as if the
    // player had chosen. The counter holds that back, and the caller gets the guild as the return
    // value.
    c->quiet++;
    FrSendMsg(rows, 88, (void*)(uintptr_t)guild, nullptr);
    c->quiet--;
    return guild;
}

// The category's header height: what it measures, at least a line.
float HeaderHeight(HFrame category, float w) {
    const float measured = GuildMeasure(FrGetChild(category, CAT_HEADER), w, 0).h;
    // With a text line of 14 the header is at least 20 high, even if its frame measures less or is
    // missing.
    const float line = FrGetTextLineHeight(category) + 6;
    return measured > line ? measured : line;
}

u32 CategoryProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Category* c = (Category*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 category = in ? (u32) * (const uintptr_t*)in : 4;
        c = new (MemAlloc(sizeof(Category), 0, kSrc, ED_LINE(300))) Category{r->frame, 0, category, 0};
        *r->param = (uintptr_t)c;
        const wchar* label = TextFromId(CategoryHeader(category));
        HFrame header = FrCreate(r->frame, 0x300, CAT_HEADER, GmShellOr(GmShell().groupHeader, CtlDefProc),
                                 (uintptr_t)&label, nullptr);
        if (header && GmShell().groupHeader) FrSendMsg(header, 72, (void*)(uintptr_t)1, nullptr);
        if (HFrame rows = FrCreate(r->frame, 0x200, CAT_ROWS, CtlFrameListSelectProc, 0, nullptr)) {
            FrSetMouseFlags(rows, 0, 0xFFFFFFFF);
            FrSendMsg(rows, 84, (void*)CompareRows, nullptr);
        }
        Header(c);
        // Only this category has a status line, so only it listens for the notices that can change
        // it.
        if (category == CATEGORY_INVITED) {
            StatusAndInvite(c);
            for (u32 code : {(u32)GUCLI_NOTICE_ALLIANCE_ADDED, (u32)GUCLI_NOTICE_RANK, (u32)GUCLI_NOTICE_ALLEGIANCE,
                             (u32)GUCLI_NOTICE_LEVEL})
                FrRegisterNotice(r->frame, code);
        }
        FrSetMouseFlags(r->frame, 0, 0xFFFFFFFF);
        // Done last because Collapse hides only the children that exist by then.
        if (Collapsed(c)) {
            if (header && GmShell().groupHeader) FrSendMsg(header, 72, (void*)(uintptr_t)0, nullptr);
            Collapse(c, true);
        }
        break;
    }
    case FR_MSG_DESTROY:
        if (c) MemFree(c);
        *r->param = 0;
        break;
    case 70:
        if (HFrame rows = Rows(r->frame)) FrSendMsg(rows, 86, nullptr, nullptr);
        return 0;
    case 72:
        if (c && in) AddRow(c, (const Entry*)in);
        return 0;
    case 73:
        // A category without state answers that it is empty.
        if (out) *(u32*)out = !c || c->count == 0;
        return 0;
    case 74: {
        const u32 held = c ? RemoveRow(c, (u32)(uintptr_t)in) : 0;
        if (out) *(u32*)out = held;
        return 0;
    }
    case 75: {
        const u32 guild = c ? SelectFirst(c) : 0;
        if (out) *(u32*)out = guild;
        return 0;
    }
    // Updates the guild only if it is listed here and reports whether it was; unlike message 72 it
    // never adds a row.
    case 76: {
        const Entry* e = (const Entry*)in;
        HFrame rows = Rows(r->frame);
        HFrame row = e && rows ? CtlFrameListGetItem(rows, e->guild) : 0;
        if (row) FrSendMsg(row, 72, (void*)e, nullptr);
        if (out) *(u32*)out = row ? 1 : 0;
        return 0;
    }
    case GUCLI_NOTICE_ALLIANCE_ADDED: {
        const GuCliAllianceEntry* e = in ? *(const GuCliAllianceEntry* const*)in : nullptr;
        // Only the player's own guild matters here, because its entry can change who leads the
        // alliance.
        if (c && e && e->guildId && e->guildId == GuCliGetPlayerGuildId()) StatusAndInvite(c);
        return 1;
    }
    case GUCLI_NOTICE_RANK:
    case GUCLI_NOTICE_ALLEGIANCE:
    case GUCLI_NOTICE_LEVEL:
        if (c) StatusAndInvite(c);
        return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!c) return 0;
        if (n->childId == CAT_HEADER && n->code == 6) {
            const bool expanded = (uintptr_t)n->in != 0;
            u32& bits = GuildContextGet()->collapsedAlliance;
            // Collapsing category 2 with bits at 0 gives 4; expanding it again clears that bit and
            // leaves the other categories as they were.
            bits = expanded ? bits & ~(1u << c->category) : bits | (1u << c->category);
            Collapse(c, !expanded);
        } else if (n->childId == CAT_ROWS && n->code == 8 && !c->quiet) {
            // A guild was selected: the list makes this category its selection, then hears of
            // the guild.
            const HFrame frame = r->frame;
            // Read before the first notice, since the parent may destroy this frame while handling
            // it; the second notice is sent only if the frame is still valid.
            const u32 guild = (u32)(uintptr_t)n->in;
            FrNotifyParent(frame, 7, nullptr, nullptr);
            if (FrIsValid(frame)) FrNotifyParent(frame, 9, (void*)(uintptr_t)guild, nullptr);
        } else if (n->childId == CAT_ROWS && n->code == 6 && n->in && ((const FrNotifyRecord*)n->in)->code == 8) {
            // Code 6 wraps a notice from one of the rows. The inner code 8 is a row's activation,
            // and its child id is the guild.
            FrNotifyParent(r->frame, 8, (void*)(uintptr_t)((const FrNotifyRecord*)n->in)->childId, nullptr);
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const u32 ids[] = {CAT_STATUS, CAT_INVITE, CAT_ROWS};
        *m->wanted = FrSize{m->w, HeaderHeight(r->frame, m->w) + FrGetTextLineHeight(r->frame) / 2 +
                                      GuildStackHeight(r->frame, ids, 3, m->w - kIndent)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        const float hh = HeaderHeight(r->frame, w);
        GuildPlace(FrGetChild(r->frame, CAT_HEADER), 0, h - hh, w, h);
        // Repeats the sum used for measuring. With a line of 14, a header of 20 and 80 of content
        // the height is 20 + 7 + 80 = 107: the header takes 87 to 107 and the content starts at 80
        // and goes down.
        float top = h - hh - FrGetTextLineHeight(r->frame) / 2;
        for (u32 id : {(u32)CAT_STATUS, (u32)CAT_INVITE, (u32)CAT_ROWS}) {
            HFrame child = FrGetChild(r->frame, id);
            if (!child || !FrIsShown(child)) continue;
            const float ch = GuildMeasure(child, w - kIndent, top).h;
            GuildPlace(child, kIndent, top - ch, w, top);
            top -= ch;
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the list of categories ----

struct List {
    HFrame frame;
    // Guild id of the selection, 0 for none.
    u32 selected;
    u32 keepInvited;  // the invited guilds' category stays even when empty
    // While this is not 0, ListProc drops the notices caused by its own selecting and clearing.
    u32 quiet;
};

HFrame Categories(HFrame list) { return CtlViewGetContent(FrGetChild(list, LIST_VIEW)); }

// Categories come in the order of their user values, the complement of their numbers: the
// leading guild first.
u32 CompareCategories(HFrame a, HFrame b) { return FrGetUserData(a) > FrGetUserData(b) ? 1 : 0; }

HFrame CategoryOf(HFrame list, u32 category, bool make) {
    // The complement is stored as the category's user value for CompareCategories: ~3 is smaller
    // than ~2, and ~2 smaller than ~1, which gives the order 3, 2, 1. Without make, a missing
    // category yields 0.
    return GuildCategoryOf(Categories(list), category, make, CategoryProc, ~(uintptr_t)category);
}

// Asks the category itself through message 73 and takes it out of the list if it has no guilds
// left. An invited category that is to be kept is exempt.
void DropIfEmpty(List* l, HFrame category) {
    const u32 number = FrGetChildId(category);
    if (number == CATEGORY_INVITED && l->keepInvited) return;
    u32 empty = 0;
    FrSendMsg(category, 73, nullptr, &empty);
    if (empty) FrSendMsg(Categories(l->frame), 72, (void*)(uintptr_t)number, nullptr);
}

void Remove(List* l, u32 guild) {
    HFrame cats = Categories(l->frame);
    for (HFrame c = cats ? FrGetRelative(cats, FR_REL_FIRST_CREATED, 0) : 0; c;
         c = FrGetRelative(cats, FR_REL_NEXT_CREATED, c)) {
        u32 held = 0;
        FrSendMsg(c, 74, (void*)(uintptr_t)guild, &held);
        if (!held) continue;
        // The page must hear that its selection is gone, or its buttons would go on acting on a
        // guild no longer listed.
        if (l->selected == guild) {
            l->selected = 0;
            FrNotifyParent(l->frame, 7, nullptr, nullptr);
        }
        // This may destroy c, so the loop must not go on to ask for its successor. Add keeps a
        // guild in one category at a time, so nothing is left to find.
        DropIfEmpty(l, c);
        return;
    }
}

void Add(List* l, const Entry* e) {
    if (!e->guild || e->category < CATEGORY_INVITED || e->category > CATEGORY_LEADER) {
        LogPrintf(2, "Guild: alliance guild %u of category %u is not listed", e->guild, e->category);
        return;
    }
    // A guild that moved to another category leaves its old one first.
    u32 held = 0;
    // If the guild is already in the right category, it is updated in place and the selection
    // survives.
    if (HFrame c = CategoryOf(l->frame, e->category, false)) FrSendMsg(c, 76, (void*)e, &held);
    if (held) return;
    // When guild 50 goes from invited (1) to allied (2), category 2 answers 0 to message 76,
    // Remove takes the guild out of category 1, and message 72 then adds it to category 2. If it
    // was selected, the selection is lost on the way.
    Remove(l, e->guild);
    if (HFrame c = CategoryOf(l->frame, e->category, true)) FrSendMsg(c, 72, (void*)e, nullptr);
}

void KeepInvited(List* l, u32 keep) {
    // Set before DropIfEmpty runs, because that function reads it to decide whether the empty
    // category may go.
    l->keepInvited = keep;
    if (keep) CategoryOf(l->frame, CATEGORY_INVITED, true);
    else if (HFrame c = CategoryOf(l->frame, CATEGORY_INVITED, false)) DropIfEmpty(l, c);
}

u32 SelectFirst(List* l) {
    HFrame cats = Categories(l->frame);
    HFrame first = 0;
    u32 category = 0;
    if (cats) CtlFrameListFindVisibleItem(cats, 2, 0, &first, &category);
    u32 guild = 0;
    // The category selects its first guild and returns it; only then is the category itself made
    // the selection of the outer list.
    if (first) FrSendMsg(first, 75, nullptr, &guild);
    if (!guild) return 0;
    // No notice goes to the page for this selection, so the caller has to take the guild from the
    // result.
    l->quiet++;
    FrSendMsg(cats, 88, (void*)(uintptr_t)category, nullptr);
    l->quiet--;
    l->selected = guild;
    return guild;
}

u32 ListProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    List* l = (List*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        l = new (MemAlloc(sizeof(List), 0, kSrc, ED_LINE(500))) List{r->frame, 0, 0, 0};
        *r->param = (uintptr_t)l;
        if (HFrame cats = GuildMakeList(r->frame, LIST_VIEW, 0x20000, CtlFrameListSelectProc, 0))
            FrSendMsg(cats, 84, (void*)CompareCategories, nullptr);
        break;
    case FR_MSG_DESTROY:
        if (l) MemFree(l);
        *r->param = 0;
        break;
    case 70:
        if (l && in) Add(l, (const Entry*)in);
        return 0;
    case 71:
        if (l) Remove(l, (u32)(uintptr_t)in);
        return 0;
    case 72:
        if (l && in) Add(l, (const Entry*)in);
        return 0;
    case 73:
        if (HFrame cats = Categories(r->frame)) {
            // Clearing the list can raise selection notices for frames that are going away; the
            // counter keeps them from the page.
            if (l) l->quiet++;
            FrSendMsg(cats, 70, nullptr, nullptr);
            if (l) l->quiet--;
        }
        if (l) {
            l->selected = 0;
            // Clearing also removed the invited category, so it is made again if it is to stay.
            if (l->keepInvited) KeepInvited(l, 1);
        }
        return 0;
    case 74:
        if (l) KeepInvited(l, (u32)(uintptr_t)in);
        return 0;
    case 75: {
        const u32 guild = l ? SelectFirst(l) : 0;
        if (out) *(u32*)out = guild;
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Code 6 from the view wraps a category's notice. Its inner 8, an activation, goes to the
        // page as 6, and its inner 9, a selection, goes as 7. A category's code 7 is not passed
        // on.
        const FrNotifyRecord* inner = n->code == 6 ? (const FrNotifyRecord*)n->in : nullptr;
        if (!l || l->quiet || n->childId != LIST_VIEW || !inner) return 0;
        if (inner->code == 8) {
            FrNotifyParent(r->frame, 6, inner->in, nullptr);
        } else if (inner->code == 9) {
            l->selected = (u32)(uintptr_t)inner->in;
            FrNotifyParent(r->frame, 7, inner->in, nullptr);
        }
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        GuildPlace(FrGetChild(r->frame, LIST_VIEW), 0, 0, size[0], size[1]);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the page ----

struct Page {
    HFrame frame;
    u32 selected;
    // The transaction that is running, 0 for none. While it is set, Confirm and Start refuse and
    // the buttons that act on the selected guild are disabled.
    u32 pending;
};

HFrame GuildList(HFrame page) { return FrGetChild(page, PAGE_LIST); }

void Cape(HFrame page) { GuildShowCape(FrGetChild(page, PAGE_TABARD), GuCliGuildGetCape(GuCliAllianceGetLeaderId())); }

bool Leads() { return GuCliIsAllianceLeader() && !MsCliIsObserving(); }

// The invite box sits inside the invited category, so a leader needs that category even when no
// guild is invited.
void KeepInvited(HFrame page) {
    if (HFrame list = GuildList(page)) FrSendMsg(list, 74, (void*)(uintptr_t)(Leads() ? 1 : 0), nullptr);
}

// Works everything out anew, so it has to be called after each change of selection, pending
// operation, rank or relation. For a leader with an invited guild selected, the cancel and travel
// buttons are shown, and travel is disabled.
void Buttons(Page* p) {
    const bool leader = Leads();
    const bool own = p->selected && p->selected == GuCliGetPlayerGuildId();
    const u32 category = p->selected ? GuCliAllianceGetRelation(p->selected) : 0;
    const u32 status = p->selected ? GuCliGuildGetLevel(p->selected) : 0;
    const u32 rank = GuCliGetPlayerRank();
    const bool free = p->selected && !p->pending;
    // This button exists only if the page was made in the own hall. With the own guild selected it
    // then takes the place of the travel button.
    HFrame hall = FrGetChild(p->frame, BTN_LEAVE_HALL);
    struct {
        u32 id;
        bool shown, enabled;
    } rows[5] = {
        {BTN_OP12, leader && !own && category != 1, free && leader && !own && category != 1},
        {BTN_LEAVE, own && rank == 5, free && own && rank == 5 && category != 3},
        {BTN_LEAVE_HALL, own, free && own},
        {BTN_CANCEL, leader && category == 1, free && leader && category == 1},
        {BTN_TRAVEL, !(own && hall), free && !(own && hall) && status >= GUILD_STATUS_HALL && category != 1},
    };
    for (const auto& row : rows)
        if (HFrame b = FrGetChild(p->frame, row.id)) {
            FrShow(b, row.shown);
            FrEnable(b, row.shown && row.enabled);
        }
    FrInvalidateLayout(p->frame);
}

void Invitations(HFrame page) {
    HFrame list = FrGetChild(page, PAGE_INVITES);
    const bool any = GuCliInvitationCount(GUCLI_INVITE_ALLIANCE) != 0;
    // The list exists only while there are invitations, so arranging gives it no space otherwise.
    if (any && !list) FrCreate(page, 0, PAGE_INVITES, GuildInvitationListProc, GUCLI_INVITE_ALLIANCE, u"InviteList");
    else if (!any && list) FrDestroy(list);
    FrInvalidateLayout(page);
}

void Confirm(Page* p, u32 type) {
    if (!p->selected || p->pending) return;
    const wchar* name = GuCliGuildGetName(p->selected);
    const CodedString* text = type == 14 ? TextFromId(597)
                              : name     ? TextFormat(type == 12 ? 612 : 1850, 7u, name, 0u)
                                         : TextFromId(type == 12 ? 612 : 1850);
    // The operation type goes with the box and comes back as its user data when the player
    // confirms.
    GuildConfirm(p->frame, PAGE_CONFIRM, 0x254030, text, type);
}

void Start(Page* p, u32 type) {
    // Checked again because the selection or the pending operation can change while the
    // confirmation box is open.
    if (!p->selected || p->pending) return;
    wchar name[GUILD_NAME_CHARS] = {};
    const wchar* selected = GuCliGuildGetName(p->selected);
    const wchar* leader = GuCliGuildGetName(GuCliAllianceGetLeaderId());
    // Leaving (14) carries the leading guild's name; the other operations carry the selected
    // guild's.
    if (type == 14 && leader) StrCopyW(name, leader, GUILD_NAME_CHARS);
    else if (type != 14 && selected) StrCopyW(name, selected, GUILD_NAME_CHARS);
    uintptr_t target = 0;
    // Operation 12 takes the guild id as its target, 17 the name, and 14 none. For 17 the target
    // points to the local buffer, which lasts only until this function returns.
    if (type == 12) target = p->selected;
    else if (type == 17) target = (uintptr_t)name;
    p->pending = GuildTransactionStart(type, target, name);
    Buttons(p);
}

void Travel(Page* p) {
    const u8* hall = p->selected ? GuCliAllianceGetGuildGuid(p->selected) : nullptr;
    if (!hall) return;
    u8 guid[16];
    memcpy(guid, hall, sizeof guid);
    FrPostNotice(NOTICE_TRAVEL_HALL, guid, nullptr);
}

// A guild activated in the list: the button that leaves the own hall, else the travel button,
// as a press would.
void Activate(Page* p) {
    for (u32 id : {(u32)BTN_LEAVE_HALL, (u32)BTN_TRAVEL}) {
        HFrame b = FrGetChild(p->frame, id);
        // The first button that is shown decides: if it is disabled, nothing happens and the other
        // is not tried.
        if (!b || !FrIsShown(b)) continue;
        if (FrIsEnabled(b)) FrSendMsg(b, 70, nullptr, nullptr);
        return;
    }
}

void AddEntry(HFrame page, const GuCliAllianceEntry* e) {
    const Entry entry = EntryOf(e);
    if (HFrame list = GuildList(page)) FrSendMsg(list, 70, (void*)&entry, nullptr);
}

}  // namespace

u32 GuildAlliancePageProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        p = new (MemAlloc(sizeof(Page), 0, kSrc, ED_LINE(700))) Page{r->frame, 0, 0};
        *r->param = (uintptr_t)p;
        FrCreate(r->frame, 0x100, PAGE_LIST, ListProc, 0, u"AllianceList");
        if (GmShell().tabard)
            if (HFrame tabard = FrCreate(r->frame, 0x6100, PAGE_TABARD, GmShell().tabard, 0, nullptr))
                FrSetZOrder(tabard, -1);
        GuildButton(r->frame, 0x20100, BTN_CANCEL, 509, nullptr);
        GuildButton(r->frame, 0x20100, BTN_OP12, 507, nullptr);
        GuildButton(r->frame, 0x20100, BTN_LEAVE, 565, nullptr);
        // Whether these two buttons exist is settled once, when the page is made; code that uses
        // them has to allow for their absence.
        if (GuildInOwnHall()) GuildButton(r->frame, 0x20100, BTN_LEAVE_HALL, 512, nullptr);
        if (GuildTravelAllowed()) GuildButton(r->frame, 0x20100, BTN_TRAVEL, 508, nullptr);
        for (const GuCliAllianceEntry* e = GuCliAllianceNext(nullptr); e; e = GuCliAllianceNext(e))
            AddEntry(r->frame, e);
        KeepInvited(r->frame);
        Buttons(p);
        Invitations(r->frame);
        // The first guild of the first category shown.
        u32 first = 0;
        // The list selects without sending a notice, so the page takes the guild from the reply
        // and updates its buttons a second time.
        if (HFrame list = GuildList(r->frame)) FrSendMsg(list, 75, nullptr, &first);
        p->selected = first;
        Buttons(p);
        Cape(r->frame);
        for (u32 code :
             {(u32)GUCLI_NOTICE_ALLIANCE_ADDED, (u32)GUCLI_NOTICE_ALLIANCE_REMOVED, (u32)GUCLI_NOTICE_ALLIANCE_CLEARED,
              (u32)GUCLI_NOTICE_RANK, (u32)GUCLI_NOTICE_FULL_RECORD, (u32)GUCLI_NOTICE_SHORT_RECORD,
              (u32)GUCLI_NOTICE_INVITATION, (u32)GUCLI_NOTICE_INVITATION_GONE, (u32)GUCLI_NOTICE_RESULT})
            FrRegisterNotice(r->frame, code);
        break;
    }
    case FR_MSG_DESTROY:
        if (p) MemFree(p);
        *r->param = 0;
        break;
    case GUCLI_NOTICE_ALLIANCE_ADDED: {
        const GuCliAllianceEntry* e = in ? *(const GuCliAllianceEntry* const*)in : nullptr;
        if (!p || !e) return 1;
        AddEntry(r->frame, e);
        // The own guild's entry may change who leads, and with that whether the invited category
        // must stay.
        if (e->guildId && e->guildId == GuCliGetPlayerGuildId()) KeepInvited(r->frame);
        if (e->relation == CATEGORY_LEADER) Cape(r->frame);
        Buttons(p);
        return 1;
    }
    case GUCLI_NOTICE_ALLIANCE_REMOVED:
        if (p && in)
            if (HFrame list = GuildList(r->frame)) FrSendMsg(list, 71, (void*)(uintptr_t) * (const u32*)in, nullptr);
        // If the removed guild was selected, the list has already reported code 7 and p->selected
        // is 0 by now.
        if (p) Buttons(p);
        return 1;
    case GUCLI_NOTICE_ALLIANCE_CLEARED:
        if (p) {
            // Reset here because the list reports nothing when it is cleared as a whole.
            p->selected = 0;
            if (HFrame list = GuildList(r->frame)) FrSendMsg(list, 73, nullptr, nullptr);
            Buttons(p);
        }
        return 1;
    case GUCLI_NOTICE_RANK:
        KeepInvited(r->frame);
        if (p) Buttons(p);
        return 1;
    case GUCLI_NOTICE_FULL_RECORD:
    case GUCLI_NOTICE_SHORT_RECORD:
        if (in && *(const u32*)in == GuCliAllianceGetLeaderId()) Cape(r->frame);
        return 1;
    case GUCLI_NOTICE_INVITATION:
    case GUCLI_NOTICE_INVITATION_GONE: Invitations(r->frame); return 1;
    case GUCLI_NOTICE_RESULT: {
        const GuCliResultNotice* n = (const GuCliResultNotice*)in;
        // Only the result of this page's own transaction frees the buttons; results of other
        // operations pass by.
        if (p && n && p->pending && n->transaction == p->pending) {
            p->pending = 0;
            Buttons(p);
        }
        return 1;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!p) return 0;
        if (n->code == 6 && n->childId == BTN_OP12) Confirm(p, 12);
        else if (n->code == 6 && n->childId == BTN_LEAVE) Confirm(p, 14);
        else if (n->code == 6 && n->childId == BTN_CANCEL) Confirm(p, 17);
        else if (n->code == 6 && n->childId == BTN_LEAVE_HALL) FrPostNotice(NOTICE_LEAVE_HALL, nullptr, nullptr);
        else if (n->code == 6 && n->childId == BTN_TRAVEL) Travel(p);
        else if (n->childId == PAGE_CONFIRM && n->code == 11) Start(p, (u32)FrGetUserData(n->frame));
        else if (n->childId == PAGE_LIST && n->code == 6) Activate(p);
        else if (n->childId == PAGE_LIST && n->code == 7 && p->selected != (u32)(uintptr_t)n->in) {
            // Reached only for a different guild than before; the value is 0 when the list lost
            // its selection.
            p->selected = (u32)(uintptr_t)n->in;
            Buttons(p);
        }
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        float top = h;
        if (HFrame invites = FrGetChild(r->frame, PAGE_INVITES)) {
            const float ch = GuildMeasure(invites, w, h).h;
            GuildPlace(invites, 0, top - ch, w, top);
            top -= ch;
        }
        // Shown buttons are 24 high and 26 apart, and hidden ones leave no gap. At 500 by 400
        // without invitations the first button takes 350 to 500 across and 376 to 400 in height,
        // the next one 350 to 374, and the list is 346 wide.
        float by = top;
        for (u32 id : {(u32)BTN_TRAVEL, (u32)BTN_LEAVE_HALL, (u32)BTN_LEAVE, (u32)BTN_OP12, (u32)BTN_CANCEL}) {
            HFrame b = FrGetChild(r->frame, id);
            if (!b || !FrIsShown(b)) continue;
            GuildPlace(b, w - kButtonWidth, by - 24, w, by);
            by -= 26;
        }
        HFrame tabard = FrGetChild(r->frame, PAGE_TABARD);
        if (tabard && FrIsShown(tabard)) GuildPlace(tabard, w - kButtonWidth, 0, w - kButtonWidth + 64, 128);
        GuildPlace(GuildList(r->frame), 0, 0, w - kButtonWidth - 4, top);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
