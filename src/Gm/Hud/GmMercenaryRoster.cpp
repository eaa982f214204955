// The mercenary roster: the account's mercenary slots (fixed heroes of the hero table) as a row
// of portraits, a large preview of the chosen slot, its name or an explanation, the chatter
// choice, and the buttons that make the playing character a mercenary in the slot or remove
// the slot's mercenary once its name is typed.
#include <string.h>

#include <new>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Const/ConstChar.h"
#include "Const/GmName.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Item/GmItem.h"
#include "ItCli/ItCli.h"

namespace {

// Lets the player look through the mercenary slots and fill or empty the chosen one. Roster is the
// parent: Create builds the picker, preview, texts and buttons, Select pushes the chosen slot down
// to picker and preview by message, and OnNotify receives what the children report and calls
// ChCli. No mercenary data is kept in these types; MercenaryOf asks ChCli anew, so after a change
// Refresh just tells the children to reload. Picker and preview fade their dolls with timers of
// their own. Removing a mercenary goes through GmNameConfirmDlgProc, which reports 6 once the
// typed name matches.
const char kSrc[] = "GmMercenaryRoster";

enum : u32 {
    C_APPLY = 0,
    C_CANCEL = 1,
    C_RANDOM = 2,
    C_PREVIEW = 3,
    C_SPINNER = 4,
    C_COST = 5,
    C_INFO = 6,
    C_PICKER = 7,
    C_CONFIRM = 8,
    SLOTS_MAX = 8,
    CHATTER_LAST = 13,
    ACCOUNT_SLOTS_FIRST = 119,
    TEXT_NAMED_ALREADY = 93733,
    TEXT_EMPTY = 93734,
    TEXT_CONFIRM = 93646,
    TEXT_REMOVE = 93651,
    TEXT_CREATE = 93650,
    TEXT_CANCEL = 24,
    TEXT_OK = 448,
    N_ITEMS_A = 0x100000EC,
    N_ITEMS_B = 0x100000EF,
    PICKER_STORE = 84,
    PICKER_SELECT = 85,
    PICKER_COUNT = 86,
    PICKER_RELOAD = 87,
    CODE_PICKED = 8,
    ITEM_STYLE = 0x1040,
    COMPOSITE_KINDS = 3803,
    TIMER_FADE = 0,
};
const u8 kItemBack[4] = {96, 0, 16, 255}, kSelectedBack[4] = {80, 208, 240, 255},
         kPreviewBack[4] = {128, 128, 128, 255};
// The tick length sets the smoothness and not the duration, because Step adds the elapsed time
// that the timer message reports.
constexpr float kFadeSeconds = 1.0f, kFadeTick = 0.01666f;

// ---- the slots ----

u32 HeroOf(u32 slot) {
    if (slot >= SLOTS_MAX) EdAssertFail("slot < 8", kSrc, ED_LINE(60));
    return ConstCharKindToModelSlot(slot);
}

// The slot's mercenary, or null when the slot holds none.
const ChCliHeroData* MercenaryOf(u32 slot) {
    const ChCliHeroData* d = ChCliHeroFindData(HeroOf(slot));
    // A hero record without an appearance word counts as an empty slot, so callers can take
    // non-null as filled.
    return d && d->hasAppearance ? d : nullptr;
}

// Adds up three account features and stops at 8, because HeroOf accepts slots 0 to 7 and the
// picker creates no more items. Counts of 3, 4 and 2 reach 9 and return 8.
u32 SlotCount() {
    u32 sum = 0;
    for (u32 id = ACCOUNT_SLOTS_FIRST; id < ACCOUNT_SLOTS_FIRST + 3; id++) {
        sum += AcctCliGetFeatureCount(id);
        if (sum >= SLOTS_MAX) return SLOTS_MAX;
    }
    return sum;
}

// The first ten texts lie 16 ids apart, so index 3 gives 93783; 10 to 13 come from the table. A
// larger index is held at the last entry, 93911.
u32 ChatterText(u32 index) {
    static const u32 kLate[4] = {93927, 93943, 93895, 93911};
    return index < 10 ? 93735 + 16 * index : kLate[index - 10 < 4 ? index - 10 : 3];
}

// ---- what the dolls are told ----

void Opacity(HFrame doll, float opacity) { FrSendMsg(doll, 78, &opacity, nullptr); }

void PlatformColour(HFrame doll, const u8 colour[4]) {
    // The first byte goes lowest: {96, 0, 16, 255} becomes 0xFF100060. The casts come before the
    // shifts because a byte would be promoted to signed int, where 255 << 24 does not fit.
    const u32 rec[2] = {(u32)colour[0] | (u32)colour[1] << 8 | (u32)colour[2] << 16 | (u32)colour[3] << 24, 0};
    FrSendMsg(doll, 72, (void*)rec, nullptr);
}

// The mercenary's model parts: each part word is a composite kind in its low half and a dye
// in its high half (43, the plain dye, for a word without one). The server's words are not
// trusted: a kind past the table is left out.
void Parts(HFrame doll, const ChCliHeroData* d) {
    for (u32 i = 0; i < 5; i++) {
        const u32 kind = d->models[i] & 0xFFFF;
        if (!kind) continue;
        if (kind >= COMPOSITE_KINDS) {
            LogPrintf(1, "MercenaryRoster: hero %u part %u of kind %u left out", d->hero, i, kind);
            continue;
        }
        // 0x00070123 gives kind 291 with dye 7; 0x00000123 has an empty high half and gets dye 43.
        const u32 rec[3] = {kind, d->models[i] < 0x10000 ? 43u : d->models[i] >> 16, d->colours[i]};
        FrSendMsg(doll, 83, (void*)rec, nullptr);
    }
}

void Equip(HFrame doll, u32 item, u32 slot) {
    const u32 rec[3] = {item, slot, 0};
    FrSendMsg(doll, 76, (void*)rec, nullptr);
}

// The slot's mercenary, or, for an empty slot, the playing character as it would become one.
void LoadSlot(HFrame doll, u32 slot) {
    FrSendMsg(doll, 74, nullptr, nullptr);
    if (const ChCliHeroData* d = MercenaryOf(slot)) {
        FrSendMsg(doll, 71, (void*)(uintptr_t)d->hasAppearance, nullptr);
        // The preview uses one doll for all slots and may have shown the player's equipment
        // before, so slots 0 to 8 are set to item 0 ahead of the model parts.
        for (u32 s = 0; s < 9; s++) Equip(doll, 0, s);
        Parts(doll, d);
        return;
    }
    FrSendMsg(doll, 71, (void*)(uintptr_t)ChCliOwnAppearanceWord(), nullptr);
    if (!ItCliHasPlayerInventory()) return;
    const ItCliInvId inventory = ItCliGetInventoryAgent();
    const u32 mode = ChCliGetModeBits();
    for (u32 s = 2; s <= 8; s++) {
        // Slots 7 and 8 are taken over only when mode bits 0x10 and 0x40 are set; otherwise no
        // message is sent for them.
        if ((s == 7 && !(mode & 0x10)) || (s == 8 && !(mode & 0x40))) continue;
        u32 visible = 0;
        const u32 item = ItCliGetEquippedItem(inventory, s, &visible);
        // An item that is not visible is sent as 0 rather than skipped.
        Equip(doll, visible ? item : 0, s);
    }
}

// A fade of the dolls' opacity from 0 to 1, stepped by timer 0.
struct Fade {
    // Begins at the end value, so a Fade that was not started counts as finished.
    float elapsed = kFadeSeconds;
    void Start(HFrame frame) {
        elapsed = 0;
        FrSetTimer(frame, TIMER_FADE, kFadeTick);
    }
    // The opacity after a tick; restarts the timer until the fade ends.
    float Step(HFrame frame, float seconds) {
        // Clamped so that the result ends at exactly 1: 0.99 plus 0.02 gives 1, and no further
        // timer is set.
        elapsed = elapsed + seconds < kFadeSeconds ? elapsed + seconds : kFadeSeconds;
        if (elapsed < kFadeSeconds) FrSetTimer(frame, TIMER_FADE, kFadeTick);
        return elapsed / kFadeSeconds;
    }
};

float TickSeconds(const void* in) { return in ? ((const FrTimerMsg*)in)->elapsed : kFadeTick; }

// ---- the preview ----

struct Preview {
    HFrame frame;
    u32 slot;
    Fade fade;
};

HFrame PreviewDoll(const Preview* o) { return FrGetChild(o->frame, 0); }

void PreviewLoad(Preview* o) {
    HFrame doll = PreviewDoll(o);
    if (!doll) return;
    LoadSlot(doll, o->slot);
    // Set to 0 before the first tick, so the model just loaded rises from nothing and does not
    // flash at the opacity of the former one.
    Opacity(doll, 0);
    o->fade.Start(o->frame);
}

// ---- the picker ----

struct Picker {
    HFrame frame;
    i32 selected;
    u32 count;
    Fade fade;
};

void PickerMark(Picker* o, i32 slot, u32 on) {
    if (slot < 0) return;
    if (HFrame item = FrGetChild(o->frame, (u32)slot)) {
        PlatformColour(item, on ? kSelectedBack : kItemBack);
        FrClearModels(item);
    }
}

void PickerCount(Picker* o, u32 count) {
    // An unchanged count leaves the items as they are. Otherwise all eight possible ids are
    // cleared first, since the old count may be larger than the new.
    if (count == o->count) return;
    for (u32 i = 0; i < SLOTS_MAX; i++)
        if (HFrame item = FrGetChild(o->frame, i)) FrDestroy(item);
    o->count = count;
    for (u32 i = 0; i < count; i++) {
        HFrame item = FrCreate(o->frame, ITEM_STYLE, i, GmDollProc, 0, nullptr);
        if (!item) continue;
        // The selection outlives the rebuild, so its item is marked again here. The models come
        // later, with PICKER_RELOAD.
        PlatformColour(item, (i32)i == o->selected ? kSelectedBack : kItemBack);
        const u32 view[3] = {0, 0, 0};
        FrSendMsg(item, 77, (void*)view, nullptr);
    }
    FrUpdateLayout(o->frame);
}

void PickerReload(Picker* o) {
    for (u32 i = 0; i < o->count && i < SLOTS_MAX; i++) {
        HFrame item = FrGetChild(o->frame, i);
        if (!item) continue;
        const ChCliHeroData* d = MercenaryOf(i);
        FrSendMsg(item, 71, (void*)(uintptr_t)(d ? d->hasAppearance : 0), nullptr);
        if (d) {
            Parts(item, d);
            const u32 preset[2] = {0, 1};
            Opacity(item, 0);
            FrSendMsg(item, 82, (void*)preset, nullptr);
        } else {
            Opacity(item, 0);
        }
    }
    o->fade.Start(o->frame);
}

void PickerTick(Picker* o, float seconds) {
    // Step runs once per tick for the whole row; inside the loop the fade would advance once per
    // item.
    const float opacity = o->fade.Step(o->frame, seconds);
    // MercenaryOf is asked on each tick, so an empty slot is held at 0 while the others rise.
    for (u32 i = 0; i < o->count && i < SLOTS_MAX; i++)
        if (HFrame item = FrGetChild(o->frame, i)) Opacity(item, MercenaryOf(i) ? opacity : 0);
}

// The portraits in a row, 84 units square each.
void PickerArrange(Picker* o, float height) {
    const float side = 84;
    // Three items stand at x 0, 84 and 168. In a row taller than 84 they sit at its top edge, for
    // example at y 16 when the height is 100.
    for (u32 i = 0; i < o->count; i++)
        if (HFrame item = FrGetChild(o->frame, i))
            FrSetRectAnchored(item, FrPoint{i * side, height > side ? height - side : 0}, FrSize{side, side});
}

// ---- the name confirmation ----

enum : u32 { D_TEXT = 0, D_EDIT = 1, D_OK = 2, D_CANCEL = 3, NAME_CHARS = 128 };

FrProc ButtonProc() { return GmShellOr(GmShell().button, CtlBtnProc); }

// True when the text in the edit equals name. Just the typed side is normalised, so name has to be
// in that form already; a missing edit or a null name gives false, which keeps the removal from
// being confirmed.
bool Typed(HFrame dialog, const wchar* name) {
    HFrame edit = FrGetChild(dialog, D_EDIT);
    if (!edit || !name) return false;
    wchar typed[NAME_CHARS] = {};
    CtlEditGetText(edit, NAME_CHARS, typed);
    GmNameNormalize(typed);
    return StrCmpW(typed, name, NAME_CHARS) == 0;
}

float ChildExtent(HFrame f, u32 id, float width, bool tall) {
    HFrame c = FrGetChild(f, id);
    if (!c) return 0;
    FrSize s{0, 0};
    FrGetLayoutSize(&s, c, FrSize{width, 0});
    return tall ? s.h : s.w;
}

// ---- the roster window ----

struct Roster {
    HFrame frame;
    // -1 before the first Select, which Create makes right away; signed for that reason.
    i32 selected;
    i32 chatter;
    u32 count;
};

void Show(HFrame f, u32 id, u32 on) {
    if (HFrame c = FrGetChild(f, id)) FrShow(c, on);
}
void Enable(HFrame f, u32 id, u32 on) {
    if (HFrame c = FrGetChild(f, id)) FrEnable(c, on);
}

void ShowChatter(Roster* o) {
    if (HFrame cost = FrGetChild(o->frame, C_COST)) CtlTextMlSetText(cost, TextFromId(ChatterText((u32)o->chatter)));
}

// Whether a slot already holds a mercenary named after the playing character.
bool NamedAfterPlayer(const Roster* o) {
    const wchar* own = ChCliPlayerGetAccountName(ChCliOwnPlayerNumber());
    // Without an own name there is nothing to match; an empty string would otherwise equal the
    // name of an unnamed mercenary.
    if (!own || !own[0]) return false;
    for (u32 s = 0; s < o->count; s++)
        if (const ChCliHeroData* d = MercenaryOf(s); d && StrCmpW(d->name, own, 20) == 0) return true;
    return false;
}

// Makes slot the current one, passes it to preview and picker, and sets the texts and controls to
// fit a filled or an empty slot. A slot equal to count wraps to 0: with 3 slots, 3 selects the
// first.
void Select(Roster* o, u32 slot) {
    if (slot == o->count) slot = 0;
    o->selected = (i32)slot;
    HFrame f = o->frame;
    if (HFrame preview = FrGetChild(f, C_PREVIEW)) FrSendMsg(preview, PICKER_SELECT, (void*)(uintptr_t)slot, nullptr);
    if (HFrame picker = FrGetChild(f, C_PICKER)) FrSendMsg(picker, PICKER_SELECT, (void*)(uintptr_t)slot, nullptr);
    HFrame info = FrGetChild(f, C_INFO);
    // With no slots at all, slot and count are both 0, so MercenaryOf is not asked and the branch
    // for an empty slot follows.
    if (const ChCliHeroData* d = slot < o->count ? MercenaryOf(slot) : nullptr) {
        if (info) CtlTextMlSetText(info, TextFormat(8, TEXT_PARAM_STR1, d->name, 0u));
        Enable(f, C_APPLY, 1);
        Enable(f, C_RANDOM, 0);
        Show(f, C_SPINNER, 0);
        Show(f, C_COST, 0);
        return;
    }
    // When a slot already bears the player's name, creating is disabled and the chatter choice is
    // hidden, so the three controls below share one condition.
    const bool exists = NamedAfterPlayer(o);
    if (info) CtlTextMlSetText(info, TextFromId(exists ? TEXT_NAMED_ALREADY : TEXT_EMPTY));
    Enable(f, C_APPLY, 0);
    Enable(f, C_RANDOM, exists ? 0 : 1);
    Show(f, C_SPINNER, exists ? 0 : 1);
    Show(f, C_COST, exists ? 0 : 1);
}

// After the slot's hero was made or removed: the portraits and the preview show it again.
void Refresh(Roster* o) {
    const u32 slot = (u32)o->selected;
    if (HFrame preview = FrGetChild(o->frame, C_PREVIEW))
        FrSendMsg(preview, PICKER_SELECT, (void*)(uintptr_t)slot, nullptr);
    // The picker ignores a PICKER_SELECT for the slot it already has, so it needs the separate
    // reload; the preview loads again on each select.
    if (HFrame picker = FrGetChild(o->frame, C_PICKER))
        FrSendMsg(picker, PICKER_RELOAD, (void*)(uintptr_t)slot, nullptr);
    Select(o, slot);
}

void Create(Roster* o) {
    HFrame f = o->frame;
    const FrProc button = ButtonProc();
    if (HFrame b = FrCreate(f, 0x20000, C_APPLY, button, 0, u"Apply")) CtlBtnSetText(b, TextFromId(TEXT_REMOVE));
    if (HFrame b = FrCreate(f, 0x20000, C_CANCEL, button, 0, u"Cancel")) CtlBtnSetText(b, TextFromId(TEXT_CANCEL));
    FrCreate(f, 0x8000, C_SPINNER, GmMercenaryChatterProc, 0, u"SpinnerChatter");
    if (HFrame b = FrCreate(f, 0x20000, C_RANDOM, button, 0, u"Random")) CtlBtnSetText(b, TextFromId(TEXT_CREATE));
    FrCreate(f, 0x1040, C_PREVIEW, GmMercenaryPreviewProc, 0, u"Preview");
    FrCreate(f, 0, C_INFO, CtlTextMlProc, 0, u"InfoText");
    FrCreate(f, 0, C_COST, CtlTextMlProc, 0, u"CostText");
    FrCreate(f, 0, C_PICKER, GmMercenaryPickerProc, 0, u"RosterPicker");
    // These fields must be set before Select, which reads count to tell a filled slot from an
    // empty one.
    o->selected = -1;
    o->chatter = 0;
    o->count = SlotCount();
    HFrame picker = FrGetChild(f, C_PICKER);
    // The count creates the portrait items, the selection marks one, and the reload at the end
    // fills them and starts the fade.
    if (picker) FrSendMsg(picker, PICKER_COUNT, (void*)(uintptr_t)o->count, nullptr);
    Select(o, 0);
    ShowChatter(o);
    if (picker) FrSendMsg(picker, PICKER_RELOAD, nullptr, nullptr);
}

void Step(Roster* o, i32 step) {
    // Wraps in both directions: from 0 a step of -1 gives 13, and from 13 a step of 1 gives 0.
    o->chatter += step;
    if (o->chatter < 0) o->chatter = CHATTER_LAST;
    if (o->chatter > (i32)CHATTER_LAST) o->chatter = 0;
    ShowChatter(o);
}

void OnNotify(Roster* o, const FrNotifyRecord* n) {
    HFrame f = o->frame;
    const u32 slot = o->selected < 0 ? 0 : (u32)o->selected;
    switch (n->childId) {
    case C_APPLY:
        // count is tested because with no slots the selection is still 0.
        if (n->code != 6 || o->count == 0) return;
        if (const ChCliHeroData* d = MercenaryOf(slot); d && !FrGetChild(f, C_CONFIRM)) {
            // The dialog receives the address of this local pointer and copies the string while it
            // is being created, so neither has to outlive the call.
            const wchar* name = d->name;
            if (HFrame dlg = FrCreate(f, 0x30, C_CONFIRM, GmNameConfirmDlgProc, (uintptr_t)&name, nullptr))
                FrUpdateLayout(dlg);
        }
        return;
    case C_CANCEL:
        if (n->code == 6) FrDestroy(f);
        return;
    case C_RANDOM:
        // The conditions are checked again at the press, because the button's enabled state dates
        // from the last Select and the slot may have been filled since.
        if (n->code != 6 || o->count == 0 || MercenaryOf(slot) || !FrIsEnabled(n->frame)) return;
        ChCliHeroEnableOwn(HeroOf(slot), (u32)o->chatter);
        Refresh(o);
        return;
    case C_SPINNER:
        if (n->code == 7) Step(o, 1);
        else if (n->code == 6) Step(o, -1);
        return;
    case C_PICKER: {
        const u32 picked = (u32)(uintptr_t)n->in;
        if (n->code == CODE_PICKED && picked <= o->count) Select(o, picked);
        return;
    }
    case C_CONFIRM:
        // The dialog sends 7 when cancelled, which has no effect here.
        if (n->code == 6 && MercenaryOf(slot)) {
            ChCliHeroDisableOwn(HeroOf(slot));
            Refresh(o);
        }
        return;
    default: return;
    }
}

// The portraits along the bottom, the preview beside the texts and the buttons under them.
void Arrange(HFrame f, float w, float h) {
    // row must match the side of 84 used by PickerArrange; y grows upwards.
    const float line = FrGetTextLineHeight(f), row = 84;
    if (HFrame picker = FrGetChild(f, C_PICKER)) FrSetRectAnchored(picker, FrPoint{0, 0}, FrSize{w, row});
    // At 672 by 420 with a line of 20, half is 336 and top is 316; a window too low gives 0
    // instead of a negative height.
    const float top = h - row - line > 0 ? h - row - line : 0, half = w / 2;
    if (HFrame preview = FrGetChild(f, C_PREVIEW))
        FrSetRectAnchored(preview, FrPoint{0, row + line}, FrSize{half, top});
    float y = h;
    for (u32 id : {(u32)C_INFO, (u32)C_SPINNER, (u32)C_COST}) {
        HFrame c = FrGetChild(f, id);
        if (!c) continue;
        const float ch = ChildExtent(f, id, half - line, true);
        y -= ch + line / 2;
        FrSetRectAnchored(c, FrPoint{half + line / 2, y}, FrSize{half - line, ch});
    }
    float x = w;
    for (u32 id : {(u32)C_CANCEL, (u32)C_APPLY, (u32)C_RANDOM}) {
        HFrame c = FrGetChild(f, id);
        if (!c) continue;
        FrSize s{0, 0};
        FrGetLayoutSize(&s, c, FrSize{half, h});
        x -= s.w;
        FrSetRectAnchored(c, FrPoint{x, row + line}, s);
        x -= line / 2;
    }
}

template <class T>
T* Of(const FrMsgRecord* r) {
    return r->param ? (T*)*r->param : nullptr;
}

template <class T>
T* Make(const FrMsgRecord* r, T value, u32 line) {
    // A frame owns one state object; a second create message would overwrite the pointer and lose
    // the first.
    if (Of<T>(r)) EdAssertFail("!obj", kSrc, line);
    T* o = new (MemAlloc(sizeof(T), 0, kSrc, line)) T(value);
    *r->param = (uintptr_t)o;
    return o;
}

template <class T>
void Free(const FrMsgRecord* r) {
    if (T* o = Of<T>(r)) {
        // The object was built by placement new in MemAlloc memory, so the destructor is called by
        // hand before the block is released.
        o->~T();
        MemFree(o);
        *r->param = 0;
    }
}

}  // namespace

