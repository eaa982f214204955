// The equipment pane of the inventory window: the figure of the player or a hero, nine
// equipment slots and the cape slot, the gold, the template menu, the buttons of the
// equipment-set options and of PvP item creation, and the four visibility selectors of the
// cape, helm and costume pieces.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Item/GmItem.h"
#include "GuCli/GuCli.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Keeps an inventory pane in step with one agent's worn items and lets the player choose how his
// cape, helm and costumes show. InvEquipmentProc owns a Pane per frame: Create builds the
// children, message 70 picks the agent through ShowAgent, and later notices refresh single slots
// or the cape rule. An equip request leaves as a posted notice, and the slot changes when another
// notice reports the item. Each selector frame holds a Visibility and converts between a state
// number and its two bits of the mode word. InvVisibilityEntryProc paints the icons from image
// lists shared by its class.
const char kSrc[] = "InvEquipment";

enum : u32 {
    N_EQUIP_AGENT = 0x1000019B,
    N_EQUIP = 0x1000019C,
    N_GUILD = 0x100000C8,
    N_GUILD_RESET = 0x100000C9,
    N_GUILD_VALUE = 0x100000D4,
    N_ITEM_CHANGED = 0x10000103,
    N_EQUIPPED = 0x100000EC,
    N_UNEQUIPPED = 0x100000EF,
    N_MODE = 0x1000006B,
    CHILD_BACKGROUND = 0,
    CHILD_EQUIP_SETS = 1,
    CHILD_DOLL = 2,
    // Slot s is child 3 + s, so nine slots take the ids 3 to 11; ShowAgent names the costume slots
    // 7 and 8 by their child ids 10 and 11.
    CHILD_FIRST_SLOT = 3,
    CHILD_GOLD = 13,
    CHILD_PVP = 14,
    CHILD_CAPE = 15,
    CHILD_TEMPLATES = 16,
    CHILD_VIS_FIRST = 17,
    KIND_FILLED = 16,
    // The lowest guild level that grants the cape: 20 passes, 19 does not.
    CAPE_LEVEL = 20,
};

// Indexed by equipment slot, in the same order as the table of InvEquipEmptyKind. The loops run to
// ITCLI_EQUIP_SLOTS, which must not exceed these nine entries.
const wchar* const kSlotNames[9] = {u"PrimaryHand", u"SecondaryHand", u"ChestArmor", u"LegArmor", u"Helm",
                                    u"Boots",       u"Gloves",        u"Costume1",   u"Costume2"};

// Allocated zeroed, so the agent stays 0 until message 70 names one. The items are the ids last
// sent to the slot frames; SlotsOfItem needs them to find the slot of an item that has already
// left the inventory's equipment.
struct Pane {
    HFrame frame;
    u32 agent;
    u32 items[9];
};

// Null once destruction has cleared the parameter, which is why the handlers test p.
Pane* Of(const FrMsgRecord* r) { return (Pane*)*r->param; }

// The shown character's inventory while the item client holds it (a hero's may come later
// than the hero), else none.
ItCliInvId Inventory(const Pane* p) {
    const ItCliInvId inventory = GmItemAgentToInventory(p->agent);
    return ItCliHasInventory(inventory) ? inventory : ItCliInvId{0};
}

HFrame Button(HFrame parent, u32 id, u32 style, u32 text, const wchar* name) {
    HFrame b = FrCreate(parent, style, id, InvButtonProc(), 0, name);
    if (!b) return 0;
    FrSetProcFlags(b, InvButtonProc(), 1, 0);
    CtlBtnSetText(b, TextFromId(text));
    return b;
}

