// The notice family's place in the game view (its hooks and the children it makes), the
// windows the notices open through the window table, the vendor and trade prompts, the
// error and hint popups, the build-template windows, and the children's notifications.
#include <cmath>
#include <set>
#include <string>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Evt/Evt.h"
#include "Friend/Friend.h"
#include "Gm/At/At.h"
#include "Gm/Gm.h"
#include "Gm/GmTarget.h"
#include "Gm/Notice/Notice.h"
#include "Gm/Notice/NoticeInt.h"
#include "Gm/Vn/Vn.h"
#include "GuCli/GuCli.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"
#include "Text/ConstKey.h"
#include "Text/Text.h"
#include "TrdCli/TrdCli.h"

namespace {

enum : u32 {
    N_ANNOUNCEMENT = 0x10000028,
    N_SCREEN_TEXT = 0x10000029,
    N_INV_ACCOUNT = 0x10000040,
    N_AUTO_TOURN = 0x10000041,
    N_FEAT_BOARD = 0x10000042,
    N_HAIR_STYLE = 0x10000043,
    N_MERCENARIES = 0x10000044,
    N_POST_17D = 0x10000045,
    N_INTERACT_END = 0x1000004F,
    N_SKILL_CAPTURE = 0x10000052,
    N_STAT = 0x10000066,
    N_VOTE = 0x1000006D,
    N_WHISPER = 0x1000008F,
    N_CREDITS = 0x10000096,
    N_CREDITS_WINDOW = 0x1000016A,
    N_NOTIFY_TEXT = 0x1000009F,
    N_GADGET_TEXT = 0x100000A1,
    N_SKILL_PLACE = 0x100000A2,
    N_NPC_INTERACT = 0x100000A3,
    N_VENDOR = 0x100000B2,
    N_UNLOCK_A = 0x100000BB,
    N_UNLOCK_B = 0x100000BD,
    N_UNLOCK_C = 0x100000BF,
    N_UNLOCK_D = 0x100000C0,
    N_DISTRICT = 0x100000C2,
    N_TIMED_HINT = 0x100000DE,
    N_HINT_VALUE = 0x100000DF,
    N_VENDOR_PREF = 0x100000E0,
    N_BOOK = 0x100000F1,
    N_PICKED_UP = 0x100000F3,
    N_SKILL_TOME = 0x10000100,
    N_BATTLE_GUIDE_END = 0x10000115,
    N_PARTY_SEARCH_END = 0x10000127,
    N_REDIRECT = 0x1000012C,
    N_FLAG_PREF = 0x1000013E,
    N_HINT_FIRST = 0x10000143,
    N_HINT_LAST = 0x10000145,
    N_QUEST_ADDED = 0x10000148,
    N_QUEST_DONE_FIRST = 0x1000014F,
    N_QUEST_DONE_LAST = 0x10000153,
    N_SCORE = 0x10000157,
    N_TRADE_REQUEST = 0x1000015F,
    // 0x10000168 is the customise page's question for its windows, whose answer is a list the
    // game screen fills: a word written into it would stand for the list's host frame.
    N_AUTO_TOURN_TOGGLE = 0x10000169,
    N_AUTO_TOURN_OPEN = 0x10000186,
    N_DECK_TOGGLE = 0x1000018C,
    N_DYE = 0x1000018F,
    N_HAIR_STYLE_B = 0x10000192,
    N_HELP_GUIDE = 0x10000195,
    N_SUSPENDED_B = 0x1000019A,
    N_TRADE_AGENT = 0x1000019F,
    N_ITEM_CHANGED = 0x10000103,  // the item client: {item}, its record changed
    N_ITEM_FILES = 0x10000104,    // the item client: {item}, its files arrived
    N_BATTLE_GUIDE = 0x100001A2,
    N_PARTY_SEARCH = 0x100001A7,
    N_TEMPLATE_CLOSE = 0x100001B3,
    N_TEMPLATE_QUERY = 0x100001B4,
    N_TEMPLATE_LOAD = 0x100001B5,
    N_TEMPLATE_MANAGE = 0x100001B6,
    N_TEMPLATE_SAVE = 0x100001B7,
    N_TEMPLATE_CODE = 0x100001B8,
    N_NOTHING_A = 0x1000012A,
    N_NOTHING_B = 0x1000019E,
    N_NOTHING_C = 0x100000FC,
    N_COMMANDER_CLOSE = 0x10000196,
    N_COMMANDER_OPEN = 0x10000197,
    N_COMMANDER_TOGGLE = 0x10000198,

    ROW_ANNOUNCEMENT = 7,
    ROW_AUTO_TOURN = 9,
    ROW_DECK = 10,
    ROW_DYE = 11,
    ROW_FEAT_BOARD = 12,
    ROW_HAIR_STYLE = 15,
    ROW_HELP_GUIDE = 16,
    ROW_INVENTORY = 17,
    ROW_INV_ACCOUNT = 18,
    ROW_MERCENARIES = 24,
    ROW_NPC_INTERACT = 25,
    ROW_PARTY_BATTLE = 27,
    ROW_PARTY_SEARCH = 29,
    ROW_SKILL_CAPTURE = 43,
    ROW_SKILL_PLACE = 44,
    ROW_SKILL_TOME = 45,
    ROW_TEMPLATE_FIRST = 46,
    ROW_TEMPLATE_MANAGE = 50,
    ROW_TRADE = 53,
    ROW_VENDOR = 54,
    ROW_VENDOR_BIG = 55,
    ROW_VOTE = 56,

