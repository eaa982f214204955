// The district picker: a drop list of the districts of the current map the player may enter,
// and the chooser in which region, language and district are picked from three lists.
// Picking asks the game to travel there (after a confirmation, in the game view) or reports
// the choice to the picker's parent.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GmLogin.h"
#include "Pr/Pr.h"
#include "Text/Lang.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

// Two frame procedures work on one table of shell calls and on the region, group and count helpers
// at the end. The picker holds the current place and the chosen target, and packs each list entry
// into one u32 from which Choose rebuilds a target. The "more" entry opens the chooser as a child,
// which reports 72 while the player browses and 70 or 71 at the end. Busy bits keep the picker's
// list disabled until each wait is over. The chooser fills groups, then languages, then districts,
// since each list depends on the selection in the one before.
const char kSrc[] = "UiCtlDistrict";

enum : u32 {
    MAP_NONE = 877,
    LANGUAGE_NONE = 18,
    // The kinds are stored in four bits of an entry's value; KIND_MORE is the entry that opens the
    // chooser and names no place.
    KIND_ANY = 0,
    KIND_MORE = 2,
    KIND_NUMBERED = 3,
    STYLE_WIDE = 0x1000,
    STYLE_GAME_VIEW = 0x2000,
    // One bit for each thing the picker waits for, so that waits may overlap; the list is usable
    // only when all are clear.
    BUSY_COUNTS = 0x1,
    BUSY_TRAVEL = 0x2,
    BUSY_CHOOSER = 0x4,
    BUSY_CONFIRM = 0x8,
    NOTICE_TRAVEL_ENDED = 0x10000016,
    NOTICE_TRAVEL_REFUSED = 0x1000002D,
    NOTICE_TRAVEL_CANCELLED = 0x10000170,
    CHILD_LIST = 0,
    CHILD_CHOOSER = 1,
    CHILD_CONFIRM = 2,
    TEXT_ANY = 68155,
    TEXT_NUMBER = 68157,
    TEXT_ENTRY = 68159,
    TEXT_REGION_LANGUAGE = 68160,
    TEXT_MORE = 68165,
};
// GROUP_NONE lies one past the groups 0-5, and REGION_NONE one past the regions 0-6.
const i32 REGION_INTERNATIONAL = -2, REGION_NONE = 7, GROUP_NONE = 6;
// Each value here must be one that UiCtlDistrictGroup accepts, because OpenRegionsOf passes them
// all to it and it asserts on others.
const i32 kRegionOrder[8] = {0, 2, 1, 4, 3, 6, 5, -2};

UiCtlDistrictCalls g_calls;

UiCtlDistrictTarget Target(u32 map, i32 region, u32 language, i32 district) {
    return UiCtlDistrictTarget{map, region, language, district};
}
bool Same(const UiCtlDistrictTarget& a, const UiCtlDistrictTarget& b) {
    return a.map == b.map && a.region == b.region && a.language == b.language && a.district == b.district;
}

// Region in bits 24-31, language in 16-23, kind in 12-15, district in 0-11: a numbered entry for
// region 2, language 1, district 5 is 0x02013005. Districts above 4095 would not fit.
u32 Pack(u32 kind, i32 region, u32 language, i32 district) {
    return ((u32)(region & 0xFF) << 24) | ((language & 0xFF) << 16) | ((kind & 0xF) << 12) | ((u32)district & 0xFFF);
}
u32 KindOf(u32 v) { return (v >> 12) & 0xF; }
// The cast through i8 brings the sign back: region -2 is stored as 0xFE and must not come out as
// 254.
i32 RegionOf(u32 v) { return (i32)(i8)(u8)(v >> 24); }
u32 LanguageOf(u32 v) { return (v >> 16) & 0xFF; }
// No sign is restored here: a district packed as -1 reads back as 4095.
i32 DistrictOf(u32 v) { return (i32)(v & 0xFFF); }

// Without the shell's call the state is 0, the same as never asked.
u32 CacheState(u32 map, i32 region) { return g_calls.countsState ? g_calls.countsState(map, (u32)region) : 0; }

bool RegionIsOpen(i32 region) { return GmDistrictRegionMatch(GcGetAccountTerritory(), region); }

u32 UiLanguage() { return g_calls.languageGet ? g_calls.languageGet(0) : 0; }

// The language a district shows for its region: some regions have one language of their own.
u32 ShownLanguage(i32 region, u32 language) {
    // The fixed languages of regions 1, 3 and 4 must agree with UiCtlDistrictRegion, which turns
    // languages 1, 6 and 8 back into these regions.
    switch (region) {
    case 1: return 1;
    case 3: return 6;
    case 4: return 8;
    case 5:
    case 6: return 7;
    default: return language;
    }
}


// ---- drop list access ----

void ListClear(HFrame list) { FrSendMsg(list, 72, nullptr, nullptr); }
void ListAdd(HFrame list, const wchar* text, u32 value) {
    CtlDropListItem item{text, value};
    FrSendMsg(list, 70, &item, nullptr);
}
u32 ListCount(HFrame list) {
    u32 n = 0;
    FrSendMsg(list, 74, &n, nullptr);
    return n;
}
i32 ListSelected(HFrame list) {
    // Stays -1 if the list does not write an answer, which callers read as nothing selected.
    i32 index = -1;
    FrSendMsg(list, 76, &index, nullptr);
    return index;
}
void ListSelect(HFrame list, i32 index) { FrSendMsg(list, 81, (void*)(intptr_t)index, nullptr); }
template <class Match>
i32 ListFind(HFrame list, Match match) {
    const u32 n = ListCount(list);
    for (u32 i = 0; i < n; i++)
        if (match(CtlDropListGetItemValue(list, i))) return (i32)i;
    return -1;
}

