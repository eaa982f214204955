// The account's content on the account edit screen: a major list (campaigns, and play-time
// limits for limited accounts) and a minor list (extras and account features), both worked
// out from the login's territory, account type, campaign masks and features, and a link to
// the store.
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Net/Gc/Gc.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiAccount.h"
#include "Ui/UiLoginInt.h"

namespace {

enum : u32 {
    // Code of the posted record that carries the play-time answer; UiActContentProc ignores posted
    // records with any other code.
    RESULT_PLAY_TIME = 25,
    // Marks a row without an owned text: Apply compares against it and then shows the row's plain
    // text.
    NONE = 100298,
    PLAY_TIME_ENTRIES = 8,
};

// Campaign bit that makes the major list wait for the server. With it set, Create adds no fallback
// text and asks for the account content instead; OnPlayTime then fills the list.
const u64 kBit62 = 1ull << 62;

// One list row with its conditions. A zero in territories, types, campaign or second means that
// condition is not tested. Territories and types are bit sets indexed by the account's number,
// campaign is matched against the first campaign mask, and second and owned against the second
// one.
struct Rule {
    u32 territories, types;
    u64 campaign, second, owned;
    u32 chapter, text, ownedText;
};

// Group 0 (extras) and group 2 hold no rows in this build; group 1 is the major list.
const Rule kMajor[] = {
    {0, 0, 1ull << 0, 0, 0, 1, 91, NONE},        {0, 0, 1ull << 1, 0, 0, 2, 92, NONE},
    {0, 0, 1ull << 2, 0, 0, 3, 51763, NONE},     {0, 0, 0, 1ull << 17, 0, 4, 57877, NONE},
    {0, 0, kBit62, 0, 0, 0, 86, NONE},
};
const Rule kMinorExtras[] = {
    {0, 0, 0, 1ull << 28, 1ull << 28, 1, 43667, 43668},
};

struct Feature {
    u16 id;
    u32 text;
    bool formatted;
};
const Feature kFeatures[] = {{1, 121, true}, {2, 122, true}, {3, 40826, false}};

// The items belong to the view's content frame, not to the view itself, so callers add and count
// there. Gives 0 when the page has no such child.
HFrame ListOf(HFrame page, u32 id) {
    HFrame view = FrGetChild(page, id);
    return view ? CtlViewGetContent(view) : 0;
}

u32 Count(HFrame list) {
    u32 n = 0;
    for (HFrame c = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(list, FR_REL_NEXT_CREATED, c)) n++;
    return n;
}

// The number of items already present goes along with each new one: 0 for the first, 1 for the
// next.
void Add(HFrame list, const CodedString* text) { CtlFrameListAddItem(list, 0, Count(list), CtlTextMlProc, (uintptr_t)text); }

bool Shares(u64 a, u64 b) { return (a & b) != 0; }

// Adds the texts of the rows that apply; true when a row added its own text.
bool Apply(HFrame list, const Rule* rows, u32 count) {
    const i32 territory = GcGetAccountTerritory(), type = GcGetAccountType();
    const u64 mask1 = GcGetCampaignMask(0), mask2 = GcGetCampaignMask2(0);
    bool added = false;
    for (u32 i = 0; i < count; i++) {
        const Rule& r = rows[i];
        // The range test comes before the shift because shifting a 32-bit value by a negative
        // count or by 32 and more is undefined. Territory 3 needs bit 8 in the row; a territory
        // outside 0 to 31 fails every row that is restricted by territory.
        if (r.territories && (territory < 0 || territory > 31 || !(r.territories & (1u << territory)))) continue;
        if (r.types && (type < 0 || type > 31 || !(r.types & (1u << type)))) continue;
        if (r.campaign && !Shares(r.campaign, mask1)) continue;
        if (r.second && !Shares(r.second, mask2)) continue;
        // This row stands for play time, whose text needs the server's numbers, so OnPlayTime adds
        // it and nothing is shown for it here.
        if (r.campaign == kBit62) continue;
        const bool owned = r.owned && Shares(r.owned, mask2) && r.ownedText != NONE;
        // Arguments go in pairs of a tag and a value, closed by a single 0: tag 10 precedes a
        // coded text, 1 a number and 7 a plain string.
        Add(list, TextFormat(owned ? r.ownedText : r.text, 10u, TextFromId(ConstChapterGetNameId(r.chapter)), 0u));
        added = added || !owned;
    }
    return added;
}

bool Limited() {
    const i32 type = GcGetAccountType();
    return type == 10 || type == 12;
}

// The first match wins, so a limited account gets its own text even when feature 68 or 70 is set
// too.
u32 KindText() {
    if (Limited()) return 59770;
    if (GcGetAccountFeature(68)) return 82857;
    if (GcGetAccountFeature(70)) return 91381;
    return 123;
}

HFrame MakeList(HFrame page, u32 id, const wchar* name) {
    // The descriptor lives only until MakeList returns, so its address is good for the FrCreate
    // call and must not be kept.
    const CtlViewChildDesc content{0, CtlFrameListProc, 0};
    return FrCreate(page, 0x20000, id, UiCtlViewProc, (uintptr_t)&content, name);
}

void Create(HFrame page) {
    HFrame major = FrCreate(page, 0, 0, CtlTextProc, (uintptr_t)TextFromId(126), u"TextMajor");
    FrSetTextStyle(major, 8);
    MakeList(page, UI_CONTENT_MAJOR, u"ListMajor");
    HFrame minor = FrCreate(page, 0, 2, CtlTextProc, (uintptr_t)TextFromId(127), u"TextMinor");
    FrSetTextStyle(minor, 8);
    MakeList(page, UI_CONTENT_MINOR, u"ListMinor");
    HFrame majorList = ListOf(page, UI_CONTENT_MAJOR), minorList = ListOf(page, UI_CONTENT_MINOR);
    const bool m = Apply(majorList, kMajor, sizeof kMajor / sizeof *kMajor);
    const bool d = Apply(minorList, kMinorExtras, sizeof kMinorExtras / sizeof *kMinorExtras);
    for (const Feature& f : kFeatures) {
        // A feature value of 0 means the account lacks it. For formatted rows the value is also
        // the number shown in front of the feature's text.
        const u16 value = GcGetAccountFeature(f.id);
        if (!value || !f.text) continue;
        Add(minorList, f.formatted ? TextFormat(120, 1u, (u32)value, 10u, TextFromId(f.text), 0u) : TextFromId(f.text));
    }
    if (d && !m) Add(majorList, TextFromId(125));
    const u64 mask1 = GcGetCampaignMask(0);
    // With kBit62 set the list may stay empty here, as OnPlayTime makes the same fallback check
    // once the answer is in.
    if (!Count(majorList) && !(mask1 & kBit62)) Add(majorList, TextFromId(KindText()));
    if (!Count(minorList)) Add(minorList, TextFromId(124));
    if (Limited()) FrCreate(page, 0, UI_CONTENT_BILLING, CtlTextMlProc, (uintptr_t)TextFromId(59769), u"ChinaBilling");
    else FrCreate(page, 0, UI_CONTENT_STORE, CtlTextMlProc, (uintptr_t)TextFromId(53716), u"TextStore");
    FrApplyLayout(page, u"ActEdContent");
    if (mask1 & kBit62) {
        // Registered before the request goes out, so the page is already listening whenever the
        // answer is posted.
        FrRegisterNotice(page, FR_NOTICE_POSTED);
        GcGetAccountContent();
    }
}

// The play-time answer: {code, remaining minutes, count, up to eight {hours, flags}}.
void OnPlayTime(HFrame page, const UiPostedRecord* p) {
    // One answer is enough. Unregistering ahead of the checks means a short or failed answer ends
    // the waiting as well.
    FrUnregisterNotice(page, FR_NOTICE_POSTED);
    struct {
        i32 code;
        u32 minutes, count;
        u32 entries[PLAY_TIME_ENTRIES][2];
    } r{};
    // 12 bytes hold code, minutes and count, the least that can be used.
    if (!p->data || p->bytes < 12) {
        LogPrintf(1, "Play time result of %u bytes", p->bytes);
        return;
    }
    // Copies at most the 76 bytes of r. A 28-byte answer fills the header and two entries, and the
    // rest keep the zeros from the initialiser.
    memcpy(&r, p->data, p->bytes < sizeof r ? p->bytes : sizeof r);
    if (r.code != 0) return;
    HFrame major = ListOf(page, UI_CONTENT_MAJOR);
    if (r.minutes) {
        wchar time[32];
        UiActFormatMinutes(r.minutes, time, 32);
        Add(major, TextFormat(87, 10u, TextFormat(8, 7u, time, 0u), 0u));
    }
    // The count comes from the answer, so it is capped at the size of the entries array before it
    // drives the loop.
    const u32 count = r.count < PLAY_TIME_ENTRIES ? r.count : PLAY_TIME_ENTRIES;
    for (u32 i = 0; i < count; i++) {
        const u32 hours = r.entries[i][0], flags = r.entries[i][1];
        Add(major, TextFormat(flags == 1 ? 89 : 88, 1u, flags, 10u, TextFromId(ConstTimeWeekdayId(UiActWeekdayOfHours(hours), 0)), 0u));
    }
    if (!Count(major)) Add(major, TextFromId(KindText()));
}

}  // namespace

