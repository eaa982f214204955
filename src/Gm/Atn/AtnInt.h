// The tournament window's pages and the rules they share: the tournament record's fields as
// the window reads them, the derived state, the round to show, the detail texts, and the
// pairing of a round's parties.
#pragma once
#include <string>
#include <vector>

#include "Gm/Atn/Atn.h"
#include "Gm/GmShell.h"
#include "MsCli/MsCli.h"

// A tournament record's fields by their use here.
struct AtnTourn {
    u32 id, kind, name, description;
    u32 listingTime, scheduleTime, phase1Time;  // seconds since 2001 (UTC)
    u32 roundsTotal, progressState, roundsDone, roundCount;
    u32 rule1, rule2, minimum, count, kindIndex, phase;
};
AtnTourn AtnTournOf(const MsCliTournRec* r);

// 0 not started (phase 1), 1 no round played, 3 finished, else 2 running.
u32 AtnDerivedState(const AtnTourn& t);
// The round the party view opens on: the remembered one when it is below the round count,
// else the player's own round, else 1.
u32 AtnChooseRound(u32 remembered, u32 roundCount, u32 own);
// Text ids: the kind line's name (text 3 with a log line for an index above 31), the progress
// text by state, the rules line by kind (text 3 for a kind other than 0 and 1), the party state.
u32 AtnKindNameId(u32 index);
u32 AtnProgressTextId(u32 state);
u32 AtnRulesTextId(u32 kind);
u32 AtnPartyStateTextId(u32 state);
// The calendar month (1-12) of a seconds-since-2001 value in UTC.
u32 AtnMonthOf(u32 seconds2001);
// The month table of the schedule: {X, L1, L2, L3, Y}.
const u32* AtnMonthRow(u32 month);
// The phase line's coded text (text 3 with a log line for a phase above 5).
const CodedString* AtnPhaseText(const AtnTourn& t);
const CodedString* AtnProgressText(const AtnTourn& t);
// The score fraction as three digits ("%03u" into four characters).
std::u16string AtnFraction(u32 value);

// A party's row in a category: its index and slot (0/1 and 2/3 pairs, 4 alone).
struct AtnRow {
    u32 party, slot;
};
// The parties of category c one by one (category 1 leaves out inactive parties).
std::vector<AtnRow> AtnRowsSingle(const std::vector<const MsCliTournParty*>& parties, u32 c);
// In pairs: mutual opponents (not both in party state 5) side by side, the rest alone after.
std::vector<AtnRow> AtnRowsPaired(const std::vector<const MsCliTournParty*>& parties, u32 c);
// The party record's fields by their use here.
inline i32 AtnOpponent(const MsCliTournParty* p) { return (i32)p->word4; }
inline u32 AtnActive(const MsCliTournParty* p) { return p->values[1]; }
inline u32 AtnNumber(const MsCliTournParty* p) { return p->values[0]; }
inline u32 AtnPartyState(const MsCliTournParty* p) { return p->last; }

// The pages (children 1 and 0 of the window) and their parts.
u32 AtnListPageProc(const FrMsgRecord* record, void* in, void* out);
u32 AtnTournamentListProc(const FrMsgRecord* record, void* in, void* out);
u32 AtnTournamentEntryProc(const FrMsgRecord* record, void* in, void* out);
u32 AtnTournamentDetailProc(const FrMsgRecord* record, void* in, void* out);
u32 AtnViewPartiesProc(const FrMsgRecord* record, void* in, void* out);
u32 AtnPartyListProc(const FrMsgRecord* record, void* in, void* out);
u32 AtnPartyCategoryProc(const FrMsgRecord* record, void* in, void* out);
u32 AtnPartyEntryProc(const FrMsgRecord* record, void* in, void* out);
// The column header (the party list view's corner; request 70 the tournament's kind), the sort
// chooser's entry icon (parameter: the sort mode) and a pair's background behind slot 0 or 2.
u32 AtnPartyListHeaderProc(const FrMsgRecord* record, void* in, void* out);
u32 AtnSortItemProc(const FrMsgRecord* record, void* in, void* out);
struct CtlDrawMsg;
void AtnDrawPairBackground(HFrame row, u32 slot, const CtlDrawMsg* draw);

// Layout helpers of the pages: a child's size for an offered size (0 x 0 when missing or
// hidden), a child placed over {x0, y0, x1, y1} (an empty rectangle where the edges cross),
// and a text's colour.
inline FrSize AtnMeasure(HFrame f, float w, float h) {
    FrSize s{0, 0};
    if (f && FrIsShown(f)) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}
inline void AtnPlace(HFrame f, float x0, float y0, float x1, float y1) {
    if (!f) return;
    FrRect r{x0, y0, x1 > x0 ? x1 : x0, y1 > y0 ? y1 : y0};
    FrLayoutPlace(f, 0x60, &r, nullptr);
}
inline void AtnColour(HFrame text, u32 colour) {
    if (text) FrSendMsg(text, 74, &colour, nullptr);
}