// ---- names ----

const CodedString* RegionLanguageName(i32 region, u32 language) {
    // UiCtlDistrictGroup asserts on a region it does not know, so callers check the region with
    // RegionKnown first.
    const i32 group = UiCtlDistrictGroup(region);
    const CodedString* groupText = TextFromId(UiCtlDistrictGroupText(group));
    if (group == 5) return groupText;
    const u32 shown = ShownLanguage(region, language);
    // The arguments are pairs of a number and its value, closed by a 0.
    return TextFormat(TEXT_REGION_LANGUAGE, 10u, groupText, 11u, TextFromId(LangGetNameId((LanguageCode)shown)), 0u);
}

const CodedString* EntryText(u32 kind, i32 region, u32 language, i32 district) {
    // Must come first: the "more" entry carries REGION_NONE, for which no name can be built.
    if (kind == KIND_MORE) return TextFromId(TEXT_MORE);
    const CodedString* name = RegionLanguageName(region, language);
    const CodedString* which = kind == KIND_ANY ? TextFromId(TEXT_ANY) : TextFormat(TEXT_NUMBER, 1u, (u32)district, 0u);
    return TextFormat(TEXT_ENTRY, 10u, name, 11u, which, 0u);
}

// The regions the picker can name: the server's place or the account's territory may name
// another, which has no entry.
bool RegionKnown(i32 region) { return (region >= 0 && region <= 6) || region == REGION_INTERNATIONAL; }

void AddEntry(HFrame list, u32 kind, i32 region, u32 language, i32 district) {
    // The "more" entry is let through in spite of its REGION_NONE, since its text needs no region.
    if (kind != KIND_MORE && !RegionKnown(region)) {
        LogPrintf(2, "UiCtlDistrict: region %d is none the picker knows; its entry is left out", region);
        return;
    }
    ListAdd(list, EntryText(kind, region, language, district), Pack(kind, region, language, district));
}

// ---- the picker ----

struct Picker {
    HFrame frame;
    // The place last given by request 70; the list is built around it.
    UiCtlDistrictTarget current;
    // The choice under way. It equals current again once a choice is cancelled or refused, or a
    // travel has ended.
    UiCtlDistrictTarget target;
    // A set of the BUSY_ bits, changed through SetBusy so that the list's enabled state follows.
    u32 busy;
};

HFrame PickerList(const Picker* p) { return FrGetChild(p->frame, CHILD_LIST); }

bool OnlyCurrentOpen(const Picker* p) {
    const UiCtlDistrictTarget& c = p->current;
    // On a map whose values[3] is 19 the answer is yes as soon as the international region is
    // open, whatever else is. The map number is checked against the table's size before the
    // lookup.
    if (c.map < CONST_MAP_COUNT && ConstMissionGet(c.map)->values[3] == 19 && RegionIsOpen(REGION_INTERNATIONAL))
        return true;
    // One open pair of region and language other than the current one is enough for a no.
    for (i32 region : kRegionOrder) {
        if (!RegionIsOpen(region)) continue;
        u32 count = 0;
        const u32* languages = GmDistrictLanguageList(region, &count);
        for (u32 i = 0; i < count; i++)
            if (region != c.region || languages[i] != c.language) return false;
    }
    return true;
}

// The extra entry beside the current region's: the player's preferred districts from the
// international ones, else the international districts.
bool ExtraPair(const Picker* p, i32* region, u32* language) {
    const i32 account = GcGetAccountTerritory();
    if (p->current.region == REGION_INTERNATIONAL) {
        const i32 r = (i32)PrGetNumber(PR_NUMBER_DISTRICT_REGION_NATIONAL);
        const u32 l = PrGetNumber(PR_NUMBER_DISTRICT_LANGUAGE_NATIONAL);
        // The stored preference counts only if the region is -2 or 0 to 6, the language is at most
        // 10, the account may enter the region, and GmDistrictLanguage returns that language
        // unchanged. Otherwise the account's own territory and the interface's language are used.
        if (r <= 6 && r >= REGION_INTERNATIONAL && r != -1 && l <= 10 && GmDistrictRegionMatch(account, r) &&
            GmDistrictLanguage(r, l) == l) {
            *region = r, *language = l;
        } else {
            *region = account, *language = GmDistrictLanguage(account, UiLanguage());
        }
        return true;
    }
    // With the international region closed there is no extra entry; Fill still adds the "more"
    // entry.
    if (!RegionIsOpen(REGION_INTERNATIONAL)) return false;
    u32 count = 0;
    const u32* languages = GmDistrictLanguageList(REGION_INTERNATIONAL, &count);
    *region = REGION_INTERNATIONAL, *language = count ? languages[0] : 0;
    return true;
}