void UiActFormatMinutes(u32 minutes, wchar* out, u32 chars) {
    // 125 minutes become 2:05; the hours are not wrapped into days, so 1500 minutes become 25:00.
    StrPrintfW(out, chars, u"%u:%02u", minutes / 60, minutes % 60);
}

// Whole days since the epoch, shifted to the epoch's weekday: 24 hours give (1 + 4) % 7 = 5,
// Friday, and 72 hours give (3 + 4) % 7 = 0, Sunday.
u32 UiActWeekdayOfHours(u32 hours) {
    // 1970-01-01 was a Thursday (4, Sunday 0).
    return (u32)((hours / 24 + 4) % 7);
}

u32 UiActContentProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame page = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE: Create(page); break;
    case FR_MSG_CREATED: FrPushProc(page, ActCreatePageArtProc, 1); break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The store link is passed up as code 6 for the parent to act on, while the billing link
        // is opened right here.
        if (n->childId == UI_CONTENT_STORE && n->code == 7) FrNotifyParent(page, 6, nullptr, nullptr);
        else if (n->childId == UI_CONTENT_BILLING && n->code == 7) UiOpenUrlById(31);
        return 0;
    }
    case FR_NOTICE_POSTED: {
        const UiPostedRecord* p = (const UiPostedRecord*)in;
        if (p && p->code == RESULT_PLAY_TIME) OnPlayTime(page, p);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
