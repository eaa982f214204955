// The promotion popup (the game view's child 270): an account upgrade or special offer told in a
// short marked-up text, counting down to its end for the timed kinds, whose link opens a
// retailer's page or asks the shell to continue to the offer.
#include <new>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmHud.h"
#include "Net/Gc/Gc.h"
#include "Text/ConstTime.h"
#include "Text/Text.h"

namespace {

// Turns a promotion record into a coded text and keeps that text current. Create copies the record
// into the Promotion object, takes the letter from the account's features and makes the text
// child; Build composes the text with GmPromotionText and sets it. For the two kinds with a
// remaining time, a one-second timer leads to Countdown, which lowers the time and builds again
// until it is 0. A link in the text comes back as a notification to Link, which opens a page or
// posts a notice and destroys the popup.
const char kSrc[] = "GmPromotion";

enum : u32 {
    C_TEXT = 0,
    CODE_LINK = 7,
    TIMER_COUNTDOWN = 0,
    KIND_PLAIN = 0,
    KIND_ENDS = 1,
    KIND_TIMED = 2,
    LETTER_FIRST = 'N',
    LETTER_LAST = 'a',
    FEATURE_FIRST = 67,
    NOTICE_CONTINUE = 0x1000017D,
    OFFER_NONE = 10,
};

const char kFirstRetailer[] = "http://www.duskmere-retail.test";
const char kSecondRetailer[] = "http://shop.duskmere-games.test/advanced_search_result.php?keywords=duskmere";

struct Promotion {
    HFrame frame;
    u32 kind;
    u32 letter;
    // An index from 0 to 9 into the offer table, or OFFER_NONE (10), for which no text is made.
    u32 offer;
    u32 endTime;  // seconds since 2001-01-01
    // Seconds left, kept as a float because Countdown subtracts the elapsed time the timer
    // reports.
    float remaining;
    // Filled for KIND_TIMED only; nonzero picks the text that shows no remaining time.
    u32 enabled;
};

Promotion* Of(const FrMsgRecord* r) { return r->param ? (Promotion*)*r->param : nullptr; }

// The first account feature of the twenty that the account has, as its letter.
u32 FeatureLetter() {
    // Features run in step with character codes, including those between 'Z' and 'a': 'N' tests
    // feature 67, 'O' 68 and 'a' 86. With several features the lowest letter wins.
    for (u32 letter = LETTER_FIRST; letter <= LETTER_LAST; letter++)
        if (GcGetAccountFeature((u16)(FEATURE_FIRST + letter - LETTER_FIRST))) return letter;
    return GM_PROMOTION_NO_LETTER;
}

// A negative time is made 0 before the cast, since a negative float has no defined u32 value. 75
// seconds give hours and minutes; 59.9 is cut to 59 and gives the split form, unless hoursAlways
// is set.
const CodedString* Remaining(float seconds, u32 hoursAlways) {
    const u32 s = seconds > 0 ? (u32)seconds : 0;
    if (hoursAlways || s >= 60) return ConstTimeFormatHoursMinutes(s);
    const TimeDuration d{0, s};
    return ConstTimeFormatSplitDuration(&d);
}

// Date and time of day are formatted apart and joined by a space, which has to be wrapped as coded
// text before it can be concatenated.
const CodedString* EndDate(u32 seconds2001) {
    const u64 time = TimeSeconds2001ToFileTime(seconds2001);
    const CodedString* date = ConstTimeFormatDate(1, time);
    date = TextConcat(date, TextFormat(8, TEXT_PARAM_STR1, u" ", 0u));
    return TextConcat(date, ConstTimeFormat(TIME_FORMAT_24_HOUR, time));
}

// What follows the body of the timed kinds: the link line and the letter's own line.
const CodedString* Tail(const CodedString* text, u32 letter, const CodedString* link) {
    // Letter 'N' gets no link line at all. The others get the link first, then 'O' and 'Q' a line
    // with the letter's number and the rest a fixed line.
    if (letter == 'N') return text;
    text = TextConcat(text, TextFormat(82406, TEXT_PARAM_CODED1, link, 0u));
    const u32 number = ConstAccountGetNumber(letter);
    if (letter == 'O') return TextConcat(text, TextFormat(82767, TEXT_PARAM_NUM1, number, 0u));
    if (letter == 'Q') return TextConcat(text, TextFormat(91505, TEXT_PARAM_NUM1, number, 0u));
    return TextConcatId(text, 82765);
}

}  // namespace

