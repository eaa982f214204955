// The creation's clothing colours page: a group per piece of starting clothing (head, torso,
// legs, hands, feet) with the item's icon and a row of dye swatches; the head group also has
// the box that shows or hides the head gear on the preview. A chosen colour goes to the
// creation context, which asks the server to re-dye the preview.
#include "Base/Rtl/Handle.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Gr/GrBuild.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"
#include "Ui/CharCreate.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/CrInt.h"
#include "Ui/Ui.h"
#include "Ui/UiIcon.h"
#include "Ui/UiInt.h"

namespace {

// The page holds five groups, and each group holds an icon and a swatch row. A press climbs this
// tree: CrSwatches reports an index, CrItemColorGroup adds its slot, and CrItemColorPage turns the
// pair into a dye colour for the context. State flows down the other way, with the page reading
// each slot's item and colour from the context and sending them to the group as GROUP_ITEM,
// GROUP_COLOUR and GROUP_REFRESH. Hovering over a group lights it and dims the rest.
enum : u32 {
    GROUPS = 5,
    SWATCHES = 8,
    // On the page, child ids 0 to 4 are the groups, equal to their slots, so the labels take 5 to
    // 9.
    FIRST_LABEL = 5,
    ID_SHOW_HEAD = 0,
    ID_ICON = 1,
    ID_COLORS = 2,
    SHOW_HEAD_TEXT = 409,
    LABEL_COLOUR = 0xFFB8EAFF,
    NOTICE_GAME_CLOSED = 0x1000010D,
    SOUND_CHECK = 175328,
    SOUND_COLOUR = 175328,
    // Group requests.
    GROUP_COLOUR = 70,
    GROUP_ITEM = 71,
    GROUP_REFRESH = 72,
    // Swatch row request: the chosen swatch (-1 none).
    SWATCH_SELECT = 70,
    // Request numbers only need to be unique per receiver: 70 means a colour to a group but a
    // swatch index to a swatch row.
    ICON_ITEM = 75,
};
// Swatches repeat every 28 units; drawing, measuring and hit testing all rely on that pitch. kDim
// and kLit are group opacities.
const float kSwatch = 24, kSwatchGap = 4, kDim = 0.1f, kLit = 1.0f, kHighlightFade = 0.25f;

// This table and the two after it are indexed by slot, so their order must stay the same.
const wchar* const kGroups[GROUPS] = {u"Head", u"Torso", u"Legs", u"Hands", u"Feet"};
const wchar* const kLabels[GROUPS] = {u"HeadLabel", u"TorsoLabel", u"LegsLabel", u"HandsLabel", u"FeetLabel"};
const u32 kLabelTexts[GROUPS] = {385, 386, 387, 388, 389};

// Picks the layouts without a head colour. The page passes the context's profession, while
// ShowItem passes a byte from the item's data.
bool NoHelmColour(u32 profession) { return profession == 6 || profession == 9; }

// Finds the swatch for a dye colour, stopping at the first zero entry. A colour that is not
// offered gives 0xFFFFFFFF, which becomes -1 as an i32 and so selects nothing.
u32 SwatchOf(u32 colour) {
    for (u32 i = 0; i < SWATCHES && ConstDyeCreationColor(i); i++)
        if (ConstDyeCreationColor(i) == colour) return i;
    return 0xFFFFFFFFu;
}

// ---- the item's icon ----

u32 CrItemIconProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: FrSetMouseFlags(frame, 0, ~0u); break;
    case ICON_ITEM:
        // {0, item, 0}: an item id to show (0 none).
        FrSetUserData(frame, in ? ((const u32*)in)[1] : 0);
        FrClearModels(frame);
        return 0;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        const u32 item = (u32)FrGetUserData(frame);
        // The item is looked up again at each draw, so an id whose item is gone draws no icon.
        if (!d || !(d->layers & 1) || !item || !ItCliItemExists(item)) break;
        HGrTexture texture = UiIconGetItem(item);
        if (!texture) break;
        HGrMaterial material = CrTextureMaterial(texture);
        // The material holds the texture through its own handle, so this one can be closed whether
        // or not the material was made.
        HandleClose(texture);
        if (material) {
            const float rect[4] = {0, 0, d->width, d->height}, extent[2] = {1, 1}, origin[2] = {0, 0};
            FrAddMaterialQuad(frame, rect, material, extent, origin, 0, nullptr);
            HandleClose(material);
        }
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the swatch row: one swatch per offered dye colour; a press notifies 6 with its index ----

class CrSwatches : public UiCtlInstance {
public:
    i32 selected = -1;