void Fill(Picker* p) {
    HFrame list = PickerList(p);
    const i32 selected = ListSelected(list);
    // The selected value has to be read before the list is cleared. With nothing selected the
    // remembered value has kind 0xF, which no entry has, so the search below fails and falls back
    // to the current place.
    const u32 remembered = selected >= 0 ? CtlDropListGetItemValue(list, (u32)selected) : Pack(0xF, REGION_NONE, LANGUAGE_NONE, -1);
    ListClear(list);
    const UiCtlDistrictTarget& c = p->current;
    const UiCtlDistrictTarget& t = p->target;
    AddEntry(list, KIND_ANY, c.region, c.language, 0);
    const i32 count = (i32)UiCtlDistrictCount(c.map, c.region, c.language);
    for (i32 d = 1; d <= count; d++) AddEntry(list, KIND_NUMBERED, c.region, c.language, d);
    // The player may stand in a district above the known count and must still find it listed: with
    // a count of 3 and district 5 the list gets 1, 2, 3 and 5.
    if (c.district > count) AddEntry(list, KIND_NUMBERED, c.region, c.language, c.district);
    // True only if the target has no entry yet: it lies in another region or language, or its
    // number is above the count and is not the current district just added.
    const bool elsewhere = t.region != c.region || t.language != c.language ||
                           (t.district > count && t.district != c.district);
    // Before the first place arrives the target's map is MAP_NONE and there is nothing to list.
    if (elsewhere && t.map != MAP_NONE)
        AddEntry(list, t.district != 0 ? KIND_NUMBERED : KIND_ANY, t.region, t.language, t.district);
    u32 languageCount = 0;
    const u32* languages = GmDistrictLanguageList(c.region, &languageCount);
    for (u32 i = 0; i < languageCount; i++) {
        const u32 l = languages[i];
        // Of the region's other languages, only language 0 and the interface's own get an entry.
        if (l != c.language && (l == 0 || l == UiLanguage())) AddEntry(list, KIND_ANY, c.region, l, 0);
    }
    if (!OnlyCurrentOpen(p)) {
        i32 region = 0;
        u32 language = 0;
        if (ExtraPair(p, &region, &language)) AddEntry(list, KIND_ANY, region, language, 0);
        AddEntry(list, KIND_MORE, REGION_NONE, LANGUAGE_NONE, 0);
    }
    i32 index = ListFind(list, [&](u32 v) {
        if (KindOf(v) != KindOf(remembered)) return false;
        // "More" entries match on kind alone, and "any" entries ignore the district; only numbered
        // ones compare it.
        if (KindOf(v) == KIND_MORE) return true;
        if (RegionOf(v) != RegionOf(remembered) || LanguageOf(v) != LanguageOf(remembered)) return false;
        return KindOf(v) == KIND_ANY || DistrictOf(v) == DistrictOf(remembered);
    });
    // The remembered entry is gone, so the exact entry of the current place is looked for.
    if (index < 0) {
        const u32 kind = c.district != 0 ? KIND_NUMBERED : KIND_ANY;
        index = ListFind(list, [&](u32 v) { return v == Pack(kind, c.region, c.language, c.district); });
    }
    // The current place has its entry unless the server's place is one the picker cannot show
    // (a region it cannot name, a district below 1): then nothing is chosen until the player picks.
    if (index >= 0) ListSelect(list, index);
    else LogPrintf(2, "UiCtlDistrict: the place (region %d, district %d) has no entry to choose", c.region, c.district);
}

void UpdateEnable(Picker* p) {
    // The list follows both the picker's own enabled state and the busy bits, hence the call from
    // FR_MSG_ENABLED too.
    if (HFrame list = PickerList(p)) FrEnable(list, FrIsEnabled(p->frame) && p->busy == 0);
}

void SetBusy(Picker* p, u32 set, u32 clear) {
    const u32 before = p->busy;
    // Clearing comes last, so a bit given in both arguments ends up clear.
    p->busy = (p->busy | set) & ~clear;
    // Only the step between idle and busy touches the list: going from 0x1 to 0x5 changes nothing,
    // while clearing the last bit enables it.
    if ((before == 0) != (p->busy == 0)) UpdateEnable(p);
}

// A district the counts know to have no copy for the language goes as any district.
UiCtlDistrictTarget TravelRecord(const UiCtlDistrictTarget& t) {
    UiCtlDistrictTarget r = t;
    // Asks countsGet directly, because UiCtlDistrictCount would turn the 0 looked for here into 1.
    if (CacheState(t.map, t.region) != 0 && t.language <= 10 && g_calls.countsGet &&
        g_calls.countsGet(t.map, (u32)t.region, t.language) == 0)
        r.district = 0;
    return r;
}

void Travel(Picker* p, const UiCtlDistrictTarget& t) {
    const UiCtlDistrictTarget r = TravelRecord(t);
    // The game view reads {map, region, district, language}.
    u32 notice[4] = {r.map, (u32)r.region, (u32)r.district, r.language};
    FrPostNotice(UI_CTL_NOTICE_TRAVEL, notice, nullptr);
    // Held until a notice says that the travel ended, was cancelled or was refused.
    SetBusy(p, BUSY_TRAVEL, 0);
}

void Report(Picker* p, const UiCtlDistrictTarget& t) {
    // A copy is passed on, so the parent never gets a pointer into the picker.
    UiCtlDistrictTarget r = TravelRecord(t);
    FrNotifyParent(p->frame, 6, &r, nullptr);
}

bool AlreadyThere(const UiCtlDistrictTarget& t) {
    const u32 map = g_calls.mapId ? g_calls.mapId() : MAP_NONE;
    const u32 language = g_calls.districtLanguage ? g_calls.districtLanguage() : LANGUAGE_NONE;
    // The stand-by value -1 equals no district an entry can give, so without the shell's call the
    // choice is never taken for the present place.
    const i32 district = g_calls.districtNumber ? g_calls.districtNumber() : -1;
    return map == t.map && GcGetTerritory() == t.region && language == t.language && district == t.district;
}

