// The feats board's and the credits' parts.
#pragma once
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Gm/Feat/Feat.h"
#include "Gm/GmShell.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

enum : u32 {
    FEAT_BOARDS = 13,
    FEAT_ROW = 12,
    FEAT_NOTICE_OPEN = 0x10000042,
    FEAT_NOTICE_READY = 0x10000084,
    FEAT_REFRESH_SECONDS = 30,
    FEAT_RANK_TEXT = 27505,
    CREDITS_CHILD_ROLLING = 2,
    CREDITS_CHILD_WINDOW = 3,
};

// Placing and measuring a child that may be absent.
inline void FeatPlace(HFrame frame, FrPoint position, FrSize size) {
    if (frame) FrSetRectAnchored(frame, position, size);
}
inline void FeatMeasure(FrSize* out, HFrame frame, FrSize available) {
    *out = FrSize{0, 0};
    if (frame) FrGetLayoutSize(out, frame, available);
}

// A category's tab title and its page header (100298 for a category outside 0-2).
u32 FeatTabText(u32 category);
u32 FeatHeaderText(u32 category);
u32 FeatCategoryProc(const FrMsgRecord* record, void* in, void* out);
u32 FeatEntryProc(const FrMsgRecord* record, void* in, void* out);
u32 FeatDetailProc(const FrMsgRecord* record, void* in, void* out);
// The board an open board shows (13 none); the tooltip data of an entry.
struct FeatTipData {
    u32 board, category, rank;
};

// The names of a credits text: split at ";", no empty names, a quoted name keeps its ";".
std::vector<std::u16string> CreditsSplitNames(const wchar* text);
u32 CreditsCategoryProc(const FrMsgRecord* record, void* in, void* out);
// How far rolling credits have scrolled, and where they end (for tests).
struct CreditsRoll {
    float offset, end;
};
CreditsRoll CreditsGetRoll(HFrame list);
