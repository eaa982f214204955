// The purchase panel.
#include "Ui/UiChPurchase.h"

#include "Base/Rtl/Handle.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Engine/Controls/CtlInstance.h"
#include "Net/Gc/Gc.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiInt.h"

namespace {

// Runs a panel that advertises one store offer and reports clicks to its parent. Creation picks
// the offer from a rule table, using the campaign masks and account features, and sets the button
// and the two texts. Message 70 later delivers a flag word that can replace those texts and,
// together with the offer, decides the picture. Nothing is painted until that message has arrived.
// The choice of offer, texts and picture sits in free functions that work only on their arguments,
// while the panel class supplies the session's values.
enum : u32 {
    ID_BUTTON = 0,
    ID_TITLE = 1,
    ID_TEXT = 2,
    OFFER_NONE = 100,
    FLAGS_UNSET = 0xFFFFFFFFu,
};

// One row of the offer table: the offer, the bits mask 1 must share (0: any), the bits mask 1
// must not hold all of (0: any), the same two for mask 2, a feature that must be nonzero (0:
// none) and up to four {feature, minimum} pairs any one of which reached rejects the row.
struct OfferRow {
    u32 offer;
    u64 has1, lacks1, has2, lacks2;
    u32 feature;
    u32 notWhen[4][2];
};

constexpr u64 B(u32 bit) { return 1ull << bit; }

// Order is priority, as the first row that holds wins. Rows repeating an offer act as
// alternatives. With mask 2 at 0, mask 1 of 0 gives 31, 1 gives 14 because bit 2 is missing, 5
// gives 7 because bit 1 is missing, and 7 gives 17.
const OfferRow kOffers[] = {
    {31, 0, B(0), 0, 0x3F80, 0, {}},
    {14, 0, B(2), 0, 0, 0, {}},
    {7, 0, B(1), 0, 0, 0, {}},
    {17, B(0), 0, 0, B(17), 0, {}},
    {17, B(1), 0, 0, B(17), 0, {}},
    {17, B(2), 0, 0, B(17), 0, {}},
    {87, B(0), 0, 0, 0, 0, {{91, 2}}},
    {87, B(1), 0, 0, 0, 0, {{91, 2}}},
    {87, B(2), 0, 0, 0, 0, {{91, 2}}},
    {61, B(0), 0, 0, 0, 0, {{90, 2}}},
    {61, B(1), 0, 0, 0, 0, {{90, 2}}},
    {61, B(2), 0, 0, 0, 0, {{90, 2}}},
    {58, B(0), 0, 0, 0, 0, {{91, 2}}},
    {58, B(1), 0, 0, 0, 0, {{91, 2}}},
    {58, B(2), 0, 0, 0, 0, {{91, 2}}},
    {62, B(0), 0, 0, 0, 0, {{93, 1}}},
    {62, B(1), 0, 0, 0, 0, {{93, 1}}},
    {62, B(2), 0, 0, 0, 0, {{93, 1}}},
    {19, B(0), 0, 0, 0, 0, {{1, 5}}},
    {19, B(1), 0, 0, 0, 0, {{1, 5}}},
    {19, B(2), 0, 0, 0, 0, {{1, 5}}},
    {56, B(0), 0, 0, B(33), 0, {}},
    {56, B(1), 0, 0, B(33), 0, {}},
    {56, B(2), 0, 0, B(33), 0, {}},
    {49, B(0), 0, 0, 0, 0, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {49, B(1), 0, 0, 0, 0, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {49, B(2), 0, 0, 0, 0, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {50, B(0), 0, 0, 0, 0, {{29, 1}, {15, 1}}},
    {50, 0, 0, 0, 0, 27, {{29, 1}, {15, 1}}},
    {51, B(1), 0, 0, 0, 0, {{30, 1}, {17, 1}}},
    {51, 0, 0, 0, 0, 27, {{30, 1}, {17, 1}}},
    {52, B(2), 0, 0, 0, 0, {{31, 1}, {18, 1}}},
    {52, 0, 0, 0, 0, 27, {{31, 1}, {18, 1}}},
    {53, 0, 0, B(17), 0, 0, {{32, 1}}},
    {53, 0, 0, 0, 0, 27, {{32, 1}}},
};

// Each condition can only reject the row, and one left at 0 is skipped. The has masks need a
// single shared bit, whereas the lacks masks reject only when all their bits are present.
bool Holds(const OfferRow& r, u64 mask1, u64 mask2, UiChFeatureFn feature) {
    if (r.has1 && !(mask1 & r.has1)) return false;
    if (r.lacks1 && (mask1 & r.lacks1) == r.lacks1) return false;
    if (r.has2 && !(mask2 & r.has2)) return false;
    // For 0x3F80 a mask 2 of 0x3F00 still passes, since bit 7 is missing; with all of bits 7 to 13
    // set the row is rejected.
    if (r.lacks2 && (mask2 & r.lacks2) == r.lacks2) return false;
    if (r.feature && !feature(r.feature)) return false;
    // Pairs not written in the table are {0, 0}. Without the test on the minimum, any feature
    // value would reach 0 and every row with a spare pair would be rejected.
    for (const auto& p : r.notWhen)
        if (p[1] && feature(p[0]) >= p[1]) return false;
    return true;
}

// Matches UiChFeatureFn, so the rule table can ask for features without knowing about the session.
u32 SessionFeature(u32 feature) { return GcGetAccountFeature((u16)feature); }

bool In(u32 v, u32 lo, u32 hi) { return v >= lo && v <= hi; }

class UiChPurchase : public CtlVirtualInstance {
public:
    u32 offer = OFFER_NONE;
    // Stays at the all-ones marker until message 70 arrives, and OnDraw paints nothing meanwhile.
    // A flag word of 0 counts as set and shows the offer's own picture.
    u32 flags = FLAGS_UNSET;
    u32 file = 0;

    void OnCreate(void*) override {
        offer = UiChPurchaseChooseOffer(GcGetCampaignMask(0), GcGetCampaignMask2(0), SessionFeature);
        HFrame button = FrCreate(frame, 0x220100, ID_BUTTON, UiCtlBtnProc, (uintptr_t)TextFromId(60), nullptr);
        FrPushProc(button, UiCtlBtnProc, 2);
        HFrame title = FrCreate(frame, 0x4300, ID_TITLE, CtlTextProc, 0, nullptr);
        HFrame text = FrCreate(frame, 0x4300, ID_TEXT, CtlTextProc, 0, nullptr);
        // Offer 87 exchanges the styles of the two texts, so the lower id gets 7 and the other 9.
        bool swap = offer == 87;
        FrSetTextStyle(title, swap ? 7 : 9);
        FrSetTextStyle(text, swap ? 9 : 7);
        u32 t = 0, x = 0;
        UiChPurchaseOfferTexts(offer, &t, &x);
        // This title has a slot for a name, filled from the store record of the chosen offer. Only
        // offers 7 and 14 lead here, so the record is not looked up for OFFER_NONE.
        if (t == 81805) FrSetText(title, TextFormat(81805, 10u, TextFromId(ConstStoreGet(offer)->values[1]), 0u), 0);
        else if (t) FrSetText(title, TextFromId(t), 0);
        if (x) FrSetText(text, TextFromId(x), 0);
    }

    void SetFlags(u32 value) {
        flags = value;
        u32 first = 0, second = 0;
        bool swapped = false;
        u64 mask2 = GcGetCampaignMask2(0);
        // When no flag selects texts, the ones already shown stay. When swapped is set, the first
        // text goes to ID_TEXT and the second to ID_TITLE.
        if (UiChPurchaseFlagTexts(flags, mask2, &first, &second, &swapped)) {
            HFrame a = FrGetChild(frame, swapped ? ID_TEXT : ID_TITLE);
            HFrame b = FrGetChild(frame, swapped ? ID_TITLE : ID_TEXT);
            if (a) FrSetText(a, TextFromId(first), 0);
            if (b) FrSetText(b, TextFromId(second), 0);
        }
        u32 part[4], side;
        UiChPurchasePicture(flags, offer, mask2, &file, part, &side);
        FrClearModels(frame);
    }

    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d || !(d->layers & 1) || flags == FLAGS_UNSET || !file) return;
        u32 part[4], side, f;
        // Only the file id is kept between messages, so the part and side are worked out again for
        // each draw.
        UiChPurchasePicture(flags, offer, GcGetCampaignMask2(0), &f, part, &side);
        HGrMaterial material = CtlDraw().loadMaterial(UiIdName(f), 0, 7, 402, 992);
        if (!material) return;
        // Pixels become fractions of the square texture. A margin of 48 gives part {48, 0, 160,
        // 256}, so the origin is 0.1875, 0 and the extent 0.625, 1.
        const float extent[2] = {(float)part[2] / (float)side, (float)part[3] / (float)side};
        const float origin[2] = {(float)part[0] / (float)side, (float)part[1] / (float)side};
        FrAddMaterialQuad(frame, d->frame, material, extent, origin, 0, nullptr);
        // The handle loaded for this draw is closed once the quad has been added; the early return
        // above has none to close.
        HandleClose(material);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == ID_BUTTON && n->code == 6) FrNotifyParent(frame, 6, nullptr, nullptr);
    }

    // A press of button 0 on the panel itself sends the same notification 6 as the button child,
    // so the parent handles both alike.
    void OnMouseDown(void* in) override {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m && m->button == 0) FrNotifyParent(frame, 6, nullptr, nullptr);
    }

