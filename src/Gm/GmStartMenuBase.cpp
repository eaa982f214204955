// The start menu's entry table as the game view asks it: which entries a game command
// belongs to, and whether an entry is available now. The menu's own frames (the start
// button, its list and the shortcut icons) are not part of this client yet.
#include "ChCli/ChCli.h"
#include "Gm/Gm.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"

namespace {

struct Item {
    u32 command;
    u32 rules;
};

// Entries 0-16: the game command the same action has, and the rule flags.
const Item kItems[GM_START_MENU_ENTRIES] = {
    {184, 0x48},  {138, 0x48}, {143, 0x40},   {135, 0},    {185, 0},   {186, 0},     {228, 0},    {139, 0x48},
    {140, 0},     {182, 0x04}, {194, 0x480},  {194, 0x100}, {141, 0},  {191, 0x10},  {191, 0x1200}, {142, 0x40},
    {189, 0x2000},
};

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
