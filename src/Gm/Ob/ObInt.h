// The observer windows' parts and rules: the category of a game, its collapse preference, its
// row's icon, the memory of the automatic mode (games not yet picked, games in collapsed
// categories, the rotation of games picked) and how the automatic mode picks.
#pragma once
#include <vector>

#include "Gm/GmShell.h"
#include "Gm/Ob/Ob.h"
#include "MsCli/MsCli.h"

// A game record's fields by their use here.
inline u32 ObMinutes(const MsCliObsGame* g) { return g->rank; }
inline u32 ObKind(const MsCliObsGame* g) { return g->bytes[0]; }
inline u32 ObEvent(const MsCliObsGame* g) { return g->bytes[1]; }
inline u32 ObMode(const MsCliObsGame* g) { return g->teamCount; }

// The category of a game of kind k with special-event number e (0-13; 11 never occurs).
u32 ObCategory(u32 kind, u32 event);
// The flag preference that keeps a category collapsed, or -1 for none (categories 9-13).
i32 ObCollapseFlag(u32 category);
// The category's title (taken from the game that creates it): text 3 for category 13.
const CodedString* ObCategoryTitle(u32 category, u32 kind, u32 event);
// The row's icon cell, or -1 for none.
i32 ObRowIcon(u32 event, u32 mapId);

// The automatic mode's memory, kept for the whole run.
struct ObMemory {
    std::vector<u32> fresh;     // not yet picked, shuffled
    std::vector<u32> hidden;    // in collapsed categories, sorted
    std::vector<u32> rotation;  // picked before
    u32 index = 0;              // the rotation's index
    u32 last = 0;               // the game picked last
};
ObMemory* ObMemoryGet();
void ObMemoryClearForTests();
// Swaps element n - 1 - j with element random() % n for j = 0 .. n - 1.
void ObShuffle(std::vector<u32>* ids, u32 (*random)());
// After a rebuild: hidden and visible are the ids in collapsed and expanded categories.
void ObMemoryRefresh(ObMemory* m, std::vector<u32> hidden, const std::vector<u32>* visible, u32 (*random)());
// The automatic pick: the game taken, 0 when none.
u32 ObAutoPick(ObMemory* m, u32 (*random)());

// The parts of the selection window.
u32 ObGameListProc(const FrMsgRecord* record, void* in, void* out);
u32 ObGameCategoryProc(const FrMsgRecord* record, void* in, void* out);
u32 ObGameEntryProc(const FrMsgRecord* record, void* in, void* out);
u32 ObGameCardProc(const FrMsgRecord* record, void* in, void* out);
u32 ObAutoObserveBoxProc(const FrMsgRecord* record, void* in, void* out);

// Layout helpers of the windows: a child's size for an offered size (0 x 0 when missing or
// hidden), a child placed over {x0, y0, x1, y1} (an empty rectangle where the edges cross),
// and a text's colour.
inline FrSize ObMeasure(HFrame f, float w, float h) {
    FrSize s{0, 0};
    if (f && FrIsShown(f)) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}
inline void ObPlace(HFrame f, float x0, float y0, float x1, float y1) {
    if (!f) return;
    FrRect r{x0, y0, x1 > x0 ? x1 : x0, y1 > y0 ? y1 : y0};
    FrLayoutPlace(f, 0x60, &r, nullptr);
}
inline void ObColour(HFrame text, u32 colour) {
    if (text) FrSendMsg(text, 74, &colour, nullptr);
}
