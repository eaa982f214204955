// The in-game window table: the windows the player opens and closes in the world are made by
// the game view from one constant table, and opened, closed, toggled, reopened after a map
// change and placed from their remembered records the same way for every row.
#include <set>
#include <string>

#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "Gm/Gm.h"
#include "Gm/GmParty.h"
#include "Gm/GmTarget.h"
#include "Gm/GmViewHud.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Text/ConstKey.h"
#include "Text/Text.h"

namespace {

// Keeps the in-game windows of a view behind one constant table: a row number indexes the table
// and the installed procedures, and with GM_WINDOW_CHILD_BASE added it is the child id of the
// window's frame. A window counts as open while that child exists. Toggling, reopening, the start
// menu and the windows' own close notices all pass through GmWindowOpen, which stores the open
// flag, makes the frame and gives it title, layout and remembered placement. A row needs a
// procedure from GmWindowSetProc before it can open. GmWindowRememberPlacement writes the record
// that a later open reads back.
enum : u32 {
    NONE_TITLE = GM_WINDOW_NO_TITLE,
    NONE_CMD = GM_WINDOW_NO_COMMAND,
    NONE_MENU = GM_START_MENU_ENTRIES,
    NONE_SLOT = GM_WINDOW_NO_SLOT,
    // The ROW_ values are positions in kRows, so a row inserted into the table shifts the ones
    // after it and these numbers must follow.
    ROW_ATTRIBUTES = 8,
    ROW_DECK = 10,
    ROW_FRIENDS = 13,
    ROW_GUILD = 14,
    ROW_HELP = 16,
    ROW_INVENTORY = 17,
    ROW_AGGREGATE = 19,
    ROW_EQUIP_SET = 21,
    ROW_MAP = 23,
    ROW_INTERACT = 25,
    ROW_OBSERVE = 26,
    ROW_PARTY_SEARCH = 29,
    ROW_PVP_ITEM = 38,
    ROW_QUEST = 39,
    ROW_SCORE = 41,
    ROW_SELECT_MISSION = 42,
    ROW_TRADE = 53,
    ROW_VENDOR = 54,
    ROW_VENDOR_INTERACT = 55,
    // The CHILD_ values are complete child ids of the view and go to FrGetChild without
    // GM_WINDOW_CHILD_BASE.
    CHILD_CHAT = 12,
    CHILD_COMPASS = 13,
    CHILD_PARTY = 89,
    CHILD_TRADE_BUTTON = 112,
    // Slots for two frames whose slot the table does not give: the vendor's row holds NONE_SLOT,
    // and the party window has no row at all.
    SLOT_VENDOR = 92,
    SLOT_PARTY = 72,
};

#define ROW(name, dlg, style, persist, title, cmd, menu, slot) \
    { nullptr, name, dlg, style, persist, title, cmd, menu, slot }

// In the persistence column, bit 1 stores the open flag and admits the row to GmWindowReopen; bit
// 2 lets a row without a start menu entry be reopened too. The two template loading rows share
// slot 85 and so share one remembered placement.
const GmWindowRow kRows[GM_WINDOW_ROWS] = {
    ROW(u"AgentCommander0", 0x63, 0x20, 1, NONE_TITLE, 220, NONE_MENU, 51),
    ROW(u"AgentCommander1", 0x63, 0x20, 1, NONE_TITLE, 221, NONE_MENU, 52),
    ROW(u"AgentCommander2", 0x63, 0x20, 1, NONE_TITLE, 222, NONE_MENU, 53),
    ROW(u"AgentCommander3", 0x63, 0x20, 1, NONE_TITLE, 294, NONE_MENU, 94),
    ROW(u"AgentCommander4", 0x63, 0x20, 1, NONE_TITLE, 295, NONE_MENU, 95),
    ROW(u"AgentCommander5", 0x63, 0x20, 1, NONE_TITLE, 296, NONE_MENU, 96),
    ROW(u"AgentCommander6", 0x63, 0x20, 1, NONE_TITLE, 297, NONE_MENU, 97),
    ROW(u"Announcement", 0x59, 0x20, 0, 823, NONE_CMD, NONE_MENU, NONE_SLOT),
    ROW(u"Attributes", 0x59, 0x20, 1, 706, 138, 1, 54),
    ROW(u"AutoTourn", 0x59, 0x20, 0, NONE_TITLE, NONE_CMD, NONE_MENU, 55),
    ROW(u"DeckBuilder", 0x59, 0x20, 1, NONE_TITLE, 143, 2, 56),
    ROW(u"Dye", 0x59, 0x20, 0, 56399, NONE_CMD, NONE_MENU, 57),
    ROW(u"FeatBoard", 0x59, 0x20, 0, NONE_TITLE, NONE_CMD, NONE_MENU, NONE_SLOT),
    ROW(u"Friends", 0x59, 0x20, 1, 1343, 185, 4, 58),
    ROW(u"Guild", 0x59, 0x20, 1, 1344, 186, 5, 59),
    ROW(u"HairStyle", 0x41, 0x20, 0, 84433, NONE_CMD, NONE_MENU, 60),
    ROW(u"HelpGuide", 0x59, 0x20, 1, 69097, 228, 6, 61),
    ROW(u"Inventory", 0x41, 0x20, 1, NONE_TITLE, 139, 7, 62),
    ROW(u"InvAccount", 0x41, 0x20, 0, 795, NONE_CMD, NONE_MENU, 63),
    ROW(u"InvAggregate", 0x59, 0x20, 1, 843, 184, 0, 64),
    ROW(u"InvAuxiliary", 0x41, 0, 32, 802, NONE_CMD, NONE_MENU, 65),
    ROW(u"InvEquipSet", 0x41, 0x20, 0, 1161, NONE_CMD, NONE_MENU, NONE_SLOT),
    ROW(u"InvUpgrade", 0x41, 0x30, 0, 39909, NONE_CMD, NONE_MENU, 91),
    ROW(u"MapWindow", 0x59, 0x20, 1, NONE_TITLE, 182, 9, 66),
    ROW(u"MercenaryRoster", 0x41, 0x20, 0, 93655, NONE_CMD, NONE_MENU, NONE_SLOT),
    ROW(u"NPCInteract", 0x01, 0x20, 0, NONE_TITLE, NONE_CMD, NONE_MENU, NONE_SLOT),
    ROW(u"ObserveSelect", 0x59, 0x20, 1, 827, 194, 10, 68),
    ROW(u"PartyBattle", 0x59, 0x20, 0, NONE_TITLE, NONE_CMD, NONE_MENU, 71),
    ROW(u"PartyMinions", 0x59, 0x20, 3, 88052, 253, NONE_MENU, 93),
    ROW(u"PartySearch", 0x59, 0x20, 1, 52266, 191, 14, 73),
    ROW(u"PetCommanderPlayer", 0x63, 0x20, 0, NONE_TITLE, 223, NONE_MENU, 74),
    ROW(u"PetCommanderHero0", 0x63, 0x20, 0, NONE_TITLE, 224, NONE_MENU, 75),
    ROW(u"PetCommanderHero1", 0x63, 0x20, 0, NONE_TITLE, 225, NONE_MENU, 76),
    ROW(u"PetCommanderHero2", 0x63, 0x20, 0, NONE_TITLE, 226, NONE_MENU, 77),
    ROW(u"PetCommanderHero3", 0x63, 0x20, 0, NONE_TITLE, 254, NONE_MENU, 98),
    ROW(u"PetCommanderHero4", 0x63, 0x20, 0, NONE_TITLE, 255, NONE_MENU, 99),
    ROW(u"PetCommanderHero5", 0x63, 0x20, 0, NONE_TITLE, 256, NONE_MENU, 100),
    ROW(u"PetCommanderHero6", 0x63, 0x20, 0, NONE_TITLE, 257, NONE_MENU, 101),
    ROW(u"PvpItemCreate", 0x59, 0x20, 0, 50515, 218, NONE_MENU, 78),
    ROW(u"Quest", 0x59, 0x20, 1, 1116, 142, 15, 79),
    ROW(u"Salvage", 0x41, 0x30, 0, 38526, NONE_CMD, NONE_MENU, 80),
    ROW(u"ScoreChart", 0x59, 0x20, 1, 1151, 189, 16, 81),
    ROW(u"SelectMission", 0x59, 0x20, 0, 836, NONE_CMD, NONE_MENU, 83),
    ROW(u"DlgSkillCapture", 0x59, 0x20, 0, 860, NONE_CMD, NONE_MENU, NONE_SLOT),
    ROW(u"DlgSkillPlace", 0x01, 0x20, 0, NONE_TITLE, NONE_CMD, NONE_MENU, NONE_SLOT),
    ROW(u"SkillTome", 0x59, 0x20, 0, NONE_TITLE, NONE_CMD, NONE_MENU, 84),
    ROW(u"TempltCodeEquip", 0x41, 0x20, 0, 50525, 209, NONE_MENU, NONE_SLOT),
    ROW(u"TempltCodeSkill", 0x41, 0x20, 0, 50526, 210, NONE_MENU, NONE_SLOT),
    ROW(u"TempltLoadEquip", 0x59, 0x20, 0, 50525, 209, NONE_MENU, 85),
    ROW(u"TempltLoadSkill", 0x59, 0x20, 0, 50526, 210, NONE_MENU, 85),
    ROW(u"TempltManage", 0x59, 0x20, 0, 54203, 211, NONE_MENU, 87),
    ROW(u"TempltSaveEquip", 0x59, 0x20, 0, 50530, 212, NONE_MENU, 88),
    ROW(u"TempltSaveSkill", 0x59, 0x20, 0, 50531, 213, NONE_MENU, 89),
    ROW(u"DlgTrade", 0x41, 0x20, 0, NONE_TITLE, NONE_CMD, NONE_MENU, 90),
    ROW(u"Vendor", 0x59, 0x20, 0, NONE_TITLE, NONE_CMD, NONE_MENU, NONE_SLOT),
    ROW(u"NPCInteract", 0x41, 0x20, 0, NONE_TITLE, NONE_CMD, NONE_MENU, NONE_SLOT),
    ROW(u"Vote", 0x00, 0x30, 0, NONE_TITLE, NONE_CMD, NONE_MENU, NONE_SLOT),
};
#undef ROW

// Indexed like kRows; an entry stays null until a procedure is installed, and GmWindowOpen then
// refuses the row.
FrProc g_procs[GM_WINDOW_ROWS];
u32 g_lastTradeMs;

void CheckRow(u32 row, int line) {
    if (row >= GM_WINDOW_ROWS) EdAssertFail("row < 57", "GmView", line);
}

HFrame Child(HFrame view, u32 row) { return FrGetChild(view, row + GM_WINDOW_CHILD_BASE); }

// An extent of zero along one axis of a placement: the far value put where the window's
// own size keeps the axis (an axis anchored at both edges has no extent of its own).
void ZeroExtent(bool lo, bool hi, float* v1, float* v2) {
    // With v1 = -50 and v2 = 70: both edges anchored leaves 70, one edge gives v2 = -50, and no
    // edge gives v2 = 50.
    if (lo && hi) return;
    if (lo || hi) *v2 = *v1;
    else *v2 = -*v1;
}

// The caller must have checked that the row has a slot, since the slot is used here untested.
void ApplyRemembered(HFrame frame, const GmWindowRow& r) {
    PrWindowRecord record;
    PrGetWindow(r.windowSlot, &record);
    PrFramePlacement p;
    PrWindowToFrame(&record, &p);
    FrPlacement placement{p.flags, p.offsets[0], p.offsets[1], p.offsets[2], p.offsets[3]};
    // Bits 0x8 and 0x10 of dialogFlags keep the remembered width and height. 0x59 has both; 0x41
    // and 0x63 have neither, so those windows get back their position but not their size. The same
    // bit values in placement.flags are edge anchors and have nothing to do with these.
    if (!(r.dialogFlags & 0x8)) ZeroExtent(placement.flags & 0x2, placement.flags & 0x8, &placement.x1, &placement.x2);
    if (!(r.dialogFlags & 0x10)) ZeroExtent(placement.flags & 0x4, placement.flags & 0x10, &placement.y1, &placement.y2);
    FrSetPlacement(frame, &placement);
}

// Title and key are independent: DeckBuilder has no title text but has command 143, so only its
// key name can be set.
void ApplyTitle(HFrame frame, const GmWindowRow& r) {
    if (r.titleText < NONE_TITLE) FrSetTitle(frame, TextFromId(r.titleText));
    if (r.command == NONE_CMD) return;
    u32 index = 0, key = 0;
    if (FrKeyMapFind(r.command, &index, &key)) FrSetTitleKey(frame, ConstKeyGetName(key));
}

// A message for a child that does not exist is dropped, so callers need not ask whether the window
// is open.
void SendTo(HFrame view, u32 child, u32 message, void* in) {
    HFrame frame = FrGetChild(view, child);
    if (frame) FrSendMsg(frame, message, in, nullptr);
}

}  // namespace