    CHILD_CREDITS = 2,
    CHILD_CREDITS_WINDOW = 3,
    CHILD_ERROR = 4,
    CHILD_BOOK = 10,
    CHILD_CHAT = 12,
    CHILD_FEAT_BOARD = 30,
    CHILD_TRADE = 71,
    CHILD_DISTRICT = 76,
    CHILD_REDIRECT = 90,
    CHILD_HINT = 95,
    CHILD_NOTIFY_TEXT = 96,
    CHILD_UNLOCK = 97,
    CHILD_SCORE = 100,
    CHILD_QUEST_DONE = 8,
    CHILD_SKILL_CAPTURE_OLD = 61,
    CHILD_HINT_POPUP = 270,
    CHILD_TRADE_BUTTON = 112,
    CHILD_WORLD_MAP = 133,
    CHILD_OBSERVE_BOX = 87,
    CHILD_LEVEL = 79,
    TIMER_ERROR = 0,
    FLAG_SUSPENDED = 0x10000,
};

const u32 kWindowNotices[] = {
    N_ITEM_CHANGED,
    N_ITEM_FILES,
    N_ANNOUNCEMENT,
    N_SCREEN_TEXT,
    N_INV_ACCOUNT,
    N_AUTO_TOURN,
    N_FEAT_BOARD,
    N_HAIR_STYLE,
    N_MERCENARIES,
    N_POST_17D,
    N_INTERACT_END,
    N_SKILL_CAPTURE,
    N_STAT,
    N_VOTE,
    N_WHISPER,
    N_CREDITS,
    N_CREDITS_WINDOW,
    N_NOTIFY_TEXT,
    N_GADGET_TEXT,
    N_SKILL_PLACE,
    N_NPC_INTERACT,
    N_VENDOR,
    N_UNLOCK_A,
    N_UNLOCK_B,
    N_UNLOCK_C,
    N_UNLOCK_D,
    N_DISTRICT,
    N_TIMED_HINT,
    N_HINT_VALUE,
    N_VENDOR_PREF,
    N_BOOK,
    N_PICKED_UP,
    N_SKILL_TOME,
    N_BATTLE_GUIDE_END,
    N_PARTY_SEARCH_END,
    N_REDIRECT,
    N_FLAG_PREF,
    N_HINT_FIRST,
    N_HINT_FIRST + 1,
    N_HINT_LAST,
    N_QUEST_ADDED,
    N_QUEST_DONE_FIRST,
    N_QUEST_DONE_FIRST + 1,
    N_QUEST_DONE_FIRST + 3,
    N_QUEST_DONE_LAST,
    N_SCORE,
    N_TRADE_REQUEST,
    N_AUTO_TOURN_TOGGLE,
    N_AUTO_TOURN_OPEN,
    N_DECK_TOGGLE,
    N_DYE,
    N_HAIR_STYLE_B,
    N_HELP_GUIDE,
    N_SUSPENDED_B,
    N_TRADE_AGENT,
    N_BATTLE_GUIDE,
    N_PARTY_SEARCH,
    N_TEMPLATE_CLOSE,
    N_TEMPLATE_QUERY,
    N_TEMPLATE_LOAD,
    N_TEMPLATE_MANAGE,
    N_TEMPLATE_SAVE,
    N_TEMPLATE_CODE,
    N_NOTHING_A,
    N_NOTHING_B,
    N_NOTHING_C,
    N_COMMANDER_CLOSE,
    N_COMMANDER_OPEN,
    N_COMMANDER_TOGGLE,
};

u32 Word(const void* in, u32 i) { return ((const u32*)in)[i]; }

bool g_flushing;  // the interaction end's walk flush is under way

// The name a reminder gives a hero: the hero's own when its data has one (a plain name), else
// its agent's; text 3 for neither.
const CodedString* HeroName(u32 hero, u32 agent) {
    const ChCliHeroData* data = ChCliHeroFindData(hero);
    if (data && data->name[0]) return TextFormat(8, (u32)TEXT_PARAM_STR1, data->name, 0u);
    const wchar* name = AvIsAgentValid(agent) ? ChCliAgentGetName(agent) : nullptr;
    return name && name[0] && TextIsValidCoded(name) ? name : TextFromId(3);
}

void Reopen(HFrame view, u32 row, const void* record) {
    GmWindowOpen(view, row, 0, 0);
    GmWindowOpen(view, row, 1, (uintptr_t)record);
}

// A child a family registered with the view, made when it has a procedure (logged once when
// none).
HFrame FamilyChild(HFrame view, u32 child, u32 style, const wchar* name, const char* what) {
    FrProc proc = GmViewGetChildProc(child);
    if (!proc) {
        GmNoticeLogUninstalled(what);
        return 0;
    }
    return FrCreate(view, style, child, proc, 0, name);
}

// The chapter the credits window opens on: the last one whose credits have rows (chapter 5,
// the newest, has none).
u32 CreditsStartChapter() {
    for (u32 chapter = 5; chapter >= 1; chapter--) {
        u32 cursor = 0;
        if (ConstWorldMapNextByKey(chapter, &cursor)) return chapter;
    }
    return 5;
}

void SendChild(HFrame view, u32 child, u32 message, void* in) {
    if (HFrame f = FrGetChild(view, child)) FrSendMsg(f, message, in, nullptr);
}

void BattleGuide(HFrame view, u32 open) {
    if (!PyCliIsLeader()) return;
    GmWindowOpen(view, ROW_PARTY_BATTLE, open, 0);
}

// ---- the vendor ----

void Vendor(HFrame view, const u32* w) {
    // Every page reads the gold and the bags: before the player's inventory a window would
    // open empty.
    if (!ItCliHasPlayerInventory()) {
        LogPrintf(2, "GmView: a vendor record of kind %u before the player's inventory dropped", w[0]);
        return;
    }
    const u32 kind = w[0], agent = w[1], fresh = w[3];
    const u32 row = kind == 6 ? ROW_VENDOR_BIG : ROW_VENDOR;
    const u32 child = row + GM_WINDOW_CHILD_BASE;
    if (fresh) {
        if (HFrame old = FrGetChild(view, child)) FrDestroy(old);
        GmWindowCloseInteraction(view);
    }
    if (kind == 6) {
        if (HFrame f = GmWindowOpen(view, row, 1, 0)) FrSendMsg(f, 70, (void*)w, nullptr);
        return;
    }
    const u32 big = kind == 8 || kind == 9 ? 1 : 0;
    HFrame f = FrGetChild(view, child);
    // A small window that a big vendor reaches is made big; any other open window takes the
    // record as it is.
    if (f && (FrGetUserData(f) || !big)) {
        FrSendMsg(f, 70, (void*)w, nullptr);
        return;
    }
    if (!f) f = GmWindowOpen(view, row, 1, 0);
    if (!f) return;
    FrSetUserData(f, big);
    FrApplyLayout(view, big ? u"GmView-Vendor-Big" : u"GmView-Vendor");
    const wchar* name = AvIsAgentValid(agent) ? ChCliAgentGetName(agent) : nullptr;
    FrSetTitle(f, name ? name : TextFromId(3));
    FrSendMsg(f, 70, (void*)w, nullptr);
}

// ---- trade ----

void TradeRequest(HFrame view, const TrdCliOpenedNotice* n) {
    // A request while a trade window is open would make a second one: the server's word is
    // not trusted to keep them apart.
    if (FrGetChild(view, CHILD_TRADE)) {
        LogPrintf(2, "GmView: a trade request while a trade window is open dropped");
        return;
    }
    const u32 agent = ChCliPlayerGetAgentId(n->partner);
    if (!agent) return;
    if (const wchar* name = ChCliPlayerGetName(n->partner)) FriendAdd(name, name, FRIEND_TYPE_LOCAL4);
    const wchar* layout = u"GmView-Trade-Prompt";
    if (!n->byPartner) {
        GmWindowOpen(view, ROW_INVENTORY, 1, 0);
        GmViewSetChildHide(view, CHILD_TRADE_BUTTON, 0, 1);
        layout = u"GmView-Trade";
    }
    GmWindowOpen(view, ROW_TRADE, 1, (uintptr_t)n);
    FrApplyLayout(view, layout);
}

void TradeWithAgent(HFrame view, u32 agent) {
    if (HFrame trade = FrGetChild(view, CHILD_TRADE)) {
        u32 partner = 0;
        FrSendMsg(trade, 72, nullptr, &partner);
        if (partner && partner == AvGetPlayerNumber(agent)) {
            FrSendMsg(trade, 70, nullptr, nullptr);
            return;
        }
        FrDestroy(trade);
        TrdCliCancel();
    }
    GmLogNotBuilt("the character client's trade request");
}

// ---- popups ----

// The promotion popup: one at a time, the next replacing it without a fresh fade; plain offers
// centred, timed ones at the lower left.
void HintPopup(HFrame view, u32 kind, const void* record) {
    if (!record) return;
    // Every kind names its offer first: one beyond the table's ten is the server's mistake.
    if (Word(record, 0) > 9) return (void)LogPrintf(1, "GmView: a promotion of offer %u ignored", Word(record, 0));
    FrProc proc = GmViewGetChildProc(CHILD_HINT_POPUP);
    if (!proc) return GmNoticeLogUninstalled("the promotion popup");
    const bool fresh = !FrGetChild(view, CHILD_HINT_POPUP);
    if (!fresh) FrDestroy(FrGetChild(view, CHILD_HINT_POPUP));
    struct Param {
        u32 kind;
        const void* record;
    } param{kind, record};
    HFrame f = FrCreate(view, kind == 0 ? 0x330 : 0x320, CHILD_HINT_POPUP, proc, (uintptr_t)&param, nullptr);
    if (!f) return;
    FrSetMouseFlags(f, 17, 0);
    if (fresh) FrFade(f, FR_FADE_FROM_START, 0, 1, 0.5f);
    FrSize size{0, 0}, screen{0, 0};
    FrGetLayoutSize(&size, f, FrSize{350, 10000});
    FrSetSize(f, size);
    FrGetGeometry(view, nullptr, &screen, nullptr, nullptr);
    const FrPoint at =
        kind == 0 ? FrPoint{(screen.w - 350) / 2, (screen.h - 128) / 2} : FrPoint{25, screen.h - 128 - 70};
    FrSetPosTopLeft(f, at);
}

// The unlock queue is made on the first unlock; it goes with its last blurb (style 4096).
void UnlockBlurb(HFrame view, u32 kind, const void* record) {
    HFrame blurb = FrGetChild(view, CHILD_UNLOCK);
    if (!blurb) {
        blurb = FamilyChild(view, CHILD_UNLOCK, 4096, u"UnlockBlurb", "the unlock announcement");
        if (!blurb) return;
        FrApplyLayout(view, u"GmView-Popup");
    }
    struct Message {
        u32 zero, zero2;
        FrProc proc;
        const void* record;
        u32 kind;
    } m{0, 0, nullptr, record, kind};
    FrSendMsg(blurb, 75, &m, nullptr);
}

// ---- a hero's commander: the window of the hero's commander slot (rows 0-6) ----

void Commander(HFrame view, u32 code, const void* in) {
    const u32 hero = in ? Word(in, 0) : 0;
    const GmHeroCmdEntry* e = GmHeroCmdFind(hero);
    if (!e || e->slot > 6) return (void)LogPrintf(1, "GmView: hero %u has no commander slot", hero);
    const u32 row = e->slot;
    const bool open = FrGetChild(view, row + GM_WINDOW_CHILD_BASE) != 0;
    if (code == N_COMMANDER_CLOSE || (code == N_COMMANDER_TOGGLE && open)) {
        if (open) GmWindowOpen(view, row, 0, 0);
        return;
    }
    const ChCliHeroData* data = ChCliHeroFindData(hero);
    if (HFrame f = GmWindowOpen(view, row, 1, 0)) FrSendMsg(f, 70, (void*)(uintptr_t)(data ? data->agent : 0), nullptr);
}

// ---- build templates: template n is row 46 + n ----

void Templates(HFrame view, u32 code, void* in, void* out) {
    switch (code) {
    case N_TEMPLATE_CLOSE: {
        const u32 n = (u32)(uintptr_t)(in ? *(const u32*)in : 0);
        if (n <= 6) GmWindowOpen(view, ROW_TEMPLATE_FIRST + n, 0, 0);
        return;
    }
    case N_TEMPLATE_QUERY: {
        const u32 n = in ? *(const u32*)in : 7;
        if (out) *(u32*)out = n <= 6 && FrGetChild(view, ROW_TEMPLATE_FIRST + n + GM_WINDOW_CHILD_BASE) ? 1 : 0;
        return;
    }
    case N_TEMPLATE_LOAD: {
        if (!in || MsCliGetInstanceType() == MSCLI_INSTANCE_BATTLE) return;
        const u32 which = Word(in, 0);
        if (which > 1) return;
        const u32 row = which == 0 ? 49 : 48;
        if (!FrGetChild(view, row + GM_WINDOW_CHILD_BASE)) GmWindowOpen(view, row, 1, (uintptr_t)in);
        return;
    }
    case N_TEMPLATE_MANAGE:
        if (!FrGetChild(view, (u32)ROW_TEMPLATE_MANAGE + GM_WINDOW_CHILD_BASE))
            GmWindowOpen(view, ROW_TEMPLATE_MANAGE, 1, (uintptr_t)in);
        return;
    case N_TEMPLATE_SAVE: {
        if (!in || Word(in, 0) > 1) return;
        const u32 row = Word(in, 0) == 0 ? 52 : 51;
        if (!FrGetChild(view, row + GM_WINDOW_CHILD_BASE)) GmWindowOpen(view, row, 1, (uintptr_t)in);
        return;
    }
    case N_TEMPLATE_CODE: {
        if (!in || Word(in, 1) > 1) return;
        Reopen(view, Word(in, 1) == 0 ? 47 : 46, in);
        return;
    }
    default: return;
    }
}

// Flag preferences the view follows beyond the targeting's own.
void FlagPreference(u32 id, u32 value) {
    switch (id) {
    case 22: GmCamSetInvertY(value); break;
    case 66: GmWalkSetDoubleTap(value); break;
    case 89:
    case 90: {
        const u32 bit = id == 89 ? 0x4000u : 0x8000u;
        GmViewSetFlags(value ? bit : 0u, value ? 0u : bit);
        GmViewRefreshNameHighlight();
        break;
    }
    default: break;
    }
}

// ---- the family's hooks ----

void Start(HFrame) { GmNoticeItemsReset(); }

void Created(HFrame view) {
    GmNoticeWorldRegister(view);
    GmNoticeWindowsRegister(view);
    GmNoticeItemsRegister(view);
    GmNoticeWorldCreated(view);
}

void Destroyed(HFrame) {
    GmLabelHideAll();
    GmNoticeWorldDestroyed();
}

u32 Message(const FrMsgRecord* r, void* in, void* out) {
    HFrame view = r->frame;
    const u32 m = r->message;
    switch (m) {
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return 0;
        return GmNoticeItemNotify(view, n) || GmNoticeChildNotify(view, n);
    }
    case FR_MSG_TIMER: return in ? GmNoticeTimer(view, ((const FrTimerMsg*)in)->id) : 0;
    case 40:
        if (in) {
            const FrDragMsg* d = (const FrDragMsg*)in;
            const u32 answer = GmViewDragQuery(view, d);
            if (answer != ~0u && d->accepted) *(i32*)d->accepted = (i32)answer;
        }
        return 1;
    case 38:
        if (in) GmViewDrop(view, (const FrDragMsg*)in);
        return 1;
    default: break;
    }
    if (m < 0x10000000) return 0;
    return GmNoticeItems(view, m, in) || GmNoticeWorld(view, m, in, out) || GmNoticeWindows(view, m, in, out);
}