// Sends the slot frame its item, options and picture kind, in that order. Without an inventory the
// item is 0 and the slot is shown empty; without a slot frame the remembered item stays as it was.
void RefreshSlot(Pane* p, u32 s) {
    HFrame slot = FrGetChild(p->frame, CHILD_FIRST_SLOT + s);
    if (!slot) return;
    u32 visible = 0, item = 0;
    if (const ItCliInvId inventory = Inventory(p)) item = ItCliGetEquippedItem(inventory, s, &visible);
    p->items[s] = item;
    FrSendMsg(slot, 82, (void*)(uintptr_t)item, nullptr);
    // The item is tested too, because visible is also 0 when nothing is worn and an empty slot
    // would otherwise be marked.
    u32 options = item && !visible ? (u32)INV_SLOT_SPECIAL : 0;
    if (s <= 1) options |= 0x80;
    // The mask has one bit per slot, so slot 4 asks with 0x10. Slots that count as armor are
    // locked while a hero is shown.
    if (GmItemMaskHasArmorSlot(1u << s) && p->agent && ChCliHeroFindByAgent(p->agent)) options |= INV_SLOT_LOCKED;
    FrSendMsg(slot, 80, (void*)(uintptr_t)options, nullptr);
    FrSendMsg(slot, 78, (void*)(uintptr_t)(item ? (u32)KIND_FILLED : InvEquipEmptyKind(s)), nullptr);
}

void RefreshAll(Pane* p) {
    for (u32 s = 0; s < ITCLI_EQUIP_SLOTS; s++) RefreshSlot(p, s);
}

// No guild counts as level 0 and so as no cape. The selector also needs the player to be the shown
// agent, while the slot's picture and tip follow the guild level alone.
void CapeRule(Pane* p) {
    const u32 guild = GuCliGetPlayerGuildId();
    const u32 level = guild ? GuCliGuildGetLevel(guild) : 0;
    const bool cape = level >= CAPE_LEVEL;
    if (HFrame vis = FrGetChild(p->frame, CHILD_VIS_FIRST)) FrShow(vis, cape && p->agent == ChCliGetPlayerAgentId());
    if (HFrame slot = FrGetChild(p->frame, CHILD_CAPE)) {
        FrSendMsg(slot, 78, (void*)(uintptr_t)(cape ? 18u : 17u), nullptr);
        const float offset[2] = {0, 0};
        FrSetTipPlacement(slot, 10, 5, offset);
        GmShellSetTextTip(slot, TextFromId(cape ? 804 : 805));
    }
}

void ShowAgent(Pane* p, u32 agent) {
    // Naming the current agent again costs nothing. Agent 0 is let through, so a pane without an
    // agent can still be refreshed by message 70.
    if (agent == p->agent && p->agent) return;
    p->agent = agent;
    const bool player = agent == ChCliGetPlayerAgentId();
    if (HFrame bg = FrGetChild(p->frame, CHILD_BACKGROUND)) {
        if (HGrMaterial m = FrTextureMaterial(InvFileName(player ? 134757 : 229440).name, 7, 0)) {
            CtlImgSetImageMsg msg{m, 1, 1, 0, 0, 256, 256};
            FrSendMsg(bg, 72, &msg, nullptr);
            // The handle from FrTextureMaterial belongs to this block and is closed once the image
            // control has had the message.
            HandleClose(m);
        }
    }
    // The children that make sense for the player alone: equipment sets, both costume slots, gold,
    // cape and the four selectors. They are hidden for a hero and come back with the player.
    for (u32 id : {1u, 10u, 11u, 13u, 15u, 17u, 18u, 19u, 20u})
        if (HFrame c = FrGetChild(p->frame, id)) FrShow(c, player);
    // Needs p->agent already set, since the inventory is looked up from it.
    RefreshAll(p);
    if (HFrame doll = FrGetChild(p->frame, CHILD_DOLL)) FrSendMsg(doll, 84, (void*)(uintptr_t)agent, nullptr);
    if (HFrame menu = FrGetChild(p->frame, CHILD_TEMPLATES)) FrSendMsg(menu, 70, (void*)(uintptr_t)agent, nullptr);
    // Must follow the loop above, which has just shown the cape selector for the player whatever
    // the guild level; the rule hides it again below level 20.
    if (player) CapeRule(p);
}

