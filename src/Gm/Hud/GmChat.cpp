// The chat window: the channel tabs, the message and recipient boxes, the channel filters and
// the state button around the chat log. What the player types becomes one line with the
// tab's prefix; a few slash commands are answered here, the text is checked against the chat
// text rule, and every other line goes to the server.
#include <algorithm>
#include <cstring>
#include <string>

#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Chat/Ct.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Const/GmChatText.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmSocialInt.h"
#include "MsCli/MsCli.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"

namespace {

// Runs the chat window as a small state machine over a mode and a tab, both kept in one Chat
// record on the frame's parameter. Create builds the children, restores unsent text, fills the tab
// row and enters the stored state; from then on SetMode is the one place that changes mode or tab,
// and it brings children, form, limits and preferences in line. GmChatProc routes messages: keys
// and edits in the boxes come as child notifications to OnNotify, other parts of the game come
// through notices to OnNotice. Enter leads through MessageKey to SendLine, which assembles the
// line, tries the local commands and passes the rest to the server.
enum : u32 {
    MODE_CLOSED = 0,
    MODE_EXPANDED = 1,
    MODE_TYPING = 2,
    MODE_UNSET = 3,
    TAB_NONE = 6,
    TAB_WHISPER = 5,
    CHILD_BUTTON = 0,
    CHILD_MESSAGE = 1,
    CHILD_NAME = 2,
    CHILD_FILTERS = 3,
    CHILD_LOG = 4,
    CHILD_TABS = 5,
    PREF_STATE = 1,
    PREF_TAB = 2,
    PREF_HINT = 47,
    NO_TEXT = 100298,
    KEY_ESCAPE = 9,
    KEY_ENTER = 20,
    KEY_PAD_ENTER = 105,
    KEY_TAB = 22,
    KEY_UP = 31,
    KEY_DOWN = 28,
    KEY_SLASH_COMMAND = 192,
    MOD_SHIFT = 4,
    HOTKEY_SHIFT = 0x20,
    HOTKEY_ANY = 4,
    N_NAMES = 0x1000007D,
    N_GUILD_JOINED = 0x100000C8,
    N_GUILD_LEFT = 0x100000C9,
    N_FLAG_PREF = 0x1000013E,
    N_EXAMINE = 0x10000190,
    N_TOGGLE_EXAMINE = 0x10000191,
    TAB_FLAG_OBSERVING = 1,
    TAB_FLAG_GUILD = 2,
};

// These three tables are indexed by tab number and must keep the same order. Tab 5, the whisper
// tab, has channel 14, the quote as prefix and hot key 3.
const u32 kChannel[GM_CHAT_TABS] = {3, 0, 9, 11, 12, 14};
const wchar kPrefix[GM_CHAT_TABS] = {u'!', u'%', u'@', u'#', u'$', u'"'};
const u32 kHotKey[GM_CHAT_TABS] = {49, 53, 50, 51, 52, 3};

// The pages in the order they are added: {tab, flags, label, label while observing}.
struct TabRow {
    // The flags name the conditions that disable a tab: observing, or being without a guild.
    // NO_TEXT as the observing label keeps the normal one.
    u32 tab, flags, label, observing;
};
const TabRow kTabRows[GM_CHAT_TABS] = {
    {0, TAB_FLAG_OBSERVING, 722, NO_TEXT}, {2, TAB_FLAG_GUILD, 723, NO_TEXT},   {3, 0, 725, 724},
    {4, TAB_FLAG_OBSERVING, 726, NO_TEXT}, {1, TAB_FLAG_GUILD, 16194, NO_TEXT}, {5, 0, 727, NO_TEXT},
};

const wchar* const kHelpWords[] = {u"help",  u"도움", u"도움줘", u"aide",   u"hilfe", u"aiuto",
                                   u"ayuda", u"幫助", u"帮助",   u"ヘルプ", u"pomoc"};

struct Chat {
    HFrame frame = 0;
    // 0 until a line has gone to the server; that first line stores the current tab as a
    // preference.
    u32 channelStored = 0;
    // Starts outside the real modes, so the first SetMode is never taken for a repeat and
    // RebuildTabs knows that creation is still under way.
    u32 mode = MODE_UNSET;
    // TAB_NONE lies past the last tab, so range checks against GM_CHAT_TABS skip it.
    u32 tab = TAB_NONE;
    // The slot of the procedure pushed in Create, which SetMode swaps between PassProc and
    // SwallowProc.
    u32 procIndex = 0;
    // The problems found by the last Validate; while it is not 0, Enter sends nothing.
    u32 warnFlags = 0;
    // Taken as true until a notice says the guild was left.
    u32 inGuild = 1;
    // Set when a hot key pressed in a box has switched the tab and its character is still to come.
    bool dropChar = false;
    bool ownLayout = false;  // no "GmChat" form: the window places its children itself
};

HFrame Child(const Chat* c, u32 id) { return FrGetChild(c->frame, id); }

// The mode procedures: closed and typing keep the window's own drawing and hit tests away.
u32 SwallowProc(const FrMsgRecord* record, void* in, void* out) {
    const u32 m = record->message;
    if (record->frame && (m == FR_MSG_DRAW || m == FR_MSG_HIT_CLIENT || m == FR_MSG_HIT_FRAME)) return 0;
    return FrDefProc(record, in, out);
}
// Changes nothing; it fills the pushed slot so that SetMode can exchange the procedure there.
u32 PassProc(const FrMsgRecord* record, void* in, void* out) { return FrDefProc(record, in, out); }

// A missing box reads as empty text, so callers need not test for it.
std::u16string BoxText(HFrame box) {
    wchar buffer[GM_CHAT_LINE_CHARS] = {};
    if (box) CtlEditGetText(box, GM_CHAT_LINE_CHARS, buffer);
    return std::u16string((const char16_t*)buffer);
}
void SetBoxText(HFrame box, const wchar* text) {
    if (box) CtlEditSetText(box, text ? text : u"");
}

// The hint is for towns, until the first line sent there clears the flag.
bool ShowHint() { return MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN && PrGetFlag(PREF_HINT); }

// A disabled tab still has its page, so both the page and its enabled state are asked. A missing
// tab row, an unknown tab number or an unanswered request counts as not usable.
bool TabUsable(const Chat* c, u32 tab) {
    HFrame tabs = Child(c, CHILD_TABS);
    if (!tabs || tab >= GM_CHAT_TABS) return false;
    HFrame page = 0;
    FrSendMsg(tabs, 74, (void*)(uintptr_t)tab, &page);
    if (!page) return false;
    u32 enabled = 0;
    FrSendMsg(tabs, 76, (void*)(uintptr_t)tab, &enabled);
    return enabled != 0;
}

// Keeps the wanted tab if it can be used, else takes the lowest usable number.
u32 FirstEnabledTab(const Chat* c, u32 tab) {
    if (TabUsable(c, tab)) return tab;
    for (u32 t = 0; t < GM_CHAT_TABS; t++)
        if (TabUsable(c, t)) return t;
    EdAssertFail("a chat tab is enabled", "GmChat", ED_LINE(640));
    return 0;
}

void SetMessageLimit(const Chat* c, u32 tab) {
    u32 limit = GM_CHAT_LINE_CHARS - 1;
    // A whisper line also carries the quote, the name and a comma. With a name of 10 characters
    // the limit is 12 below GM_CHAT_LINE_CHARS, so the assembled line is no longer than on other
    // tabs, where one prefix joins the text. The limit must be set again when the name changes.
    if (tab == TAB_WHISPER) limit = GM_CHAT_LINE_CHARS - ((u32)BoxText(Child(c, CHILD_NAME)).size() + 2);
    if (HFrame box = Child(c, CHILD_MESSAGE)) FrSendMsg(box, 74, (void*)(uintptr_t)limit, nullptr);
}

// Checks the message text against the chat text rule and marks the refused characters.
void Validate(Chat* c, u32 tab) {
    HFrame box = Child(c, CHILD_MESSAGE);
    if (!box) return;
    const std::u16string text = BoxText(box);
    // Tabs 0, 3 and 4 are restricted, and not while observing; the other tabs pass as
    // unrestricted.
    const bool restricted = (tab == 0 || tab == 3 || tab == 4) && !MsCliIsObserving();
    // The map's rule is asked only while a map is known (the international territory lifts
    // the restrictions without one).
    const bool mapKnown = MsCliGetMapId() < CONST_MAP_COUNT;
    const bool lifted = mapKnown ? MsCliChatMapRule() : GcGetTerritory() == -2;
    const u32 unrestricted = restricted ? (lifted ? 1u : 0u) : 1u;
    wchar copy[GM_CHAT_LINE_CHARS] = {};
    u32 problems = 0;
    // The filter writes its own version of the text, and the places where that differs from the
    // typed text are the refused characters.
    GmChatTextFilter(copy, (const wchar*)text.c_str(), GM_CHAT_LINE_CHARS, (u32)GcGetTerritory(), unrestricted,
                     &problems);
    u32 mask[GM_CHAT_LINE_CHARS] = {};
    bool differs = false;
    for (u32 i = 0; i < text.size() && i < GM_CHAT_LINE_CHARS; i++)
        if (copy[i] != text[i]) mask[i] = 1, differs = true;
    // The length and a mask with one entry per character: if the third of four characters is
    // refused, the mask is 0, 0, 1, 0 and the length 4. Without differences two zeros are sent,
    // which takes older marks away.
    uintptr_t marks[2] = {differs ? text.size() : 0u, differs ? (uintptr_t)mask : 0u};
    FrSendMsg(box, 73, marks, nullptr);
    // The marks are sent on each check, since they move with the text, but the warning only when
    // the set of problems changes.
    if (problems == c->warnFlags) return;
    c->warnFlags = problems;
    // A control character outranks a character that is not allowed when both occur. Other problem
    // bits show no warning text but still stop Enter.
    const u32 warning = (problems & CHAT_PROBLEM_CONTROL)       ? 715u
                        : (problems & CHAT_PROBLEM_NOT_ALLOWED) ? 714u
                                                                : (u32)NO_TEXT;
    FrSendMsg(box, 85, (void*)(uintptr_t)warning, nullptr);
}

// The window's form for a state: none while closed, and while open the one with or without the
// name box.
void ApplyForm(Chat* c, u32 mode, u32 tab) {
    if (mode == MODE_CLOSED || mode == MODE_UNSET) FrApplyLayout(c->frame, u"");
    else FrApplyLayout(c->frame, tab == TAB_WHISPER ? u"GmChat-NameAndMessage" : u"GmChat-MessageOnly");
}

// Changes mode and tab together. Children may be missing, so each is tested before use.
void SetMode(Chat* c, u32 mode, u32 tab) {
    // A repeat does nothing at all, so a caller that has replaced a child must restore its state
    // and form itself, as RebuildTabs does.
    if (mode == c->mode && tab == c->tab) return;
    HFrame filters = Child(c, CHILD_FILTERS), message = Child(c, CHILD_MESSAGE), name = Child(c, CHILD_NAME);
    HFrame log = Child(c, CHILD_LOG), tabs = Child(c, CHILD_TABS), button = Child(c, CHILD_BUTTON);
    u32 expanded = 0;
    switch (mode) {
    case MODE_CLOSED:
        if (filters) FrShow(filters, 0);
        if (message) FrShow(message, 0);
        if (name) FrShow(name, 0);
        if (tabs) FrShow(tabs, 0);
        // With SwallowProc on top, the closed window neither draws itself nor takes hits.
        FrSetProc(c->frame, c->procIndex, SwallowProc, 0);
        break;
    case MODE_EXPANDED:
    case MODE_TYPING:
        if (filters) FrShow(filters, mode == MODE_EXPANDED);
        if (tabs) FrShow(tabs, 1);
        if (message) FrShow(message, 1);
        expanded = mode == MODE_EXPANDED;
        FrSetProc(c->frame, c->procIndex, mode == MODE_EXPANDED ? PassProc : SwallowProc, 0);
        break;
    // Returns before anything is stored, so a bad mode leaves the old state standing.
    default: EdAssertFail("mode <= 2", "GmChat", ED_LINE(410)); return;
    }
    const wchar* hint = nullptr;
    if (mode != MODE_CLOSED) {
        ED_ASSERT(tab < GM_CHAT_TABS, "GmChat", ED_LINE(430));
        const bool whisper = tab == TAB_WHISPER;
        // The name box belongs to the whisper tab alone, in both open modes.
        if (name) FrShow(name, whisper);
        // The whisper tab has its own hint whatever the preference says; the general one depends
        // on ShowHint.
        if (whisper) hint = TextFromId(729);
        else if (ShowHint()) hint = TextFromId(728);
    }
    ApplyForm(c, mode, tab);
    if (log) {
        // The log stays visible in all modes, closed too; the message after it tells the log
        // whether the window is expanded.
        FrShow(log, 1);
        FrSendMsg(log, 70, (void*)(uintptr_t)expanded, nullptr);
    }
    FrClearModels(c->frame);
    FrInvalidateLayout(c->frame);
    if (button) FrSendMsg(button, 81, (void*)(uintptr_t)mode, nullptr);
    if (tabs) FrSendMsg(tabs, 79, (void*)(uintptr_t)mode, nullptr);
    if (message) {
        FrSendMsg(message, 76, (void*)(hint ? hint : u""), nullptr);
        FrSendMsg(message, 84, nullptr, nullptr);
    }
    const u32 oldMode = c->mode, oldTab = c->tab;
    // Stored before the tab row is told to select the page: if the row reports that page back,
    // OnNotify calls SetMode again and meets the early return.
    c->mode = mode;
    c->tab = tab;
    if (tab < GM_CHAT_TABS) {
        // The limit and the rule both depend on the tab, so text already in the box is checked
        // again after a change.
        SetMessageLimit(c, tab);
        Validate(c, tab);
    }
    if (tab != oldTab && tabs && tab < GM_CHAT_TABS) FrSendMsg(tabs, 77, (void*)(uintptr_t)tab, nullptr);
    if (mode != oldMode && mode != MODE_UNSET) PrSetNumber(PREF_STATE, mode);
    // The first tab taken at creation is not written, so a fallback from a disabled tab leaves the
    // stored choice alone.
    if (tab != oldTab && oldTab != TAB_NONE) PrSetNumber(PREF_TAB, tab);
}

// Makes the tab row anew, since labels and disabled tabs depend on observing and on the guild.
void RebuildTabs(Chat* c) {
    i32 selected = TAB_NONE;
    u32 shown = 1;
    if (HFrame old = Child(c, CHILD_TABS)) {
        // The selected page and the visibility must be read before the old row is destroyed.
        FrSendMsg(old, 73, nullptr, &selected);
        shown = FrIsShown(old);
        FrDestroy(old);
    }
    HFrame tabs = FrCreate(c->frame, 0, CHILD_TABS, GmChatPageProc, 0, u"Tabs");
    if (!tabs) return;
    FrSetZOrder(tabs, -1);
    // The form is applied again so that the new child gets its place under the name "Tabs".
    FrApplyLayout(c->frame, u"GmChat");
    const bool observing = MsCliIsObserving();
    for (const TabRow& row : kTabRows) {
        const u32 label = observing && row.observing != NO_TEXT ? row.observing : row.label;
        // The pages hold nothing: the control is a row of tabs, and the shown page, which
        // lies over that row, leaves its clicks to the tab buttons.
        if (HFrame page = CtlPageAddPage(tabs, TextFromId(label), 0, (i32)row.tab, nullptr, 0))
            FrSetMouseFlags(page, 0, ~0u);
        const bool off =
            ((row.flags & TAB_FLAG_OBSERVING) && observing) || ((row.flags & TAB_FLAG_GUILD) && !c->inGuild);
        // The page is added first and then disabled, so the tab stays in the row but TabUsable
        // refuses it.
        if (off) FrSendMsg(tabs, 71, (void*)(uintptr_t)row.tab, nullptr);
    }
    if (selected >= 0 && selected < (i32)GM_CHAT_TABS && TabUsable(c, (u32)selected))
        FrSendMsg(tabs, 77, (void*)(uintptr_t)selected, nullptr);
    FrShow(tabs, shown);
    // During creation Create itself goes on to choose the mode and tab.
    if (c->mode == MODE_UNSET) return;
    FrSendMsg(tabs, 79, (void*)(uintptr_t)c->mode, nullptr);
    // Moves off a tab that has just been disabled. An observer without a guild loses tabs 0, 1, 2
    // and 4, so from any of these the window goes to tab 3.
    SetMode(c, c->mode, FirstEnabledTab(c, c->tab));
    // The new row is placed like the old one even when the state and tab stay (a rebuild while
    // typing left it at the window's corner, unsized, over the message box), and the state's
    // form comes back in place of the one the row was made under.
    ApplyForm(c, c->mode, c->tab);
    FrInvalidateLayout(c->frame);
}

// Gives up the focus; a window opened just for typing closes, an expanded one stays open.
void Leave(Chat* c) {
    FrSetFocus(0);
    if (c->mode == MODE_TYPING) SetMode(c, MODE_CLOSED, c->tab);
}

// Without a name this uses the one in the name box, then the last recent one, and failing both
// asks the player by focusing the name box.
void StartWhisper(Chat* c, const wchar* name) {
    if (!TabUsable(c, TAB_WHISPER)) return;
    // A closed window opens just for typing, while an open one keeps its mode.
    SetMode(c, c->mode == MODE_CLOSED ? (u32)MODE_TYPING : c->mode, TAB_WHISPER);
    HFrame message = Child(c, CHILD_MESSAGE), box = Child(c, CHILD_NAME);
    SetBoxText(message, u"");
    if (name) {
        wchar words[CT_NAME_CHARS + 2] = {};
        // The size passed is the name's length plus its terminator, capped at the buffer's size.
        ChatGetLeadingWords(words, name, StrLenW(name) + 1 < CT_NAME_CHARS + 2 ? StrLenW(name) + 1 : CT_NAME_CHARS + 2);
        const wchar* first = words;
        while (*first == u' ') first++;
        SetBoxText(box, first);
        // SetMode worked out the limit with the old name, so it is set again for the new one.
        SetMessageLimit(c, TAB_WHISPER);
        if (message) FrSetFocus(message);
        return;
    }
    if (BoxText(box).empty()) {
        const wchar* recent = CtChatEditGetLastRecent();
        if (recent && recent[0]) {
            SetBoxText(box, recent);
            SetMessageLimit(c, TAB_WHISPER);
            if (message) FrSetFocus(message);
        } else if (box) {
            FrSetFocus(box);
        }
        return;
    }
    if (message) FrSetFocus(message);
}

// An unusable tab is ignored without a change. Otherwise the message text is dropped and the box
// gets the focus.
void SelectTab(Chat* c, u32 tab) {
    if (!TabUsable(c, tab)) return;
    if (tab == TAB_WHISPER) return StartWhisper(c, nullptr);
    SetMode(c, c->mode == MODE_CLOSED ? (u32)MODE_TYPING : c->mode, tab);
    HFrame message = Child(c, CHILD_MESSAGE);
    SetBoxText(message, u"");
    if (message) FrSetFocus(message);
}

// A hot key of a tab also types its character: the window takes the next character and
// drops it.
void SelectTabSwallowing(Chat* c, u32 tab) {
    SelectTab(c, tab);
    // The key press has acted already, but its character would still land in the newly focused
    // box. The window grabs it, and FR_MSG_CHAR drops it and releases the grab.
    c->dropChar = true;
    FrGrabChars(c->frame, 5);
}

// Codes 9 to 13, tab to carriage return, and the space.
bool IsBlank(wchar ch) { return (ch >= 9 && ch <= 13) || ch == 32; }

// False means the line was not answered here and goes on. The keyword keeps its dot, so the player
// types "/.chatDump".
bool DevCommand(const Chat* c, const std::u16string& keyword, const std::u16string& argument) {
    (void)c;
    if (!StrCmpIW((const wchar*)keyword.c_str(), u".chatDump")) {
        CtChatLogDump();
        return true;
    }
    if (!StrCmpIW((const wchar*)keyword.c_str(), u".examine")) {
        // Needs a selected target and no argument, otherwise the line goes on as unanswered.
        if (!AvSelectGetTarget() || !argument.empty()) return false;
        FrPostNotice(N_EXAMINE, nullptr, nullptr);
        return true;
    }
    if (!StrCmpIW((const wchar*)keyword.c_str(), u".toggleexamine")) {
        FrPostNotice(N_TOGGLE_EXAMINE, nullptr, nullptr);
        return true;
    }
    return false;
}

// True means the command is finished and nothing goes to the server. Keywords are compared without
// regard to case.
bool SlashCommand(const Chat* c, const std::u16string& keyword, const std::u16string& argument) {
    const wchar* k = (const wchar*)keyword.c_str();
    if (!StrCmpIW(k, u"wiki")) {
        char address[URL_OPEN_BYTES] = {};
        // With an argument this opens a search for it, without one a fixed page.
        if (!argument.empty()) UrlBuildSearch((const wchar*)argument.c_str(), sizeof address, address);
        else UrlBuildId(20, sizeof address, address);
        if (GmShell().openUrl) GmShell().openUrl(address);
        return true;
    }
    if (!StrCmpIW(k, u"report")) {
        const std::u16string name = BoxText(Child(c, CHILD_NAME));
        // Holds only on the whisper tab with a name and no argument; other uses of the word fall
        // through to the server.
        if (!argument.empty() || c->tab != TAB_WHISPER || name.empty()) return false;
        GmVoteRecord record{0, (const wchar*)name.c_str()};
        FrPostNotice(GM_CHAT_NOTICE_REPORT, &record, nullptr);
        return true;
    }
    for (const wchar* word : kHelpWords)
        if (!StrCmpIW(k, word)) {
            FrPostNotice(GM_CHAT_NOTICE_HELP, nullptr, nullptr);
            return true;
        }
    return false;
}

// Splits "/keyword argument": the keyword up to the first space (at most 122 characters),
// the argument after the spaces that follow it.
void SplitCommand(const std::u16string& text, std::u16string* keyword, std::u16string* argument) {
    // The search starts at 1, behind the slash. For "/wiki  red dye" the end is 5, so the keyword
    // is "wiki" and the argument starts at 7 with "red dye".
    size_t end = text.find(u' ', 1);
    if (end == std::u16string::npos) end = text.size();
    *keyword = text.substr(1, std::min<size_t>(end - 1, GM_CHAT_LINE_CHARS));
    size_t at = end;
    while (at < text.size() && text[at] == u' ') at++;
    *argument = text.substr(at);
}

std::u16string AssembleLine(const Chat* c, u32 tab, std::u16string* message) {
    ED_ASSERT(tab < GM_CHAT_TABS, "GmChat", ED_LINE(820));
    *message = BoxText(Child(c, CHILD_MESSAGE));
    // A message that starts with a channel prefix or a slash is its own line, so "#hi" typed on
    // tab 0 keeps its "#". Otherwise tab 0 turns "hi" into "!hi".
    if (!message->empty() && std::u16string(u"!\"#$%/@").find((*message)[0]) != std::u16string::npos) return *message;
    std::u16string line(1, kPrefix[tab]);
    // The comma ends the recipient's name: Ann and "hi" give a quote, then "Ann,hi".
    if (tab == TAB_WHISPER) line += BoxText(Child(c, CHILD_NAME)) + u",";
    return line + *message;
}

void SendLine(Chat* c) {
    std::u16string message;
    const std::u16string line = AssembleLine(c, c->tab, &message);
    // Starts behind the prefix, so a lone "#" or "/" counts as empty too.
    size_t at = 1;
    while (at < line.size() && IsBlank(line[at])) at++;
    // A message of blanks alone is nothing, also where a recipient's name stands before it.
    size_t text = 0;
    while (text < message.size() && IsBlank(message[text])) text++;
    if (message.empty() || at >= line.size() || text >= message.size()) return;
    // The history keeps what was typed, without the tab's prefix, so a recalled line takes the
    // prefix of the tab it is sent from. Commands answered here are kept as well.
    CtChatHistoryAdd((const wchar*)message.c_str());
    if (message[0] == u'/') {
        std::u16string keyword, argument;
        SplitCommand(message, &keyword, &argument);
        // An unanswered command is not lost: it falls through to the next check and at last to the
        // server.
        if (MsCliIsDevMode() && DevCommand(c, keyword, argument)) return;
        if (SlashCommand(c, keyword, argument)) return;
    }
    // A target goes along only with a slash line, and only while something is selected.
    const u32 target = message[0] == u'/' && AvSelectGetTarget() ? AvSelectGetEffectiveTarget() : 0;
    if (!c->channelStored) {
        PrSetNumber(PREF_TAB, c->tab);
        c->channelStored = 1;
    }
    CommCliSendChat((const wchar*)line.c_str(), target);
    // Reached only by lines that went to the server; a command answered here leaves the hint in
    // place.
    if (ShowHint()) {
        PrSetFlag(PREF_HINT, 0);
        if (HFrame box = Child(c, CHILD_MESSAGE)) FrSendMsg(box, 76, (void*)u"", nullptr);
    }
}

u32 TabOfHotKey(u32 key) {
    for (u32 t = 0; t < GM_CHAT_TABS; t++)
        if (kHotKey[t] == key) return t;
    return TAB_NONE;
}

void MessageKey(Chat* c, const CtlKeyMsg* k) {
    HFrame box = Child(c, CHILD_MESSAGE);
    switch (k->key) {
    case KEY_ESCAPE:
        // The box is emptied before leaving, so Escape gives up the text as well as the focus.
        SetBoxText(box, u"");
        CtChatHistoryReset();
        Leave(c);
        return;
    case KEY_ENTER:
    case KEY_PAD_ENTER:
        // The text stays in the box for the player to correct.
        if (c->warnFlags) return;
        SendLine(c);
        // Also after a blank message, which was not sent: Enter ends the typing either way.
        SetBoxText(Child(c, CHILD_MESSAGE), u"");
        CtChatHistoryReset();
        Leave(c);
        return;
    case KEY_TAB:
        if (HFrame name = Child(c, CHILD_NAME)) FrSetFocus(name);
        return;
    case KEY_UP:
    case KEY_DOWN: {
        const wchar* line = k->key == KEY_UP ? CtChatHistoryOlder() : CtChatHistoryNewer();
        // Without an older or newer line the text stays as it is.
        if (!line) return;
        SetBoxText(box, line);
        // A recalled line may break the rule on this tab, even if it passed on another.
        Validate(c, c->tab);
        return;
    }
    default: break;
    }
    const u32 tab = TabOfHotKey(k->key);
    // Tab characters switch tabs only as the first thing typed; once the box holds text they are
    // ordinary characters.
    if (tab != TAB_NONE && (k->modifiers & MOD_SHIFT) && BoxText(box).empty()) SelectTabSwallowing(c, tab);
}

void NameKey(Chat* c, const CtlKeyMsg* k) {
    switch (k->key) {
    case KEY_ESCAPE: Leave(c); return;
    case KEY_ENTER:
    case KEY_PAD_ENTER:
        // Enter in an empty name box gives up; with a name it moves on to the message.
        if (BoxText(Child(c, CHILD_NAME)).empty()) Leave(c);
        else if (HFrame m = Child(c, CHILD_MESSAGE)) FrSetFocus(m);
        return;
    case KEY_TAB:
        if (HFrame m = Child(c, CHILD_MESSAGE)) FrSetFocus(m);
        return;
    default: break;
    }
    const u32 tab = TabOfHotKey(k->key);
    if (tab != TAB_NONE && (k->modifiers & MOD_SHIFT) && BoxText(Child(c, CHILD_NAME)).empty())
        SelectTabSwallowing(c, tab);
}

// The message box's text colour: white while a warning stands or for a command, else the
// tab's channel colour.
u32 TextColour(const Chat* c, u8 out[4]) {
    const std::u16string text = BoxText(Child(c, CHILD_MESSAGE));
    if (c->warnFlags || (!text.empty() && text[0] == u'/')) {
        memset(out, 255, 4);
        return 1;
    }
    switch (c->tab) {
    case 0: ChatTextColor(out, 3); break;
    case 1: ChatNameColor(out, 0); break;
    case 2: ChatNameColor(out, 9); break;
    case 3: ChatNameColor(out, 11); break;
    case 4: ChatNameColor(out, 12); break;
    case 5: ChatTextColor(out, 14); break;
    // Returns 0 when no tab is chosen yet, and the caller passes that on as no colour set.
    default: return 0;
    }
    return 1;
}

void InsertText(Chat* c, const wchar* text) {
    if (!text) return;
    // Inserted text needs a visible box, so a closed window opens expanded.
    if (c->mode == MODE_CLOSED) SetMode(c, MODE_EXPANDED, c->tab);
    HFrame box = Child(c, CHILD_MESSAGE);
    const std::u16string now = BoxText(box);
    // Text that does not fit is refused whole, with a line in the chat, since a link cut short
    // would be broken.
    if (now.size() + StrLenW(text) > GM_CHAT_INSERT_CHARS) {
        CommCliPostText(7, TextFromId(63457));
        return;
    }
    SetBoxText(box, (const wchar*)(now + (const char16_t*)text).c_str());
    SetMessageLimit(c, c->tab);
    Validate(c, c->tab);
}

void OnNotify(Chat* c, const FrNotifyRecord* n) {
    switch (n->childId) {
    case CHILD_BUTTON:
        // The button closes the window from both open modes, and opens it expanded.
        if (n->code == 6) SetMode(c, c->mode == MODE_CLOSED ? (u32)MODE_EXPANDED : (u32)MODE_CLOSED, c->tab);
        return;
    case CHILD_TABS:
        if (n->code == 6) {
            const u32 page = (u32)(uintptr_t)n->in;
            if (page >= GM_CHAT_TABS) return;
            // The mode stays as it is; only the tab follows the page.
            SetMode(c, c->mode, page);
            HFrame name = Child(c, CHILD_NAME);
            if (page == TAB_WHISPER && name && BoxText(name).empty()) FrSetFocus(name);
            else if (HFrame m = Child(c, CHILD_MESSAGE)) FrSetFocus(m);
        }
        return;
    case CHILD_LOG:
        // The log hands over a name here, which starts a whisper to that player.
        if (n->code == 6 && n->in) StartWhisper(c, (const wchar*)n->in);
        return;
    case CHILD_MESSAGE:
    case CHILD_NAME: {
        const bool message = n->childId == CHILD_MESSAGE;
        if (n->code == 13 && n->in) {
            if (message) MessageKey(c, (const CtlKeyMsg*)n->in);
            else NameKey(c, (const CtlKeyMsg*)n->in);
        } else if (n->code == 12 && n->out && message) {
            u8* colour = (u8*)n->out;
            // The byte behind the four colour bytes tells the box whether a colour was set.
            colour[4] = (u8)TextColour(c, colour);
        } else if (n->code == FR_NOTIFY_DESTROYED && CtChatLogExists()) {
            // The unsent text outlives the window in the chat-edit store.
            const std::u16string text = BoxText(n->frame);
            // The focus is saved with the text, so RestoreBox can put the cursor back when the
            // window is made again.
            const u32 focused = FrGetFocus() == n->frame ? 1 : 0;
            if (message) CtChatEditSaveLine((const wchar*)text.c_str(), focused);
            else CtChatEditSaveAltLine((const wchar*)text.c_str(), focused);
        } else if (n->code == 6) {
            // A changed name leaves more or less room for the message.
            if (!message) SetMessageLimit(c, c->tab);
            // While Create fills the boxes no tab is chosen yet, so the check waits for SetMode.
            if (c->tab < GM_CHAT_TABS) Validate(c, c->tab);
        }
        return;
    }
    default: return;
    }
}

void RestoreBox(HFrame box, bool message) {
    Array<wchar> text;
    text.InitGrow128();
    u32 focused = 0;
    const u32 got = message ? CtChatEditLoadLine(&text, &focused) : CtChatEditLoadAltLine(&text, &focused);
    (void)got;
    if (text.count && text.data[0]) {
        SetBoxText(box, text.data);
        // The focus comes back only together with saved text.
        if (focused) FrSetFocus(box);
    } else if (!message) {
        // An empty name box is offered the last recent name; an empty message box stays empty.
        const wchar* recent = CtChatEditGetLastRecent();
        if (recent && recent[0]) SetBoxText(box, recent);
    }
}

// The order matters: the children come first, then the saved text, since the choice of tab looks
// at the name, then the tab row and the procedure slot, which SetMode needs.
void Create(Chat* c) {
    HFrame f = c->frame;
    FrCreate(f, 0x10000, CHILD_BUTTON, GmChatBtnProc, 0, u"BtnStateSwitch");
    HFrame message = FrCreate(f, 0x2020000, CHILD_MESSAGE, GmSocialEditProc(), 0, u"EditMessage");
    if (message) FrPushProc(message, GmChatEditProc, 0);
    FrProc nameEdit = GmShellOr(GmShell().nameEdit, CtlEditAutoCompleteProc);
    HFrame name = FrCreate(f, 0x492E000, CHILD_NAME, nameEdit, 0, u"EditName");
    if (name) {
        FrPushProc(name, GmChatEditProc, 0);
        FrSendMsg(name, 74, (void*)(uintptr_t)CT_NAME_CHARS, nullptr);
        FrSendMsg(name, 76, (void*)TextFromId(730), nullptr);
    }
    FrCreate(f, 0, CHILD_FILTERS, GmChatFiltersProc, 0, u"Filters");
    HFrame log = FrCreate(f, 0, CHILD_LOG, GmChatLogProc, 0, u"Log");
    if (log) {
        FrSetZOrder(log, -1);
        // Hidden until the first SetMode shows it.
        FrShow(log, 0);
    }
    // Without the form, FR_MSG_ARRANGE places the children through ArrangeOwn.
    c->ownLayout = !FrApplyLayout(f, u"GmChat");
    // The unsent text is kept only while the chat services run: the game server may ready the
    // world, and so make this window, before it turns the chat on.
    if (CtChatLogExists()) {
        if (message) RestoreBox(message, true);
        if (name) RestoreBox(name, false);
    }
    RebuildTabs(c);
    c->procIndex = FrPushProc(f, PassProc, 0);
    u32 mode = PrGetNumber(PREF_STATE);
    // A stored number outside the three modes counts as closed.
    if (mode >= MODE_UNSET) mode = MODE_CLOSED;
    u32 tab = PrGetNumber(PREF_TAB);
    // The whisper tab is of no use without a recipient, so tab 0 is tried in its place.
    if (tab == TAB_WHISPER && BoxText(name).empty()) tab = 0;
    tab = FirstEnabledTab(c, tab < GM_CHAT_TABS ? tab : 0);
    // A closed window would hide the hint, so it opens for typing while the hint is due.
    if (mode == MODE_CLOSED && ShowHint()) mode = MODE_TYPING;
    SetMode(c, mode, tab);
    if (name) {
        Array<wchar> names;
        names.InitGrow128();
        CtChatEditGetNames(&names);
        CtlEditAutoCompleteList list{names.count ? names.data : u"", 0, names.count};
        FrSendMsg(name, 82, &list, nullptr);
    }
    // In the window these keys work with the hot key flag for shift; in the boxes MessageKey and
    // NameKey test shift themselves.
    for (u32 t = 0; t < GM_CHAT_TABS; t++) FrAddHotKey(f, kHotKey[t], HOTKEY_SHIFT);
    FrAddHotKey(f, KEY_SLASH_COMMAND, HOTKEY_ANY);
    for (u32 code :
         {(u32)N_NAMES, (u32)N_GUILD_JOINED, (u32)N_GUILD_LEFT, (u32)N_FLAG_PREF, (u32)GM_CHAT_NOTICE_INSERT})
        FrRegisterNotice(f, code);
}

// Without the window's forms: the state button at the lower left, the boxes beside it (the
// name before the message on the whisper tab), the tabs and the filters above them, and the
// log over the rest. The tabs' row is as high as the tab control asks (its tabs' height), so
// that they stand in it above the boxes.
void ArrangeOwn(Chat* c, float w, float h) {
    // Heights count up from the bottom edge, so the row of the button and boxes is at 0 and y
    // grows as rows are stacked on it.
    const float button = 24, row = 22;
    auto place = [&](u32 id, float x, float y, float width, float height) {
        if (HFrame f = Child(c, id)) FrSetRectAnchored(f, FrPoint{x, y}, FrSize{width > 0 ? width : 0, height});
    };
    place(CHILD_BUTTON, 0, 0, button, button);
    const bool whisper = c->tab == TAB_WHISPER && c->mode != MODE_CLOSED;
    const float nameWidth = whisper ? 120 : 0;
    place(CHILD_NAME, button + 4, 0, nameWidth, button);
    // At a width of 400 on the whisper tab the name takes 28 to 148 and the message 152 to 400,
    // 248 wide. On other tabs the message starts at 28 and is 372 wide.
    place(CHILD_MESSAGE, button + 4 + (whisper ? nameWidth + 4 : 0), 0, w - button - 4 - (whisper ? nameWidth + 4 : 0),
          button);
    float y = button;
    if (c->mode != MODE_CLOSED) {
        float tabsRow = row;
        if (HFrame tabs = Child(c, CHILD_TABS)) {
            FrSize need{};
            FrGetLayoutSize(&need, tabs, FrSize{w - button - 4, 0});
            tabsRow = std::max(row, need.h);
        }
        place(CHILD_TABS, button + 4, y, w - button - 4, tabsRow);
        y += tabsRow;
    }
    if (c->mode == MODE_EXPANDED) {
        place(CHILD_FILTERS, button + 4, y, w - button - 4, row);
        y += row;
    }
    // The log takes what is left: in a height of 200 with a tab row of 22, the expanded window has
    // y at 68 and the log 132.
    place(CHILD_LOG, button + 4, y, w - button - 4, h - y);
}

void OnNotice(Chat* c, u32 code, void* in) {
    switch (code) {
    case N_NAMES:
        if (in && Child(c, CHILD_NAME)) {
            // The notice carries the address of a pointer to the array; a null or empty array
            // clears the suggestions.
            const Array<wchar>* names = *(const Array<wchar>* const*)in;
            CtlEditAutoCompleteList list{names && names->count ? names->data : u"", 0, names ? names->count : 0};
            FrSendMsg(Child(c, CHILD_NAME), 82, &list, nullptr);
        }
        return;
    case N_GUILD_JOINED:
    case N_GUILD_LEFT:
        // Stored before the rebuild, which reads it to disable the guild tabs.
        c->inGuild = code == N_GUILD_JOINED;
        RebuildTabs(c);
        return;
    case N_FLAG_PREF: {
        const u32 id = in ? *(const u32*)in : 0;
        if (id == 4 || (id >= 7 && id <= 10)) RebuildTabs(c);
        return;
    }
    case GM_CHAT_NOTICE_INSERT: InsertText(c, (const wchar*)in); return;
    default: return;
    }
}

}  // namespace