    // Counts up to the first zero colour, at most 8, so a gap in the colour list would hide all
    // that follows it.
    static u32 Count() {
        u32 n = 0;
        while (n < SWATCHES && ConstDyeCreationColor(n)) n++;
        return n;
    }

    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d || !(d->layers & 1)) return;
        for (u32 i = 0; i < Count(); i++) {
            // Black is the fallback when a dye has no colour record.
            u8 bgr[3] = {0, 0, 0};
            if (const ConstDyeRec* rec = ConstItemGetDyeColor(ConstDyeCreationColor(i), 0))
                ConstColorRecordToRgb(rec, bgr);
            const u8 colour[4] = {bgr[0], bgr[1], bgr[2], 255};
            HGrMaterial material = GrBuildColorMaterialDefault(colour);
            // Swatch 2, for example, covers x 56 to 80.
            const float x = i * (kSwatch + kSwatchGap);
            const float rect[4] = {x, 0, x + kSwatch, kSwatch}, extent[2] = {1, 1}, origin[2] = {0, 0};
            if (material) FrAddMaterialQuad(frame, rect, material, extent, origin, 0, nullptr);
            HandleCloseSafe(material);
            // Added after the swatch's own quad. A selection of -1 matches no index, so no outline
            // appears.
            if ((i32)i == selected) FrAddOutline(frame, rect, 0xFFFFFFFF, 0, 1, nullptr);
        }
    }

    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // The last swatch has no gap after it: eight swatches need 8 * 28 - 4 = 220 units.
        if (m && m->wanted) *m->wanted = FrSize{Count() * (kSwatch + kSwatchGap) - kSwatchGap, kSwatch};
    }

    // Turns a press with button 0 into a swatch index for the parent. The selection does not
    // change here; it follows when SWATCH_SELECT arrives.
    void OnMouseDown(void* in) override {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!m || m->button != 0) return;
        FrSize size{};
        FrPoint position{};
        FrSize parent{};
        u32 flags = 0;
        FrGetGeometry(frame, &position, &size, &parent, &flags);
        // Client coordinates, or -1..1 across the frame for a frame of style 0x40.
        const float x = FrTestStyle(frame, FR_STYLE_OWN_DRAW) ? (m->x + 1) / 2 * size.w : m->x;
        // A gap belongs to the swatch on its left: x 54 still gives index 1.
        const u32 index = (u32)(x / (kSwatch + kSwatchGap));
        if (x < 0 || index >= Count()) return;
        FrNotifyParent(frame, 6, (void*)(uintptr_t)index, nullptr);
    }

    static bool HookMessage(u32 m) { return m == SWATCH_SELECT; }
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        // The index travels in the pointer value itself, and going through intptr_t keeps -1
        // intact.
        selected = (i32)(intptr_t)in;
        FrClearModels(frame);
        return 0;
    }
};

u32 CrSwatchesProc(const FrMsgRecord* record, void* in, void* out) {
    return UiCtlInstanceProc<CrSwatches>(record, in, out);
}

// ---- a group ----

class CrItemColorGroup : public UiCtlInstance {
public:
    u32 slot = 0;

    HFrame Colors() const { return FrGetChild(frame, ID_COLORS); }

    const wchar* NormalLayout() const {
        return slot == 0 ? u"CharCreate-ItemColorPickHead" : u"CharCreate-ItemColorPick";
    }

    void OnCreate(void* in) override {
        // The creation argument points to the value the page passed, which is the slot number;
        // without one the group acts as the head.
        slot = in ? (u32) * (const uintptr_t*)in : 0;
        FrCreate(frame, 0, ID_ICON, CrItemIconProc, 0, u"ItemIcon");
        FrCreate(frame, 256, ID_COLORS, CrSwatchesProc, 0, u"Colors");
        // Only the head group gets the box. OnNotify depends on this, using the child's presence
        // to recognise the head.
        if (slot == 0) {
            HFrame box =
                FrCreate(frame, 0x8000, ID_SHOW_HEAD, UiCtlBtnProc, (uintptr_t)TextFromId(SHOW_HEAD_TEXT), u"ShowHead");
            (void)box;
        }
        FrApplyLayout(frame, NormalLayout());
        FrRegisterNotice(frame, NOTICE_GAME_CLOSED);
    }