const GmViewHooks kHooks = {Start, Created, nullptr, Destroyed, Message};

}  // namespace

void GmNoticeInstall() {
    GmViewAddHooks(&kHooks);
    GmViewSetChildProc(1, GmCinematicEffectsProc);
    GmViewSetChildProc(7, GmPerfProc);
    GmViewSetChildProc(111, GmAgentSelectionProc);
}

void GmNoticeWindowsRegister(HFrame view) {
    for (u32 code : kWindowNotices) FrRegisterNotice(view, code);
}

void GmNoticeErrorPopup(HFrame view, const CodedString* text) {
    if (HFrame old = FrGetChild(view, CHILD_ERROR)) {
        FrDestroy(old);
        FrKillTimer(view, TIMER_ERROR);
    }
    HFrame f = FrCreate(view, 0x24020, CHILD_ERROR, CtlTextProc, (uintptr_t)text, u"TxtError");
    if (!f) return;
    FrSetZOrder(f, 1);
    FrSetTextStyle(f, 8);
    const u32 colour = 0xFFFC423B;  // bytes {59, 66, 252, 255}, blue first
    FrSendMsg(f, 74, (void*)&colour, nullptr);
    FrSendMsg(f, 75, (void*)(uintptr_t)8, nullptr);
    FrSetTimer(view, TIMER_ERROR, 1.5f);
    FrApplyLayout(view, u"GmView-Popup");
}