void GmLogNotBuilt(const char* what) {
    static std::set<std::string> s_logged;
    // The insert reports false for a text already in the set, which limits each distinct text to
    // one log line per run.
    if (!s_logged.insert(what).second) return;
    LogPrintf(1, "GmView: %s is not part of this client yet", what);
}

void GmLogNoProcedure(const char* what) {
    static std::set<std::string> s_logged;
    if (!s_logged.insert(what).second) return;
    LogPrintf(1, "GmView: %s has no procedure installed", what);
}

const GmWindowRow* GmWindowGetRow(u32 row) {
    CheckRow(row, ED_LINE(1930));
    return &kRows[row];
}

// An open window keeps the procedure it was created with; the new one takes effect at the next
// creation.
void GmWindowSetProc(u32 row, FrProc procedure) {
    CheckRow(row, ED_LINE(1930));
    g_procs[row] = procedure;
}

// Unlike its neighbours this answers null for a row out of range instead of asserting.
FrProc GmWindowGetProc(u32 row) { return row < GM_WINDOW_ROWS ? g_procs[row] : nullptr; }

// Returns the window's frame, or 0 after closing and when no frame could be made.
HFrame GmWindowOpen(HFrame view, u32 row, u32 open, uintptr_t param) {
    CheckRow(row, ED_LINE(1930));
    const GmWindowRow& r = kRows[row];
    // Stored before anything is created or destroyed, so the flag records the request even if no
    // frame results.
    if ((r.persistence & 1) && r.windowSlot < NONE_SLOT) PrSetWindowFlag(r.windowSlot, open ? 1 : 0);
    HFrame child = Child(view, row);
    if (!open) {
        if (child) FrDestroy(child);
        return 0;
    }
    if (child) {
        // The parameter reaches a window only at creation. Without one, an open window is just
        // activated; with one, it has to be destroyed and made again.
        if (!param) {
            FrActivatePopup(child);
            return child;
        }
        FrDestroy(child);
    }
    if (!g_procs[row]) {
        std::string what = "the window ";
        for (const wchar* c = r.elementName; *c; c++) what += (char)*c;
        GmLogNoProcedure(what.c_str());
        return 0;
    }
    const u32 id = row + GM_WINDOW_CHILD_BASE;
    child = FrCreate(view, r.createStyle, id, g_procs[row], param, r.elementName);
    if (!child) return 0;
    // The view's hide state is kept by child id, so a window made while its id is hidden must be
    // hidden as well.
    if (GmViewGetChildHide(id)) FrShow(child, 0);
    GmViewPushDialogProc(child, r.dialogFlags);
    ApplyTitle(child, r);
    GmViewApplyDialogLayout(view);
    // Comes after the view's layout so that the remembered placement is the one that stands.
    if (r.windowSlot < NONE_SLOT) ApplyRemembered(child, r);
    return child;
}