// Runs while p->agent is still 0. Every child may fail to be created or be left out by the shell,
// so the rest of the pane looks children up by id and tests the result.
void Create(Pane* p) {
    HFrame f = p->frame;
    FrSetMouseFlags(f, 0, 0xFFFFFFFF);
    for (u32 code : {(u32)N_EQUIP_AGENT, (u32)N_GUILD, (u32)N_GUILD_RESET, (u32)N_GUILD_VALUE, (u32)N_ITEM_CHANGED,
                     (u32)N_EQUIPPED, (u32)N_UNEQUIPPED})
        FrRegisterNotice(f, code);
    if (HFrame bg = FrCreate(f, 0, CHILD_BACKGROUND, CtlImgProc, 0, u"Background")) FrSetZOrder(bg, 0);
    if (HFrame b = Button(f, CHILD_EQUIP_SETS, 0x20000, 1160, u"ConfigEquipSets")) FrSetZOrder(b, 4);
    if (FrProc figure = GmShell().doll)
        if (HFrame doll = FrCreate(f, 0, CHILD_DOLL, figure, 0, u"Doll")) FrSetZOrder(doll, 1);
    for (u32 s = 0; s < ITCLI_EQUIP_SLOTS; s++) {
        HFrame slot = FrCreate(f, 0, CHILD_FIRST_SLOT + s, InvSlotProc, 0, kSlotNames[s]);
        if (slot) FrSendMsg(slot, 79, (void*)(uintptr_t)(1u << s), nullptr);
        // Finds the frame by its child id, so it has to come after the creation; if that failed it
        // returns without effect.
        RefreshSlot(p, s);
    }
    if (FrProc gold = GmShell().gold)
        if (HFrame g = FrCreate(f, 0x9000, CHILD_GOLD, gold, 0, u"Gold")) {
            if (GmShell().border) FrPushProc(g, GmShell().border, 0);
            FrSetZOrder(g, 5);
        }
    if (HFrame cape = FrCreate(f, 0, CHILD_CAPE, InvSlotProc, 0, u"Cape")) FrSetZOrder(cape, 2);
    static const wchar* const kVis[4] = {u"VisCape", u"VisHelm", u"VisCostume1", u"VisCostume2"};
    // The part number travels as the creation parameter and also fixes the child id, 17 for the
    // cape up to 20 for the second costume.
    for (u32 part = 0; part < 4; part++)
        if (HFrame v = FrCreate(f, 0, CHILD_VIS_FIRST + part, InvVisibilityStatusProc, part, kVis[part]))
            FrSetZOrder(v, 3);
    if (FrProc menu = GmShell().templatesMenu)
        if (HFrame m = FrCreate(f, ChCliGetPlayerFlagBit11() ? 0 : 1, CHILD_TEMPLATES, menu, 0, u"SaveLoad")) {
            FrSendMsg(m, 71, (void*)(uintptr_t)1, nullptr);
            const float offset[2] = {0, 0};
            FrSetTipPlacement(m, 10, 5, offset);
            GmShellSetTextTip(m, TextFromId(54245));
            FrSetZOrder(m, 3);
        }
    // Decided once, at creation: the button exists only for a player with flag bit 11 in a town
    // instance.
    if (ChCliGetPlayerFlagBit11() && MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN)
        if (HFrame b = Button(f, CHILD_PVP, 0x20000, 50515, u"PvpItem")) FrSetZOrder(b, 3);
    FrApplyLayout(f, u"Inventory-Equipment");
    // Sets the cape slot's picture and tip straight away; ShowAgent applies the rule again when it
    // switches to the player.
    CapeRule(p);
}