u32 GmNoticeTimer(HFrame view, u32 id) {
    if (id != TIMER_ERROR) return 0;
    FrKillTimer(view, TIMER_ERROR);
    if (HFrame f = FrGetChild(view, CHILD_ERROR)) FrFade(f, FR_FADE_DESTROY, 1, 0, 1.5f);
    return 1;
}

void GmNoticeSpeech(HFrame view, const void* record) {
    const uintptr_t* w = (const uintptr_t*)record;
    const u32 agent = (u32)w[0], panelFlag = (u32)w[4];
    const u32 panel = panelFlag == 0 ? 93 : 92;
    if (!(GmViewGetChildHide(panel) & 8) && FrGetChild(view, panel)) {
        struct Dialogue {
            u32 flags, agent;
            FrProc proc;
            const void* record;
        } d{panelFlag == 0 ? 0x1000u : 0u, agent, nullptr, record};
        FrSendMsg(FrGetChild(view, panel), 75, &d, nullptr);
        return;
    }
    struct Line {
        u32 channel;
        const CodedString* text;
        const wchar* tag;
        u32 agent, flag;
    } line{11, (const CodedString*)w[2], (const wchar*)w[1], agent, 0};
    if (line.text) FrPostNotice(0x1000007F, &line, nullptr);
}