    // Shows an item, with 0 clearing the icon, and decides whether the swatches are visible. They
    // are hidden only in the head group, and only for an existing item whose data byte is 6 or 9;
    // in other cases they return with the normal layout.
    void ShowItem(u32 item) {
        const u32 rec[3] = {0, item, 0};
        if (HFrame icon = FrGetChild(frame, ID_ICON)) FrSendMsg(icon, ICON_ITEM, (void*)rec, nullptr);
        bool noColour = false;
        if (slot == 0 && item && ItCliItemExists(item))
            if (const ItCliItemData* data = ItCliGetItemData(item)) noColour = NoHelmColour(data->byte);
        if (HFrame colors = Colors()) FrShow(colors, noColour ? 0 : 1);
        FrApplyLayout(frame, noColour ? u"CharCreate-ItemColorNoHelmColor" : NormalLayout());
        FrInvalidateLayout(frame);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return;
        if (n->childId == ID_COLORS && n->code == 6) {
            // The pair sits on the stack, so the parent must read it before the notification
            // returns.
            u32 rec[2] = {slot, (u32)(uintptr_t)n->in};
            FrNotifyParent(frame, 7, rec, nullptr);
            // The parent's handler may have destroyed this frame, so its children must not be
            // touched before this check.
            if (!FrIsValid(frame)) return;
            // Choosing a head colour also sets the box and reports the head gear as shown. Other
            // groups have no such child and skip this.
            if (HFrame box = FrGetChild(frame, ID_SHOW_HEAD)) {
                FrSendMsg(box, 71, (void*)(uintptr_t)1, nullptr);
                FrNotifyParent(frame, 6, (void*)(uintptr_t)1, nullptr);
            }
        } else if (n->childId == ID_SHOW_HEAD && slot == 0 && (n->code == 7 || n->code == 8)) {
            UiPlaySound(UiIdName(SOUND_CHECK), 0);
            // Code 7 from the box is reported as 1 and code 8 as 0, the same notice 6 that a head
            // colour choice sends.
            FrNotifyParent(frame, 6, (void*)(uintptr_t)(n->code == 7 ? 1 : 0), nullptr);
        }
    }

    static bool HookMessage(u32 m) {
        return m == GROUP_COLOUR || m == GROUP_ITEM || m == GROUP_REFRESH || m == NOTICE_GAME_CLOSED;
    }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        switch (r->message) {
        case GROUP_COLOUR:
            if (HFrame colors = Colors())
                FrSendMsg(colors, SWATCH_SELECT, (void*)(intptr_t)(i32)SwatchOf((u32)(uintptr_t)in), nullptr);
            break;
        case GROUP_ITEM: ShowItem((u32)(uintptr_t)in); break;
        case GROUP_REFRESH:
            // Drops only the drawn picture. The item id stays in the icon's user data, so the next
            // draw looks it up afresh.
            if (HFrame icon = FrGetChild(frame, ID_ICON)) FrClearModels(icon);
            break;
        case NOTICE_GAME_CLOSED: ShowItem(0); break;
        default: break;
        }
        return 0;
    }
};

u32 CrItemColorGroupProc(const FrMsgRecord* record, void* in, void* out) {
    return UiCtlInstanceProc<CrItemColorGroup>(record, in, out);
}

// ---- the page ----

class CrItemColorPage : public UiCtlInstance {
public:
    CrContext* context = nullptr;

    HFrame Group(u32 slot) const { return FrGetChild(frame, slot); }

    // Sets the resting state: the head group lit and the others dimmed, with the torso lit as well
    // for profession 6. Hovering replaces it later.
    void Highlight(u32 slot) {
        const bool lit = slot == 0 || (slot == 1 && CrContextGetProfession(context) == 6);
        if (HFrame g = Group(slot)) FrFade(g, FR_FADE_FROM_START, FrGetOpacity(g), lit ? kLit : kDim, kHighlightFade);
    }

    const wchar* PageLayout() const {
        return NoHelmColour(CrContextGetProfession(context)) ? u"CharCreate-ItemColorGroupNoHelmColor"
                                                             : u"CharCreate-ItemColorGroup";
    }

    // Brings one group in line with the context. An empty slot sends item 0, which clears the
    // icon, unlike OnProfessionChanged, which leaves the old one.
    void Fill(u32 slot) {
        HFrame g = Group(slot);
        if (!g) return;
        FrSendMsg(g, GROUP_ITEM, (void*)(uintptr_t)CrContextGetSlotItem(context, slot), nullptr);
        FrSendMsg(g, GROUP_COLOUR, (void*)(uintptr_t)CrContextGetSlotColor(context, slot), nullptr);
        FrSendMsg(g, GROUP_REFRESH, nullptr, nullptr);
    }

