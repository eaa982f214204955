// The stylist: the player picks a face, hair style, hair colour, skin colour and height (and
// may change the sex) in pickers of small turning heads, sees the whole character in a
// preview, and applies the change for one use of an account unlock.
#include <string.h>

#include <new>

#include "AcctCli/AcctCli.h"
#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "ChCli/ChCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Look/LookInt.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Holds the chosen features as indices in the window's Stylist object and turns them into an
// appearance word only for display and sending. A click on a head travels from option to picker to
// window; Set then fits the value into range and passes it back down to the preview and the
// picker, so neither marks a choice by itself. Largest has to run before Set whenever the sex
// changes, because the ranges depend on it. Apply opens a question, and accepting that sends the
// word and closes the window. Pickers and preview each run their own turn on frame timer 0.
const char kSrc[] = "GmHairStyle";

// The picker ids 14 to 17 have to stay consecutive and in the order style, colour, face, skin:
// creation, OnNotify and the loops over pickers index by their distance from C_PICK_STYLE.
enum : u32 {
    C_APPLY = 0,
    C_CANCEL = 1,
    C_RANDOM = 3,
    C_PREVIEW = 4,
    C_INFO = 10,
    C_COST = 11,
    C_SEX = 12,
    C_HELM = 13,
    C_PICK_STYLE = 14,
    C_PICK_COLOR = 15,
    C_PICK_FACE = 16,
    C_PICK_SKIN = 17,
    C_HEIGHT = 18,
    C_BOX = 19,
    C_LABEL = 20,  // the labels, which nothing addresses: face, style, colour, height, skin
    LABEL_FACE = 0,
    LABEL_STYLE = 1,
    LABEL_COLOR = 2,
    LABEL_HEIGHT = 3,
    LABEL_SKIN = 4,
    LABELS = 5,
    // Stands for no choice and for no options. It is also what a count of 0 becomes after
    // subtracting 1, so loops up to a largest index test for it first.
    NONE = 0xFFFFFFFF,
    HEIGHT_LARGEST = 15,
    HEIGHT_MIDDLE = 8,
    TEXT_SEX = 84439,
    TEXT_HELM = 84440,
    TEXT_APPLY = 87740,
    TEXT_CANCEL = 24,
    TEXT_RANDOM = 34,
    TEXT_INFO = 87540,
    TEXT_INFO_NONE = 87739,
    TEXT_COST = 87541,
    TEXT_COST_SEX = 87542,
    TEXT_CONFIRM = 87543,
    TEXT_CONFIRM_SEX = 87544,
    TEXT_CANNOT_PAY = 87741,
    TEXT_YES = 25,
    TEXT_NO = 26,
    TEXT_OK = 23,
    SOUND_APPLY = 144759,
    STYLE_CHECK = 0x8100,
    STYLE_BUTTON = 0x20000,
    STYLE_CONFIRM = 0x254000,
    STYLE_NOTICE = 0x88000,
    NOTICE_EQUIPPED = 0x100000EC,
    NOTICE_UNEQUIPPED = 0x100000EF,
    MODE_SLOT_7 = 0x20,
    MODE_SLOT_8 = 0x80,
    EQUIP_SLOTS = 9,
    TYPE_HELM_A = 45,
    TYPE_HELM_B = 16,
    OPTION_SIZE = 84,
    TIMER_TURN = 0,
};
const u8 kUnselected[4] = {96, 0, 16, 255}, kSelected[4] = {80, 208, 240, 255}, kGrey[4] = {128, 128, 128, 255};
const float kFrame = 1.0f / 60;

u32 Field(u32 field, u32 word) { return ChCliUnpackCharField(field, word); }
u32 WithField(u32 word, u32 field, u32 value) {
    // Packing NONE sets every bit of the field, which gives its mask; the old value is cleared
    // with it before the new one is added. The other fields keep their bits.
    return (word & ~ChCliPackCharField(field, NONE)) | ChCliPackCharField(field, value);
}
bool ProfessionKnown(u32 p) { return p >= 1 && p <= 10; }

// The appearance counts of a feature for a profession and sex, summed over the three variants;
// 0 for a profession the tables do not know.
u32 VariantSum(u32 feature, u32 profession, u32 sex) {
    // The tables are asked only for professions 1 to 10.
    if (!ProfessionKnown(profession)) return 0;
    u32 sum = 0;
    for (u32 v = 0; v < 3; v++) sum += ConstCharGetAppearanceCount(feature, v, profession, sex);
    return sum;
}

// A turn: a value run from start to end over the duration on frame timer 0.
struct Turn {
    float duration, elapsed, start, end;
};

// Message 78 carries the current value of the turn to the doll, from 0 at the start to 1 at the
// end.
void TurnSend(HFrame frame, float value) { FrSendMsg(frame, 78, &value, nullptr); }

// Puts the doll back to 0 before the timer starts, so a turn cut short by a new choice begins
// again from the front of its run.
void TurnStart(HFrame frame, Turn* t) {
    TurnSend(frame, 0);
    *t = Turn{1.0f, 0, 0, 1.0f};
    FrSetTimer(frame, TIMER_TURN, kFrame);
}

// One step; true while the turn goes on.
bool TurnStep(Turn* t, const FrTimerMsg* m, float* value) {
    // A missing or non-positive elapsed time counts as one frame of 1/60 second, so the turn still
    // moves on and ends.
    t->elapsed += m && m->elapsed > 0 ? m->elapsed : kFrame;
    // Clamped so that the last step lands exactly on the end value. From 0.99 with a step of 0.02
    // the value is 1 and the function returns false, and the caller does not set the timer again.
    if (t->elapsed > t->duration) t->elapsed = t->duration;
    *value = t->start + (t->end - t->start) * t->elapsed / t->duration;
    return t->elapsed < t->duration;
}

void PushDoll(HFrame frame) { FrPushProc(frame, GmDollProc, 0); }