u32 GmNoticeWindows(HFrame view, u32 code, void* in, void* out) {
    switch (code) {
    case N_ANNOUNCEMENT: Reopen(view, ROW_ANNOUNCEMENT, in); return 1;
    case N_SCREEN_TEXT: {
        struct Screen {
            const CodedString* line1;
            const CodedString* line2;
            u32 composed;
            float seconds;
            u32 colour;
        };
        const Screen* s = (const Screen*)in;
        if (!s || !s->line1) return 1;
        GmLabelRecord r{s->line1, s->line2, s->line2 && s->line2[0] && s->composed, s->seconds, 0};
        GmLabelShow(view, 0, &r);
        return 1;
    }
    case N_INV_ACCOUNT: Reopen(view, ROW_INV_ACCOUNT, in); return 1;
    case N_AUTO_TOURN: GmWindowOpen(view, ROW_AUTO_TOURN, 1, (uintptr_t)in); return 1;
    case N_FEAT_BOARD:
        if (!FrGetChild(view, CHILD_FEAT_BOARD))
            if (HFrame f = GmWindowOpen(view, ROW_FEAT_BOARD, 1, 0)) FrSendMsg(f, N_FEAT_BOARD, in, nullptr);
        return 1;
    case N_HAIR_STYLE:
    case N_HAIR_STYLE_B: GmWindowOpen(view, ROW_HAIR_STYLE, 1, 0); return 1;
    case N_MERCENARIES: GmWindowOpen(view, ROW_MERCENARIES, 1, 0); return 1;
    case N_POST_17D: {
        // The shell keeps the notice's value as a pointer-sized word.
        uintptr_t one = 1;
        FrPostNotice(0x1000017D, &one, nullptr);
        return 1;
    }
    case N_INTERACT_END: {
        // Flushing the walk stops the own character's move, which the character client
        // announces with this very notice: the second one finds the walk flushed already.
        if (g_flushing) return 1;
        g_flushing = true;
        GmWindowCloseInteraction(view);
        GmWalkFlush();
        g_flushing = false;
        return 1;
    }
    case N_SKILL_CAPTURE:
        if (HFrame old = FrGetChild(view, CHILD_SKILL_CAPTURE_OLD)) FrDestroy(old);
        GmWindowOpen(view, ROW_SKILL_CAPTURE, 1, (uintptr_t)in);
        return 1;
    case N_STAT: {
        const u32 index = (u32)(uintptr_t)in;
        if (index == 9 && ChCliGetStat(9) == 2 && MsCliGetMapId() != 212 && !(MsCliGetMapFlags() & 0x40000))
            GmWindowOpen(view, ROW_DECK, 1, 0);
        return 1;
    }
    case N_VOTE:
        // The record {u32 allow-all flag, const wchar* name} goes to the window as it is.
        if (in) GmWindowOpen(view, ROW_VOTE, 1, (uintptr_t)in);
        return 1;
    case N_WHISPER: SendChild(view, CHILD_CHAT, 75, in); return 1;
    case N_CREDITS:
        // Rolling credits of the notice's chapter, unless they run already.
        if (!FrGetChild(view, CHILD_CREDITS))
            if (HFrame f = FamilyChild(view, CHILD_CREDITS, 0x80, nullptr, "the credits panel")) {
                FrSetZOrder(f, -4);
                FrSendMsg(f, 70, (void*)(uintptr_t)(in ? Word(in, 0) : 0), nullptr);
            }
        return 1;
    case N_CREDITS_WINDOW:
        // The chapter window; one that is open stays as it is.
        if (!FrGetChild(view, CHILD_CREDITS_WINDOW))
            if (HFrame f = FamilyChild(view, CHILD_CREDITS_WINDOW, 0x1020, nullptr, "the credits window")) {
                GmViewPushDialogProc(f, 89);
                const FrIntSize minimum{300, 300};
                FrSetMinSize(f, &minimum);
                FrSetRectAnchored(f, FrPoint{362, 234}, FrSize{300, 300});
                FrSendMsg(f, 70, (void*)(uintptr_t)CreditsStartChapter(), nullptr);
            }
        return 1;
    case N_NOTIFY_TEXT: {
        // The record's first word is the text; a notice without one adds nothing.
        const wchar* text = in ? *(const wchar* const*)in : nullptr;
        if (!text || !text[0]) return 1;
        struct Message {
            u32 zero, zero2;
            FrProc proc;
            const void* record;
        } m{0, 0, nullptr, in};
        SendChild(view, CHILD_NOTIFY_TEXT, 75, &m);
        return 1;
    }
    case N_GADGET_TEXT: {
        // A gadget's text: shown as a line of the chat.
        struct Text {
            u32 unused, value;
            const CodedString* text;
        };
        const Text* t = (const Text*)in;
        if (t && t->text) CommCliPostText(10, t->text);
        return 1;
    }
    case N_SKILL_PLACE:
        GmWindowCloseInteraction(view);
        GmWindowOpen(view, ROW_SKILL_PLACE, 1, (uintptr_t)in);
        return 1;
    case N_NPC_INTERACT: {
        struct Alert {
            uintptr_t kind, agent;
            const CodedString* text;
        };
        const Alert* a = (const Alert*)in;
        if (a && a->text && a->text[0]) {
            GmWindowCloseInteraction(view);
            GmWindowOpen(view, ROW_NPC_INTERACT, 1, (uintptr_t)in);
        } else {
            GmWindowOpen(view, ROW_NPC_INTERACT, 0, 0);
        }
        return 1;
    }
    case N_VENDOR:
        if (in) Vendor(view, (const u32*)in);
        return 1;
    case N_COMMANDER_CLOSE:
    case N_COMMANDER_OPEN:
    case N_COMMANDER_TOGGLE: Commander(view, code, in); return 1;
    case N_UNLOCK_A: UnlockBlurb(view, 0, in); return 1;
    case N_UNLOCK_B: UnlockBlurb(view, 1, in); return 1;
    case N_UNLOCK_C:
        if (in && Word(in, 1)) UnlockBlurb(view, 2, in);
        return 1;
    case N_UNLOCK_D: UnlockBlurb(view, 3, in); return 1;
    case N_DISTRICT: {
        u32 district[4] = {MsCliGetMapId(), 0, MsCliGetDistrictLanguage(), (u32)(uintptr_t)in};
        SendChild(view, CHILD_DISTRICT, 70, district);
        return 1;
    }
    case N_TIMED_HINT: {
        HFrame hint = FrGetChild(view, CHILD_HINT);
        if (!hint || (GmViewGetChildHide(CHILD_HINT) & 8) || !in) return 1;
        // The flags word is the hint's id in its queue: a hint already queued is not added again.
        const u32 id = Word(in, 0);
        HFrame queued = 0;
        FrSendMsg(hint, 77, (void*)(uintptr_t)id, &queued);
        if (queued) return 1;
        struct Message {
            u32 zero, id;
            FrProc proc;
            const void* record;
        } m{0, id, nullptr, in};
        FrSendMsg(hint, 75, &m, nullptr);
        return 1;
    }
    case N_HINT_VALUE:
        // The timed message's end names the hint by its id, which the queue takes as the word
        // itself.
        if (!(GmViewGetChildHide(CHILD_HINT) & 8) && in) SendChild(view, CHILD_HINT, 74, (void*)(uintptr_t)Word(in, 0));
        return 1;
    case N_VENDOR_PREF: {
        const u32 kind = in ? Word(in, 1) : 5;
        if (kind < 5) PrSetFlag(VnBagPrefId(kind), 1);
        return 1;
    }
    case N_BOOK: {
        GmWindowCloseInteraction(view);
        HFrame book = FrGetChild(view, CHILD_BOOK);
        if (!book && (book = FamilyChild(view, CHILD_BOOK, 0x20, u"Book", "the book reader")))
            GmViewApplyHudLayout(view);
        if (book && in) FrSendMsg(book, 70, in, nullptr);
        return 1;
    }
    case N_PICKED_UP:
        if (PrGetFlag(48)) {
            GmWindowOpen(view, ROW_INVENTORY, 1, 0);
            PrSetFlag(48, 0);
        }
        return 1;
    case N_SKILL_TOME:
        GmWindowOpen(view, ROW_SKILL_TOME, 0, 0);
        if (in) {
            u32 tome[3] = {Word(in, 0), Word(in, 1), Word(in, 2)};
            // The server names the tome and its profession: the window is only for a tome the
            // item client holds and a profession the client knows.
            if (ItCliItemExists(tome[0]) && tome[1] <= 10) GmWindowOpen(view, ROW_SKILL_TOME, 1, (uintptr_t)tome);
            else LogPrintf(1, "GmView: skill tome %u of profession %u dropped", tome[0], tome[1]);
        }
        return 1;
    case N_BATTLE_GUIDE_END:
        if (in && Word(in, 0) == 0) BattleGuide(view, 0);
        return 1;
    case N_PARTY_SEARCH_END:
        if (in && Word(in, 0)) GmWindowOpen(view, ROW_PARTY_SEARCH, 0, 0);
        return 1;
    case N_REDIRECT:
        // The party family's popup, registered as the view's child 90.
        if (FrGetChild(view, CHILD_REDIRECT)) return 1;
        if (FrProc proc = GmViewGetChildProc(CHILD_REDIRECT)) {
            if (HFrame popup = FrCreate(view, 0, CHILD_REDIRECT, proc, 0, u"DlgRedirect")) {
                FrSetZOrder(popup, 2);
                FrApplyLayout(view, u"GmView-Popup");
            }
        } else {
            GmNoticeLogUninstalled("the party redirect notice");
        }
        return 1;
    case N_FLAG_PREF:
        if (in) FlagPreference(Word(in, 0), Word(in, 1));
        return 0;  // the targeting follows its own preferences too
    case N_HINT_FIRST:
    case N_HINT_FIRST + 1:
    case N_HINT_LAST: HintPopup(view, code - N_HINT_FIRST, in); return 1;
    case N_QUEST_ADDED: {
        // The notice carries {quest id, x, y, plane, word, map, flags}; the name is the
        // character client's. The notify text's record is {coded text}.
        ChCliQuestTexts texts{};
        if (in && ChCliGetQuestTexts(Word(in, 0), &texts) && texts.name && texts.name[0] &&
            TextIsValidCoded(texts.name)) {
            const CodedString* line = TextFormat(1735, (u32)TEXT_PARAM_CODED1, texts.name, 0u);
            FrPostNotice(N_NOTIFY_TEXT, &line, nullptr);
        }
        return 1;
    }
    case N_QUEST_DONE_FIRST:
    case N_QUEST_DONE_FIRST + 1:
    case N_QUEST_DONE_FIRST + 3:
    case N_QUEST_DONE_LAST:
        // The quest-completion panel (child 8) registers these notices itself once made: the
        // view only makes it and hands it the notice that made it. 0x10000151, between them,
        // is the character client's dialogue choices and no completion.
        if (FrGetChild(view, CHILD_QUEST_DONE)) return 1;
        if (FrProc proc = GmViewGetChildProc(CHILD_QUEST_DONE)) {
            if (HFrame made = FrCreate(view, 128, CHILD_QUEST_DONE, proc, 0, nullptr)) {
                FrSetZOrder(made, 6);
                FrSendMsg(made, code, in, nullptr);
            }
        } else {
            GmNoticeLogUninstalled("the quest-completion panel");
        }
        return 1;
    case N_SCORE:
        if (HFrame score = FrGetChild(view, CHILD_SCORE)) {
            FrSendMsg(score, 70, in, nullptr);
        } else if (FrProc proc = GmViewGetChildProc(CHILD_SCORE)) {
            if (HFrame made = FrCreate(view, 0x100, CHILD_SCORE, proc, (uintptr_t)in, nullptr)) FrSetZOrder(made, 3);
        } else {
            GmNoticeLogUninstalled("the score summary");
        }
        return 1;
    case N_TRADE_REQUEST:
        if (in) TradeRequest(view, (const TrdCliOpenedNotice*)in);
        return 1;
    case N_SUSPENDED_B:
        if (out) *(u32*)out = GmViewGetFlags() & FLAG_SUSPENDED;
        return 1;
    case N_AUTO_TOURN_TOGGLE: GmWindowToggle(view, ROW_AUTO_TOURN); return 1;
    case N_AUTO_TOURN_OPEN:
        if (HFrame f = GmWindowOpen(view, ROW_AUTO_TOURN, 1, 0)) FrSendMsg(f, 70, in, nullptr);
        return 1;
    case N_DECK_TOGGLE:
        if (FrGetChild(view, (u32)ROW_DECK + GM_WINDOW_CHILD_BASE)) GmWindowOpen(view, ROW_DECK, 0, 0);
        else GmWindowOpen(view, ROW_DECK, 1, (uintptr_t)in);
        return 1;
    case N_DYE: GmWindowOpen(view, ROW_DYE, 1, (uintptr_t)in); return 1;
    case N_HELP_GUIDE: GmWindowOpen(view, ROW_HELP_GUIDE, 1, 0); return 1;
    case N_TRADE_AGENT:
        if (in) TradeWithAgent(view, Word(in, 0));
        return 1;
    case N_ITEM_CHANGED:
    case N_ITEM_FILES:
        // The item's icon is built anew, and the windows that show it are told.
        if (in && GmShell().itemIconChanged) GmShell().itemIconChanged(Word(in, 0));
        return 1;
    case N_BATTLE_GUIDE: BattleGuide(view, (u32)(uintptr_t)in ? 1 : 0); return 1;
    case N_PARTY_SEARCH: GmWindowToggle(view, ROW_PARTY_SEARCH); return 1;
    case N_TEMPLATE_CLOSE:
    case N_TEMPLATE_QUERY:
    case N_TEMPLATE_LOAD:
    case N_TEMPLATE_MANAGE:
    case N_TEMPLATE_SAVE:
    case N_TEMPLATE_CODE: Templates(view, code, in, out); return 1;
    case N_NOTHING_A:
    case N_NOTHING_B:
    case N_NOTHING_C: return 1;
    default: return 0;
    }
}