void Confirm(Picker* p) {
    HFrame box = FrCreate(p->frame, 0x254000, CHILD_CONFIRM, DlgMsgProc, (uintptr_t)TextFromId(1144), nullptr);
    FrPushProc(box, UiCtlDlgProc, 0);
    FrSendMsg(box, 78, (void*)TextFromId(25), nullptr);
    FrSendMsg(box, 76, (void*)TextFromId(26), nullptr);
    // The list stays disabled while the question is open, so the player cannot change the target
    // that OnNotify will travel to on a yes.
    SetBusy(p, BUSY_CONFIRM, 0);
}

void Choose(Picker* p, u32 style, i32 index) {
    if (index < 0) return;
    HFrame list = PickerList(p);
    // An index past the end is ignored, as a negative one is.
    if ((u32)index >= ListCount(list)) return;
    const u32 v = CtlDropListGetItemValue(list, (u32)index);
    const u32 kind = KindOf(v);
    const UiCtlDistrictTarget& c = p->current;
    if (kind == KIND_ANY) p->target = Target(c.map, RegionOf(v), LanguageOf(v), 0);
    else if (kind == KIND_NUMBERED) p->target = Target(c.map, RegionOf(v), LanguageOf(v), DistrictOf(v));
    else p->target = Target(c.map, c.region, c.language, 0);
    // Rebuilds the list with the new target in it; v and kind were read beforehand because the old
    // entries are gone after this.
    Fill(p);
    if (kind == KIND_MORE) {
        if (FrGetChild(p->frame, CHILD_CHOOSER)) EdAssertFail("!chooser", kSrc, ED_LINE(400));
        // Style 0x1000 tells the chooser to label its accept button with text 687 in place of 35.
        HFrame chooser = FrCreate(p->frame, (style & STYLE_GAME_VIEW) ? 0x1010 : 0x10, CHILD_CHOOSER,
                                  UiCtlDistrictChooserProc, 0, nullptr);
        SetBusy(p, BUSY_CHOOSER, 0);
        // The chooser starts empty and fills its lists only on this request. For the "more" entry
        // the target is the current region and language with any district.
        FrSendMsg(chooser, 70, &p->target, nullptr);
        return;
    }
    // Outside the game view the choice is reported at once, without a question and even if it is
    // the present place.
    if (!(style & STYLE_GAME_VIEW)) {
        Report(p, p->target);
        return;
    }
    if (AlreadyThere(p->target)) return;
    Confirm(p);
}

void OpenList(Picker* p) {
    HFrame list = PickerList(p);
    const UiCtlDistrictTarget& c = p->current;
    const u32 state = CacheState(c.map, c.region);
    FrSendMsg(list, 73, nullptr, nullptr);
    // Counts that are fresh or already on their way are not asked for again: the list is filled
    // with what is known, and message 79 follows once the entries stand.
    if (state == 1) {
        Fill(p);
        FrSendMsg(list, 79, nullptr, nullptr);
        return;
    }
    if (g_calls.countsRequest) g_calls.countsRequest(c.map, (u32)c.region);
    // The wait ends with the counts notice for this map and region, or when request 70 brings a
    // new place.
    SetBusy(p, BUSY_COUNTS, 0);
}

void BackToCurrent(Picker* p) { p->target = p->current; }

void OnNotify(Picker* p, u32 style, const FrNotifyRecord* n) {
    switch (n->childId) {
    case CHILD_LIST:
        if (n->code == 6) Choose(p, style, (i32)(intptr_t)n->in);
        else if (n->code == 8) OpenList(p);
        break;
    case CHILD_CHOOSER:
        if (n->code == 70 && n->in) {
            // Cleared before anything else, so that the chooser's destruction, which follows its
            // accept, is no longer taken for a cancel.
            SetBusy(p, 0, BUSY_CHOOSER);
            p->target = *(const UiCtlDistrictTarget*)n->in;
            Fill(p);
            if (style & STYLE_GAME_VIEW) Travel(p, p->target);
            else Report(p, p->target);
        } else if (n->code == 71 || n->code == FR_NOTIFY_DESTROYED) {
            // With the bit already clear the chooser has given its answer, and its end must not
            // reset the target.
            if (!(p->busy & BUSY_CHOOSER)) break;
            SetBusy(p, 0, BUSY_CHOOSER);
            BackToCurrent(p);
        } else if (n->code == 72 && n->in) {
            // A preview only: the target is noted, but the list is not rebuilt and nobody else is
            // told.
            p->target = *(const UiCtlDistrictTarget*)n->in;
        }
        break;
    case CHILD_CONFIRM:
        // The bit lets the first answer count; whatever the box reports after it is ignored.
        if (!(p->busy & BUSY_CONFIRM)) break;
        if (n->code == 11) {
            SetBusy(p, 0, BUSY_CONFIRM);
            Travel(p, p->target);
        } else if (n->code == 9 || n->code == 7 || n->code == FR_NOTIFY_DESTROYED) {
            // Any other end of the box (its cancel included) is a no: the picker must not
            // stay disabled waiting for an answer that will not come.
            SetBusy(p, 0, BUSY_CONFIRM);
            BackToCurrent(p);
        }
        break;
    default: break;
    }
}

// ---- the chooser ----

