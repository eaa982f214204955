// The party windows' parts: the member entries, the party entry, the buttons, and the small
// layout helpers they share.
#pragma once
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/GmShell.h"
#include "Gm/Pt/Pt.h"

// The shell's control the windows are made of, or the generic one (never null).
FrProc PtProc(FrProc GmShellCalls::*control);

// The party window's title: the observed team's name, the party's size against the map's
// limit on a map that forms parties, else text 1207.
const wchar* PtFrameTitle(HFrame frame);

// The current map's constant record, null without a map.
const ConstMissionRec* PtMapRecord();

// The roster's items: a player (with its heroes), a hero, a henchman, a pet or minion, and the
// list that adds a hero. Creation parameter: a pointer to {u32 party, const void* entry}.
struct PtEntryParam {
    u32 party;
    const void* entry;
};
u32 PtPlayer(const FrMsgRecord* record, void* in, void* out);
u32 PtHero(const FrMsgRecord* record, void* in, void* out);
u32 PtHenchman(const FrMsgRecord* record, void* in, void* out);
u32 PtTeamAgent(const FrMsgRecord* record, void* in, void* out);
u32 PtHeroAdd(const FrMsgRecord* record, void* in, void* out);
// A whole other party as one row (creation parameter the party; style 0x8000 an incoming
// request, category 4, else 5).
u32 PtPartyEntry(const FrMsgRecord* record, void* in, void* out);
// The tooltip text of a party entry: player, that player's heroes, then the henchmen, one a
// line, text 2 between lines.
const wchar* PtPartyEntryTipText(u32 party);

// The party's buttons: the action button (creation parameter the kind: 0 the action on the
// selected member, 1 leave the party, 3 the party search; request 81 the selection, 82 click)
// and the invite icon button.
enum : u32 {
    PT_ACTION_CONTEXT = 0,
    PT_ACTION_LEAVE = 1,
    PT_ACTION_SEARCH = 3,
};
u32 PtActionButton(const FrMsgRecord* record, void* in, void* out);
u32 PtIconButton(const FrMsgRecord* record, void* in, void* out);
// The commander button of heroes and pets: a check box (71 checks it; notifies 7 checked, 8
// unchecked) labelled with the commander's number.
u32 PtAgentCommanderBtn(const FrMsgRecord* record, void* in, void* out);
// The assist button of a player entry: 81 out flipped, 82 flips, 83 lights; it tells 6 a click.
u32 PtAssistButton(const FrMsgRecord* record, void* in, void* out);
// The ready icon: the face of a player's ready menu (parameter 0: the player's own state) and
// of its entries (1 ready, 2 not ready).
u32 PtReadyIcon(const FrMsgRecord* record, void* in, void* out);
// The difficulty selector (request 70 refresh) and its two buttons (parameter the mode).
// The formation panel's invite area: the own roster, the invite button and the name field.
u32 PtInvitePanel(const FrMsgRecord* record, void* in, void* out);
u32 PtModePanel(const FrMsgRecord* record, void* in, void* out);
u32 PtModeButton(const FrMsgRecord* record, void* in, void* out);
// The context action's state for a selection: enabled, and its tooltip text.
struct PtContextState {
    u32 enabled;
    u32 tip;
};
PtContextState PtContextActionState(const PartySelection& pending);

// An image list of the archive: its file id, format, kind, usage, cell and texture sizes and
// cell count.
struct PtListRecipe {
    u32 file, format, kind, usage, cells;
    u32 cell[2], texture[2];
};
HFrameImageList PtLoadImageList(const PtListRecipe& recipe);
// A row class's image list: loaded with the class's first frame (message 5), released with its
// last (message 6).
void PtClassImageList(u32 message, HFrameImageList* list, const PtListRecipe& recipe);

// Layout helpers: a child's size for an offered size (0 x 0 when missing or hidden), and a
// child's placement over {x0, y0, x1, y1}.
inline FrSize PtMeasure(HFrame f, float w, float h) {
    FrSize s{0, 0};
    if (f && FrIsShown(f)) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}
inline void PtPlace(HFrame f, float x0, float y0, float x1, float y1) {
    if (!f) return;
    FrRect r{x0, y0, x1 > x0 ? x1 : x0, y1 > y0 ? y1 : y0};
    FrLayoutPlace(f, 0x60, &r, nullptr);
}
inline u32 PtWord(const void* in, u32 i) { return in ? ((const u32*)in)[i] : 0; }

// The observer bar's button positions from its top-left corner (creation order, the extra
// button last): 24 x 24 buttons 1 unit apart, 8 before the extra one, wrapping into rows 25
// units apart where a button would pass the width less 24; and the extent they take.
void PtObserveBarLayout(u32 count, float width, FrPoint* out, FrSize* extent);

// ---- the party search ----
// The first page (70 the selected key, 71 the own party's size, 72 re-filter; notifies 6 an
// entry activated, 7 the selected key), its groups (creation parameter the category), its
// rows (creation parameter the entry key), the column headings, and the editor of the own
// entry (70 copy the description, 71 its length, 72 the category, 73 reload: 1 reset).
u32 PtSearchPartyList(const FrMsgRecord* record, void* in, void* out);
u32 PtSearchPartyCategory(const FrMsgRecord* record, void* in, void* out);
u32 PtSearchParty(const FrMsgRecord* record, void* in, void* out);
u32 PtSearchColumnHeader(const FrMsgRecord* record, void* in, void* out);
u32 PtSearchDescription(const FrMsgRecord* record, void* in, void* out);
// The hero and henchman pages (70 the selected id; notify 6 activated, 7 the selection).
u32 PtSearchHeroList(const FrMsgRecord* record, void* in, void* out);
u32 PtSearchHenchmanList(const FrMsgRecord* record, void* in, void* out);
// The window's buttons by the entry selected on the party page: the shown and the disabled
// masks (bit 0 button 1, 1 button 2, 2 button 0, 3 button 3, 4 button 5, 5 button 6, 6 button
// 7, 7 button 8, 8 button 9).
struct PtSearchMasks {
    u32 shown, disabled;
};
PtSearchMasks PtSearchPartyButtons(u32 key);

// ---- the battle guide ----
// A battle type's place in the guide's list (types 0-7; any other logged, 0), and a battle's
// row (creation parameter the battle's index).
u32 PtBattleSortCode(u32 type);
u32 PtBattleEntry(const FrMsgRecord* record, void* in, void* out);
// The minion roster control of the "PartyMinions" window (creation parameter the party; 70
// the selection, 71 the changed flag, read and cleared).
u32 PtMinionRoster(const FrMsgRecord* record, void* in, void* out);