u32 GmNoticeChildNotify(HFrame view, const FrNotifyRecord* n) {
    switch (n->childId) {
    case 6:
        if (n->code == 6 && PyCliGetParty()) BattleGuide(view, 1);
        return n->code == 6;
    case CHILD_LEVEL:
        if (n->code == 6) GmWindowOpen(view, ROW_DECK, 1, 0);
        return n->code == 6;
    case CHILD_OBSERVE_BOX:
        if (n->code == 11) FrPostNotice(0x10000177, nullptr, nullptr);
        return n->code == 11;
    case CHILD_NOTIFY_TEXT:
        if (n->code == 11) EvtLoopQuit();
        return n->code == 11;
    case CHILD_TRADE_BUTTON:
        if (n->code == 6) {
            u32 agent = AvSelectGetEffectiveTarget();
            FrPostNotice(N_TRADE_AGENT, &agent, nullptr);
        }
        return n->code == 6;
    default: return 0;
    }
}

void GmNoticeLogUninstalled(const char* what) {
    static std::set<std::string> s_logged;
    if (s_logged.insert(what).second) LogPrintf(1, "GmView: %s is not installed", what);
}

void GmNoticeUnlock(const void* record) {
    if (!record) return;
    // The feature id comes from the server: the table has 132 rows.
    const u32 index = Word(record, 0);
    if (index > 131) {
        LogPrintf(2, "GmView: unlock index %u dropped", index);
        return;
    }
    if (!GmShell().featureKind || !GmShell().featureOwned || !GmShell().featureNameId) return;
    // A feature of no kind (5) has no line; nor has a kind the account owns none of.
    const u32 kind = GmShell().featureKind(index);
    if (kind > 4) return;
    const u32 owned = GmShell().featureOwned(kind);
    if (!owned) return;
    CommCliPostText(10, TextFormat(1728, (u32)TEXT_PARAM_NUM1, owned, (u32)TEXT_PARAM_CODED1,
                                   TextFromId(GmShell().featureNameId(kind)), 0u));
}