struct Chooser {
    HFrame frame;
    u32 map;
    // Set while counts are awaited; DisableSmall then keeps the three lists disabled.
    bool waiting;
    // The widest each list has measured so far, in the order districts, languages, groups.
    float widths[3];
    // This and the next two fields hold the selection through a refill, which empties the lists.
    i32 group;
    u32 language;
    i32 district;
};

enum : u32 { C_ACCEPT = 0, C_CANCEL = 1, C_DISTRICTS = 2, C_LANGUAGES = 3, C_GROUPS = 4 };

HFrame CChild(const Chooser* c, u32 id) { return FrGetChild(c->frame, id); }

bool Selected(HFrame list, u32* value) {
    const i32 index = ListSelected(list);
    // On false the caller's value is left as it was, so callers supply their own fallback.
    if (index < 0) return false;
    *value = CtlDropListGetItemValue(list, (u32)index);
    return true;
}

// A list with fewer than two entries offers no choice and is disabled.
void DisableSmall(const Chooser* c, HFrame list) { FrEnable(list, !c->waiting && ListCount(list) >= 2); }

// The open regions of a group.
template <class Each>
void OpenRegionsOf(i32 group, Each each) {
    // Passes on just those regions that belong to the group and that the account may enter.
    for (i32 region : kRegionOrder)
        if (UiCtlDistrictGroup(region) == group && RegionIsOpen(region)) each(region);
}

void FillGroups(Chooser* c) {
    HFrame list = CChild(c, C_GROUPS);
    ListClear(list);
    // One flag for each group, so the regions 1, 3 and 4, which share group 3, give a single
    // entry.
    bool open[6] = {};
    for (i32 region : {6, 5, 4, 3, 2, 1, 0, -2})
        if (RegionIsOpen(region)) open[UiCtlDistrictGroup(region)] = true;
    for (i32 group : {0, 4, 3, 1, 2, 5})
        if (open[group]) ListAdd(list, TextFromId(UiCtlDistrictGroupText(group)), (u32)group);
    const i32 here = GcGetTerritory();
    // Checked beforehand because UiCtlDistrictGroup asserts on a region it does not know.
    const bool known = (here >= 0 && here <= 6) || here == REGION_INTERNATIONAL;
    // The remembered group comes first, then the group of the place where the player is.
    const i32 want = c->group != GROUP_NONE ? c->group : known ? UiCtlDistrictGroup(here) : GROUP_NONE;
    const i32 index = ListFind(list, [&](u32 v) { return (i32)v == want; });
    if (index >= 0) ListSelect(list, index);
    DisableSmall(c, list);
}

i32 ChosenGroup(const Chooser* c) {
    u32 v = 0;
    return Selected(CChild(c, C_GROUPS), &v) ? (i32)v : GROUP_NONE;
}

void FillLanguages(Chooser* c) {
    HFrame list = CChild(c, C_LANGUAGES);
    ListClear(list);
    // Read from the groups list, so FillGroups must have run before.
    const i32 group = ChosenGroup(c);
    if (group == 5) {
        u32 count = 0;
        const u32* languages = GmDistrictLanguageList(REGION_INTERNATIONAL, &count);
        // The next line takes the first language, so an empty list cannot be allowed.
        if (!count) EdAssertFail("languages", kSrc, ED_LINE(600));
        ListAdd(list, TextFromId(3), languages[0]);
    } else if (group != GROUP_NONE) {
        // Collects the languages that the group's open regions show, each once. With regions 1, 3
        // and 4 open, group 3 offers languages 1, 6 and 8.
        bool shown[11] = {};
        OpenRegionsOf(group, [&](i32 region) {
            u32 count = 0;
            const u32* languages = GmDistrictLanguageList(region, &count);
            for (u32 i = 0; i < count; i++) {
                const u32 l = ShownLanguage(region, languages[i]);
                if (l <= 10) shown[l] = true;
            }
        });
        for (u32 l = 0; l <= 10; l++)
            if (shown[l]) ListAdd(list, TextFromId(LangGetNameId((LanguageCode)l)), l);
    }
    i32 index = ListFind(list, [&](u32 v) { return v == c->language; });
    // If the remembered language is not offered by this group, the first entry is taken.
    if (index < 0 && ListCount(list)) index = 0;
    if (index >= 0) ListSelect(list, index);
    DisableSmall(c, list);
}

u32 ChosenLanguage(const Chooser* c) {
    u32 v = 0;
    return Selected(CChild(c, C_LANGUAGES), &v) ? v : LANGUAGE_NONE;
}

void ShowLanguages(Chooser* c) {
    HFrame list = CChild(c, C_LANGUAGES);
    // Group 5 has a single language entry, so the list is hidden rather than shown with nothing to
    // pick. The layout is redone only when this changes.
    const u32 show = ChosenGroup(c) != 5;
    if (FrIsShown(list) != show) {
        FrShow(list, show);
        FrInvalidateLayout(c->frame);
    }
}

UiCtlDistrictTarget Selection(const Chooser* c) {
    const i32 group = ChosenGroup(c);
    const u32 language = ChosenLanguage(c);
    // The region comes from group and language together: group 3 with language 6 is region 3.
    // Without a group there is no region to look up.
    const i32 region = group == GROUP_NONE ? REGION_NONE : UiCtlDistrictRegion(group, language);
    u32 d = 0;
    // No selection gives -1 here, which Accept rejects, since 0 already stands for any district.
    const i32 district = Selected(CChild(c, C_DISTRICTS), &d) ? (i32)d : -1;
    const u32 shown = language == LANGUAGE_NONE ? LANGUAGE_NONE : ShownLanguage(region, language);
    return Target(c->map, region, shown, district);
}