HFrame GmWindowToggle(HFrame view, u32 row) {
    CheckRow(row, ED_LINE(1930));
    return GmWindowOpen(view, row, Child(view, row) ? 0 : 1, 0);
}

// Two rows share the name NPCInteract and either may be open; closing the one that is not finds no
// child and does nothing.
void GmWindowCloseInteraction(HFrame view) {
    GmWindowOpen(view, ROW_INTERACT, 0, 0);
    GmWindowOpen(view, ROW_VENDOR_INTERACT, 0, 0);
}

// Asks the frames to go instead of calling GmWindowOpen, so this loop itself writes no open flag.
// The trade window is left alone.
void GmWindowCloseAll(HFrame view) {
    for (u32 row = 0; row < GM_WINDOW_ROWS; row++) {
        if (row == ROW_TRADE) continue;
        HFrame child = Child(view, row);
        if (child) FrDestroyRequest(child);
    }
    SendTo(view, CHILD_CHAT, 70, nullptr);
}

// Closed windows need nothing here, because GmWindowOpen applies the title when it makes them.
void GmWindowRetitle(HFrame view) {
    for (u32 row = 0; row < GM_WINDOW_ROWS; row++) {
        HFrame child = Child(view, row);
        if (child) ApplyTitle(child, kRows[row]);
    }
}

