// The status page: the message of the day, which officers and the leader may edit (up to 256
// characters, sent as request 0xC5), with its author; and the guild's history, newest first.
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Exe/OsTime.h"
#include "Gm/Guild/GuildInt.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"

namespace {

// Builds the status page from two child frames, one for the message and one for the history, and
// keeps no state of its own beside the controls. Whether the message is being edited is read back
// from the Cancel button, so Buttons() is what starts and ends editing. Guild client notices bring
// in new texts, ranks and events, while Submit shows its own result at once. The message and
// history ids both start at 0 because an id is looked up under its own parent.
enum : u32 {
    STATUS_MOTD = 0,
    STATUS_HISTORY = 1,
    MOTD_TITLE = 0,
    MOTD_AUTHOR = 1,
    MOTD_EDIT = 2,
    MOTD_BTN_EDIT = 3,
    MOTD_BTN_CANCEL = 4,
    MOTD_BTN_SUBMIT = 5,
    HISTORY_TITLE = 0,
    HISTORY_LIST = 1,
};

HFrame Child(HFrame f, u32 id) { return FrGetChild(f, id); }

// Editing lasts exactly while Cancel is enabled.
bool Editing(HFrame motd) {
    HFrame cancel = Child(motd, MOTD_BTN_CANCEL);
    return cancel && FrIsEnabled(cancel);
}

// Below rank 4 the three buttons are hidden and disabled, which also makes Editing() false. For an
// officer, editing disables Edit and enables Cancel and Submit; otherwise the reverse.
void Buttons(HFrame motd, bool editing) {
    const bool officer = GuCliGetPlayerRank() >= 4;
    const u32 ids[3] = {MOTD_BTN_EDIT, MOTD_BTN_CANCEL, MOTD_BTN_SUBMIT};
    for (u32 id : ids)
        if (HFrame b = Child(motd, id)) {
            FrShow(b, officer);
            FrEnable(b, officer && (id == MOTD_BTN_EDIT ? !editing : editing));
        }
    // Showing or hiding the buttons changes the height of their row, so the layout has to be
    // redone.
    FrInvalidateLayout(motd);
}

// A null text leaves the field's content alone, which Submit uses to keep what was just typed.
void Line(HFrame motd, const wchar* text, bool editing) {
    HFrame edit = Child(motd, MOTD_EDIT);
    if (!edit) return;
    if (text) CtlEditSetText(edit, text);
    FrSendMsg(edit, 75, (void*)(uintptr_t)(editing ? 0 : 1), nullptr);
    if (editing) FrSetFocus(edit);
}

void Author(HFrame motd, const wchar* author) {
    if (HFrame line = Child(motd, MOTD_AUTHOR))
        CtlTextSetText(line, author && *author ? TextFormat(579, 7u, author, 0u) : TextFromId(0));
}

void ReleaseFocus(HFrame motd) {
    // Focus is dropped only if this field holds it, so another control's focus is not taken away.
    if (HFrame edit = Child(motd, MOTD_EDIT))
        if (FrHasFocus(edit)) FrSetFocus(0);
}

// Throws the draft away by loading text and author from the guild client again.
void Cancel(HFrame motd) {
    Buttons(motd, false);
    Line(motd, GuCliGetMotd(), false);
    Author(motd, GuCliGetMotdAuthor());
    ReleaseFocus(motd);
}

void Submit(HFrame motd) {
    // One place more than the character limit, for the terminator, which is set again after the
    // read so the text ends even when the field is full.
    wchar text[GUCLI_MOTD_CHARS + 1] = {};
    if (HFrame edit = Child(motd, MOTD_EDIT)) CtlEditGetText(edit, GUCLI_MOTD_CHARS + 1, text);
    text[GUCLI_MOTD_CHARS] = 0;
    GuCliSetMotd(text, 0);
    // Ends editing, so message notices are accepted again from here on.
    Buttons(motd, false);
    Line(motd, nullptr, false);
    // Shows the player's own character as author without waiting for a notice; an empty message
    // gets no author.
    Author(motd, text[0] ? GuCliGetGuildCharacterName() : nullptr);
    ReleaseFocus(motd);
}

const float kMotdGap = 4;

// The heights of the message's rows at a width: the title and the author as tall as their
// words (at least a line), the message three lines, the buttons as tall as the tallest shown.
struct MotdRows {
    float title, edit, author, buttons;
};

MotdRows MeasureMotd(HFrame motd, float w) {
    // With a text line of 16 the row unit is 20, so the message field measures 60 and the title
    // and author at least 20 each.
    const float line = FrGetTextLineHeight(motd) + 4;
    auto atLeastLine = [&](u32 id) {
        const float h = GuildMeasure(Child(motd, id), w, 10000).h;
        return h > line ? h : line;
    };
    MotdRows rows{atLeastLine(MOTD_TITLE), 3 * line, atLeastLine(MOTD_AUTHOR), 0};
    for (u32 id : {(u32)MOTD_BTN_EDIT, (u32)MOTD_BTN_SUBMIT, (u32)MOTD_BTN_CANCEL}) {
        // Measured at a third of the width because the arrangement sets the three buttons side by
        // side.
        const float h = GuildMeasure(Child(motd, id), w / 3, 10000).h;
        if (h > rows.buttons) rows.buttons = h;
    }
    return rows;
}

}  // namespace