// The pane's own geometry where the forms give none: the slots in two columns beside the
// figure, the buttons, gold and selectors below.
void Arrange(Pane* p, float w, float h) {
    const FrSize cell{39, 48};
    for (u32 s = 0; s < ITCLI_EQUIP_SLOTS; s++)
        if (HFrame c = FrGetChild(p->frame, CHILD_FIRST_SLOT + s)) {
            // Slots 0 to 4 form the left column and the rest the right one, 4 units from the edges
            // (43 is a 39 wide cell plus 4). Heights count from the bottom, with rows 50 apart: in
            // a pane of 260 x 300, slot 0 lies at (4, 248) and slot 6, second in its column, at
            // (217, 198).
            const float x = s < 5 ? 4.0f : w - 43.0f;
            const float y = h - 52.0f - (float)(s < 5 ? s : s - 5) * 50;
            FrSetRectAnchored(c, FrPoint{x, y}, cell);
        }
    // The fifth row of the right column, below slots 5 to 8: 252 is 52 plus four rows of 50.
    if (HFrame c = FrGetChild(p->frame, CHILD_CAPE)) FrSetRectAnchored(c, FrPoint{w - 43.0f, h - 252.0f}, cell);
    if (HFrame c = FrGetChild(p->frame, CHILD_BACKGROUND)) FrSetRectAnchored(c, FrPoint{0, 0}, FrSize{w, h});
    // 47 leaves room for a column with a gap of 4 on both sides, so the width loses 94 in all.
    if (HFrame c = FrGetChild(p->frame, CHILD_DOLL)) FrSetRectAnchored(c, FrPoint{47, 30}, FrSize{w - 94, h - 34});
    if (HFrame c = FrGetChild(p->frame, CHILD_GOLD)) FrSetRectAnchored(c, FrPoint{47, 4}, FrSize{100, 22});
    if (HFrame c = FrGetChild(p->frame, CHILD_EQUIP_SETS)) FrSetRectAnchored(c, FrPoint{150, 4}, FrSize{w - 154, 22});
    // The selectors start at 47, 75, 103 and 131, so the last ends at 155. At the measured width
    // of 260 the PvP button, on the same height, starts at 156; a narrower pane would make them
    // overlap.
    for (u32 part = 0; part < 4; part++)
        if (HFrame c = FrGetChild(p->frame, CHILD_VIS_FIRST + part))
            FrSetRectAnchored(c, FrPoint{47 + (float)part * 28, 30}, FrSize{24, 24});
    // The templates menu under the first column, the PvP button above the equipment-set button.
    if (HFrame c = FrGetChild(p->frame, CHILD_TEMPLATES)) FrSetRectAnchored(c, FrPoint{4, 4}, FrSize{24, 24});
    if (HFrame c = FrGetChild(p->frame, CHILD_PVP)) FrSetRectAnchored(c, FrPoint{w - 104.0f, 30}, FrSize{100, 22});
}

// Compares both the remembered item and the one worn now. The first finds the slot an item has
// left, the second the slot it has entered, so a move between two slots refreshes both.
void SlotsOfItem(Pane* p, u32 item) {
    const ItCliInvId inventory = Inventory(p);
    if (!inventory) return;
    for (u32 s = 0; s < ITCLI_EQUIP_SLOTS; s++)
        if (p->items[s] == item || ItCliGetEquippedItem(inventory, s, nullptr) == item) RefreshSlot(p, s);
}

// ---- the visibility selectors ----

struct Visibility {
    HFrame frame;
    // 0 to 3, and the index of the bit pair: part n owns bits 2n and 2n + 1 of the mode word.
    u32 part;
};

// One row per part, in the order of the menu entries. The column carries the meaning of the bits:
// both set, low, high, none. InvVisibilityBits relies on this order.
const u32 kStates[4][4] = {{0, 2, 5, 6}, {0, 2, 4, 3}, {1, 2, 4, 3}, {1, 2, 4, 3}};
// The toggle under the icons takes a pointer to its first value: these words outlive it.
const u32 kStateWords[8] = {0, 1, 2, 3, 4, 5, 6, 7};
// A state of 8 or more falls back to the last word, 7, the number InvVisibilityState uses for no
// state.
uintptr_t StateWord(u32 state) { return (uintptr_t)&kStateWords[state < 8 ? state : 7]; }