void GmWindowReopen(HFrame view) {
    for (u32 row = 0; row < GM_WINDOW_ROWS; row++) {
        const GmWindowRow& r = kRows[row];
        // The same test under which GmWindowOpen writes the flag; for other rows there is no flag
        // to read.
        if (!(r.persistence & 1) || r.windowSlot >= NONE_SLOT) continue;
        // AgentCommander0 (persistence 1, no menu entry) is skipped here, while PartyMinions
        // (persistence 3, no menu entry) goes on.
        if (r.startMenuEntry == NONE_MENU && !(r.persistence & 2)) continue;
        if (!PrGetWindowFlag(r.windowSlot)) continue;
        // A disabled entry leaves the stored flag set, so a later call can still bring the window
        // back.
        if (r.startMenuEntry != NONE_MENU && !GmStartMenuIsItemEnabled(r.startMenuEntry)) continue;
        GmWindowOpen(view, row, 1, 0);
    }
}

void GmWindowRememberPlacement(HFrame view, HFrame frame) {
    // Child ids have meaning only directly under the view; a frame nested deeper could carry the
    // same number.
    if (!frame || !FrIsValid(frame) || FrGetParent(frame) != view) return;
    const u32 id = FrGetChildId(frame);
    u32 slot = NONE_SLOT;
    // Turns the child id back into a row: GM_WINDOW_CHILD_BASE + 23 is row 23, the map window,
    // with slot 66.
    if (id >= GM_WINDOW_CHILD_BASE && id < GM_WINDOW_CHILD_BASE + GM_WINDOW_ROWS) {
        const u32 row = id - GM_WINDOW_CHILD_BASE;
        slot = kRows[row].windowSlot;
        if (slot == NONE_SLOT && row == ROW_VENDOR) slot = SLOT_VENDOR;
    } else if (id == CHILD_PARTY) {
        slot = SLOT_PARTY;
    }
    if (slot == NONE_SLOT) return;
    FrPlacement p;
    FrGetPlacement(frame, &p);
    const PrFramePlacement placement{p.flags, {p.x1, p.y1, p.x2, p.y2}};
    PrWindowRecord record;
    PrGetWindowForFrame(slot, &placement, &record);
    PrSetWindow(slot, &record);
}