void GmNoticeHeroActivated(const void* record) {
    const u32 hero = Word(record, 0), agent = Word(record, 1);
    if (!agent) return;
    // Many unspent points, more than half of the record's second count: the attribute window's
    // key (command 143) is named, or the command's number while no key is bound to it.
    const u32 points = ChCliGetAttributePoints(agent);
    if (points >= 10 && points > ChCliGetAttributeExtra(agent) / 2) {
        u32 index = 0, key = 0;
        const CodedString* named =
            FrKeyMapFind(143, &index, &key) ? ConstKeyGetName(key) : TextFormat(8, (u32)TEXT_PARAM_STR1, u"143", 0u);
        const CodedString* reminder =
            TextFormat(56362, (u32)TEXT_PARAM_NUM1, points, (u32)TEXT_PARAM_CODED1, named, 0u);
        CommCliPostText(11, TextFormat(1643, (u32)TEXT_PARAM_CODED1, HeroName(hero, agent), (u32)TEXT_PARAM_CODED1 + 1,
                                       reminder, 0u));
    }
    if (hero == 16 && MsCliGetMapId() < CONST_MAP_COUNT && (MsCliGetMapFlags() & 0x40000))
        CommCliPostText(10, TextFormat(82876, (u32)TEXT_PARAM_CODED1, TextFromId(82779), 0u));
}

void GmNoticeGuildInvite(const void* record) {
    // The guild client's notice carries the address of its invitation entry.
    const GuCliInvitation* i = record ? *(const GuCliInvitation* const*)record : nullptr;
    if (!i || !i->inviter[0]) return;
    const CodedString* name = TextFormat(8, (u32)TEXT_PARAM_STR1, i->inviter, 0u);
    if (i->kind == GUCLI_INVITE_ALLIANCE) {
        CommCliPostText(10, TextFormat(32919, (u32)TEXT_PARAM_CODED1, name, 0u));
    } else if (i->kind <= GUCLI_INVITE_MEMBER && i->guildName[0]) {
        const CodedString* guild = TextFormat(8, (u32)TEXT_PARAM_STR1, i->guildName, 0u);
        CommCliPostText(10, TextFormat(i->kind == GUCLI_INVITE_GUEST ? 1844 : 32920, (u32)TEXT_PARAM_CODED1, guild,
                                       11u, name, 0u));
    }
}

u32 GmNoticeSkillNameId(u32 skill) { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill)->nameId : 0; }