void Platform(HFrame frame, const u8 colour[4]) {
    // Packs the colour with its first byte lowest: kSelected becomes 0xFFF0D050.
    const u32 words[2] = {(u32)colour[0] | (u32)colour[1] << 8 | (u32)colour[2] << 16 | (u32)colour[3] << 24, 0};
    FrSendMsg(frame, 72, (void*)words, nullptr);
}

void Dress(HFrame frame) {
    // The stylist opens on a notice of the server, which may come before the player's
    // inventory: the doll is dressed once there is one.
    if (!ItCliHasPlayerInventory()) return;
    const ItCliInvId inventory = ItCliGetInventoryAgent();
    if (!ItCliHasInventory(inventory)) return;
    const u32 mode = ChCliGetModeBits();
    for (u32 slot = 0; slot < EQUIP_SLOTS; slot++) {
        // Slots 7 and 8 are shown only while their mode bits are set.
        if ((slot == 7 && !(mode & MODE_SLOT_7)) || (slot == 8 && !(mode & MODE_SLOT_8))) continue;
        u32 visible = 0;
        const u32 item = ItCliGetEquippedItem(inventory, slot, &visible);
        const u32 set[3] = {visible ? item : 0, slot, 0};
        FrSendMsg(frame, 76, (void*)set, nullptr);
    }
}

void Undress(HFrame frame, u32 slot) {
    // An item type's slot may lie outside the nine worn ones; there is then nothing to take off.
    if (slot >= EQUIP_SLOTS) return;
    const u32 set[3] = {0, slot, 0};
    FrSendMsg(frame, 76, (void*)set, nullptr);
}

}  // namespace

u32 GmHairStyleCurrentWord() { return ChCliOwnAppearanceWord(); }

// Starts from the player's current word and replaces only the values in range. NONE, or any other
// value past the limit, keeps the current feature, so a preview with nothing chosen shows the
// player as he is.
u32 GmHairStyleMakeWord(u32 style, u32 color, u32 skin, u32 face, u32 height, u32 sexChange) {
    u32 word = GmHairStyleCurrentWord();
    if (style < 64) word = WithField(word, HAIR_FIELD_STYLE, style);
    if (color < 32) word = WithField(word, HAIR_FIELD_COLOR, color);
    if (skin < 32) word = WithField(word, HAIR_FIELD_SKIN, skin);
    if (face < 32) word = WithField(word, HAIR_FIELD_FACE, face);
    // The height index runs from 0 to 15 and is stored relative to the middle: 8 is stored as 0
    // and 12 as 4. Index 3 gives -5, whose low four bits are 11.
    if (height < 16) word = WithField(word, HAIR_FIELD_HEIGHT, (height & 15) - HEIGHT_MIDDLE);
    // sexChange is a switch and not the wanted sex: it flips the sex of the current word.
    if (sexChange) word = WithField(word, HAIR_FIELD_SEX, Field(HAIR_FIELD_SEX, word) ? 0 : 1);
    return word;
}

// The inverse of the height step in GmHairStyleMakeWord. A stored 11 gives (11 - 8) & 15 = 3 and a
// stored 0 gives 8; the mask brings the wrapped subtraction back into 0 to 15.
u32 GmHairStyleHeightIndex(u32 word) { return (Field(HAIR_FIELD_HEIGHT, word) - HEIGHT_MIDDLE) & 15; }

// Replaces certain hair styles by another for display, by profession and sex. For profession 3 and
// sex 0, style 5 becomes 3, while style 9 is not listed and comes back unchanged.
u32 GmHairStyleShownStyle(u32 profession, u32 sex, u32 style) {
    struct Row {
        u32 profession, sex, shown;
        u32 styles[9];
        u32 count;
    };
    static const Row kRows[] = {
        {4, 0, 15, {19}, 1}, {3, 0, 3, {0, 4, 5, 6, 7, 8, 17, 18, 19}, 9},
        {3, 1, 3, {4}, 1},   {1, 0, 3, {0, 1, 21}, 3},
        {1, 1, 10, {20}, 1}, {2, 0, 4, {17, 20}, 2},
        {2, 1, 2, {22}, 1},  {10, 0, 0, {1}, 1},
        {10, 1, 3, {6}, 1},  {8, 0, 3, {2}, 1},
        {9, 0, 2, {3}, 1},
    };
    for (const Row& r : kRows)
        if (r.profession == profession && r.sex == sex)
            for (u32 i = 0; i < r.count; i++)
                if (r.styles[i] == style) return r.shown;
    return style;
}