u32 GmMercenaryRosterProc(const FrMsgRecord* record, void* in, void* out) {
    Roster* o = Of<Roster>(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        o = Make<Roster>(record, Roster{record->frame, -1, 0, 0}, ED_LINE(380));
        Create(o);
        break;
    case FR_MSG_DESTROY: Free<Roster>(record); break;
    case FR_MSG_NOTIFY:
        if (o && in) OnNotify(o, (const FrNotifyRecord*)in);
        return 0;
    case FR_MSG_ARRANGE:
        if (in) Arrange(record->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) *m->wanted = FrSize{SLOTS_MAX * 84, 420};
        return 0;
    case GM_HUD_QUERY_STATE:
        if (o && out) *(GmMercenaryState*)out = GmMercenaryState{o->selected, o->chatter, o->count};
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The chatter choice: a previous and a next button telling the roster 6 and 7.
u32 GmMercenaryChatterProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: {
        const u32 r = FrDefProc(record, in, out);
        const FrProc button = ButtonProc();
        if (HFrame b = FrCreate(record->frame, 0, 0, button, 0, nullptr)) CtlBtnSetText(b, u"\x0108\x0107<\x0001");
        if (HFrame b = FrCreate(record->frame, 0, 1, button, 0, nullptr)) CtlBtnSetText(b, u"\x0108\x0107>\x0001");
        return r;
    }
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; n && n->code == 6)
            FrNotifyParent(record->frame, n->childId == 1 ? 7 : 6, nullptr, nullptr);
        return 0;
    case FR_MSG_ARRANGE:
        if (in) {
            // Two squares as high as the control, one at either end: 120 by 30 puts them at x 0
            // and 90.
            const float w = ((const float*)in)[0], h = ((const float*)in)[1];
            for (u32 i = 0; i < 2; i++)
                if (HFrame b = FrGetChild(record->frame, i))
                    FrSetRectAnchored(b, FrPoint{i ? w - h : 0, 0}, FrSize{h, h});
        }
        return 0;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            // One and a half lines high and, without a given width, four times that wide: a line
            // of 20 gives 120 by 30.
            const float line = FrGetTextLineHeight(record->frame) * 1.5f;
            *m->wanted = FrSize{m->w > 0 ? m->w : 4 * line, line};
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmMercenaryPickerProc(const FrMsgRecord* record, void* in, void* out) {
    Picker* o = Of<Picker>(record);
    switch (record->message) {
    case FR_MSG_CREATE: o = Make<Picker>(record, Picker{record->frame, -1, 0, Fade{}}, ED_LINE(440)); break;
    case FR_MSG_DESTROY: Free<Picker>(record); break;
    case PICKER_COUNT:
        // Capped at 8 because HeroOf and the item loops cover slots 0 to 7.
        if (o) PickerCount(o, (u32)(uintptr_t)in < SLOTS_MAX ? (u32)(uintptr_t)in : SLOTS_MAX);
        return 1;
    case PICKER_SELECT:
        // Selecting the current slot again changes nothing, so the roster can repeat the message
        // freely.
        if (o && (i32)(uintptr_t)in != o->selected) {
            PickerMark(o, o->selected, 0);
            o->selected = (i32)(uintptr_t)in;
            PickerMark(o, o->selected, 1);
        }
        return 1;
    case PICKER_STORE:
    case PICKER_RELOAD:
        if (o) PickerReload(o);
        return 1;
    case FR_MSG_TIMER:
        if (o && in && ((const FrTimerMsg*)in)->id == TIMER_FADE) PickerTick(o, TickSeconds(in));
        return 0;
    case FR_MSG_NOTIFY:
        // A portrait pressed: the roster hears the slot.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; o && n && n->code == 6 && n->childId < o->count)
            FrNotifyParent(record->frame, CODE_PICKED, (void*)(uintptr_t)n->childId, nullptr);
        return 0;
    case FR_MSG_ARRANGE:
        if (o && in) PickerArrange(o, ((const float*)in)[1]);
        return 0;
    case GM_HUD_QUERY_STATE:
        if (o && out) *(u32*)out = o->count;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmMercenaryPreviewProc(const FrMsgRecord* record, void* in, void* out) {
    Preview* o = Of<Preview>(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        o = Make<Preview>(record, Preview{record->frame, 0, Fade{}}, ED_LINE(480));
        if (HFrame doll = FrCreate(record->frame, 0x1000, 0, GmDollProc, 0, nullptr)) {
            PlatformColour(doll, kPreviewBack);
            const u32 view[3] = {1, 1, 6}, preset[2] = {6, 1};
            FrSendMsg(doll, 77, (void*)view, nullptr);
            FrSendMsg(doll, 82, (void*)preset, nullptr);
        }
        PreviewLoad(o);
        // An empty slot shows the player's own equipment, so the two item notices load the doll
        // again.
        FrRegisterNotice(record->frame, N_ITEMS_A);
        FrRegisterNotice(record->frame, N_ITEMS_B);
        break;
    }
    case FR_MSG_DESTROY: Free<Preview>(record); break;
    case PICKER_SELECT: {
        const u32 slot = (u32)(uintptr_t)in;
        if (slot >= SLOTS_MAX) {
            EdAssertFail("slot < 8", kSrc, ED_LINE(495));
            return 1;
        }
        if (o) {
            // Loads even when the slot is unchanged; Refresh depends on that to show a mercenary
            // just made or removed.
            o->slot = slot;
            PreviewLoad(o);
        }
        return 1;
    }
    case N_ITEMS_A:
    case N_ITEMS_B:
        if (o) PreviewLoad(o);
        return 0;
    case FR_MSG_TIMER:
        // Step sets the next timer, so without a doll the fade stops here.
        if (o && in && ((const FrTimerMsg*)in)->id == TIMER_FADE)
            if (HFrame doll = PreviewDoll(o)) Opacity(doll, o->fade.Step(o->frame, TickSeconds(in)));
        return 0;
    case FR_MSG_ARRANGE:
        if (o && in)
            if (HFrame doll = PreviewDoll(o))
                FrSetRectAnchored(doll, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        return 0;
    case GM_HUD_QUERY_STATE:
        if (o && out) *(u32*)out = o->slot;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The creation value points to a pointer to the name to type.
u32 GmNameConfirmDlgProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame f = record->frame;
    // The dialog's own copy of the name, held in the param slot from create to destroy. The create
    // branch stores it and does not use this earlier value.
    const wchar* name = (const wchar*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const wchar* const* given = in ? *(const wchar* const* const*)in : nullptr;
        if (!given || !*given) EdAssertFail("name", kSrc, ED_LINE(530));
        *record->param = (uintptr_t)StrDupW(given && *given ? *given : u"");
        const u32 result = FrDefProc(record, in, out);
        FrSetTextStyle(f, 8);
        FrCreate(f, 0x300, D_TEXT, CtlTextProc,
                 (uintptr_t)TextFormat(TEXT_CONFIRM, TEXT_PARAM_STR1, (const wchar*)*record->param, 0u), nullptr);
        const GmShellCalls& shell = GmShell();
        HFrame edit = FrCreate(f, 0x2C300, D_EDIT, GmShellOr(shell.edit, CtlEditProc), 0, nullptr);
        const FrProc button = ButtonProc();
        if (HFrame ok = FrCreate(f, 0x24300, D_OK, button, 0, nullptr)) {
            CtlBtnSetText(ok, TextFromId(TEXT_OK));
            // Stays disabled until a notification from the edit finds the name typed in full.
            FrEnable(ok, 0);
        }
        if (HFrame cancel = FrCreate(f, 0x22300, D_CANCEL, button, 0, nullptr))
            CtlBtnSetText(cancel, TextFromId(TEXT_CANCEL));
        GmViewPushDialogProc(f, 0);
        if (edit) FrSetFocus(edit);
        return result;
    }
    case FR_MSG_DESTROY: {
        // The default handling runs before the name is freed, so messages it may cause can still
        // read it.
        const u32 result = FrDefProc(record, in, out);
        MemFree((void*)*record->param);
        *record->param = 0;
        return result;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->code != 6) break;
        if (n->childId == D_EDIT) {
            if (HFrame ok = FrGetChild(f, D_OK)) FrEnable(ok, Typed(f, name) ? 1 : 0);
        } else if (n->childId == D_OK || n->childId == D_CANCEL) {
            // A stale enable must not remove the mercenary: the name is checked again.
            const bool confirmed = n->childId == D_OK && Typed(f, name);
            if (n->childId == D_OK && !confirmed) return 0;
            // The parent is told before the frame is destroyed, because name is freed in the
            // destroy message.
            FrNotifyParent(f, confirmed ? 6 : 7, confirmed ? (void*)name : nullptr, nullptr);
            // The parent's handler may have destroyed this dialog already.
            if (FrIsValid(f)) FrDestroy(f);
        }
        return 0;
    }
    case FR_MSG_ARRANGE: {
        if (!in || !((const float*)in)[0] || !((const float*)in)[1]) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1], line = FrGetTextLineHeight(f);
        float y = h;
        for (u32 id : {(u32)D_TEXT, (u32)D_EDIT}) {
            const float ch = ChildExtent(f, id, w, true);
            y -= ch;
            if (HFrame c = FrGetChild(f, id)) FrSetRectAnchored(c, FrPoint{0, y}, FrSize{w, ch});
            y -= line;
        }
        float x = w;
        for (u32 id : {(u32)D_OK, (u32)D_CANCEL}) {
            float bw = ChildExtent(f, id, 120, false);
            // Buttons are at least 120 wide and stand side by side from the right: at 300 wide, OK
            // is at 180 and cancel at 60.
            bw = bw > 120 ? bw : 120;
            x -= bw;
            if (HFrame c = FrGetChild(f, id))
                FrSetRectAnchored(c, FrPoint{x, 0}, FrSize{bw, ChildExtent(f, id, bw, true)});
        }
        return 0;
    }
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            const float line = FrGetTextLineHeight(f);
            // The dialog is as wide as the wider of text and edit, measured at a limit of 300, and
            // at least 240.
            float w = 240;
            for (u32 id : {(u32)D_TEXT, (u32)D_EDIT})
                w = ChildExtent(f, id, 300, false) > w ? ChildExtent(f, id, 300, false) : w;
            // The buttons share a row, so just the higher one counts. Text 40, edit 24, two lines
            // of 16 and buttons of 30 make 126.
            const float ok = ChildExtent(f, D_OK, 120, true), cancel = ChildExtent(f, D_CANCEL, 120, true);
            *m->wanted = FrSize{w, ChildExtent(f, D_TEXT, 300, true) + ChildExtent(f, D_EDIT, 300, true) + 2 * line +
                                       (ok > cancel ? ok : cancel)};
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
