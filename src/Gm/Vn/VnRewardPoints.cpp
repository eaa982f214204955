// The unlock pages' small controls: the reward points (the player's balance, or the cost of
// the selected unlock, naming the account feature that makes it free) and the account features
// summary that marks the feature covering the selected unlock.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Vn/VnInt.h"
#include "Text/Text.h"

namespace {

const char kPointsSrc[] = "VnRewardPoints";
const char kSummarySrc[] = "VnAccountFeaturesSummary";

enum : u32 {
    N_FEATURES = 0x10000001,
    N_STAT = 0x10000066,
    STYLE_COLOURED = 0x1000,
    STYLE_BALANCE = 0x2000,
    COLOUR_SHORT = 0xFFFC423B,
    COLOUR_PLAIN = 0xFFFFEAB8,
    FEATURE_KINDS = 5,
};

// Returns 0 for a kind outside the table and also when the shell supplies no hook, so callers may
// pass whatever VnUnlockFeatureKind returns, including 5.
u32 Owned(u32 kind) {
    if (kind >= FEATURE_KINDS) return 0;
    return GmShell().featureOwned ? GmShell().featureOwned(kind) : 0;
}
u32 NameId(u32 kind) {
    return kind < FEATURE_KINDS && GmShell().featureNameId ? GmShell().featureNameId(kind) : VN_NO_TEXT;
}

// ---- the reward points ----

struct Points {
    HFrame frame;
    // The player's balance under STYLE_BALANCE, otherwise the cost given by message 71.
    u32 amount;
    u32 costKind;
};

bool Balance(const Points* p) { return FrTestStyle(p->frame, STYLE_BALANCE) != 0; }

// Whether the cost can be paid, and whether a feature of the account covers it.
u32 CanPay(const Points* p, bool* covered) {
    *covered = false;
    // Has to come before VnUnlockFeatureKind, which asserts on a kind above 4.
    if (p->costKind >= VN_COST_NONE) return 0;
    *covered = Owned(VnUnlockFeatureKind(p->costKind)) != 0;
    // The conditional applies to the whole "or": a covering feature is enough, whatever the
    // balance.
    return *covered || ChCliGetStat(VN_REWARD_STAT) >= p->amount ? 1 : 0;
}

// Picks one of four texts: the balance, the empty choice when no cost kind is set, the name of the
// covering feature, or the plain cost. The colour is touched only when asked for.
void PointsShow(Points* p, bool colour) {
    HFrame text = FrGetChild(p->frame, 0);
    if (!text) return;
    bool covered = false;
    const u32 canPay = Balance(p) ? 1 : CanPay(p, &covered);
    // Cost kinds 0 and 1 share one pair of texts, the higher kinds the other.
    const bool items = p->costKind <= 1;
    if (Balance(p)) {
        CtlTextSetText(text, TextFormat(1070, (u32)TEXT_PARAM_NUM1, p->amount, 0u));
    } else if (p->costKind >= VN_COST_NONE) {
        CtlTextSetText(text, TextFromId(3));
    } else if (covered) {
        const u32 name = NameId(VnUnlockFeatureKind(p->costKind));
        ED_ASSERT(name != VN_NO_TEXT, kPointsSrc, ED_LINE(60));
        // The number passed is a fixed 1, not p->amount, because the feature pays instead of the
        // points.
        CtlTextSetText(text, TextFormat(items ? 1074 : 1080, (u32)TEXT_PARAM_NUM1, 1u, (u32)TEXT_PARAM_CODED1,
                                        TextFromId(name), 0u));
    } else {
        CtlTextSetText(text, TextFormat(items ? 1075 : 1081, (u32)TEXT_PARAM_NUM1, p->amount, 0u));
    }
    if (!colour) return;
    const bool coloured = FrTestStyle(p->frame, STYLE_COLOURED) != 0;
    // A balance counts as short at 0, a cost when CanPay refuses it: 500 points against a balance
    // of 300 turns the text to COLOUR_SHORT, unless a feature covers the cost. Without
    // STYLE_COLOURED the plain colour is used either way.
    const bool short_ = Balance(p) ? p->amount == 0 : canPay == 0;
    VnSetColor(text, coloured && short_ ? COLOUR_SHORT : COLOUR_PLAIN);
}

// An uncoloured control got its plain colour on create and it cannot change, so updates leave the
// colour alone.
void PointsChanged(Points* p) { PointsShow(p, FrTestStyle(p->frame, STYLE_COLOURED) != 0); }

// ---- the features summary ----

struct Summary {
    HFrame frame;
    u32 costKind;
};

// The tags are put around the entry as string parameters, and the markup text control that
// receives the summary interprets them.
const CodedString* Marked(const CodedString* entry) {
    const CodedString* open = TextFormat(8, (u32)TEXT_PARAM_STR1, u"<c=@Quest>", 0u);
    return TextConcat(TextConcat(open, entry), TextFormat(8, (u32)TEXT_PARAM_STR1, u"</c>", 0u));
}

void SummaryShow(Summary* s) {
    HFrame text = FrGetChild(s->frame, 0);
    if (!text) return;
    const u32 marked = VnUnlockFeatureKind(s->costKind);
    const CodedString* entries[FEATURE_KINDS];
    u32 count = 0;
    // Counts from the highest kind down to 0. The test comes before the decrement, so the unsigned
    // counter ends the loop properly after visiting 0.
    for (u32 n = FEATURE_KINDS; n-- > 0;) {
        const u32 owned = Owned(n);
        if (!owned) continue;
        // An owned feature without a name is still listed, with text 3 in the place of its name.
        const u32 name = NameId(n);
        const CodedString* entry = TextFormat(1065, (u32)TEXT_PARAM_NUM1, owned, (u32)TEXT_PARAM_CODED1,
                                              TextFromId(name == VN_NO_TEXT ? 3 : name), 0u);
        entries[count++] = n == marked ? Marked(entry) : entry;
    }
    // Stays as it is when no feature is owned.
    const CodedString* joined = TextFromId(3);
    if (count == 1) {
        joined = entries[0];
    } else if (count >= 2) {
        // Joins from the end. Two entries use text 1067 alone. With A, B, C and D, text 1069 joins
        // C and D, then 1068 puts B before that and A before the result.
        joined = TextFormat(count == 2 ? 1067 : 1069, (u32)TEXT_PARAM_CODED1, entries[count - 2],
                            (u32)TEXT_PARAM_CODED1 + 1, entries[count - 1], 0u);
        for (u32 i = count - 2; i-- > 0;)
            joined = TextFormat(1068, (u32)TEXT_PARAM_CODED1, entries[i], (u32)TEXT_PARAM_CODED1 + 1, joined, 0u);
    }
    CtlTextMlSetText(text, TextFormat(1066, (u32)TEXT_PARAM_CODED1, joined, 0u));
}

// Both controls measure as their text child and lay it over themselves.
u32 MeasureText(HFrame f, const void* in) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
    HFrame text = FrGetChild(f, 0);
    // Zero sends both callers on to FrDefProc, which then answers the measure message.
    if (!m || !m->wanted || !text) return 0;
    FrGetLayoutSize(m->wanted, text, FrSize{m->w, m->h});
    return 1;
}
void ArrangeText(HFrame f, const void* in) {
    if (!in) return;
    FrRect r{0, 0, ((const float*)in)[0], ((const float*)in)[1]};
    if (HFrame text = FrGetChild(f, 0)) FrLayoutPlace(text, 0x60, &r, nullptr);
}

}  // namespace