    static bool HookMessage(u32 m) { return m == 70; }
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        // The flag word travels in the pointer value itself; in must not be dereferenced.
        SetFlags((u32)(uintptr_t)in);
        return 0;
    }
};

UiChPurchase* g_live;

}  // namespace

u32 UiChPurchaseChooseOffer(u64 mask1, u64 mask2, UiChFeatureFn feature) {
    for (const OfferRow& r : kOffers)
        if (Holds(r, mask1, mask2, feature)) return r.offer;
    return OFFER_NONE;
}

void UiChPurchaseOfferTexts(u32 offer, u32* title, u32* text) {
    *title = 33141;
    *text = 0;
    if (offer == 7 || offer == 14) *title = 81805;
    else if (offer == 17) *title = 82399;
    else if (offer == 19) *title = 82394, *text = 82397;
    else if (offer == 31) *title = 82398;
    else if (In(offer, 49, 53)) *title = 82393, *text = 82396;
    else if (offer == 56) *title = 82392, *text = 82395;
    else if (offer == 58) *title = 87710, *text = 82396;
    else if (offer == 61) *title = 87712, *text = 82396;
    else if (offer == 62) *title = 87711, *text = 82396;
    else if (In(offer, 64, 66)) *title = 88927, *text = 88925;
    else if (offer == 68 || offer == 69) *title = 89043;
    else if (offer == 71 || offer == 72) *title = 90032;
    else if (offer == 87) *title = 82397, *text = 94065;
    else if (offer == 90 || offer == 91) *title = 96311;
    else if (offer == 93 || offer == 94) *title = 97696;
}