namespace {

// ---- an option: one small turning head ----

struct Option {
    HFrame frame;
    // 0 or 1, and what picks the platform colour and the border.
    u32 selected;
    // The value this head stands for; it equals the option's child id in the picker's list.
    u32 index;
};

Option* OptionOf(const FrMsgRecord* r) { return (Option*)*r->param; }

// ---- the picker ----

struct Picker {
    HFrame frame;
    u32 selected;
    // The appearance word all heads share; OptionWord varies one field of it for each head.
    u32 base;
    u32 feature;
    // Index of the last option, NONE while there are none.
    u32 largest;
    Turn turn;
};

Picker* PickerOf(const FrMsgRecord* r) { return (Picker*)*r->param; }

HFrame PickerList(const Picker* p) {
    HFrame view = FrGetChild(p->frame, 0);
    return view ? CtlViewGetContent(view) : 0;
}

// Finds a head by index. It gives 0 for NONE and while the view or list is absent, so callers can
// pass the selection unchecked.
HFrame PickerOption(const Picker* p, u32 index) {
    HFrame list = PickerList(p);
    return list && index != NONE ? FrGetChild(list, index) : 0;
}

// Gives the word one head shows: the base with the picker's own feature set to the head's index.
// An index beyond the field's limit leaves the base as it is.
u32 OptionWord(const Picker* p, u32 index) {
    u32 word = p->base;
    const u32 limit = p->feature == HAIR_FIELD_STYLE ? 64 : 32;
    if (index < limit) word = WithField(word, p->feature, index);
    // Colour heads wear the substitute style, if the base's style has one. Only the picture
    // changes; the style the player chose is kept in the window.
    if (p->feature == HAIR_FIELD_COLOR) {
        const u32 shown = GmHairStyleShownStyle(Field(HAIR_FIELD_PROFESSION, word), Field(HAIR_FIELD_SEX, word),
                                                Field(HAIR_FIELD_STYLE, word));
        word = WithField(word, HAIR_FIELD_STYLE, shown);
    }
    return word;
}

void PickerRefresh(Picker* p, bool scroll) {
    // Without this test the loop would not end, since no u32 exceeds NONE.
    if (p->largest != NONE)
        for (u32 i = 0; i <= p->largest; i++) {
            HFrame o = PickerOption(p, i);
            if (!o) continue;
            FrSendMsg(o, 71, (void*)(uintptr_t)OptionWord(p, i), nullptr);
            const u32 preset[2] = {3, 1};
            FrSendMsg(o, 82, (void*)preset, nullptr);
            TurnSend(o, 0);
        }
    // Set by hand instead of through TurnStart: the timer belongs to the picker's frame, but the
    // values go to the heads, which have just been sent 0.
    p->turn = Turn{1.0f, 0, 0, 1.0f};
    FrSetTimer(p->frame, TIMER_TURN, kFrame);
    if (!scroll) return;
    HFrame list = PickerList(p), view = FrGetChild(p->frame, 0);
    // Scrolls only when the selected head exists, because the rectangle is asked for by its index.
    if (list && view && PickerOption(p, p->selected)) {
        FrRect rect{};
        CtlFrameListGetItemRect(list, p->selected, &rect);
        CtlViewShowRect(view, &rect);
    }
}

void PickerSetLargest(Picker* p, u32 largest) {
    // With the same number of options the heads are kept, and a following message 84 gives them
    // their new words.
    if (largest == p->largest) return;
    p->largest = largest;
    HFrame list = PickerList(p);
    if (!list) return;
    FrSendMsg(list, 70, nullptr, nullptr);
    if (largest == NONE) return;
    for (u32 i = 0; i <= largest; i++) CtlFrameListAddItem(list, 0x1040, i, GmHairStyleOptionProc, i);
    // The rebuilt heads start unselected, so the remembered selection has to be marked again. If
    // the index is now past the end, none is marked until message 85 brings a new one.
    if (p->selected <= largest)
        if (HFrame o = PickerOption(p, p->selected)) FrSendMsg(o, 84, (void*)(uintptr_t)1, nullptr);
}

// Moves the mark from the old head to the new one. It does not notify the window, because the
// window is the one that asks for it through message 85.
void PickerSelect(Picker* p, u32 index) {
    if (HFrame old = PickerOption(p, p->selected)) FrSendMsg(old, 84, (void*)(uintptr_t)0, nullptr);
    p->selected = index;
    if (HFrame now = PickerOption(p, index)) FrSendMsg(now, 84, (void*)(uintptr_t)1, nullptr);
}

// ---- the preview ----

struct Preview {
    HFrame frame;
    u32 style, color, height, skin, face;
    // Whether headgear is shown. It starts at 0, so the figure opens bareheaded.
    u32 headGear;
    u32 sexChange;
    Turn turn;
};

Preview* PreviewOf(const FrMsgRecord* r) { return (Preview*)*r->param; }

u32 PreviewWord(const Preview* p) {
    return GmHairStyleMakeWord(p->style, p->color, p->skin, p->face, p->height, p->sexChange);
}

// Rebuilds the figure in full: worn pieces first, then the headgear taken off again if it is to be
// hidden, then the appearance word. Dress puts headgear back on each time, so the removal has to
// follow it.
void PreviewDress(Preview* p) {
    Dress(p->frame);
    if (!p->headGear) {
        Undress(p->frame, ItCliTypeGetEquipSlot(TYPE_HELM_A));
        Undress(p->frame, ItCliTypeGetEquipSlot(TYPE_HELM_B));
    }
    FrSendMsg(p->frame, 71, (void*)(uintptr_t)PreviewWord(p), nullptr);
}

// ---- the window ----

struct Stylist {
    HFrame frame;
    u32 color, style, skin, face, height;
    u32 sexChange;
    u32 largestColor, largestStyle, largestSkin, largestFace, largestHeight;
    u32 asking;  // child 19 asks to confirm (rather than saying the change cannot be paid)
    u32 laidOut;
};

Stylist* StylistOf(const FrMsgRecord* r) { return (Stylist*)*r->param; }
HFrame Child(const Stylist* s, u32 id) { return FrGetChild(s->frame, id); }

// The sex being shown: that of the player's current word, flipped while the change is ticked.
u32 Sex(const Stylist* s) { return Field(HAIR_FIELD_SEX, GmHairStyleCurrentWord()) ^ (s->sexChange ? 1 : 0); }
u32 Profession() { return Field(HAIR_FIELD_PROFESSION, GmHairStyleCurrentWord()); }

// Works out the last index of each feature for the profession and the shown sex and passes it to
// the pickers. Run it again whenever sexChange changes, and before Set, which fits values into
// these ranges.
void Largest(Stylist* s) {
    const u32 sex = Sex(s), p = Profession();
    const bool known = ProfessionKnown(p);
    // Counts become last indices by subtracting 1, so an unknown profession's 0 wraps to NONE and
    // its picker stays without heads.
    s->largestFace = VariantSum(HAIR_FIELD_FACE, p, sex) - 1;
    s->largestStyle = (known ? ConstCharGetField2Total(p, sex) : 0) - 1;
    s->largestColor = (known ? ConstCharGetHairColorTotal(p) : 0) - 1;
    s->largestSkin = (known ? ConstCharGetSkinColorTotal(p) : 0) - 1;
    s->largestHeight = HEIGHT_LARGEST;
    const u32 base = WithField(GmHairStyleCurrentWord(), HAIR_FIELD_SEX, sex);
    const u32 pickers[4][2] = {{C_PICK_STYLE, s->largestStyle},
                               {C_PICK_COLOR, s->largestColor},
                               {C_PICK_FACE, s->largestFace},
                               {C_PICK_SKIN, s->largestSkin}};
    for (const auto& row : pickers)
        if (HFrame picker = Child(s, row[0])) {
            // The count goes first and the base word second: message 84 sends a word to each
            // existing head, so heads built after it would have none.
            FrSendMsg(picker, 86, (void*)(uintptr_t)row[1], nullptr);
            FrSendMsg(picker, 84, (void*)(uintptr_t)base, nullptr);
        }
}

// One past the largest index wraps to the first; beyond it (also -1) gives the largest.
u32 Fit(u32 value, u32 largest) {
    // With a largest of 20, 21 becomes 0, 25 becomes 20 and -1 becomes 20. When largest is NONE,
    // largest + 1 wraps to 0, and every value comes back unchanged.
    if (value == largest + 1) return 0;
    return value > largest ? largest : value;
}

// The one place where a choice is stored. It fits the value, keeps it, and tells the preview and
// the matching picker or the slider. The preview request numbers belong to GmHairStylePreviewProc
// and do not follow the field order.
void Set(Stylist* s, u32 field, u32 value) {
    u32* chosen = nullptr;
    u32 largest = 0, previewRequest = 0, picker = 0;
    switch (field) {
    case HAIR_FIELD_FACE: chosen = &s->face, largest = s->largestFace, previewRequest = 85, picker = C_PICK_FACE; break;
    case HAIR_FIELD_COLOR:
        chosen = &s->color, largest = s->largestColor, previewRequest = 87, picker = C_PICK_COLOR;
        break;
    case HAIR_FIELD_STYLE:
        chosen = &s->style, largest = s->largestStyle, previewRequest = 88, picker = C_PICK_STYLE;
        break;
    case HAIR_FIELD_SKIN: chosen = &s->skin, largest = s->largestSkin, previewRequest = 90, picker = C_PICK_SKIN; break;
    case HAIR_FIELD_HEIGHT: chosen = &s->height, largest = s->largestHeight, previewRequest = 89; break;
    default: EdAssertFail("feature", kSrc, ED_LINE(380));
    }
    value = Fit(value, largest);
    // An unchanged height ends here, so a slider reporting the value it was just given does not go
    // round again. The other features are sent on even when unchanged, which turns the preview
    // once more.
    if (field == HAIR_FIELD_HEIGHT && value == *chosen) return;
    *chosen = value;
    if (HFrame preview = Child(s, C_PREVIEW)) FrSendMsg(preview, previewRequest, (void*)(uintptr_t)value, nullptr);
    if (field == HAIR_FIELD_HEIGHT) {
        if (HFrame slider = Child(s, C_HEIGHT); slider && value <= HEIGHT_LARGEST)
            FrSendMsg(slider, 71, (void*)(uintptr_t)value, nullptr);
    } else if (HFrame p = Child(s, picker)) {
        // Marks the head in the picker. This is what makes a click visible, since the picker
        // itself only reports it.
        FrSendMsg(p, 85, (void*)(uintptr_t)value, nullptr);
    }
}

void SetAll(Stylist* s, u32 style, u32 color, u32 face, u32 skin, u32 height) {
    Set(s, HAIR_FIELD_STYLE, style);
    Set(s, HAIR_FIELD_COLOR, color);
    Set(s, HAIR_FIELD_FACE, face);
    Set(s, HAIR_FIELD_SKIN, skin);
    Set(s, HAIR_FIELD_HEIGHT, height);
}

// Compares with the player's word as it is now, not as it was when the window opened. Picking the
// original values again therefore counts as no change.
bool Changed(const Stylist* s) {
    const u32 now = GmHairStyleCurrentWord();
    return s->sexChange || s->face != Field(HAIR_FIELD_FACE, now) || s->color != Field(HAIR_FIELD_COLOR, now) ||
           s->style != Field(HAIR_FIELD_STYLE, now) || s->skin != Field(HAIR_FIELD_SKIN, now) ||
           s->height != GmHairStyleHeightIndex(now);
}

// The unlock a change uses: the sex change's, or the ordinary one's while it has uses left.
u32 UnlockFor(const Stylist* s) {
    // The sex change unlock is also the answer when neither has uses left; Ask then finds it
    // unavailable and says so.
    return s->sexChange || !AcctCliGetFeatureAvailable(HAIR_UNLOCK_CHANGE) ? (u32)HAIR_UNLOCK_SEX
                                                                           : (u32)HAIR_UNLOCK_CHANGE;
}

void Update(Stylist* s) {
    const bool changed = Changed(s);
    if (HFrame cost = Child(s, C_COST)) {
        FrShow(cost, changed ? 1 : 0);
        // Differs from UnlockFor when both unlocks are used up: the line then names the ordinary
        // cost instead of the sex change's.
        const bool sexCost = s->sexChange || (!AcctCliGetFeatureAvailable(HAIR_UNLOCK_CHANGE) &&
                                              AcctCliGetFeatureAvailable(HAIR_UNLOCK_SEX));
        CtlTextMlSetText(cost, TextFromId(sexCost ? TEXT_COST_SEX : TEXT_COST));
    }
    // Apply depends on a change alone. Whether it can be paid is settled in Ask, so the player is
    // told why it cannot.
    if (HFrame apply = Child(s, C_APPLY)) FrEnable(apply, changed ? 1 : 0);
}

void Ask(Stylist* s) {
    // The old box goes first, as both kinds use the id C_BOX.
    if (HFrame old = Child(s, C_BOX)) FrDestroy(old);
    const u32 unlock = UnlockFor(s);
    // In developer mode the question is asked even without an unlock.
    const bool payable = MsCliIsDevMode() || AcctCliGetFeatureAvailable(unlock);
    const u32 text = !payable                    ? (u32)TEXT_CANNOT_PAY
                     : unlock == HAIR_UNLOCK_SEX ? (u32)TEXT_CONFIRM_SEX
                                                 : (u32)TEXT_CONFIRM;
    HFrame box = FrCreate(s->frame, payable ? STYLE_CONFIRM : STYLE_NOTICE, C_BOX, DlgMsgProc,
                          (uintptr_t)TextFromId(text), nullptr);
    if (!box) return;
    // Both boxes report through the same child id, so this flag tells Accepted which one was
    // answered.
    s->asking = payable ? 1 : 0;
    if (payable) {
        GmViewPushDialogProc(box, 0);
        FrSendMsg(box, 78, (void*)TextFromId(TEXT_YES), nullptr);
        FrSendMsg(box, 76, (void*)TextFromId(TEXT_NO), nullptr);
    } else {
        FrSendMsg(box, 77, (void*)TextFromId(TEXT_OK), nullptr);
    }
}

void Accepted(Stylist* s) {
    // Dismissing the cannot-pay notice ends here. The flag is cleared before sending, so a second
    // acceptance does not send the change again.
    if (!s->asking) return;
    s->asking = 0;
    ChCliSend5B(GmHairStyleMakeWord(s->style, s->color, s->skin, s->face, s->height, s->sexChange));
    GmShellPlaySound(SOUND_APPLY);
    // Last on purpose, since destroying the frame leads to s being freed.
    FrDestroy(s->frame);
}

// Picks a face, colour, style and skin at random for the shown sex; height and sex stay as chosen.
void Random(Stylist* s) {
    const u32 sex = Sex(s), p = Profession();
    const u32 order[4] = {HAIR_FIELD_FACE, HAIR_FIELD_COLOR, HAIR_FIELD_STYLE, HAIR_FIELD_SKIN};
    for (u32 field : order) {
        const u32 sum = VariantSum(field, p, sex);
        // A sum of 0 is skipped, as the remainder would divide by it. A sum of 12 gives 0 to 11,
        // and Set still fits the result into the picker's range.
        if (sum) Set(s, field, RandomU32() % sum);
    }
    Update(s);
}

void SexBox(Stylist* s, HFrame box) {
    u32 checked = 0;
    // Message 72 reads the box's state into checked.
    FrSendMsg(box, 72, nullptr, &checked);
    s->sexChange = checked ? 1 : 0;
    if (HFrame preview = Child(s, C_PREVIEW)) FrSendMsg(preview, 86, (void*)(uintptr_t)s->sexChange, nullptr);
    Largest(s);
    // Passes the old choices through the new ranges. If the other sex has a largest style of 17,
    // style 25 becomes 17, while 18 wraps to 0.
    SetAll(s, s->style, s->color, s->face, s->skin, s->height);
    Update(s);
    // Largest gave the pickers the player's current features; this second base carries the chosen
    // ones. The middle height keeps the heads level whatever height is picked.
    const u32 base = GmHairStyleMakeWord(s->style, s->color, s->skin, s->face, HEIGHT_MIDDLE, s->sexChange);
    for (u32 id = C_PICK_STYLE; id <= C_PICK_SKIN; id++)
        if (HFrame picker = Child(s, id)) FrSendMsg(picker, 84, (void*)(uintptr_t)base, nullptr);
}

void Info(Stylist* s) {
    HFrame info = Child(s, C_INFO);
    if (!info) return;
    const u32 a = AcctCliGetFeatureAvailable(HAIR_UNLOCK_CHANGE), b = AcctCliGetFeatureAvailable(HAIR_UNLOCK_SEX);
    // With no uses of either unlock another text is shown, in place of two zero counts.
    CtlTextMlSetText(info,
                     a || b ? TextFormat(TEXT_INFO, 1u, a, 1u, b, 0u) : TextFormat(TEXT_INFO_NONE, 1u, 0u, 1u, 0u, 0u));
}

// The window's own placement where the forms give none: the pickers in a column on the left,
// each named by its label beside it (the height's beside its slider), the preview on the
// right, the boxes, slider, texts and buttons below.
void Arrange(Stylist* s, float width, float height) {
    const float pad = 6, row = 24, pickH = 96, left = width * 0.6f;
    // The labels' column: as wide as the widest label, at most a third of the pickers' room.
    float labels = 0;
    for (u32 i = 0; i < LABELS; i++)
        if (HFrame label = Child(s, C_LABEL + i)) {
            FrSize size{0, 0};
            FrGetLayoutSize(&size, label, FrSize{left, row});
            if (size.w > labels) labels = size.w;
        }
    if (labels > left / 3) labels = left / 3;
    // With labels 60 wide in a left part of 384, the controls start at x 72 and are 306 wide.
    // Without labels they start at the margin.
    const float x = labels > 0 ? pad + labels + pad : pad, room = left - pad - x;
    auto label = [&](u32 which, float top) {
        // Takes the top edge of the control and places the label one row below it, so it lines up
        // with the top of a tall picker.
        if (HFrame c = Child(s, C_LABEL + which)) FrSetRectAnchored(c, FrPoint{pad, top - row}, FrSize{labels, row});
    };
    float y = pad;
    const float third = (width - 4 * pad) / 3;
    const u32 buttons[3] = {C_APPLY, C_RANDOM, C_CANCEL};
    for (u32 i = 0; i < 3; i++)
        if (HFrame b = Child(s, buttons[i]))
            FrSetRectAnchored(b, FrPoint{pad + (float)i * (third + pad), y}, FrSize{third, row});
    y += row + pad;
    if (HFrame c = Child(s, C_COST)) FrSetRectAnchored(c, FrPoint{pad, y}, FrSize{width - 2 * pad, row});
    y += row;
    if (HFrame c = Child(s, C_INFO)) FrSetRectAnchored(c, FrPoint{pad, y}, FrSize{width - 2 * pad, row});
    y += row + pad;
    if (HFrame c = Child(s, C_HELM)) FrSetRectAnchored(c, FrPoint{pad, y}, FrSize{left / 2 - pad, row});
    if (HFrame c = Child(s, C_SEX)) FrSetRectAnchored(c, FrPoint{left / 2, y}, FrSize{left / 2 - pad, row});
    y += row + pad;
    if (HFrame c = Child(s, C_HEIGHT)) FrSetRectAnchored(c, FrPoint{x, y}, FrSize{room, row});
    label(LABEL_HEIGHT, y + row);
    y += row + pad;
    // Listed from the bottom up, so the face picker ends at the top.
    const u32 pickers[4][2] = {
        {C_PICK_SKIN, LABEL_SKIN}, {C_PICK_COLOR, LABEL_COLOR}, {C_PICK_STYLE, LABEL_STYLE}, {C_PICK_FACE, LABEL_FACE}};
    for (const auto& [id, which] : pickers) {
        if (HFrame c = Child(s, id)) FrSetRectAnchored(c, FrPoint{x, y}, FrSize{room, pickH});
        label(which, y + pickH);
        y += pickH + pad;
    }
    if (HFrame p = Child(s, C_PREVIEW); p && height > y)
        FrSetRectAnchored(p, FrPoint{left, y - 4 * (pickH + pad)}, FrSize{width - left - pad, 4 * pickH + 3 * pad});
}

void Create(const FrMsgRecord* r) {
    Stylist* s = new (MemAlloc(sizeof(Stylist), MEM_FLAG_ZERO, kSrc, ED_LINE(420))) Stylist{};
    s->frame = r->frame;
    *r->param = (uintptr_t)s;
    const FrProc button = GmShellOr(GmShell().button, CtlBtnProc);
    FrCreate(s->frame, STYLE_CHECK, C_SEX, button, (uintptr_t)TextFromId(TEXT_SEX), u"CheckboxGender");
    FrCreate(s->frame, STYLE_CHECK, C_HELM, button, (uintptr_t)TextFromId(TEXT_HELM), u"CheckboxHelm");
    FrCreate(s->frame, STYLE_BUTTON, C_APPLY, button, (uintptr_t)TextFromId(TEXT_APPLY), u"Apply");
    FrCreate(s->frame, STYLE_BUTTON, C_CANCEL, button, (uintptr_t)TextFromId(TEXT_CANCEL), u"Cancel");
    FrCreate(s->frame, STYLE_BUTTON, C_RANDOM, button, (uintptr_t)TextFromId(TEXT_RANDOM), u"Random");
    FrCreate(s->frame, 0x1040, C_PREVIEW, GmHairStylePreviewProc, 0, u"Preview");
    static const wchar* const kLabels[5] = {u"FaceLabel", u"StyleLabel", u"ColorLabel", u"ScaleLabel",
                                            u"SkinColorLabel"};
    // Same order as the LABEL_ values and kLabels: face, style, colour, height, skin.
    static const u32 kLabelTexts[5] = {84436, 84434, 84435, 84438, 84437};
    for (u32 i = 0; i < LABELS; i++)
        if (HFrame label = FrCreate(s->frame, 0, C_LABEL + i, CtlTextProc, 0, kLabels[i]))
            CtlTextSetText(label, TextFromId(kLabelTexts[i]));
    FrCreate(s->frame, 0, C_INFO, CtlTextMlProc, 0, u"InfoText");
    if (HFrame cost = FrCreate(s->frame, 0, C_COST, CtlTextMlProc, 0, u"CostText")) {
        CtlTextMlSetText(cost, TextFromId(TEXT_COST));
        // Hidden until Update finds a change.
        FrShow(cost, 0);
    }
    static const wchar* const kPickers[4] = {u"HairStylePicker", u"HairColorPicker", u"FacePicker", u"SkinColorPicker"};
    static const u32 kFeatures[4] = {HAIR_FIELD_STYLE, HAIR_FIELD_COLOR, HAIR_FIELD_FACE, HAIR_FIELD_SKIN};
    for (u32 i = 0; i < 4; i++)
        if (HFrame picker = FrCreate(s->frame, 0, C_PICK_STYLE + i, GmHairStylePickerProc, 0, kPickers[i]))
            FrSendMsg(picker, 87, (void*)(uintptr_t)kFeatures[i], nullptr);
    if (HFrame slider = FrCreate(s->frame, 0, C_HEIGHT, CtlSliderProc, 0, u"SizeSlider")) {
        const i32 range[2] = {0, HEIGHT_LARGEST};
        FrSendMsg(slider, 70, (void*)range, nullptr);
    }
    Info(s);
    // When the layout is applied, GmHairStyleProc does not call Arrange. The children must exist
    // by this point.
    s->laidOut = FrApplyLayout(s->frame, u"GmView-Hair");
    const u32 now = GmHairStyleCurrentWord();
    s->sexChange = 0;
    if (HFrame sex = Child(s, C_SEX)) FrSendMsg(sex, 71, (void*)(uintptr_t)0, nullptr);
    if (HFrame preview = Child(s, C_PREVIEW)) FrSendMsg(preview, 86, (void*)(uintptr_t)0, nullptr);
    Largest(s);
    // NONE matches no height index, so the first Set does not return early and the slider receives
    // its starting position.
    s->color = s->style = s->skin = s->face = s->height = NONE;
    SetAll(s, Field(HAIR_FIELD_STYLE, now), Field(HAIR_FIELD_COLOR, now), Field(HAIR_FIELD_FACE, now),
           Field(HAIR_FIELD_SKIN, now), GmHairStyleHeightIndex(now));
    Update(s);
    // Message 88 refreshes with scrolling. It comes after SetAll so that the selected heads are
    // known and can be brought into view.
    for (u32 id = C_PICK_STYLE; id <= C_PICK_SKIN; id++)
        if (HFrame picker = Child(s, id)) FrSendMsg(picker, 88, nullptr, nullptr);
}

// Returns 1 for any notification of a child it names, even for codes it does nothing with; only
// other children go on to the default handler.
u32 OnNotify(Stylist* s, const FrNotifyRecord* n) {
    switch (n->childId) {
    case C_APPLY:
        if (n->code == 6) Ask(s);
        return 1;
    case C_CANCEL:
        if (n->code == 6) FrDestroy(s->frame);
        return 1;
    case C_RANDOM:
        if (n->code == 6) Random(s);
        return 1;
    case C_SEX:
        if (n->code == 6) SexBox(s, n->frame);
        return 1;
    case C_HELM:
        if (n->code == 6) {
            u32 checked = 0;
            FrSendMsg(n->frame, 72, nullptr, &checked);
            if (HFrame preview = Child(s, C_PREVIEW)) FrSendMsg(preview, 91, (void*)(uintptr_t)checked, nullptr);
        }
        return 1;
    case C_BOX:
        if (n->code == 11) Accepted(s);
        return 1;
    case C_HEIGHT:
        if (n->code == 7 || n->code == 8) {
            // Both codes of the slider carry the new value, so the preview follows through Set
            // either way.
            Set(s, HAIR_FIELD_HEIGHT, (u32)(uintptr_t)n->in);
            Update(s);
        }
        return 1;
    case C_PICK_STYLE:
    case C_PICK_COLOR:
    case C_PICK_FACE:
    case C_PICK_SKIN:
        if (n->code == 8) {
            static const u32 kFields[4] = {HAIR_FIELD_STYLE, HAIR_FIELD_COLOR, HAIR_FIELD_FACE, HAIR_FIELD_SKIN};
            // kFields follows the order of the picker ids, so the distance from C_PICK_STYLE
            // selects the field.
            Set(s, kFields[n->childId - C_PICK_STYLE], (u32)(uintptr_t)n->in);
            Update(s);
        }
        return 1;
    default: return 0;
    }
}

}  // namespace