// An unknown tab gives 15, which is no tab's channel, and the prefix lookup gives 0.
u32 GmChatTabChannel(u32 tab) { return tab < GM_CHAT_TABS ? kChannel[tab] : 15; }
wchar GmChatTabPrefix(u32 tab) { return tab < GM_CHAT_TABS ? kPrefix[tab] : 0; }

void GmChatPostLine(u32 channel, const CodedString* text) { CommCliPostText(channel, text); }

void GmChatInsertText(const wchar* text) {
    // Goes through a notice, so the caller needs no chat window at hand.
    if (text) FrPostNotice(GM_CHAT_NOTICE_INSERT, (void*)text, nullptr);
}

void GmChatInsertLink(const wchar* name, const wchar* code) {
    if (!name || !code) return;
    // Appended in order rather than `u"[" + std::u16string(...)`, whose front insertion g++ 12
    // at -O3 takes for a copy that may overlap.
    std::u16string link = u"[";
    link.append((const char16_t*)name).append(u";").append((const char16_t*)code).append(u"]");
    GmChatInsertText((const wchar*)link.c_str());
}

u32 GmChatProc(const FrMsgRecord* record, void* in, void* out) {
    // Tested before the parameter is read, since a message without a frame has no Chat.
    if (!record->frame) return FrDefProc(record, in, out);
    Chat* c = (Chat*)*record->param;
    const u32 m = record->message;
    if (m == FR_MSG_CREATE) {
        c = new Chat;
        c->frame = record->frame;
        *record->param = (uintptr_t)c;
        // The record is on the frame before this call, because new children can already notify the
        // window, and that path reads it.
        Create(c);
        return FrDefProc(record, in, out);
    }
    // After FR_MSG_DESTROY has cleared the parameter, late messages go straight to the default.
    if (!c) return FrDefProc(record, in, out);
    // Registered notices arrive as messages numbered from here up.
    if (m >= 0x10000000) {
        OnNotice(c, m, in);
        return FrDefProc(record, in, out);
    }
    switch (m) {
    case FR_MSG_DESTROY:
        *record->param = 0;
        delete c;
        return FrDefProc(record, in, out);
    case FR_MSG_CHAR:
        // Just one character is dropped; releasing the grab lets the next ones reach the box
        // again.
        if (c->dropChar) {
            c->dropChar = false;
            FrReleaseChars(c->frame);
            return 0;
        }
        break;
    case FR_MSG_KEY_DOWN: {
        const CtlKeyMsg* k = (const CtlKeyMsg*)in;
        if (!k) break;
        if (k->key == KEY_SLASH_COMMAND) {
            if (c->mode == MODE_CLOSED) SetMode(c, MODE_TYPING, c->tab);
            HFrame box = Child(c, CHILD_MESSAGE);
            // Replaces what stood in the box, so the command starts clean behind its slash.
            SetBoxText(box, u"/");
            if (box) FrSetFocus(box);
            return 1;
        }
        const u32 tab = TabOfHotKey(k->key);
        if (tab != TAB_NONE) {
            // The character needs no dropping here, unlike a hot key pressed inside a box.
            SelectTab(c, tab);
            return 1;
        }
        break;
    }
    case FR_MSG_NOTIFY:
        if (in) OnNotify(c, (const FrNotifyRecord*)in);
        return 0;
    case FR_MSG_ARRANGE:
        // With the form in use the default procedure does the placing.
        if (c->ownLayout && in) {
            const float* size = (const float*)in;
            ArrangeOwn(c, size[0], size[1]);
            return 0;
        }
        break;
    case 70: SetMode(c, MODE_CLOSED, c->tab); return 0;
    case 71: {
        HFrame name = Child(c, CHILD_NAME), message = Child(c, CHILD_MESSAGE);
        // An empty name is asked for first. While the window is closed both boxes are hidden and
        // the focus does not move.
        if (name && FrIsShown(name) && BoxText(name).empty()) FrSetFocus(name);
        else if (message && FrIsShown(message)) FrSetFocus(message);
        return 0;
    }
    case 72:
        if (out) *(u32*)out = c->mode == MODE_CLOSED ? 1 : 0;
        return 0;
    case 73:
        // Requests 73 and 74 differ only in how a closed window opens, expanded or for typing; an
        // open one keeps its mode.
        if (c->mode == MODE_CLOSED) SetMode(c, MODE_EXPANDED, c->tab);
        return 0;
    case 74:
        if (c->mode == MODE_CLOSED) SetMode(c, MODE_TYPING, c->tab);
        return 0;
    case 75: StartWhisper(c, (const wchar*)in); return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