// Names the feature that would cover a cost, not whether it is owned; callers check that with
// Owned. Feature 1 stands in for both item kinds: kind 0 prefers feature 0 and kind 1 prefers
// feature 2, and each falls back to 1 when its own is not owned.
u32 VnUnlockFeatureKind(u32 costKind) {
    switch (costKind) {
    case 0: return Owned(0) ? 0 : 1;
    case 1: return Owned(2) ? 2 : 1;
    case 2: return 3;
    case 3: return 4;
    // 5 lies outside FEATURE_KINDS, so Owned gives 0 and this cost is never covered by a feature.
    case 4: return 5;
    default: EdAssertFail("cost kind <= 4", kPointsSrc, ED_LINE(130));
    }
}

u32 VnRewardPointsProc(const FrMsgRecord* r, void* in, void* out) {
    Points* p = (Points*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        p = (Points*)MemAlloc(sizeof(Points), MEM_FLAG_ZERO, kPointsSrc, ED_LINE(140));
        p->frame = r->frame;
        // The zeroed memory would otherwise read as cost kind 0, which is a real kind.
        p->costKind = VN_COST_NONE;
        *r->param = (uintptr_t)p;
        FrCreate(r->frame, 0x380, 0, CtlTextProc, 0, u"TxtPoints");
        if (Balance(p)) p->amount = ChCliGetStat(VN_REWARD_STAT);
        // The colour is forced here so that an uncoloured control gets its plain colour once.
        PointsShow(p, true);
        FrRegisterNotice(r->frame, N_STAT);
        FrRegisterNotice(r->frame, N_FEATURES);
        return 1;
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *r->param = 0;
        }
        break;
    case 70: {
        // Only a cost can be asked whether it is payable; a balance control asserts.
        ED_ASSERT(p && !Balance(p), kPointsSrc, ED_LINE(155));
        ED_ASSERT(out, kPointsSrc, ED_LINE(156));
        bool covered = false;
        *(u32*)out = CanPay(p, &covered);
        return 1;
    }
    case 71:
    // Amount and kind arrive separately and in either order. Each message shows the text again
    // with the last value of the other.
    case 72:
        ED_ASSERT(p && !Balance(p), kPointsSrc, ED_LINE(163));
        if (r->message == 71) p->amount = (u32)(uintptr_t)in;
        else p->costKind = (u32)(uintptr_t)in;
        PointsChanged(p);
        return 1;
    case N_STAT:
        if (p && (u32)(uintptr_t)in == VN_REWARD_STAT) {
            // The balance keeps a copy of the stat and must fetch it again. A cost control reads
            // the stat inside CanPay, so showing it again is enough.
            if (Balance(p)) p->amount = ChCliGetStat(VN_REWARD_STAT);
            PointsChanged(p);
        }
        return 1;
    case N_FEATURES:
        // A feature bought or used up changes what the cost reads and whether it is covered.
        if (p && !Balance(p)) PointsChanged(p);
        return 1;
    case FR_MSG_MEASURE:
        if (MeasureText(r->frame, in)) return 1;
        break;
    case FR_MSG_ARRANGE: ArrangeText(r->frame, in); return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 VnAccountFeaturesSummaryProc(const FrMsgRecord* r, void* in, void* out) {
    Summary* s = (Summary*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        ED_ASSERT(FrTestStyle(r->frame, 0x1000), kSummarySrc, ED_LINE(190));
        s = (Summary*)MemAlloc(sizeof(Summary), MEM_FLAG_ZERO, kSummarySrc, ED_LINE(191));
        s->frame = r->frame;
        s->costKind = VN_COST_NONE;
        *r->param = (uintptr_t)s;
        FrCreate(r->frame, 0x300, 0, CtlTextMlProc, 0, u"TxtFeatures");
        SummaryShow(s);
        FrRegisterNotice(r->frame, N_FEATURES);
        return 1;
    case FR_MSG_DESTROY:
        if (s) {
            MemFree(s);
            *r->param = 0;
        }
        break;
    case 70: {
        ED_ASSERT(out, kSummarySrc, ED_LINE(206));
        // The answer is 1 when none of the features is owned, so the asker can tell an empty
        // summary.
        u32 none = 1;
        for (u32 n = 0; n < FEATURE_KINDS; n++)
            if (Owned(n)) none = 0;
        *(u32*)out = none;
        return 1;
    }
    case 71:
        if (s) {
            s->costKind = (u32)(uintptr_t)in;
            SummaryShow(s);
        }
        return 1;
    case N_FEATURES:
        if (s) SummaryShow(s);
        return 1;
    case FR_MSG_MEASURE:
        if (MeasureText(r->frame, in)) return 1;
        break;
    case FR_MSG_ARRANGE: ArrangeText(r->frame, in); return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