u32 GmHairStyleProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE:
        if (StylistOf(record)) EdAssertFail("!obj", kSrc, ED_LINE(500));
        Create(record);
        break;
    case FR_MSG_DESTROY:
        if (Stylist* s = StylistOf(record)) {
            MemFree(s);
            *record->param = 0;
        }
        break;
    case FR_MSG_ARRANGE:
        if (Stylist* s = StylistOf(record); s && in && !s->laidOut)
            Arrange(s, ((const float*)in)[0], ((const float*)in)[1]);
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        // Set after the default handler so that this size is the one that remains.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) *m->wanted = FrSize{640, 620};
        return r;
    }
    case FR_MSG_NOTIFY:
        if (Stylist* s = StylistOf(record); s && in && OnNotify(s, (const FrNotifyRecord*)in)) return 1;
        break;
    case LOOK_QUERY_STATE:
        if (Stylist* s = StylistOf(record); s && out) {
            // Eleven words, so the caller's buffer must hold at least that many. The last is the
            // unlock that applying would use.
            const u32 words[11] = {s->style,       s->color,       s->skin,         s->face,
                                   s->height,      s->sexChange,   s->largestStyle, s->largestColor,
                                   s->largestSkin, s->largestFace, UnlockFor(s)};
            memcpy(out, words, sizeof words);
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmHairStylePreviewProc(const FrMsgRecord* record, void* in, void* out) {
    Preview* p = PreviewOf(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        if (p) EdAssertFail("!obj", kSrc, ED_LINE(540));
        p = new (MemAlloc(sizeof(Preview), MEM_FLAG_ZERO, kSrc, ED_LINE(541))) Preview{};
        p->frame = record->frame;
        // With everything NONE, PreviewWord gives the player's current word until the window sends
        // its choices. The zeros left by allocation would instead mean feature 0.
        p->style = p->color = p->height = p->skin = p->face = NONE;
        *record->param = (uintptr_t)p;
        if (FrProc border = GmShell().border) FrPushProc(p->frame, border, 1);
        // The doll proc has to be there before the messages that follow, which this proc's own
        // switch does not handle.
        PushDoll(p->frame);
        FrSendMsg(p->frame, 71, (void*)(uintptr_t)GmHairStyleCurrentWord(), nullptr);
        PreviewDress(p);
        TurnStart(p->frame, &p->turn);
        FrSetMouseFlags(p->frame, 9, 0);
        Platform(p->frame, kGrey);
        {
            const u32 view[3] = {1, 1, 3}, preset[2] = {3, 1};
            FrSendMsg(p->frame, 77, (void*)view, nullptr);
            FrSendMsg(p->frame, 82, (void*)preset, nullptr);
        }
        FrRegisterNotice(p->frame, NOTICE_EQUIPPED);
        FrRegisterNotice(p->frame, NOTICE_UNEQUIPPED);
        return 0;
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *record->param = 0;
        }
        return 0;
    case FR_MSG_TIMER:
        if (const FrTimerMsg* m = (const FrTimerMsg*)in; p && m && m->id == TIMER_TURN) {
            float value = 0;
            const bool more = TurnStep(&p->turn, m, &value);
            TurnSend(p->frame, value);
            // The timer is set again for each step, so leaving this out on the last one ends the
            // turn.
            if (more) FrSetTimer(p->frame, TIMER_TURN, kFrame);
            return 1;
        }
        break;
    case NOTICE_EQUIPPED:
    case NOTICE_UNEQUIPPED:
        // Equipment changed while the window is open: the figure is dressed anew with the chosen
        // features kept.
        if (p) PreviewDress(p);
        return 0;
    case LOOK_QUERY_STATE:
        if (p && out) ((u32*)out)[0] = PreviewWord(p), ((u32*)out)[1] = p->headGear;
        return 1;
    default:
        // The window's requests, one field each. The same numbers mean other things to a picker:
        // 86 is the sex change here and the largest index there, so a message has to go to the
        // right kind of frame.
        if (p && record->message >= 85 && record->message <= 91) {
            const u32 v = (u32)(uintptr_t)in;
            switch (record->message) {
            case 85: p->face = v; break;
            case 86: p->sexChange = v; break;
            case 87: p->color = v; break;
            case 88: p->style = v; break;
            case 89: p->height = v; break;
            case 90: p->skin = v; break;
            case 91: p->headGear = v; break;
            }
            PreviewDress(p);
            // Any change but height starts the turn again. Height can arrive in many steps from
            // the slider, and the turn would be restarted at each.
            if (record->message != 89) TurnStart(p->frame, &p->turn);
            return 1;
        }
        break;
    }
    return FrDefProc(record, in, out);
}