u32 StateText(u32 state) {
    static const u32 kTexts[7] = {812, 89054, 813, 816, 814, 815, 817};
    return state < 7 ? kTexts[state] : 100298;
}

// Null when the shell supplies no drop menu; callers test it.
HFrame Menu(const Visibility* v) { return FrGetChild(v->frame, 0); }

// The tooltip sits on the menu's face, where the pointer rests.
void SetVisibilityTip(Visibility* v) {
    static const u32 kTips[4] = {810, 811, 89052, 89053};
    HFrame menu = Menu(v), face = 0;
    // The menu writes its face into the variable. If there is no menu or no answer it stays 0 and
    // no tip is set.
    if (menu) FrSendMsg(menu, 73, nullptr, &face);
    if (!face) return;
    const u32 state = InvVisibilityState(v->part, ChCliGetModeBits());
    GmShellSetTextTip(face, TextFormat(kTips[v->part], (u32)TEXT_PARAM_CODED1, TextFromId(StateText(state)), 0u));
}

// ---- the selectors' icons: the menu's face and each entry's icon, painted by parts ----

// The state icons (two cells a state: lit, plain), the face's two frames (open, closed) and the
// glow under the pointer, loaded while any icon exists.
HFrameImageList g_stateIcons, g_faces, g_glow;

HFrameImageList LoadList(u32 file, u32 format, u32 op, u32 usage, u32 cell, u32 tw, u32 th, u32 cells) {
    const u32 cellSize[2] = {cell, cell}, texture[2] = {tw, th};
    return FrImageListLoad(format, op, usage, cellSize, texture, InvFileName(file).name, cells);
}

// Parts 1 and 2 are the face's frames, 3 is the glow, 4 and 5 the plain and lit state icon. A list
// that failed to load draws nothing.
void PaintVisibilityPart(HFrame f, const FrBackgroundRecord* b) {
    HFrameImageList list = nullptr;
    u32 cell = 0;
    switch (b->part) {
    case 1: list = g_faces, cell = 1; break;
    case 2: list = g_faces, cell = 0; break;
    case 3: list = g_glow, cell = 0; break;
    case 4:
    case 5: {
        u32 icon = 0;
        if (!InvVisibilityIconCell(b->value, &icon)) return;
        // Each icon has its lit cell first and its plain one after it: state 5 has icon 2, so part
        // 5 draws cell 4 and part 4 draws cell 5.
        list = g_stateIcons, cell = icon * 2 + (b->part == 4 ? 1 : 0);
        break;
    }
    default: return;
    }
    if (list) FrAddImageListQuad(f, b->rect, list, cell, b->layer, b->model);
}

}  // namespace

// Picture kinds for empty slots. None of them equals 16, the kind of a filled slot, or 17 and 18,
// which the cape slot uses.
u32 InvEquipEmptyKind(u32 slot) {
    static const u32 kKinds[9] = {6, 7, 1, 3, 0, 5, 2, 14, 9};
    return slot < 9 ? kKinds[slot] : 15;
}

// Seven states share four icons, and within each row of kStates the icon equals the column: the
// cape's 0, 2, 5, 6 give 0, 1, 2, 3. On false the output is left untouched.
bool InvVisibilityIconCell(u32 state, u32* cell) {
    static const u32 kCells[7] = {0, 0, 1, 3, 2, 2, 3};
    if (state >= 7) return false;
    *cell = kCells[state];
    return true;
}

// Finds the state's column in the part's row and returns the bits of that column, already shifted.
// For part 1 the mask is 0xC, and state 4 in column 2 gives 8. A state the row lacks gives 0, the
// same as the column with no bit set.
u32 InvVisibilityBits(u32 part, u32 state) {
    if (part > 3) return 0;
    const u32 mask = 3u << (2 * part);
    const u32 low = 1u << (2 * part), high = 2u << (2 * part);
    const u32 bits[4] = {mask, low, high, 0};
    for (u32 i = 0; i < 4; i++)
        if (kStates[part][i] == state) return bits[i];
    return 0;
}