void FillDistricts(Chooser* c) {
    HFrame list = CChild(c, C_DISTRICTS);
    ListClear(list);
    // Taken after the clearing, so its district is -1; only region and language are used here, and
    // both come from the other two lists, which must be filled by now.
    const UiCtlDistrictTarget s = Selection(c);
    ListAdd(list, TextFromId(TEXT_ANY), 0);
    const i32 count = s.region == REGION_NONE ? 1 : (i32)UiCtlDistrictCount(c->map, s.region, s.language);
    for (i32 d = 1; d <= count; d++) ListAdd(list, TextFormat(TEXT_NUMBER, 1u, (u32)d, 0u), (u32)d);
    // Keeps a remembered district above the count: with a count of 2 and district 7 the list reads
    // any, 1, 2, 7.
    if (c->district > count) ListAdd(list, TextFormat(TEXT_NUMBER, 1u, (u32)c->district, 0u), (u32)c->district);
    i32 index = ListFind(list, [&](u32 v) { return (i32)v == c->district; });
    // Entry 0 is "any district", which is always there.
    if (index < 0) index = 0;
    ListSelect(list, index);
    DisableSmall(c, list);
}

void Remember(Chooser* c) {
    c->group = ChosenGroup(c);
    c->language = ChosenLanguage(c);
    u32 d = 0;
    // Falls back to 0, any district, and not to the -1 of Selection, so a later refill can find
    // it.
    c->district = Selected(CChild(c, C_DISTRICTS), &d) ? (i32)d : 0;
}

void Preview(Chooser* c) {
    Remember(c);
    UiCtlDistrictTarget s = Selection(c);
    // The picker stores this as its target while the chooser stays open.
    FrNotifyParent(c->frame, 72, &s, nullptr);
}

void Preset(Chooser* c, const UiCtlDistrictTarget& t) {
    c->map = t.map;
    c->group = UiCtlDistrictGroup(t.region);
    c->language = t.language;
    c->district = t.district;
    FillGroups(c);
    // Fails if the preset's group has no region open to the account, as its entry is then missing
    // from the list.
    if (ChosenGroup(c) != c->group) EdAssertFail("group", kSrc, ED_LINE(700));
    FillLanguages(c);
    // The list offers shown languages, so either form is accepted: a target in region 5 shows
    // language 7 whatever language it names. Group 5 is left out because its one entry carries the
    // first language of the international list.
    if (c->group != 5 && ChosenLanguage(c) != ShownLanguage(t.region, t.language) && ChosenLanguage(c) != t.language)
        EdAssertFail("language", kSrc, ED_LINE(702));
    FillDistricts(c);
    ShowLanguages(c);
}

void Accept(Chooser* c) {
    const UiCtlDistrictTarget s = Selection(c);
    // Only a complete choice may leave the chooser: a map, a region, a language and a district of
    // 0 or more.
    if (s.map == MAP_NONE || s.region == REGION_NONE || s.language == LANGUAGE_NONE || s.district < 0)
        EdAssertFail("selection", kSrc, ED_LINE(720));
    UiCtlDistrictTarget copy = s;
    // The parent may destroy the chooser while it handles the notification, which frees c; so the
    // handle is copied first and tested before it is destroyed.
    HFrame frame = c->frame;
    FrNotifyParent(frame, 70, &copy, nullptr);
    if (FrIsValid(frame)) FrDestroy(frame);
}

void OpenDistricts(Chooser* c) {
    HFrame list = CChild(c, C_DISTRICTS);
    const UiCtlDistrictTarget s = Selection(c);
    FrSendMsg(list, 73, nullptr, nullptr);
    if (CacheState(c->map, s.region) == 1) {
        FillDistricts(c);
        FrSendMsg(list, 79, nullptr, nullptr);
        return;
    }
    if (g_calls.countsRequest) g_calls.countsRequest(c->map, (u32)s.region);
    // The accept and cancel buttons stay usable during the wait; the lists come back when the
    // counts notice refills them.
    c->waiting = true;
    for (u32 id : {C_DISTRICTS, C_LANGUAGES, C_GROUPS}) FrEnable(CChild(c, id), 0);
}

void ChooserNotify(Chooser* c, const FrNotifyRecord* n) {
    switch (n->childId) {
    case C_ACCEPT:
        if (n->code == 6) Accept(c);
        break;
    case C_CANCEL:
        if (n->code == 6) {
            HFrame frame = c->frame;
            // As in Accept, c must not be touched after this call.
            FrNotifyParent(frame, 71, nullptr, nullptr);
            if (FrIsValid(frame)) FrDestroy(frame);
        }
        break;
    case C_DISTRICTS:
        if (n->code == 6) Preview(c);
        else if (n->code == 8) OpenDistricts(c);
        break;
    case C_LANGUAGES:
        if (n->code == 6) {
            c->language = ChosenLanguage(c);
            // The counts differ by language, so the districts are filled again before the new
            // choice is previewed.
            FillDistricts(c);
            Preview(c);
        }
        break;
    case C_GROUPS:
        if (n->code == 6) {
            c->group = ChosenGroup(c);
            // A new group changes everything after it, so the order is languages, districts,
            // visibility, and the preview last.
            FillLanguages(c);
            FillDistricts(c);
            ShowLanguages(c);
            Preview(c);
        }
        break;
    default: break;
    }
}