// Returns null for an offer or kind outside the tables, before any lookup uses them; Build then
// leaves the text child as it was.
const CodedString* GmPromotionText(u32 kind, u32 letter, u32 offer, float remaining, u32 endTime, u32 enabled) {
    if (offer > 9 || kind > KIND_TIMED) return nullptr;
    const u32 number = ConstAccountGetRecB(offer, letter);
    const CodedString* name = TextFromId(ConstAccountGetRecA(offer, letter));
    const CodedString* link = TextFromId(ConstAccountGetRecC(offer, letter));
    switch (kind) {
    // The link is a parameter of the body here, so Tail is not used; it would add the link a
    // second time.
    case KIND_PLAIN: {
        const CodedString* text = TextFormat(ConstAccountGetKindTextId(letter), TEXT_PARAM_NUM1, number,
                                             TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, link, 0u);
        const u32 letterNumber = ConstAccountGetNumber(letter);
        if (letter == 'O') text = TextConcat(text, TextFormat(82767, TEXT_PARAM_NUM1, letterNumber, 0u));
        if (letter == 'Q') text = TextConcat(text, TextFormat(91505, TEXT_PARAM_NUM1, letterNumber, 0u));
        return text;
    }
    // The remaining time is given in hours and minutes even in the last minute, next to the end
    // date.
    case KIND_ENDS: {
        const CodedString* text =
            TextFormat(ConstAccountGetTextB(letter), TEXT_PARAM_NUM1, number, TEXT_PARAM_CODED1, name,
                       TEXT_PARAM_CODED1 + 1, EndDate(endTime), TEXT_PARAM_CODED1 + 2, Remaining(remaining, 1), 0u);
        return Tail(text, letter, link);
    }
    // Only KIND_TIMED gets here, as larger kinds were turned away above. Once enabled, the text is
    // complete in itself and takes no tail; otherwise the last minute is counted in seconds.
    default: {
        if (enabled)
            return TextFormat(83571, TEXT_PARAM_NUM1, number, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, link, 0u);
        const CodedString* text = TextFormat(ConstAccountGetTextC(letter), TEXT_PARAM_NUM1, number, TEXT_PARAM_CODED1,
                                             name, TEXT_PARAM_CODED1 + 1, Remaining(remaining, 0), 0u);
        return Tail(text, letter, link);
    }
    }
}