// The reverse of InvVisibilityBits, looking at the part's own pair alone. Part 2 with mode 0x10
// has just the low bit of mask 0x30, which is column 1 and state 2. The columns cover all four
// values of a pair, so 7 comes from a part above 3.
u32 InvVisibilityState(u32 part, u32 mode) {
    if (part > 3) return 7;
    const u32 mask = 3u << (2 * part);
    for (u32 i = 0; i < 4; i++) {
        const u32 state = kStates[part][i];
        if ((InvVisibilityBits(part, state) & mask) == (mode & mask)) return state;
    }
    return 7;
}

u32 InvEquipmentProc(const FrMsgRecord* r, void* in, void* out) {
    Pane* p = Of(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        p = (Pane*)MemAlloc(sizeof(Pane), MEM_FLAG_ZERO, kSrc, ED_LINE(200));
        p->frame = r->frame;
        *r->param = (uintptr_t)p;
        // The pane is stored in the parameter before this call, so a message that arrives while
        // the children are being made already finds it.
        Create(p);
        return 1;
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_NOTIFY:
        // Notifications about the pane's own frame go on to the default procedure; those of
        // children end here, acted on or not.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; p && n && n->frame != r->frame) {
            // The two buttons both report code 6; the parent tells them apart because the PvP
            // button is passed on as 7.
            if (n->childId == CHILD_EQUIP_SETS && n->code == 6) FrNotifyParent(r->frame, 6, nullptr, nullptr);
            else if (n->childId == CHILD_PVP && n->code == 6) FrNotifyParent(r->frame, 7, nullptr, nullptr);
            else if (n->childId >= CHILD_FIRST_SLOT && n->childId < CHILD_FIRST_SLOT + 9 && n->code == 11) {
                const u32 item = (u32)(uintptr_t)n->in;
                // A drop of nothing, or of the item the slot already holds, is ignored. Otherwise
                // the notice is all that happens here; the slot keeps its picture until the item
                // is reported as equipped.
                if (item && item != p->items[n->childId - CHILD_FIRST_SLOT] && p->agent) {
                    u32 words[2] = {item, p->agent};
                    FrPostNotice(N_EQUIP, words, nullptr);
                }
            }
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        // The named layout goes first, and Arrange is the fallback when it cannot be applied.
        if (p && in && !FrApplyLayout(r->frame, u"Inventory-Equipment"))
            Arrange(p, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) *m->wanted = FrSize{260, 300};
        return 1;
    case 70:
        if (p) ShowAgent(p, (u32)(uintptr_t)in);
        return 1;
    case N_EQUIP_AGENT:
        // A question from elsewhere: the answer goes into out, which is left alone while no agent
        // is set.
        if (p && out && p->agent) *(u32*)out = p->agent;
        return 1;
    case N_GUILD:
    case N_GUILD_RESET:
        if (p) CapeRule(p);
        return 1;
    case N_GUILD_VALUE:
        // The zero test keeps a notice without a guild from matching a player who has none, as
        // both would be 0.
        if (p && InvWord(in, 0) && InvWord(in, 0) == GuCliGetPlayerGuildId()) CapeRule(p);
        return 1;
    case N_EQUIPPED:
    case N_UNEQUIPPED:
        if (p && in) SlotsOfItem(p, InvWord(in, 1));
        return 1;
    case N_ITEM_CHANGED:
        // This notice has the item in word 0, whereas the two above have it in word 1.
        if (p && in) SlotsOfItem(p, InvWord(in, 0));
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 InvVisibilityStatusProc(const FrMsgRecord* r, void* in, void* out) {
    Visibility* v = (Visibility*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        v = (Visibility*)MemAlloc(sizeof(Visibility), MEM_FLAG_ZERO, kSrc, ED_LINE(300));
        v->frame = r->frame;
        v->part = in ? (u32) * (const uintptr_t*)in : 0;
        // Keeps the part inside the four-row tables and the shifts within the low eight bits.
        if (v->part > 3) v->part = 3;
        *r->param = (uintptr_t)v;
        if (FrProc menu = GmShell().dropMenu) {
            // The face shows the current state from the start.
            const uintptr_t face[2] = {(uintptr_t)InvVisibilityEntryProc,
                                       StateWord(InvVisibilityState(v->part, ChCliGetModeBits()))};
            FrCreate(r->frame, 0x280, 0, menu, (uintptr_t)face, nullptr);
        }
        FrRegisterNotice(r->frame, N_MODE);
        // Comes after the menu's creation, because the tip is attached to the menu's face.
        SetVisibilityTip(v);
        return 1;
    }
    case FR_MSG_DESTROY:
        if (v) {
            MemFree(v);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; v && n && n->frame != r->frame && n->childId == 0) {
            // Code 6 asks for the entries. Each carries its state as value, which comes back in
            // n->in with code 7.
            if (n->code == 6) {
                for (u32 i = 0; i < 4; i++) {
                    const u32 state = kStates[v->part][i];
                    const CtlDropMenuEntryRecord e = {state, nullptr, InvVisibilityEntryProc, StateWord(state),
                                                      TextFromId(StateText(state))};
                    FrSendMsg(n->frame, 70, (void*)&e, nullptr);
                }
            } else if (n->code == 7) {
                const u32 chosen = (u32)(uintptr_t)n->in;
                // Choosing the current state sends nothing. The face is not changed here either;
                // that follows with the mode notice.
                if (chosen != InvVisibilityState(v->part, ChCliGetModeBits())) {
                    const u32 mask = 3u << (2 * v->part);
                    // The mask limits the request to this part: for part 3, state 2 sends 0x40
                    // with mask 0xC0, and state 3 sends 0 with the same mask, clearing both bits.
                    ChCliSend5D(InvVisibilityBits(v->part, chosen) & mask, mask);
                }
            }
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (HFrame m = v ? Menu(v) : 0; m && in)
            FrSetRectAnchored(m, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        return 1;
    case N_MODE:
        // Word 0 has the bits that changed and word 1 the new mode, so a change to another part's
        // pair is passed over.
        if (v && (InvWord(in, 0) & (3u << (2 * v->part)))) {
            if (HFrame m = Menu(v))
                FrSendMsg(m, 75, (void*)(uintptr_t)InvVisibilityState(v->part, InvWord(in, 1)), nullptr);
            SetVisibilityTip(v);
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 InvVisibilityEntryProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) {
        // With the shell's toggle as base class, whatever is not handled below behaves as the
        // toggle does.
        if (r->message == FR_MSG_CLASS_QUERY && GmShell().toggle) *((FrClassInfo*)in)->base = GmShell().toggle;
        if (r->message == FR_MSG_CLASS_FIRST) {
            ED_ASSERT(!g_stateIcons && !g_faces && !g_glow, kSrc, ED_LINE(400));
            g_stateIcons = LoadList(157730, 17, 7, 18, 24, 128, 64, 8);
            g_faces = LoadList(157732, 17, 7, 18, 24, 64, 32, 2);
            g_glow = LoadList(152636, 21, 14, 0x100000, 32, 32, 32, 1);
        } else if (r->message == FR_MSG_CLASS_END) {
            // Clearing the pointers as well lets the assertion hold when the class is set up
            // again.
            for (HFrameImageList* l : {&g_stateIcons, &g_faces, &g_glow}) {
                HandleCloseSafe(*l);
                *l = nullptr;
            }
        }
        return FrDefProc(r, in, out);
    }
    switch (r->message) {
    case FR_MSG_PAINT:
        // Returning 0 ends the painting of these five parts here; other parts go to the base
        // class.
        if (const FrBackgroundRecord* b = (const FrBackgroundRecord*)in; b && b->part >= 1 && b->part <= 5) {
            PaintVisibilityPart(r->frame, b);
            return 0;
        }
        break;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{24, 24};
            return 0;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}