// Tests run in priority order and the first match wins, so 0x28 gives 90032 for bit 0x20. With no
// match it returns false and leaves first and second unwritten.
bool UiChPurchaseFlagTexts(u32 f, u64 mask2, u32* first, u32* second, bool* swapped) {
    *swapped = false;
    // Bit 0x100 is tested twice. For flags 0x180 it beats 0x80 while bit 17 of mask 2 is clear,
    // giving 92305; once that bit is set, 0x80 wins with 92301.
    bool lacks17 = !(mask2 & B(17));
    if (f & 0x4) *first = 78771, *second = 78769;
    else if (f & (0x20 | 0x8)) *first = (f & 0x20) ? 90032 : 88095, *second = 1;
    else if (f & (0x40 | 0x40000)) *first = (f & 0x40) ? 92292 : 97696, *second = 1;
    else if ((f & 0x100) && lacks17) *first = 92305, *second = 1;
    else if (f & (0x80 | 0x80000)) *first = (f & 0x80) ? 92301 : 97847, *second = 1;
    else if (f & 0x100) *first = 92305, *second = 1;
    else if (f & 0x200) *first = 93070, *second = 1;
    else if (f & 0x800) *first = 88094, *second = 94065, *swapped = true;
    else if (f & 0x1000) *first = 88094, *second = 1, *swapped = true;
    else if (f & 0x2000) *first = 88094, *second = 88093, *swapped = true;
    else if (f & (0x4000 | 0x8000 | 0x10000)) *first = 94706, *second = 94707, *swapped = true;
    else if (f & 0x20000) *first = 96311, *second = 1;
    else return false;
    return true;
}