FrSize LayoutSize(HFrame f, float w, float h) {
    FrSize s{0, 0};
    // A missing child counts as size 0 by 0, which lets the layout code skip a test.
    if (f) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}

}  // namespace

// ---- shared pieces ----

void UiCtlSetDistrictCalls(const UiCtlDistrictCalls* calls) { g_calls = calls ? *calls : UiCtlDistrictCalls{}; }

// Regions 1, 3 and 4 form group 3; each other region has a group of its own. UiCtlDistrictRegion
// is the way back, so both must change together.
i32 UiCtlDistrictGroup(i32 region) {
    switch (region) {
    case 0: return 0;
    case 1:
    case 3:
    case 4: return 3;
    case 2: return 4;
    case 5: return 2;
    case 6: return 1;
    case -2: return 5;
    default: EdAssertFail("region", kSrc, ED_LINE(100)); return GROUP_NONE;
    }
}

u32 UiCtlDistrictGroupText(i32 group) {
    switch (group) {
    case 0: return 68161;
    case 4: return 68163;
    case 5: return 68164;
    // Three groups share one text; RegionLanguageName adds the language to it.
    case 1:
    case 2:
    case 3: return 68162;
    default: EdAssertFail("group", kSrc, ED_LINE(110)); return 68162;
    }
}

i32 UiCtlDistrictRegion(i32 group, u32 language) {
    switch (group) {
    case 0: return 0;
    case 1: return 6;
    case 2: return 5;
    case 4: return 2;
    case 5: return REGION_INTERNATIONAL;
    // Only group 3 needs the language to tell its regions apart; a language other than 1, 6 or 8
    // gives REGION_NONE.
    case 3: return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : REGION_NONE;
    default: EdAssertFail("group", kSrc, ED_LINE(120)); return REGION_NONE;
    }
}

u32 UiCtlDistrictCount(u32 map, i32 region, u32 language) {
    // Unknown counts and a language above 10 read as one district, and so does a known count of 0
    // below: callers always have at least district 1 to list.
    if (CacheState(map, region) == 0 || !g_calls.countsGet || language > 10) return 1;
    const u32 n = g_calls.countsGet(map, (u32)region, language);
    return n ? n : 1;
}

