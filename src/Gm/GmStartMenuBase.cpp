// The start menu's entry table as the game view and the menu ask it: which entries a game
// command belongs to, whether an entry is shown and available now, its name and key, and the
// shortcut icons the view keeps of entries.
#include "Base/Rtl/EdError.h"
#include "ChCli/ChCli.h"
#include "Gm/Gm.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

struct Item {
    u32 command;
    u32 rules;
    u32 text;
    u32 slot;
};

// Entries 0-16: the game command the same action has, and the rule flags.
const Item kItems[GM_START_MENU_ENTRIES] = {
    {184, 0x48, 843, 35},    {138, 0x48, 844, 36}, {143, 0x40, 35893, 37},   {135, 0, 846, 38},
    {185, 0, 847, 39},       {186, 0, 848, 40},    {228, 0, 69098, 41},      {139, 0x48, 849, 42},
    {140, 0, 850, 43},       {182, 0x04, 851, 44}, {194, 0x480, 852, 45},    {194, 0x100, 853, 45},
    {141, 0, 854, 46},       {191, 0x10, 855, 47}, {191, 0x1200, 47732, 47}, {142, 0x40, 856, 49},
    {189, 0x2000, 1151, 50},
};

FrProc g_iconProc;

void Check(u32 entry, int line) {
    if (entry >= GM_START_MENU_ENTRIES) EdAssertFail("item <= 16", "GmStartMenuBase", line);
}

bool Explorable() { return MsCliGetInstanceType() == MSCLI_INSTANCE_BATTLE; }
bool Outpost() { return MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN; }

bool Visible(u32 rules) {
    if ((rules & 0x001) && !MsCliIsPrivilegedMode()) return false;
    if ((rules & 0x002) && !MsCliIsPrivilegedMode() && !MsCliIsDevMode()) return false;
    if ((rules & 0x010) && !Explorable()) return false;
    if ((rules & 0x200) && !Outpost()) return false;
    if ((rules & 0x100) && !MsCliIsObserving()) return false;
    if ((rules & 0x080) && MsCliIsObserving()) return false;
    return true;
}

// A match map: an explorable instance whose map has flag 0x40000.
bool MatchMap(u32 mapFlags) { return Explorable() && (mapFlags & 0x40000); }

// Whether the character client's score table holds a team with samples (team 0 is never one).
bool HasScores() {
    u32 cursor = 0;
    return ChCliScoreNextSeries(&cursor) != 0;
}

// Each rule names what the entry needs: the observer selection an outpost, the score chart a
// match map or a match's scores.
bool Allowed(u32 rules) {
    const u32 mapFlags = MsCliGetMapFlags();
    if ((rules & 0x800) && !MatchMap(mapFlags)) return false;
    if ((rules & 0x400) && !Outpost()) return false;
    if ((rules & 0x040) && MsCliIsObserving()) return false;
    if ((rules & 0x004) && MsCliGetMapType() == 4) return false;
    if ((rules & 0x1000) && (mapFlags & 0x80000)) return false;
    if ((rules & 0x2000) && !MatchMap(mapFlags) && !HasScores()) return false;
    if ((rules & 0x008) && Explorable() && MsCliIsMapGroup5()) return false;
    return true;
}

}  // namespace

u32 GmStartMenuIsItemVisible(u32 entry) {
    Check(entry, ED_LINE(120));
    return entry < GM_START_MENU_ENTRIES && Visible(kItems[entry].rules) ? 1 : 0;
}

u32 GmStartMenuIsItemAllowed(u32 entry) {
    Check(entry, ED_LINE(130));
    return entry < GM_START_MENU_ENTRIES && Allowed(kItems[entry].rules) ? 1 : 0;
}

const CodedString* GmStartMenuGetItemText(u32 entry) {
    Check(entry, ED_LINE(140));
    if (entry >= GM_START_MENU_ENTRIES) return TextFromId(TEXT_ID_NONE);
    return TextFromId(entry == 2 && MsCliIsMapGroup5() ? 78943u : kItems[entry].text);
}

void GmStartMenuGetItemKey(u32 entry, u32* command, u32* key) {
    Check(entry, ED_LINE(150));
    const u32 c = entry < GM_START_MENU_ENTRIES ? kItems[entry].command : 0;
    if (command) *command = c;
    if (!key) return;
    u32 index = 0, found = 0;
    *key = c && FrKeyMapFind(c, &index, &found) ? found : 117;
}

u32 GmStartMenuIconSlot(u32 entry) {
    Check(entry, ED_LINE(160));
    return entry < GM_START_MENU_ENTRIES ? kItems[entry].slot : 0;
}

u32 GmStartMenuHasIcon(u32 entry) {
    PrWindowRecord record{};
    PrGetWindow(GmStartMenuIconSlot(entry), &record);
    return record.flags & PR_WINDOW_DEFAULT_BIT ? 0 : 1;
}

void GmStartMenuSetIconProc(FrProc proc) { g_iconProc = proc; }

HFrame GmStartMenuCreateIcon(u32 entry, HFrame parent, u32 childId) {
    Check(entry, ED_LINE(180));
    if (HFrame old = FrGetChild(parent, childId)) FrDestroy(old);
    if (!g_iconProc || entry >= GM_START_MENU_ENTRIES) return 0;
    return FrCreate(parent, 0, childId, g_iconProc, entry, nullptr);
}

void GmStartMenuRestoreIcon(u32 entry, HFrame parent, u32 childId) {
    HFrame icon = GmStartMenuCreateIcon(entry, parent, childId);
    if (!icon) return;
    PrWindowRecord record{};
    PrGetWindow(GmStartMenuIconSlot(entry), &record);
    PrFramePlacement placement;
    PrWindowToFrame(&record, &placement);
    FrPlacement p{placement.flags, placement.offsets[0], placement.offsets[1], placement.offsets[2],
                  placement.offsets[3]};
    FrSetPlacement(icon, &p);
}

u32 GmStartMenuIsItemEnabled(u32 entry) {
    if (entry >= GM_START_MENU_ENTRIES) return 0;
    const Item& item = kItems[entry];
    if (!Visible(item.rules) || !Allowed(item.rules)) return 0;
    if (entry == 14 && !PyCliGetParty()) return 0;
    return 1;
}

u32 GmStartMenuFindItemByCommand(u32 command, u32* occurrence) {
    u32 rank = 0;
    for (u32 i = 0; i < GM_START_MENU_ENTRIES; i++) {
        if (kItems[i].command != command) continue;
        if (rank++ == *occurrence) {
            (*occurrence)++;
            return i;
        }
    }
    return GM_START_MENU_ENTRIES;
}
