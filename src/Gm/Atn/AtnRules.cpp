// The rules the tournament window's pages share: which words of the mission client's
// tournament record the window reads as what, the derived state and round, the texts of the
// detail lines, and how a round's parties stand in a category.
#include <stdio.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Gm/Atn/AtnInt.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"

namespace {

// Rows are indexed by month minus one. The detail panel puts X and Y into the description directly
// and joins L1 to L3 into one middle text.
const u32 kMonths[12][5] = {
    {41160, 39732, 10696, 10690, 10666}, {39738, 22084, 22072, 22078, 10696}, {10660, 10666, 41564, 39732, 10690},
    {10702, 41564, 22078, 22084, 39738}, {39738, 22078, 22072, 10690, 10666}, {22066, 22084, 10690, 22078, 39732},
    {10660, 22078, 39732, 41564, 39738}, {10702, 10690, 22072, 10666, 41160}, {41564, 10696, 41160, 22066, 39732},
    {22072, 39732, 22084, 10702, 41564}, {41160, 22078, 10678, 22072, 22084}, {10660, 10696, 10690, 10666, 39732},
};

const u32 kNeutral = 3;

u64 FileTime(u32 seconds) { return TimeSeconds2001ToFileTime(seconds); }

}  // namespace

// The record must not be null, so callers check MsCliTournGet first. The result is a copy, so
// later changes to the record do not show in it.
AtnTourn AtnTournOf(const MsCliTournRec* r) {
    AtnTourn t{};
    t.id = r->id;
    t.kind = r->kind;
    t.name = r->nameTextId;
    t.description = r->word4;
    t.listingTime = r->word6;
    t.scheduleTime = r->word7;
    // The next event's time: the countdown's base plus its seconds.
    t.phase1Time = r->base + r->secondsToNext;
    t.roundsTotal = r->countA;
    // The names differ here: the record's format selects the progress text, while its state is the
    // phase.
    t.progressState = r->format;
    t.roundsDone = r->countB;
    t.roundCount = r->words[0];
    t.rule1 = r->words[1];
    t.rule2 = r->words[2];
    t.minimum = r->words[3];
    t.count = r->words[4];
    t.kindIndex = r->byte21;
    t.phase = r->state;
    return t;
}

u32 AtnDerivedState(const AtnTourn& t) {
    // Phase 1 is tested first, so it gives 0 whatever the round counts say. Otherwise, with 5
    // rounds in total, 0 done gives 1, 3 done gives 2 and 5 done gives 3.
    if (t.phase == 1) return 0;
    if (t.roundsDone == 0) return 1;
    return t.roundsDone >= t.roundsTotal ? 3 : 2;
}

u32 AtnChooseRound(u32 remembered, u32 roundCount, u32 own) {
    // The comparison is strict: with a round count of 5, a remembered 4 is kept and a remembered 5
    // gives way to the player's own round.
    if (remembered != 0 && remembered < roundCount) return remembered;
    return own ? own : 1;
}

u32 AtnKindNameId(u32 index) {
    if (index == 0) return 59135;
    if (index == 1) return 75506;
    // The ids run on from the index: 2 gives 81892 and 31 gives 81921.
    if (index <= 31) return 81890 + index;
    LogPrintf(2, "AutoTourn: tournament kind index %u is beyond the table", index);
    return kNeutral;
}

u32 AtnProgressTextId(u32 state) {
    static const u32 ids[5] = {73504, 73499, 73500, 73501, 73497};
    // States from 5 up share one text, without a log line.
    return state < 5 ? ids[state] : 73496;
}

u32 AtnRulesTextId(u32 kind) {
    if (kind == 0) return 59856;
    if (kind == 1) return 61748;
    LogPrintf(2, "AutoTourn: tournament kind %u has no rules text", kind);
    return kNeutral;
}

u32 AtnPartyStateTextId(u32 state) {
    // States 0 and 11 share the id that also answers states beyond the table.
    static const u32 ids[14] = {100298, 61760, 61761, 61762, 61763,  63121, 63126,
                                61764,  61765, 63123, 63122, 100298, 63125, 63247};
    return state < 14 ? ids[state] : 100298;
}

u32 AtnMonthOf(u32 seconds2001) {
    // Days since 1970-01-01 (2001-01-01 is day 11323), then the civil calendar's month from
    // days counted from 0000-03-01 in eras of 400 years.
    const i64 z = (i64)(seconds2001 / 86400) + 11323 + 719468;
    // For second 0, z is 730791, era 5 and doe 306. That gives yoe 0, doy 306 and mp 10, hence
    // month 1.
    const i64 era = z / 146097;
    const i64 doe = z - era * 146097;
    const i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const i64 mp = (5 * doy + 2) / 153;
    // Months are counted from March, which puts the leap day at the year's end: mp 0 to 9 are
    // March to December, 10 and 11 are January and February.
    return (u32)(mp < 10 ? mp + 3 : mp - 9);
}

