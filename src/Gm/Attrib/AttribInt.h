// The attributes window's parts and rules: the experience bar, the rank
// colours and the row buttons' rules, the title order and progress, the factions' rows and
// the live tips of the experience bar, the titles and the factions.
#pragma once
#include "ChCli/ChCli.h"
#include "Gm/Attrib/Attrib.h"
#include "Gm/Attrib/AttribList.h"
#include "Gm/GmShell.h"

enum : u32 {
    ATTRIB_NOTICE_PROFESSIONS = 0x1000001D,
    ATTRIB_NOTICE_PLAYER_VALUE = 0x10000064,
    ATTRIB_NOTICE_TITLE = 0x10000065,
    ATTRIB_NOTICE_FACTION_MAX0 = 0x10000067,
    ATTRIB_NOTICE_FACTION_MAX3 = 0x1000006A,
    ATTRIB_NOTICE_REBUILT = 0x1000004E,
    ATTRIB_CANNOT_RAISE = 0xFFFFFFFF,
    ATTRIB_TITLE_TOP = 0xFFFFFFFF,
    ATTRIB_MAX_ATTRIBUTE = 50,
    ATTRIB_FACTIONS = 4,
};

// ---- experience ----
// The bar's value and maximum for xp between the level's start and the next level (1 of 1 at
// the top, next = 0xFFFFFFFF).
void AttribXpBar(u32 xp, u32 start, u32 next, u32* value, u32* maximum);

// ---- attribute rows ----
// The rank field's colour: red below the base rank, blue above, plain when equal.
u32 AttribRankColour(i32 effective, u32 base);
// The rank shown (a negative effective rank shows 0).
u32 AttribRankShown(i32 effective);
bool AttribDecShown(const ChCliAttribute& a);
bool AttribIncShown(const ChCliAttribute& a);
// Lowering: in an outpost or town (instance type 0), or with the alternative entry.
bool AttribDecEnabled(u32 instanceType, bool altEntry);
// Raising: enough free points, and not on a map with flag 0x40000 outside an outpost or town.
bool AttribIncEnabled(u32 points, u32 cost, u32 mapFlags, u32 instanceType);

// ---- titles: words of the character client's title record ----
enum : u32 {
    TITLE_FLAGS = 0,
    TITLE_POINTS = 1,
    TITLE_RANK = 2,
    TITLE_RANK_START = 3,
    TITLE_NEXT_RANK = 4,
    TITLE_NEXT_POINTS = 5,
    TITLE_LOWEST_SHOWN = 7,
};
void AttribTitleProgress(const u32* words, u32* value, u32* maximum);
// The value of a rank entry (0: an entry without a rank of its own, or an unknown entry).
u32 AttribRankEntryValue(u32 entry);
// Whether title a goes after title b in the titles page's order (a title record missing
// goes last).
bool AttribTitleAfter(u32 a, u32 b);
// The title's record; null (logged once per title) when the character client has none.
const u32* AttribTitle(u32 title);

// ---- factions ----
struct AttribFactionKind {
    u32 nameText;
    u32 icon;
    u32 currentStat;
    u32 totalStat;
    u32 maxNotice;
    u32 tipText;
};
const AttribFactionKind* AttribFaction(u32 kind);
u32 AttribFactionMax(u32 kind);
// Kinds 0, 1 and 3 show on a map whose record has 2 in its second word, or while any of stats
// 2, 4 and 6 is not 0.
bool AttribFactionsAllShown();

// ---- live tips: data {kind, argument}; the text follows the notices its kind names ----
enum : u32 {
    ATTRIB_TIP_XP = 0,       // the experience bar
    ATTRIB_TIP_FACTION = 1,  // argument: the faction kind
    ATTRIB_TIP_TITLE = 2,    // argument: the title index
};
struct AttribTipData {
    u32 kind;
    u32 argument;
};
u32 AttribTipProc(const FrMsgRecord* record, void* in, void* out);
// The tip's text (coded); exposed for tests.
const wchar* AttribTipText(const AttribTipData& data);

// ---- the pages' rows ----
u32 AttribFactionRowProc(const FrMsgRecord* record, void* in, void* out);
// The look the factions' and titles' rows share: the child ids of a picture on the left (a
// square of `side`), of a text above a bar right of it and of the divider under the row; a
// row's content is at least a text line high with `lineHigh`; its tooltip sits `tipX` in.
struct AttribRowLayout {
    u32 picture, text, bar, divider;
    float side;
    bool lineHigh;
    float tipX;
};
// A new row's tooltip and divider (the row is taken as neither first nor last until request
// 70 says).
void AttribRowCreated(HFrame row, const AttribRowLayout& layout, const AttribTipData& tip);
// The list page of such rows: the list made as child 0 (its rows added by the caller), the
// list itself, and the page's arrangement, the list over all of it (false for any other message).
HFrame AttribRowsPageCreate(HFrame page);
HFrame AttribPageRows(HFrame page);
bool AttribRowsPageMessage(const FrMsgRecord* record, void* in);
// A row's request 70 (its flags: 1 first, 2 last, kept in `flags`), measure and arrangement;
// false for any other message. Without flags (an object not made) the row is neither first
// nor last.
bool AttribRowMessage(const AttribRowLayout& layout, const FrMsgRecord* record, void* in, u32* flags);
u32 AttribTitleRowProc(const FrMsgRecord* record, void* in, void* out);
u32 AttribStatsProc(const FrMsgRecord* record, void* in, void* out);
u32 AttribListItemProc(const FrMsgRecord* record, void* in, void* out);

// Layout helpers: a child's size for an offered size (0 x 0 when missing or hidden), and a
// child placed over {x0, y0, x1, y1}.
inline FrSize AttribMeasure(HFrame f, float w, float h) {
    FrSize s{0, 0};
    if (f && FrIsShown(f)) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}
inline void AttribPlace(HFrame f, float x0, float y0, float x1, float y1) {
    if (!f) return;
    FrRect r{x0, y0, x1 > x0 ? x1 : x0, y1 > y0 ? y1 : y0};
    FrLayoutPlace(f, 0x60, &r, nullptr);
}
inline void AttribColour(HFrame text, u32 colour) {
    if (text) FrSendMsg(text, 74, &colour, nullptr);
}
// The frame list inside a scrolling view made as child `id` of `parent` (panel background
// pushed on the view).
HFrame AttribMakeList(HFrame parent, u32 id, u32 viewStyle, FrProc listProc, bool panel);
// Marks the visible rows of a list first (1) and last (2) with request 70; hidden rows get 0.
void AttribMarkRows(HFrame list);