// Flags are tested in the same order as in UiChPurchaseFlagTexts; keep the two in step, or the
// picture and the texts will describe different things. Every path fills file, part and side.
void UiChPurchasePicture(u32 f, u32 offer, u64 mask2, u32* file, u32 part[4], u32* side) {
    auto square = [&](u32 id, u32 m) {
        *file = id;
        *side = 256;
        // Cuts m pixels off the left and right and keeps the full height: m = 6 leaves a part 244
        // wide.
        part[0] = m, part[1] = 0, part[2] = 256 - 2 * m, part[3] = 256;
    };
    bool lacks17 = !(mask2 & B(17));
    if (f & 0x4) {
        *file = 347724;
        *side = 512;
        part[0] = 249, part[1] = 0, part[2] = 263, part[3] = 392;
        return;
    }
    if (f & 0x20) return square(357496, 6);
    if (f & 0x8) return square(350610, 6);
    if (f & 0x40) return square(361131, 6);
    if (f & 0x40000) return square(373559, 6);
    if ((f & 0x100) && lacks17) return square(353692, 6);
    if (f & 0x80) return square(368342, 6);
    if (f & 0x80000) return square(375814, 6);
    if (f & 0x100) return square(353692, 6);
    if (f & 0x200) return square(365006, 6);
    // These three flags replace the local copy of the offer and let the switch choose: 0x2000
    // becomes 61 and shows 350610. The panel's own offer does not change.
    if (f & 0x800) offer = 87;
    else if (f & 0x1000) offer = 68;
    else if (f & 0x2000) offer = 61;
    else if (f & 0x4000) return square(369579, 6);
    else if (f & 0x8000) return square(369577, 6);
    else if (f & 0x10000) return square(369573, 6);
    else if (f & 0x20000) return square(371690, 6);
    switch (offer) {
    case 7: return square(344374, 48);
    case 14: return square(344376, 48);
    case 17: return square(344378, 48);
    case 19: return square(344382, 48);
    case 31: return square(344372, 48);
    case 49: case 50: case 51: case 52: case 53: return square(344380, 48);
    case 56: return square(344370, 48);
    case 58: return square(350614, 48);
    case 61: return square(350610, 48);
    case 62: return square(350612, 48);
    case 64: case 65: case 66: return square(353692, 48);
    case 68: case 69: return square(354845, 6);
    case 71: case 72: return square(357496, 6);
    case 74: case 75: return square(361131, 6);
    case 83: return square(365006, 6);
    case 87: return square(369091, 6);
    case 90: case 91: return square(371690, 6);
    default: return square(344384, 20);
    }
}

u32 UiChPurchaseProc(const FrMsgRecord* record, void* in, void* out) {
    u32 result = CtlVirtualInstanceProc<UiChPurchase>(record, in, out);
    // The instance pointer is in the parameter only after the create message has been handled,
    // hence the call first. It is stored as the base type, so the cast goes through
    // CtlVirtualInstance.
    if (record->message == FR_MSG_CREATE && *record->param) g_live = (UiChPurchase*)(CtlVirtualInstance*)*record->param;
    if (record->message == FR_MSG_DESTROY) g_live = nullptr;
    return result;
}

// Answers only for the frame of the panel held in g_live; otherwise it returns 0 and leaves out
// untouched.
u32 UiChPurchaseGetState(HFrame frame, UiChPurchaseState* out) {
    if (!g_live || g_live->frame != frame) return 0;
    *out = UiChPurchaseState{g_live->offer, g_live->flags, g_live->file};
    return 1;
}