u32 GmViewGetTradeActivityTime() { return g_lastTradeMs; }
void GmViewSetTradeActivityTime(u32 ms) { g_lastTradeMs = ms; }

// Apart from the close notice, a code has meaning only together with its row: 7 from the inventory
// closes the aggregate window, 7 from the trade window opens the inventory.
void GmWindowOnNotify(HFrame view, u32 row, const FrNotifyRecord* n) {
    CheckRow(row, ED_LINE(1930));
    // Goes through GmWindowOpen so that the stored open flag is cleared along with the frame.
    if (n->code == FR_NOTIFY_CLOSE) {
        GmWindowOpen(view, row, 0, 0);
        return;
    }
    switch (row) {
    case ROW_INVENTORY:
        if (n->code == FR_NOTIFY_DESTROYED) GmViewPlaceStatus(view);
        else if (n->code == 7) GmWindowOpen(view, ROW_AGGREGATE, 0, 0);
        else if (n->code == 8 && n->out) *(u32*)n->out = Child(view, ROW_AGGREGATE) ? 1 : 0;
        else if (n->code == 9) GmWindowToggle(view, ROW_EQUIP_SET);
        else if (n->code == 10 && MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN && ChCliGetPlayerFlagBit11())
            GmWindowToggle(view, ROW_PVP_ITEM);
        break;
    case ROW_AGGREGATE:
        // SendTo expects a child id, hence the added base; codes 2 and 3 become messages 70 and
        // 71.
        if (n->code == 2 || n->code == 3) SendTo(view, (u32)ROW_INVENTORY + GM_WINDOW_CHILD_BASE, n->code == 2 ? 70 : 71, nullptr);
        break;
    case ROW_MAP:
        if (n->code == 6) SendTo(view, CHILD_COMPASS, 71, n->in);
        break;
    case ROW_SELECT_MISSION:
        // The party window takes the flag itself (0: the selection is closed, its enter button
        // may be used again) and the chosen {map, mode} as its request to enter that map.
        if (n->code == 3) {
            SendTo(view, CHILD_PARTY, 73, nullptr);
        } else if (n->code == 6 && n->in) {
            u32 words[2] = {((const u32*)n->in)[0], ((const u32*)n->in)[1]};
            SendTo(view, CHILD_PARTY, 72, words);
        }
        break;
    case ROW_TRADE:
        // For code 7 the inventory is opened first: opening applies its remembered placement, and
        // the trade layout has to come after that.
        if (n->code == 3) {
            GmViewRefreshTradeButton(view, AvSelectGetEffectiveTarget());
        } else if (n->code == 6) {
            g_lastTradeMs = TimeGetMs();
        } else if (n->code == 7) {
            GmWindowOpen(view, ROW_INVENTORY, 1, 0);
            FrApplyLayout(view, u"GmView-Trade");
            GmViewSetChildHide(view, CHILD_TRADE_BUTTON, 0, 1);
        }
        break;
    default: break;
    }
}