u32 UiCtlDistrictProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    Picker* p = record->param ? (Picker*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CREATE: {
        p = (Picker*)MemAlloc(sizeof(Picker), 0, kSrc, ED_LINE(800));
        *p = Picker{frame, Target(MAP_NONE, 0, 0, 0), Target(MAP_NONE, 0, 0, 0), 0};
        *record->param = (uintptr_t)p;
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        HFrame list = FrCreate(frame, 0, CHILD_LIST, UiCtlDropListProc, 0, nullptr);
        const float height = 150.0f;
        FrSendMsg(list, 80, (void*)&height, nullptr);
        UpdateEnable(p);
        for (u32 code : {(u32)NOTICE_TRAVEL_ENDED, (u32)NOTICE_TRAVEL_REFUSED, (u32)UI_CTL_NOTICE_DISTRICT_COUNTS,
                         (u32)NOTICE_TRAVEL_CANCELLED})
            FrRegisterNotice(frame, code);
        break;
    }
    case FR_MSG_DESTROY:
        MemFree(p);
        *record->param = 0;
        break;
    case FR_MSG_ENABLED:
        if (p) UpdateEnable(p);
        break;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        HFrame list = PickerList(p);
        if (list) {
            FrSize s = LayoutSize(list, size[0], size[1]);
            // The wide style stretches the list to the picker's width; its height stays as
            // measured.
            if (record->style & STYLE_WIDE) s.w = size[0];
            FrSetRectAnchored(list, FrPoint{0, 0}, s);
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, LayoutSize(PickerList(p), m->w, m->h).h};
        return 0;
    }
    case FR_MSG_NOTIFY:
        if (p && in) OnNotify(p, record->style, (const FrNotifyRecord*)in);
        return 0;
    case NOTICE_TRAVEL_ENDED:
    case NOTICE_TRAVEL_CANCELLED:
        // Any end of the travel, good or bad, gives the list back and drops the choice; a new
        // place arrives separately by request 70.
        SetBusy(p, 0, BUSY_TRAVEL);
        BackToCurrent(p);
        break;
    case NOTICE_TRAVEL_REFUSED:
        // Only a notice whose first word is 0 counts as a refusal here; others leave the wait
        // running.
        if (in && *(const u32*)in == 0) {
            SetBusy(p, 0, BUSY_TRAVEL);
            BackToCurrent(p);
        }
        break;
    case UI_CTL_NOTICE_DISTRICT_COUNTS: {
        const u32* rec = (const u32*)in;
        // Counts for another map or region must not end this wait, nor may any counts when none
        // are awaited.
        if (rec && (p->busy & BUSY_COUNTS) && rec[0] == p->current.map && (i32)rec[1] == p->current.region) {
            SetBusy(p, 0, BUSY_COUNTS);
            Fill(p);
            FrSendMsg(PickerList(p), 79, nullptr, nullptr);
        }
        break;
    }
    case 70: {
        if (!in) EdAssertFail("target", kSrc, ED_LINE(820));
        const UiCtlDistrictTarget t = *(const UiCtlDistrictTarget*)in;
        // An unchanged place leaves the list and a choice under way alone.
        if (Same(t, p->current)) return 0;
        HFrame list = PickerList(p);
        FrSendMsg(list, 73, nullptr, nullptr);
        p->current = t;
        // While the list is disabled the target is left alone, so a place that arrives during an
        // open question does not change where a yes leads.
        if (FrIsEnabled(list)) p->target = t;
        // A new place also ends a wait for counts that may never be answered.
        SetBusy(p, 0, BUSY_COUNTS);
        Fill(p);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlDistrictChooserProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    Chooser* c = record->param ? (Chooser*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->style |= 0x20;
        *info->base = UiCtlDlgProc;
        *info->baseFlags = 0;
        break;
    }
    case FR_MSG_CREATE: {
        c = (Chooser*)MemAlloc(sizeof(Chooser), 0, kSrc, ED_LINE(900));
        *c = Chooser{frame, MAP_NONE, false, {0, 0, 0}, GROUP_NONE, LANGUAGE_NONE, 0};
        *record->param = (uintptr_t)c;
        HFrame accept = FrCreate(frame, 0, C_ACCEPT, UiCtlBtnProc, 0, nullptr);
        // The 0x1000 style is the one Choose gives in the game view.
        CtlBtnSetText(accept, TextFromId((record->style & 0x1000) ? 687 : 35));
        HFrame cancel = FrCreate(frame, 0, C_CANCEL, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetText(cancel, TextFromId(24));
        HFrame districts = FrCreate(frame, 0x300, C_DISTRICTS, UiCtlDropListProc, 0, nullptr);
        const float height = 150.0f;
        FrSendMsg(districts, 80, (void*)&height, nullptr);
        FrCreate(frame, 0x300, C_LANGUAGES, UiCtlDropListProc, 0, nullptr);
        FrCreate(frame, 0x300, C_GROUPS, UiCtlDropListProc, 0, nullptr);
        FrRegisterNotice(frame, UI_CTL_NOTICE_DISTRICT_COUNTS);
        break;
    }
    case FR_MSG_DESTROY:
        MemFree(c);
        *record->param = 0;
        break;
    case FR_MSG_NOTIFY:
        if (c && in) {
            // Accept and cancel can free c inside this call, so nothing may use it afterwards.
            ChooserNotify(c, (const FrNotifyRecord*)in);
            return 0;
        }
        break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const FrSize a = LayoutSize(CChild(c, C_ACCEPT), m->w, m->h), b = LayoutSize(CChild(c, C_CANCEL), m->w, m->h);
        float lists = 0, tallest = 0;
        const u32 ids[3] = {C_DISTRICTS, C_LANGUAGES, C_GROUPS};
        for (u32 i = 0; i < 3; i++) {
            const FrSize s = LayoutSize(CChild(c, ids[i]), m->w, m->h);
            // Widths only grow, so the chooser does not shrink and jump when a refill brings
            // shorter texts.
            if (s.w > c->widths[i]) c->widths[i] = s.w;
            lists += c->widths[i];
            if (s.h > tallest) tallest = s.h;
        }
        // Two rows, lists and buttons: with buttons of 60 and 70 beside lists of 200 in all, and
        // heights of 24 and 20, the answer is 200 by 44.
        const float buttons = a.w + b.w;
        *m->wanted = FrSize{buttons > lists ? buttons : lists, tallest + (a.h > b.h ? a.h : b.h)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        float taller = 0;
        for (u32 id : {C_ACCEPT, C_CANCEL}) {
            FrPlaceSize s{};
            FrRect row = area;
            if (HFrame b = CChild(c, id)) FrLayoutPlace(b, 137, &row, &s);
            if (s.outH > taller) taller = s.outH;
            // What is left of the row after one button becomes the room for the next.
            area.x1 = row.x1;
        }
        area = FrRect{0, 0, size[0], size[1]};
        // The lists get the full width again, less the height of the taller button.
        FrRectInset(0x10, &area, taller);
        FrPlaceSize ds{0x1, c->widths[0], 0, 0, 0, 0, 0};
        FrLayoutPlace(CChild(c, C_DISTRICTS), 152, &area, &ds);
        // A hidden language list takes no room.
        if (FrIsShown(CChild(c, C_LANGUAGES))) {
            FrPlaceSize ls{0x1, c->widths[1], 0, 0, 0, 0, 0};
            FrLayoutPlace(CChild(c, C_LANGUAGES), 152, &area, &ls);
        }
        // Placed last, the groups list gets whatever width the other two have left.
        FrLayoutPlace(CChild(c, C_GROUPS), 48, &area, nullptr);
        return 0;
    }
    case UI_CTL_NOTICE_DISTRICT_COUNTS: {
        const u32* rec = (const u32*)in;
        // The lists are disabled during the wait, so the selected region is still the one the
        // counts were asked for; others are ignored.
        if (c && rec && c->waiting && rec[0] == c->map && (i32)rec[1] == Selection(c).region) {
            // Must be cleared before the refills, because DisableSmall reads it to decide whether
            // the lists come back.
            c->waiting = false;
            FillGroups(c);
            FillLanguages(c);
            FillDistricts(c);
            FrSendMsg(CChild(c, C_DISTRICTS), 79, nullptr, nullptr);
        }
        break;
    }
    case 70:
        if (!in) EdAssertFail("target", kSrc, ED_LINE(950));
        Preset(c, *(const UiCtlDistrictTarget*)in);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