u32 GmHairStylePickerProc(const FrMsgRecord* record, void* in, void* out) {
    Picker* p = PickerOf(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (p) EdAssertFail("!obj", kSrc, ED_LINE(600));
        p = new (MemAlloc(sizeof(Picker), MEM_FLAG_ZERO, kSrc, ED_LINE(601))) Picker{};
        p->frame = record->frame;
        // NONE marks a picker without heads. If largest began at 0, a first request for a single
        // option would look unchanged and build nothing.
        p->selected = p->largest = NONE;
        *record->param = (uintptr_t)p;
        if (HFrame view = FrCreate(p->frame, 0xA000, 0, CtlViewProc, 0, u"Icons")) {
            const CtlViewChildDesc content = {0, CtlFrameListProc, 0};
            CtlViewSetContent(view, &content);
            if (HFrame list = CtlViewGetContent(view)) {
                // Messages 82 and 83 hand the list the functions that arrange and measure its
                // heads. They are sent before any head is added.
                FrSendMsg(list, 82, (void*)&GmFrameListFlowArrange, nullptr);
                FrSendMsg(list, 83, (void*)&GmFrameListFlowMeasure, nullptr);
            }
        }
        FrApplyLayout(p->frame, u"GmView-StylistOptions");
        return 0;
    }
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *record->param = 0;
        }
        return 0;
    case FR_MSG_ARRANGE:
        if (HFrame view = FrGetChild(record->frame, 0); view && in)
            FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; p && n && n->childId == 0 && n->code == 6 && n->in) {
            // The click arrives wrapped: the outer record comes from the view, and its data is the
            // record of the head, whose child id is the index chosen.
            const FrNotifyRecord* item = (const FrNotifyRecord*)n->in;
            if (item->code == 8) {
                const u32 index = item->childId;
                if (index > p->largest) EdAssertFail("index <= largest", kSrc, ED_LINE(640));
                // Only reported upwards. The window fits and stores the value, then answers with
                // message 85, which moves the mark.
                FrNotifyParent(p->frame, 8, (void*)(uintptr_t)index, nullptr);
            }
            return 1;
        }
        break;
    case FR_MSG_TIMER:
        if (const FrTimerMsg* m = (const FrTimerMsg*)in; p && m && m->id == TIMER_TURN) {
            float value = 0;
            const bool more = TurnStep(&p->turn, m, &value);
            if (p->largest != NONE)
                for (u32 i = 0; i <= p->largest; i++)
                    if (HFrame o = PickerOption(p, i)) TurnSend(o, value);
            if (more) FrSetTimer(p->frame, TIMER_TURN, kFrame);
            return 1;
        }
        break;
    case 84:
        if (p) {
            // Stored before the refresh, which builds each head's word from it.
            p->base = (u32)(uintptr_t)in;
            PickerRefresh(p, false);
        }
        return 1;
    case 85:
        if (p) PickerSelect(p, (u32)(uintptr_t)in);
        return 1;
    case 86:
        if (p) PickerSetLargest(p, (u32)(uintptr_t)in);
        return 1;
    case 87:
        if (p) p->feature = (u32)(uintptr_t)in;
        return 1;
    case 88:
        if (p) PickerRefresh(p, true);
        return 1;
    case LOOK_QUERY_STATE:
        if (p && out) {
            u32* o = (u32*)out;
            o[0] = p->selected, o[1] = p->largest, o[2] = p->feature, o[3] = p->base;
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmHairStyleOptionProc(const FrMsgRecord* record, void* in, void* out) {
    Option* o = OptionOf(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(700));
        o = new (MemAlloc(sizeof(Option), MEM_FLAG_ZERO, kSrc, ED_LINE(701))) Option{};
        o->frame = record->frame;
        // The creation data points to the param word, which holds the index given when the head
        // was added.
        o->index = in ? (u32) * (const uintptr_t*)in : 0;
        *record->param = (uintptr_t)o;
        PushDoll(o->frame);
        Platform(o->frame, kUnselected);
        {
            const u32 view[3] = {0, 0, 14};
            FrSendMsg(o->frame, 77, (void*)view, nullptr);
        }
        return 0;
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        return 0;
    case 84:
        // Any non-zero value counts as selected, and a repeat of the present state does nothing.
        if (o && ((uintptr_t)in ? 1u : 0u) != o->selected) {
            o->selected = (uintptr_t)in ? 1 : 0;
            Platform(o->frame, o->selected ? kSelected : kUnselected);
            // The border drawn depends on the selection, so the frame's models are cleared when it
            // changes.
            FrClearModels(o->frame);
        }
        return 1;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; o && d) {
            const u32 size[2] = {32, 32};
            wchar name[FILE_ID_NAME_CHARS + 1] = {};
            // The two states draw on different layer bits, 0x100 when selected and 0x200 when not,
            // so a given draw adds at most one border.
            if (o->selected && (d->layers & 0x100)) {
                FileMakeIdName(257163, name);
                // The selected border reaches 4 beyond the frame on each side: {10, 10, 94, 94}
                // becomes {6, 6, 98, 98}.
                const float rect[4] = {d->frame[0] - 4, d->frame[1] - 4, d->frame[2] + 4, d->frame[3] + 4};
                FrAddNineSliceThirds(o->frame, rect, name, size, 7, 0, 8, nullptr);
            } else if (!o->selected && (d->layers & 0x200)) {
                FileMakeIdName(144524, name);
                FrAddNineSliceThirds(o->frame, d->frame, name, size, 7, 0, 9, nullptr);
            }
        }
        break;
    case FR_MSG_MOUSE_DOWN:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; o && m && m->button == 0) {
            // Sends the index up without changing this head; the mark comes back later as message
            // 84.
            FrNotifyParent(o->frame, 8, (void*)(uintptr_t)o->index, nullptr);
            return 1;
        }
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        // Each head asks for a square of 84, replacing what the default handler measured.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted)
            *m->wanted = FrSize{OPTION_SIZE, OPTION_SIZE};
        return r;
    }
    case LOOK_QUERY_STATE:
        if (o && out) ((u32*)out)[0] = o->selected, ((u32*)out)[1] = o->index;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