namespace {

void Build(Promotion* o) {
    HFrame text = FrGetChild(o->frame, C_TEXT);
    const CodedString* coded = GmPromotionText(o->kind, o->letter, o->offer, o->remaining, o->endTime, o->enabled);
    if (text && coded) CtlTextMlSetText(text, coded);
    // A new text can change the size that FR_MSG_MEASURE reports, so the layout is worked out
    // again.
    FrInvalidateLayout(o->frame);
}

// The record's words depend on the kind: word 0 is the offer and, except for plain ones, word 1
// the seconds left; word 2 is the end time for KIND_ENDS and the enabled flag for KIND_TIMED. The
// caller must have checked the kind and the record pointer.
void Create(Promotion* o, const GmPromotionParam* p) {
    const u32* w = (const u32*)p->record;
    o->kind = p->kind;
    o->letter = FeatureLetter();
    o->offer = w[0];
    if (p->kind != KIND_PLAIN) o->remaining = (float)w[1];
    if (p->kind == KIND_ENDS) o->endTime = w[2];
    if (p->kind == KIND_TIMED) {
        o->enabled = w[2];
        const u32 current = AcctCliGetCurrentOffer();
        // The account's current offer replaces the record's when it is in the table: record offer
        // 3 becomes 5 if the current one is 5, but stays 3 if it is 12.
        if (o->enabled && current <= 9) o->offer = current;
    }
    if (o->offer > 9) {
        // The server's index names no offer: nothing to show.
        LogPrintf(1, "Promotion: offer %u of kind %u is not in the offer table", o->offer, o->kind);
        o->offer = OFFER_NONE;
    }
    // The child must exist before Build, which looks it up by id.
    FrCreate(o->frame, 640, C_TEXT, CtlTextMlProc, 0, nullptr);
    Build(o);
    if (o->kind != KIND_PLAIN && o->offer != OFFER_NONE && o->remaining > 0) FrSetTimer(o->frame, TIMER_COUNTDOWN, 1);
}

// Subtracts the time that really passed, not a fixed second: 1.5 less 1.0 leaves 0.5 and sets the
// timer again; the next second gives 0 and the timer stays off. The popup remains open at 0.
void Countdown(Promotion* o, float elapsed) {
    FrKillTimer(o->frame, TIMER_COUNTDOWN);
    o->remaining = o->remaining > elapsed ? o->remaining - elapsed : 0;
    Build(o);
    if (o->remaining > 0) FrSetTimer(o->frame, TIMER_COUNTDOWN, 1);
}

void Link(Promotion* o) {
    const GmShellCalls& shell = GmShell();
    if (o->letter == 'O' || o->letter == 'Q') {
        if (shell.openUrl) shell.openUrl(o->letter == 'O' ? kFirstRetailer : kSecondRetailer);
        return;
    }
    uintptr_t one = 1;
    FrPostNotice(NOTICE_CONTINUE, &one, nullptr);
    // Destruction comes last because FR_MSG_DESTROY frees the object. The retailer letters return
    // earlier and keep the popup open.
    FrDestroy(o->frame);
}

}  // namespace

u32 GmPromotionProc(const FrMsgRecord* record, void* in, void* out) {
    Promotion* o = Of(record);
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const GmPromotionParam* p = in ? *(const GmPromotionParam* const*)in : nullptr;
        if (!p || !p->record) EdAssertFail("param && param->record", kSrc, ED_LINE(150));
        if (p && p->kind > KIND_TIMED) EdAssertFail("kind <= 2", kSrc, ED_LINE(151));
        // These values stand until Create fills them. If the parameter is unusable, kind 3 and
        // OFFER_NONE remain, and there is no text child.
        o = new (MemAlloc(sizeof(Promotion), 0, kSrc, ED_LINE(152)))
            Promotion{frame, 3, GM_PROMOTION_NO_LETTER, OFFER_NONE, 0, 0, 0};
        *record->param = (uintptr_t)o;
        if (p && p->record && p->kind <= KIND_TIMED) Create(o, p);
        break;
    }
    case FR_MSG_CREATED:
        // The balloon it is drawn as: plain offers 4, timed ones 5.
        if (o) {
            const GmShellCalls& shell = GmShell();
            if (shell.hintBalloon) FrPushProc(frame, shell.hintBalloon, o->kind == KIND_PLAIN ? 4 : 5);
        }
        break;
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (o && n && n->childId == C_TEXT && n->code == CODE_LINK) {
            Link(o);
            // Returns at once, without the default handling, since Link may have destroyed the
            // frame.
            return 1;
        }
        break;
    }
    case FR_MSG_TIMER:
        if (o && in && ((const FrTimerMsg*)in)->id == TIMER_COUNTDOWN) Countdown(o, ((const FrTimerMsg*)in)->elapsed);
        return 0;
    case GM_HUD_QUERY_STATE:
        if (o && out) *(GmPromotionState*)out = GmPromotionState{o->kind, o->letter, o->offer, o->remaining};
        return 1;
    case FR_MSG_ARRANGE:
        if (HFrame t = FrGetChild(frame, C_TEXT))
            FrSetRectAnchored(t, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize size{0, 0};
        // The text is measured at a width of 400 with ample height; without a text child the
        // wanted size is 0 by 0.
        if (HFrame t = FrGetChild(frame, C_TEXT)) FrGetLayoutSize(&size, t, FrSize{400, 10000});
        *m->wanted = size;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