void GmStartMenuOpen(HFrame view, u32 entry) {
    if (!GmStartMenuIsItemEnabled(entry)) return;
    // Indexed by menu entry; GM_WINDOW_ROWS marks entries without a table row, which the switch
    // below handles. The other entries must agree with the menu column of kRows, which
    // GmWindowReopen uses. There is no range check, so entry must be below GM_START_MENU_ENTRIES.
    static const u32 kToggles[GM_START_MENU_ENTRIES] = {
        ROW_AGGREGATE, ROW_ATTRIBUTES, ROW_DECK, GM_WINDOW_ROWS, ROW_FRIENDS, ROW_GUILD, ROW_HELP, ROW_INVENTORY,
        GM_WINDOW_ROWS, ROW_MAP, ROW_OBSERVE, GM_WINDOW_ROWS, GM_WINDOW_ROWS, GM_WINDOW_ROWS, ROW_PARTY_SEARCH,
        ROW_QUEST, ROW_SCORE,
    };
    if (kToggles[entry] < GM_WINDOW_ROWS) {
        GmWindowToggle(view, kToggles[entry]);
        return;
    }
    switch (entry) {
    case 3: FrPostNotice(0x1000016B, nullptr, nullptr); break;
    case 8: GmWorldMapToggle(view); break;
    case 11: GmViewObserveConfirm(view); break;
    case 12: FrPostNotice(0x1000016C, nullptr, nullptr); break;
    case 13: GmPartyWindowToggle(view); break;
    default: break;
    }
}
