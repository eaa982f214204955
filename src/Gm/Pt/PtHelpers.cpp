// The party windows' shared rules: party sizes, the map's rules for the party window, the
// party notices, member keys, team names and colours, and the member status bar.
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliAgent.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Pt/PtInt.h"
#include "MsCli/MsCli.h"
#include "Net/Gc/Gc.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

// Registering and recognising both walk this one table, so a notice added here is at once received
// and handled by the windows that use the two helpers.
const u32 kPartyNotices[] = {
    PYCLI_NOTICE_HENCHMAN_ADDED, PYCLI_NOTICE_HENCHMAN_REMOVED, PYCLI_NOTICE_HENCHMEN_CLEARED, PYCLI_NOTICE_HERO_ADDED,
    PYCLI_NOTICE_HERO_REMOVED,   PYCLI_NOTICE_PLAYER_ADDED,     PYCLI_NOTICE_PLAYER_REMOVED,   PYCLI_NOTICE_EXTRA_COUNT,
};

// Without a map record every limit reads as 0. The index is not checked; the callers below pass 6,
// 7 and 9.
u32 MapWord(u32 index) {
    const ConstMissionRec* r = PtMapRecord();
    return r ? r->values[index] : 0;
}

}  // namespace

const ConstMissionRec* PtMapRecord() {
    const u32 map = MsCliGetMapId();
    // The range test keeps an id outside the constant table from reaching the lookup.
    return map < CONST_MAP_COUNT ? ConstMissionGet(map) : nullptr;
}

// Two players, three heroes, no extra members and two henchmen make 5 + 2 = 7. Party 0 is the own
// party.
u32 PtGetPartySize(u32 party) { return PtPartySizeWithoutHenchmen(party) + PyCliPartyGetHenchmanCount(party); }

u32 PtPartySizeWithoutHenchmen(u32 party) {
    return PyCliPartyGetPlayerCount(party) + PyCliPartyGetHeroCount(party) + PyCliPartyGetExtraCount(party);
}

u32 PtGetMaxPartySize() { return MapWord(7); }
u32 PtGetMinPartySize() { return MapWord(6); }
u32 PtGetMaxPlayers() { return MapWord(9); }

// The leader is the first player entry; a party without players gives null.
const wchar* PtGetPartyLeaderName(u32 party) {
    const PyCliPlayerEntry* p = PyCliPartyGetPlayer(party, 0);
    return p ? ChCliPlayerGetName(p->player) : nullptr;
}

// Null tells the caller that the team has no name, which PtFrameTitle turns into its fallback
// text. A data word of 0 yields the bare name, any other is formatted together with it.
const wchar* PtGetTeamName(u32 party) {
    const CodedString* name = MsCliTeamGetName(party);
    if (!name) return nullptr;
    const u32 word = MsCliTeamGetDataValue(party);
    return word ? TextFormat(2655, 1u, word, 10u, name, 0u) : name;
}

// A player may be invited unless already in the own party or already asked. Any other agent needs
// character flag 0x10 and must not be among the party's henchmen. The player number is written in
// both cases, 0 telling the caller that the agent is no player.
u32 PtIsInvitable(u32 agent, u32* player) {
    const u32 number = agent ? AvGetPlayerNumber(agent) : 0;
    if (player) *player = number;
    if (number) return !PyCliPartyFindPlayer(0, number, nullptr) && !PyCliIsPlayerInOutgoing(number);
    if (!agent || !(ChCliAgentGetCharFlags(agent) & 0x10)) return 0;
    return !PyCliPartyFindHenchman(0, agent, nullptr);
}

// The bit is the one PtFrame.cpp names MAP_NO_FORMATION, so the two have to change together.
u32 PtMapAllowsFormation() { return (MsCliGetMapFlags() & 0x80000) == 0; }

u32 PtMapHasEnterButton() {
    const u32 type = MsCliGetMapType();
    // Each bit of the mask admits one map type: 0, 1, 4 to 9, 11, 12 and 15. Type 4 shifts the
    // mask to 0x9BF, which is odd, so it passes; type 2 gives 0x26FC and fails. Types from 32 up
    // are refused first because such a shift is undefined.
    return type < 32 && ((0x9BF3u >> type) & 1) && !(MsCliGetMapFlags() & 0x1000000);
}