// Handles the message part: builds the controls, turns button and field notifications into edit,
// cancel or submit, and takes in notices from the guild client. Measuring and arranging both use
// MeasureMotd, so the two agree on the row heights.
u32 GuildMotdProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE: {
        if (HFrame title = FrCreate(f, 0x80000, MOTD_TITLE, CtlTextProc, 0, u"TxtTitle")) {
            CtlTextSetText(title, TextFromId(580));
            FrSetTextStyle(title, 8);
        }
        GuildButton(f, 0x20000, MOTD_BTN_EDIT, 18, u"BtnEdit");
        GuildButton(f, 0x20000, MOTD_BTN_SUBMIT, 23, u"BtnSubmit");
        GuildButton(f, 0x20000, MOTD_BTN_CANCEL, 24, u"BtnCancel");
        // The field is held to the same character count as the buffer in Submit.
        if (HFrame edit =
                FrCreate(f, 0x2E0000, MOTD_EDIT, GmShellOr(GmShell().nameEdit, CtlEditProc), 0, u"EditMessage"))
            FrSendMsg(edit, 74, (void*)(uintptr_t)GUCLI_MOTD_CHARS, nullptr);
        FrCreate(f, 0xC8000, MOTD_AUTHOR, CtlTextProc, 0, u"TxtAuthor");
        // The first fill uses the same three helpers as Cancel, once all the controls they look up
        // exist.
        Buttons(f, false);
        Line(f, GuCliGetMotd(), false);
        Author(f, GuCliGetMotdAuthor());
        FrRegisterNotice(f, GUCLI_NOTICE_MOTD);
        FrRegisterNotice(f, GUCLI_NOTICE_RANK);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == MOTD_BTN_EDIT && n->code == 6) {
            Buttons(f, true);
            // The draft starts from the guild client's current text, not from what the field
            // happens to show.
            Line(f, GuCliGetMotd(), true);
            if (HFrame line = Child(f, MOTD_AUTHOR)) CtlTextSetText(line, TextFromId(578));
        } else if (n->childId == MOTD_BTN_CANCEL && n->code == 6) {
            Cancel(f);
        } else if (n->childId == MOTD_BTN_SUBMIT && n->code == 6) {
            Submit(f);
        } else if (n->childId == MOTD_EDIT && n->code == 9) {
            // Codes 9 and 10 from the field act through the Submit and Cancel buttons. The enabled
            // test makes them do nothing outside editing.
            if (HFrame b = Child(f, MOTD_BTN_SUBMIT))
                if (FrIsEnabled(b)) FrSendMsg(b, 70, nullptr, nullptr);
        } else if (n->childId == MOTD_EDIT && n->code == 10) {
            if (HFrame b = Child(f, MOTD_BTN_CANCEL))
                if (FrIsEnabled(b)) FrSendMsg(b, 70, nullptr, nullptr);
        }
        return 0;
    }
    case GUCLI_NOTICE_RANK: {
        // A notice without data counts as rank 0 and so ends any editing.
        const u32 rank = in ? *(const u32*)in : 0;
        // Losing officer rank in mid-edit discards the draft; an officer whose rank changes but
        // stays at 4 or more goes on editing.
        if (rank < 4 && Editing(f)) Cancel(f);
        Buttons(f, Editing(f));
        return 1;
    }
    case GUCLI_NOTICE_MOTD: {
        const GuCliMotdNotice* n = (const GuCliMotdNotice*)in;
        // A message arriving during editing must not overwrite the draft. It is not lost: Cancel
        // reads the current text from the guild client.
        if (n && !Editing(f)) {
            Line(f, n->text, false);
            Author(f, n->author);
        }
        return 1;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const MotdRows rows = MeasureMotd(f, m->w);
        *m->wanted = FrSize{m->w, rows.title + rows.edit + rows.author + rows.buttons + 3 * kMotdGap};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        // From the top: the title, the message, its author; the officers' buttons along the
        // bottom. The message takes what the others leave.
        const MotdRows rows = MeasureMotd(f, w);
        GuildPlace(Child(f, MOTD_TITLE), 0, h - rows.title, w, h);
        // Worked upward from the buttons. With h 200, title 20, buttons 24 and author 20, the
        // author spans 28 to 48 and the message 52 to 176. Without buttons their gap goes too and
        // the author sits at 0.
        const float author = rows.buttons + (rows.buttons > 0 ? kMotdGap : 0);
        GuildPlace(Child(f, MOTD_AUTHOR), 0, author, w, author + rows.author);
        GuildPlace(Child(f, MOTD_EDIT), 0, author + rows.author + kMotdGap, w, h - rows.title - kMotdGap);
        const float bw = w / 3;
        GuildPlace(Child(f, MOTD_BTN_EDIT), 0, 0, bw, rows.buttons);
        GuildPlace(Child(f, MOTD_BTN_SUBMIT), bw, 0, 2 * bw, rows.buttons);
        GuildPlace(Child(f, MOTD_BTN_CANCEL), 2 * bw, 0, w, rows.buttons);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the history ----

namespace {

// Adds one event to the list. The creation loop and the notice both come through here, so old and
// new entries are ordered and formatted alike.
void AddEvent(HFrame history, const GuCliHistoryEntry* e) {
    HFrame list = CtlViewGetContent(Child(history, HISTORY_LIST));
    if (!list || !e) return;
    HFrame item = CtlFrameListAddItem(list, 0, 0, CtlTextProc, 0);
    if (!item) return;
    const CodedString* date = ConstTimeFormatDate(1, OsTimeDayMinuteToFileTime(e->time));
    // The text goes into the format as a coded parameter, so one that is not valid coded text is
    // replaced by GUILD_TEXT_NONE.
    const wchar* text = TextIsValidCoded(e->text) ? e->text : TextFromId(GUILD_TEXT_NONE);
    CtlTextSetText(item, TextFormat(31279, 10u, date, 11u, text, 0u));
    // The item is added first and then moved among its siblings; this move is what puts the latest
    // entry on top.
    FrMoveSibling(item, 0, 0);
    FrInvalidateLayout(list);
}

}  // namespace

u32 GuildHistoryProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        if (HFrame title = FrCreate(r->frame, 0x80000, HISTORY_TITLE, CtlTextProc, 0, u"TxtTitle")) {
            CtlTextSetText(title, TextFromId(577));
            FrSetTextStyle(title, 8);
        }
        GuildMakeList(r->frame, HISTORY_LIST, 0x20000, CtlFrameListProc, 0);
        // Runs until the guild client has no entry at the index, adding each in turn, so the last
        // one read ends up first.
        for (u32 i = 0; const GuCliHistoryEntry* e = GuCliHistoryGet(i); i++) AddEvent(r->frame, e);
        FrRegisterNotice(r->frame, GUCLI_NOTICE_HISTORY);
        break;
    }
    case GUCLI_NOTICE_HISTORY:
        // The notice carries a pointer to the entry's pointer, hence the double step; AddEvent
        // itself turns away a null entry.
        if (in) AddEvent(r->frame, *(const GuCliHistoryEntry* const*)in);
        return 1;
    case FR_MSG_ARRANGE: {
        const u32 ids[2] = {HISTORY_TITLE, HISTORY_LIST};
        GuildStack(r->frame, ids, 2, ((const float*)in)[0], ((const float*)in)[1], true);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// Only hosts the two parts; each of them registers for its own notices.
u32 GuildStatusPageProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE:
        for (u32 id : {(u32)STATUS_MOTD, (u32)STATUS_HISTORY}) {
            HFrame part = FrCreate(r->frame, 0, id, id == STATUS_MOTD ? GuildMotdProc : GuildHistoryProc, 0,
                                   id == STATUS_MOTD ? u"MOTD" : u"History");
            if (part && GmShell().panel) FrPushProc(part, GmShell().panel, 0);
        }
        break;
    case FR_MSG_ARRANGE: {
        const u32 ids[2] = {STATUS_MOTD, STATUS_HISTORY};
        // The message part gets the height it asks for and the history, as last child, takes the
        // rest.
        GuildStack(r->frame, ids, 2, ((const float*)in)[0], ((const float*)in)[1], true);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