    void OnCreate(void* in) override {
        context = in ? *(CrContext* const*)in : nullptr;
        // Without a context no group is created and no notice registered; OnNotify and OnHook also
        // return early.
        if (!context) return;
        for (u32 slot = 0; slot < GROUPS; slot++) {
            // The slot serves as both child id and creation argument, which is how the group
            // learns its position.
            FrCreate(frame, 0, slot, CrItemColorGroupProc, slot, kGroups[slot]);
            HFrame label = FrCreate(frame, 0, FIRST_LABEL + slot, CtlTextProc, (uintptr_t)TextFromId(kLabelTexts[slot]),
                                    kLabels[slot]);
            u32 colour = LABEL_COLOUR;
            FrSendMsg(label, 74, &colour, nullptr);
            CtlSendMsg75Param(label, 16);
            FrSetTextStyle(label, 8);
            Fill(slot);
            Highlight(slot);
        }
        for (u32 code : {(u32)CR_NOTICE_SEX_CHANGED, (u32)CR_NOTICE_SLOT_ITEM_CHANGED,
                         (u32)CR_NOTICE_PROFESSION_CHANGED, (u32)FR_NOTICE_HOVER})
            FrRegisterNotice(frame, code);
        FrApplyLayout(frame, PageLayout());
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->childId >= GROUPS || !context) return;
        if (CrContextGetState(context) == CR_STATE_BODY) UiPlaySound(UiIdName(SOUND_COLOUR), 0);
        // Code 6 carries the head gear state in the pointer value, while code 7 carries a pointer
        // to {slot, swatch index}.
        if (n->code == 6) {
            if ((u32)(uintptr_t)n->in == 1) CrContextSetFlags(context, CR_FLAG_SHOW_HEAD);
            else CrContextClearFlags(context, CR_FLAG_SHOW_HEAD);
        } else if (n->code == 7 && n->in) {
            const u32* rec = (const u32*)n->in;
            // Both numbers are checked before use, as they index the slots and the offered
            // colours.
            if (rec[0] < GROUPS && rec[1] < SWATCHES)
                CrContextSetSlotColor(context, rec[0], ConstDyeCreationColor(rec[1]));
        }
    }

    void OnProfessionChanged() {
        for (u32 slot = 0; slot < GROUPS; slot++) {
            HFrame g = Group(slot);
            if (!g) continue;
            // A slot without an item is skipped, so its group keeps the previous icon.
            if (u32 item = CrContextGetSlotItem(context, slot))
                FrSendMsg(g, GROUP_ITEM, (void*)(uintptr_t)item, nullptr);
            FrSendMsg(g, GROUP_COLOUR, (void*)(uintptr_t)CrContextGetSlotColor(context, slot), nullptr);
            Highlight(slot);
            const wchar* layout =
                slot == 0 ? (NoHelmColour(CrContextGetProfession(context)) ? u"CharCreate-ItemColorNoHelmColor"
                                                                           : u"CharCreate-ItemColorPickHead")
                          : u"CharCreate-ItemColorPick";
            // Must come after GROUP_ITEM, because ShowItem applies a layout based on the item;
            // this one, based on the context's profession, has to win.
            FrApplyLayout(g, layout);
            FrSendMsg(g, GROUP_REFRESH, nullptr, nullptr);
        }
        FrApplyLayout(frame, PageLayout());
    }

    // Finds the group that is, or contains, the hovered frame. When the pointer is outside all
    // groups the lighting stays as it was.
    void OnHover(const HFrame* pair) {
        const HFrame hovered = pair ? pair[0] : 0;
        if (!hovered) return;
        i32 found = -1;
        for (u32 slot = 0; slot < GROUPS && found < 0; slot++) {
            HFrame g = Group(slot);
            if (g && (g == hovered || FrIsAncestor(g, hovered))) found = (i32)slot;
        }
        if (found < 0) return;
        for (u32 slot = 0; slot < GROUPS; slot++) {
            HFrame g = Group(slot);
            const bool lit = slot == (u32)found;
            // True only when a group must change: the hovered one if below full opacity, another
            // one only if at full opacity. A group at 0.1 that is not hovered is skipped, and so
            // is one still fading down at 0.5.
            if (g && (FrGetOpacity(g) < kLit) == lit)
                FrFade(g, FR_FADE_FROM_START, lit ? kDim : kLit, lit ? kLit : kDim, kHighlightFade);
        }
    }

    static bool HookMessage(u32 m) {
        return m == CR_NOTICE_SEX_CHANGED || m == CR_NOTICE_SLOT_ITEM_CHANGED || m == CR_NOTICE_PROFESSION_CHANGED ||
               m == FR_NOTICE_HOVER;
    }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        if (!context) return 0;
        switch (r->message) {
        case CR_NOTICE_SEX_CHANGED:
            for (u32 slot = 0; slot < GROUPS; slot++)
                if (HFrame g = Group(slot)) FrSendMsg(g, GROUP_REFRESH, nullptr, nullptr);
            break;
        case CR_NOTICE_SLOT_ITEM_CHANGED: {
            const u32 slot = (u32)(uintptr_t)in;
            // The notice carries the slot as an integer, and numbers outside the five groups are
            // ignored.
            if (slot < GROUPS) Fill(slot);
            break;
        }
        case CR_NOTICE_PROFESSION_CHANGED: OnProfessionChanged(); break;
        case FR_NOTICE_HOVER: OnHover((const HFrame*)in); break;
        default: break;
        }
        return 0;
    }
};

}  // namespace

u32 CrItemColorProc(const FrMsgRecord* record, void* in, void* out) {
    return UiCtlInstanceProc<CrItemColorPage>(record, in, out);
}