u32 PtIsQueueOutpost() {
    const u32 type = MsCliGetMapType();
    return (type == 4 || type == 15) && MsCliGetInstanceType() == 0;
}

u32 PtInTerritory2() { return GcGetTerritory() == 2; }

// Turns a place on the page into a category: position 3 gives category 4, whose name is text
// 57833. A position past the end gives 5, which the name lookup answers with its fallback text.
u32 PtSearchCategoryAt(u32 position) {
    static const u32 kOrder[5] = {1, 2, 0, 4, 3};
    return position < 5 ? kOrder[position] : 5;
}

u32 PtSearchCategoryNameId(u32 category) {
    static const u32 kNames[5] = {57782, 57784, 57785, 57786, 57833};
    return category < 5 ? kNames[category] : 100298;
}

u32 PtIsPartyNotice(u32 code) {
    for (u32 c : kPartyNotices)
        if (c == code) return 1;
    return 0;
}

void PtRegisterPartyNotices(HFrame frame) {
    for (u32 c : kPartyNotices) FrRegisterNotice(frame, c);
}

// Packs two numbers into one selection id: 3 and 260 become 0x30104, which PtSplitKey takes apart
// again. A value over the limit would spill into the other half, so it yields 0 instead.
u32 PtMakeKey(u32 a, u32 b) {
    if (a > PT_KEY_VALUE_MAX || b > PT_KEY_VALUE_MAX) return 0;
    return a << 16 | b;
}

void PtSplitKey(u32 key, u32* a, u32* b) {
    if (a) *a = key >> 16;
    if (b) *b = key & 0xFFFF;
}

// Translates the entry's style bits into those of the status bar. An entry with 0x1000 and 0x2000
// gets 0x468000 + 0x1000 + 0x100000 = 0x569000.
u32 PtMemberStatusStyle(HFrame frame) {
    u32 style = 0x468000;
    if (FrTestStyle(frame, 0x1000)) style |= 0x1000;
    if (FrTestStyle(frame, 0x2000)) style |= 0x100000;
    if (FrTestStyle(frame, 0x4000)) style |= 0x200000;
    return style;
}

// Extends GmAgentStatusProc by naming it as the base class; only the measured height is changed
// here.
u32 PtAgentStatusProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) {
        *((FrClassInfo*)in)->base = GmAgentStatusProc;
        return FrDefProc(record, in, out);
    }
    if (record->message != FR_MSG_MEASURE || !in) return FrDefProc(record, in, out);
    // The base has to measure first, since the lines below correct the size it wrote.
    const u32 r = FrDefProc(record, in, out);
    FrSize* size = ((const CtlMeasureMsg*)in)->wanted;
    if (FrGetPixelUnit() > 1) size->h += 4;
    // Rounding comes after the extra 4 so that the final height is the rounded one.
    size->h = FrRoundCoord(size->h);
    return r;
}

// Teams above 7 share the colour of team 7. The top byte is replaced by 190, so 0xFF336699 becomes
// 0xBE336699.
u32 PtTeamColour(u32 team) { return (ConstColorGetTeam(team > 7 ? 7 : team) & 0xFFFFFF) | 190u << 24; }

HFrameImageList PtLoadImageList(const PtListRecipe& r) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(r.file, name);
    return FrImageListLoad(r.format, r.kind, r.usage, r.cell, r.texture, name, r.cells);
}

void PtClassImageList(u32 message, HFrameImageList* list, const PtListRecipe& recipe) {
    if (message == FR_MSG_CLASS_FIRST) {
        *list = PtLoadImageList(recipe);
    } else if (message == FR_MSG_CLASS_END) {
        // The pointer is cleared after the close so that no closed handle stays behind; the next
        // first frame of the class loads a new list.
        HandleCloseSafe(*list);
        *list = nullptr;
    }
}