// A month outside 1 to 12 falls back to January's row, so the pointer is valid for any input.
const u32* AtnMonthRow(u32 month) { return kMonths[(month >= 1 && month <= 12 ? month : 1) - 1]; }

const CodedString* AtnProgressText(const AtnTourn& t) {
    // The arguments are pairs of a number and a value, and the final 0 ends them.
    return TextFormat(AtnProgressTextId(t.progressState), 1u, t.roundsTotal, 2u, t.roundsDone, 0u);
}

const CodedString* AtnPhaseText(const AtnTourn& t) {
    switch (t.phase) {
    case 0:
        // Only the listing time comes with a date (argument 11); the schedule time is given as
        // argument 12 without one.
        return TextFormat(59861, 10u, ConstTimeFormat(2, FileTime(t.listingTime)), 11u,
                          ConstTimeFormatDate(1, FileTime(t.listingTime)), 12u,
                          ConstTimeFormat(2, FileTime(t.scheduleTime)), 0u);
    case 1:
        return TextFormat(59862, 10u, ConstTimeFormat(2, FileTime(t.phase1Time)), 11u,
                          ConstTimeFormatDate(1, FileTime(t.phase1Time)), 0u);
    case 2:
    // The progress text is nested as argument 10, so phases 2 to 4 differ only in the text around
    // it.
    case 3: return TextFormat(73510, 10u, AtnProgressText(t), 0u);
    case 4: return TextFormat(73511, 10u, AtnProgressText(t), 0u);
    case 5: return TextFromId(59879);
    default: LogPrintf(2, "AutoTourn: tournament phase %u is beyond 5", t.phase); return TextFromId(kNeutral);
    }
}

std::u16string AtnFraction(u32 value) {
    char text[16];
    snprintf(text, sizeof text, "%03u", value);
    std::u16string out;
    // The loop stops at three characters: 7 gives "007", and 1234 would give "123".
    for (u32 i = 0; i < 3 && text[i]; i++) out.push_back((char16_t)text[i]);
    return out;
}

std::vector<AtnRow> AtnRowsSingle(const std::vector<const MsCliTournParty*>& parties, u32 c) {
    std::vector<AtnRow> rows;
    // Each row keeps the party's index in the unfiltered vector, so callers can look it up there
    // even when parties were left out.
    for (u32 i = 0; i < parties.size(); i++)
        if (!(c == 1 && AtnActive(parties[i]) == 0)) rows.push_back(AtnRow{i, 4});
    return rows;
}

std::vector<AtnRow> AtnRowsPaired(const std::vector<const MsCliTournParty*>& parties, u32 c) {
    std::vector<AtnRow> rows;
    // When parties 0 and 2 are opponents, both are marked at i = 0, so party 2 is not listed again
    // at i = 2.
    std::vector<bool> placed(parties.size(), false);
    std::vector<u32> alone;
    u32 base = 0;
    const u32 n = (u32)parties.size();
    for (u32 i = 0; i < n; i++) {
        const MsCliTournParty* p = parties[i];
        if ((c == 1 && AtnActive(p) == 0) || placed[i]) continue;
        const i32 o = AtnOpponent(p);
        if (o != -1) {
            // An opponent index from the server that names no party leaves this one alone.
            if (o < 0 || (u32)o >= n || (u32)o == i) {
                LogPrintf(2, "AutoTourn: party %u names opponent %d of %u", i, o, n);
            } else if (!placed[(u32)o] && AtnOpponent(parties[(u32)o]) == (i32)i &&
                       !(AtnPartyState(p) == 5 && AtnPartyState(parties[(u32)o]) == 5)) {
                // With opponents 0 and 2, opponents 3 and 4, and party 1 without one, the rows are
                // 0, 2, 3, 4, 1 with slots 0, 1, 2, 3, 4.
                rows.push_back(AtnRow{i, base});
                rows.push_back(AtnRow{(u32)o, base + 1});
                placed[i] = placed[(u32)o] = true;
                // Toggling between 0 and 2 gives neighbouring pairs different slots, which the
                // pair background turns into two shades.
                base = base ? 0 : 2;
                continue;
            }
        }
        // Parties without an opponent, with a bad index, with a one-sided match or with both sides
        // in state 5 all end up here.
        alone.push_back(i);
    }
    for (u32 i : alone) rows.push_back(AtnRow{i, 4});
    return rows;
}
