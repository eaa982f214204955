// The creation's appearance page: four pickers (hair style, hair colour, face, skin colour),
// each a grid of up to sixteen cells showing the character with that one feature changed. The
// picker under the pointer is active; pressing a cell or the arrow keys chooses.
#include <math.h>
#include <stdio.h>

#include "Act/UiChModel.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gr/GrDev.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Text/Text.h"
#include "Ui/CharCreate.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiCharModelPreview.h"
#include "Ui/UiInt.h"

namespace {

const char kCrAppearanceSrc[] = "CrAppearance";

// The two timers share the number 0 without clashing because they run on different frames: the
// fill timer on the picker's, the fade timer on a cell's. The arrow keys must keep consecutive
// codes, since HotKeys loops from down to up. Cells take the child ids from ID_FIRST_CELL on, so a
// new fixed child needs an id below it.
enum : u32 {
    PICKERS = 4,
    CELLS = CR_PICKER_CELLS,
    ID_BACKGROUND = 0,
    ID_LABEL = 1,
    ID_SELECTION = 2,
    ID_FIRST_CELL = 3,
    TIMER_FILL = 0,
    TIMER_FADE = 0,
    KEY_DOWN_ARROW = 28,
    KEY_LEFT_ARROW = 29,
    KEY_RIGHT_ARROW = 30,
    KEY_UP_ARROW = 31,
    KEY_MODIFIERS = 4,
    LABEL_COLOUR = 0xFFB8EAFF,
    SOUND_PICK = 175328,
    // Cell requests (the doll view's, and the slot the picker gives).
    CELL_HOLD = 70,
    CELL_WORD = 71,
    CELL_GET_WORD = 72,
    CELL_HIDDEN_PARTS = 73,
    CELL_VIEW = 77,
    CELL_PRESET = 82,
    CELL_SELECTED = 84,
    CELL_FADE = 85,
    CELL_SLOT = 86,
    // This build's art.
    TEX_PANEL = 164455,
    TEX_UNDERLINE = 164456,
    TEX_CELL_FRAME = 164457,
    LINK_HEAD = 0x9A20,
};

const float kCell = 73, kFillStep = 0.03125f, kFadeStep = 0.01666f, kSmooth = 0.075f;
// A big cell grows about its centre: 78.2 is 68 plus twice the lift of 5.1. Change one of these
// and the other must follow, or the cell drifts sideways as it grows.
const float kBigSize = 78.2f, kBigLift = 5.1f, kSmallSize = 68, kSmallLift = 0;
// An inactive picker's panel and cells: dimmed as far as its background, not faded out of the
// picture (a frame of no opacity is not drawn, its character with it).
const float kDimmed = 0.1f;
// The cell's view is the doll view's: from 110 units in front of the figure's head, as far as
// 250 units.
const float kViewDistance = 110, kViewDepth = 250, kNarrowestView = 0.17453294f;

// The doll view's presets the pickers use (3 skin: the whole figure; 4 face; 5 hair, from
// above): how far below the head the view looks, its field of view (0: wide enough for the
// whole figure) and how far above the head the eye stands.
struct CellView {
    float lower, fov, raise;
};
// Preset 3 takes the default branch. Its field of view of 0 is a marker that OnCache replaces with
// an angle worked out from the figure.
CellView ViewOf(u32 preset) {
    switch (preset) {
    case 4: return {0, 0.09f, 0};
    case 5: return {0.1f, 0.18f, 27.7f};
    default: return {0.1f, 0, 0};
    }
}

struct PickerRow {
    const wchar* name;
    u32 feature, preset, label;
};
// The row number is also the picker's child id on the page, and CrAppearancePage::OnArrange places
// rows 0 to 3 by number, so reordering the rows moves the pickers.
const PickerRow kPickers[PICKERS] = {
    {u"HairStyle", CR_FIELD_HAIR_STYLE, 5, 415},
    {u"HairColor", CR_FIELD_HAIR_COLOR, 5, 416},
    {u"FaceType", CR_FIELD_FACE, 4, 419},
    {u"SkinColor", CR_FIELD_SKIN_COLOR, 3, 417},
};

// Handed over by address from the creator's stack: the creation message's data points at a pointer
// to this record. OnCreate has to copy the fields, as the record is gone once the creating loop
// moves on. CellParam works the same way.
struct PickerParam {
    CrContext* context;
    u32 feature, preset;
};
struct CellParam {
    CrContext* context;
    u32 feature, index;
};

// The number of choices the feature's picker shows for the context's current kind of character,
// one cell each, and the current choice (CELLS or more when the word holds none of them).
u32 PickerCount(const CrContext* context, u32 feature) {
    // The number of choices depends on campaign, sex and profession together, so it can change
    // while the page is open. Callers ask again each time instead of storing it. With 20 choices
    // the result is 16, and the last four have no cell.
    const u32 campaign = ChCliUnpackCharField(CR_FIELD_CAMPAIGN, CrContextGetAppearance(context));
    const u32 d = CrFeatureChoiceCount(campaign, CrContextGetSex(context), CrContextGetProfession(context), feature);
    return d < CELLS ? d : (u32)CELLS;
}
u32 PickerChoice(const CrContext* context, u32 feature) {
    const u32 campaign = ChCliUnpackCharField(CR_FIELD_CAMPAIGN, CrContextGetAppearance(context));
    return CrValueToChoice(feature, CrContextGetFeature(context, feature), campaign, CrContextGetSex(context),
                           CrContextGetProfession(context));
}

// One step of a critically damped spring towards the target.
void Spring(float* current, float* velocity, float target, float t) {
    // k stands in for exp(-x) and stays between 0 and 1 for any positive step, so a long frame
    // lands near the target instead of overshooting wildly. For t = 1/60, x is 0.444 and k about
    // 0.642; a resting cell going from 68 to 78.2 reaches about 68.74 after that step.
    const float w = 2 / kSmooth, x = w * t;
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float temp = (*velocity + w * (*current - target)) * t;
    *velocity = (*velocity - w * temp) * k;
    *current = target + (*current - target + temp) * k;
}

// ---- a cell: the character with one feature changed ----

class CrPickerCell : public CtlVirtualInstance {
public:
    CrContext* context = nullptr;
    u32 feature = 0, index = 0;
    // Size and lift each keep a velocity between ticks, so a hover that ends halfway turns the
    // movement round smoothly instead of restarting it.
    float size = kSmallSize, sizeVelocity = 0, lift = 0, liftVelocity = 0;
    u32 hovered = 0, selected = 0;
    float fadeFrom = 1, fadeTo = 1, fadeDuration = 0, fadeElapsed = 0;
    float slotX = 0, slotY = 0;
    u32 word = 0, preset = 0, hidden = 0;
    float hold = 0;
    UiChModel* model = nullptr;

    // The cell draws its character itself (the cache message), as the doll view does.
    static void OnClassQuery(FrClassInfo* info) { *info->style |= FR_STYLE_OWN_DRAW; }

    void OnCreate(void* in) override {
        const CellParam* p = in ? *(const CellParam* const*)in : nullptr;
        if (p) context = p->context, feature = p->feature, index = p->index;
        // The tick drives the springs in OnTick and the cache message drives OnCache. Without the
        // first the cell would keep its size, without the second it would show no character.
        FrRegisterNotice(frame, FR_NOTICE_TICK);
        FrEnableCacheMsg(frame, 1);
    }
    void OnDestroy() override {
        // The cell owns the model that SetWord created, and this is where it is given back.
        if (model) model->Release();
        model = nullptr;
    }

    bool Big() const { return hovered || selected; }

    // Moving the corner by the lift while the size grows keeps the centre still. For a slot at 8,
    // a resting cell spans 8 to 76 and a big one 2.9 to 81.1, both centred on 42.
    void Place() { FrSetRectAnchored(frame, FrPoint{slotX - lift, slotY - lift}, FrSize{size, size}); }

    void OnTick(void* in) override {
        const float t = in ? *(const float*)in : 0;
        // A missing or zero step must not reach the springs; there is nothing to advance and the
        // cell stays where it was last placed.
        if (t <= 0) return;
        Spring(&size, &sizeVelocity, Big() ? kBigSize : kSmallSize, t);
        Spring(&lift, &liftVelocity, Big() ? kBigLift : kSmallLift, t);
        Place();
    }

    void OnMouseOver(void* in) override {
        // A selected cell is big already, so the pointer changes nothing. CELL_SELECTED clears the
        // hover for the same reason.
        if (selected) return;
        hovered = (u32)(uintptr_t)in ? 1 : 0;
        // A big cell overlaps its neighbours, so it is raised above their order of 1 while it is
        // hovered.
        FrSetZOrder(frame, Big() ? 2 : 1);
    }

    void OnMouseDown(void*) override {
        // A cell past the choices (shown a moment longer while its picker follows a new kind of
        // character) chooses nothing.
        if (!context || index >= PickerCount(context, feature)) return;
        // The cell does not mark itself. The picker answers the feature notice with
        // UpdateSelected, which sends CELL_SELECTED to its cells, so a press and an arrow key end
        // in the same path.
        CrContextSetFeature(context, feature, (i32)index);
        UiPlaySound(UiIdName(SOUND_PICK), 0);
    }

    void OnTimer(void*) override {
        // Elapsed time is counted in fixed steps, not measured. A fade of half a second takes 31
        // of them, the last one cut to the exact duration and not followed by another timer.
        fadeElapsed += kFadeStep;
        if (fadeElapsed >= fadeDuration) fadeElapsed = fadeDuration;
        else FrSetTimer(frame, TIMER_FADE, kFadeStep);
        // A duration of 0 goes straight to the final opacity and avoids dividing by it.
        const float f = fadeDuration > 0 ? fadeElapsed / fadeDuration : 1;
        FrSetOpacity(frame, fadeFrom + (fadeTo - fadeFrom) * f);
    }

    // The record holds the opacity to start from, the one to reach and the seconds between them.
    // The start value sets the slope of the fade, not where it begins.
    void Fade(const float* rec) {
        fadeFrom = rec[0], fadeTo = rec[1], fadeDuration = rec[2];
        // Continue from the opacity the cell has now.
        const float now = FrGetOpacity(frame);
        // Finds the moment at which this fade would have had the present opacity. A dimmed cell at
        // 0.1 given 0 to 1 in 0.5 s starts at 0.05 s, so it brightens without first going dark.
        // Equal ends start at 0, which also avoids dividing by zero.
        fadeElapsed = fadeTo != fadeFrom ? (now - fadeFrom) / (fadeTo - fadeFrom) * fadeDuration : 0;
        // The present opacity may lie outside the new range. At 0.05, a fade from 1 to 0.1 gives
        // 0.53 s, which is cut to 0.5.
        if (fadeElapsed < 0) fadeElapsed = 0;
        if (fadeElapsed > fadeDuration) fadeElapsed = fadeDuration;
        // A fade may still be running; its pending step is dropped so that the new one starts with
        // a full step.
        FrKillTimer(frame, TIMER_FADE);
        FrSetTimer(frame, TIMER_FADE, kFadeStep);
    }

    void SetWord(u32 w) {
        word = w;
        // The model is made with the first word, so a cell the picker has not filled yet has none
        // and OnCache leaves it empty. Later words reuse the same model.
        if (!model) model = UiChModel::Create();
        model->SetAppearanceWord(w);
    }

    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d || !(d->layers & 1)) return;
        // The art reaches 2.5 past each edge: a resting cell of 68 gets a frame of 73, exactly the
        // grid's pitch, so neighbouring frames meet.
        const float rect[4] = {-2.5f, -2.5f, d->width + 2.5f, d->height + 2.5f};
        const u32 tex[2] = {64, 64}, origin[2] = {0, 0};
        FrAddTexture(frame, rect, UiIdName(TEX_CELL_FRAME), tex, origin, tex, 7, 0, 0, nullptr);
    }

    // The character's head (hair and face presets) or whole figure (skin) in the cell.
    void OnCache(void* in) override {
        if (!model || !model->HasAppearance() || !GrDeviceHasDefault()) return;
        const float seconds = in ? *(const float*)in : 0;
        Array<HGrModel> draw;
        // While a hold is left the model is updated with a step of 0 and the time comes off the
        // hold instead. The character is posed and drawn but does not move, and the different
        // holds from Activate let the cells start at different moments.
        model->Update(hold > 0 ? 0 : seconds, nullptr);
        if (hold > 0) hold -= seconds;
        model->AppendDrawList(&draw);
        if (!draw.count) return;
        // The figure's head (the origin when it has none), seen from the front.
        Vec3 at{0, 0, 0}, forward{0, 1, 0};
        model->GetLink(LINK_HEAD, &at, &forward);
        const CellView view = ViewOf(preset);
        float fov = view.fov;
        if (fov <= 0) {
            // The angle is made wide enough for the head's distance from the figure's origin to
            // fit on either side of the centre. A head 60 units away gives 2 * atan(60 / 110),
            // about 57 degrees; a head at the origin gives 0 and is raised to the narrowest view
            // of 10 degrees.
            const float reach = sqrtf(at.x * at.x + at.y * at.y + at.z * at.z);
            fov = fmaxf(2 * atan2f(reach, kViewDistance), kNarrowestView);
        }
        // The up vector is (0, 0, -1), so z grows downward: adding lower looks further down and
        // subtracting raise lifts the eye. Preset 5 puts the eye 27.7 units higher at a distance
        // of 110, looking down by about 14 degrees.
        GrVec3 target{at.x, at.y, at.z + view.lower}, eye{target.x, target.y + kViewDistance, target.z - view.raise};
        const GrVec3 up{0, 0, -1};
        // Both pushes are undone by the pops at the end. The early returns all stand above this
        // line; a return added below it would leave the stacks unbalanced for whatever is drawn
        // next.
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        FrSetViewProjection(frame, 0, fov, kViewDepth);
        GrModelsSetTransformCurrent(draw.count, draw.data);
        UiCharModelApplyLights(draw.count, draw.data);
        const u32 black = 0;
        GrDeviceClear(nullptr, 2, &black);
        GrDeviceRenderModels(nullptr, draw.count, draw.data, 0);
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
    }

    static bool HookMessage(u32 m) { return m == 45 || (m >= CELL_HOLD && m <= CELL_SLOT); }
    // Requests differ in how they carry data. The word, the hidden parts and the selected flag are
    // the pointer's own value; hold, view, preset, fade and slot point at the sender's memory,
    // which is copied before this returns.
    i64 OnHook(const FrMsgRecord* r, void* in, void* out) {
        switch (r->message) {
        case 45: return 1;  // the wheel turns nothing here
        case CELL_HOLD: hold = in ? *(const float*)in : 0; return 0;
        case CELL_WORD: SetWord((u32)(uintptr_t)in); return 0;
        case CELL_GET_WORD:
            if (out) *(u32*)out = word;
            return 0;
        case CELL_HIDDEN_PARTS: hidden = (u32)(uintptr_t)in; return 0;
        case CELL_VIEW:
            // CELL_VIEW has the preset third in its record and CELL_PRESET has it first. Both
            // write the same field, so the one sent last decides.
            if (in) preset = ((const u32*)in)[2];
            return 0;
        case CELL_PRESET:
            if (in) preset = ((const u32*)in)[0];
            return 0;
        case CELL_SELECTED:
            selected = (u32)(uintptr_t)in ? 1 : 0;
            // OnMouseOver ignores a selected cell, including the pointer leaving it. A hover kept
            // here would therefore leave the cell big after it loses the selection.
            if (selected) hovered = 0;
            FrSetZOrder(frame, Big() ? 2 : 1);
            return 0;
        case CELL_FADE:
            if (in) Fade((const float*)in);
            return 0;
        case CELL_SLOT:
            if (in) {
                slotX = ((const float*)in)[0], slotY = ((const float*)in)[1];
                Place();
            }
            return 0;
        default: return -1;
        }
    }
};

u32 CrPickerCellProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CrPickerCell>(record, in, out);
}

// A nine-slice keeps the panel's borders at their own width while the picker's height changes with
// its number of rows. The message goes on to the default procedure afterwards, as all others do.
u32 CrPickerBackgroundProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_DRAW) {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d && (d->layers & 1)) {
            const u32 size[2] = {128, 128};
            const float insets[4] = {13, 10, 11, 13};
            FrAddNineSlice(record->frame, d->frame, insets, UiIdName(TEX_PANEL), size, 7, 0, 0, nullptr);
        }
    }
    return FrDefProc(record, in, out);
}

u32 CrLabelUnderlineProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_DRAW) {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d && (d->layers & 1)) {
            // The underline has the texture's full size of 256 by 64 whatever the label's length:
            // it runs from 16 below the frame's corner to 48 above it.
            const float rect[4] = {d->frame[0], d->frame[1] - 16, d->frame[0] + 256, d->frame[1] + 48};
            const u32 size[2] = {256, 64}, origin[2] = {0, 0};
            FrAddTexture(record->frame, rect, UiIdName(TEX_UNDERLINE), size, origin, size, 7, 0, 0, nullptr);
        }
    }
    return FrDefProc(record, in, out);
}

// ---- a picker ----

class CrPicker : public CtlVirtualInstance {
public:
    CrContext* context = nullptr;
    u32 feature = 0, preset = 0;
    // The pending flags hold work that arrived while the picker was inactive, for ShowCells to do.
    // refreshPending starts at 1 so that the first ShowCells gives the cells their words. filled
    // is the next cell the fill timer will serve, and state the last one seen from the context.
    u32 active = 0, state = CR_STATES, refreshPending = 1, restartPending = 0, filled = 0;

    HFrame Cell(u32 i) const { return FrGetChild(frame, ID_FIRST_CELL + i); }

    u32 Campaign() const { return ChCliUnpackCharField(CR_FIELD_CAMPAIGN, CrContextGetAppearance(context)); }
    u32 Count() const { return PickerCount(context, feature); }
    u32 Choice() const { return PickerChoice(context, feature); }
    u32 CellWord(u32 i) const {
        const u32 word = CrContextGetAppearance(context);
        const u32 value =
            CrChoiceToValue(feature, i, Campaign(), CrContextGetSex(context), CrContextGetProfession(context));
        // Packing all ones yields the bits a field occupies, so the mask clears the picker's
        // feature and the height before new values go in. Height is the same 0xF in each cell,
        // whatever the character's own, so the cells differ in the one feature alone.
        const u32 mask = ChCliPackCharField(feature, 0xFFFFFFFFu) | ChCliPackCharField(CR_FIELD_HEIGHT, 0xFFFFFFFFu);
        return (word & ~mask) | ChCliPackCharField(feature, value) | ChCliPackCharField(CR_FIELD_HEIGHT, 0xF);
    }

    void OnCreate(void* in) override {
        const PickerParam* p = in ? *(const PickerParam* const*)in : nullptr;
        // Without a context the picker stays without children and its context stays null, which
        // OnTimer, OnKeyDown, OnMeasure, Activate and OnHook test for before using it.
        if (!p || !p->context) return;
        context = p->context, feature = p->feature, preset = p->preset;
        u32 labelText = 0;
        for (const PickerRow& row : kPickers)
            if (row.feature == feature) labelText = row.label;
        HFrame label = FrCreate(frame, 0, ID_LABEL, CtlTextProc, (uintptr_t)TextFromId(labelText), u"Label");
        u32 colour = LABEL_COLOUR;
        FrSendMsg(label, 74, &colour, nullptr);
        CtlSendMsg75Param(label, 16);
        FrPushProc(label, CrLabelUnderlineProc, 0);
        for (u32 i = 0; i < CELLS; i++) {
            char ascii[12];
            snprintf(ascii, sizeof ascii, "Face%u", i + 1);
            wchar name[12] = {};
            // At most 11 characters are copied into a zeroed buffer of 12, so the name keeps its
            // terminator. The longest one made here is Face16. The cells are named Face in each
            // picker, whatever its feature.
            for (u32 k = 0; ascii[k] && k < 11; k++) name[k] = (wchar)ascii[k];
            const CellParam cp{context, feature, i};
            const CellParam* param = &cp;
            HFrame cell = FrCreate(frame, 0x18200, ID_FIRST_CELL + i, CrPickerCellProc, (uintptr_t)param, name);
            FrSetZOrder(cell, 1);
            const u32 view[2] = {preset, 1}, look[3] = {0, 0, preset};
            FrSendMsg(cell, CELL_PRESET, (void*)view, nullptr);
            FrSendMsg(cell, CELL_HIDDEN_PARTS, (void*)(uintptr_t)(u32)-16, nullptr);
            FrSendMsg(cell, CELL_VIEW, (void*)look, nullptr);
            // Cells start hidden. ShowCells shows as many as there are choices.
            FrShow(cell, 0);
        }
        HFrame background = FrCreate(frame, 0, ID_BACKGROUND, CrPickerBackgroundProc, 0, u"Background");
        // The order from back to front is background 0, resting cells 1, the hovered or selected
        // cell 2 and the selection frame 4.
        FrSetZOrder(background, 0);
        FrSetOpacity(background, kDimmed);
        HFrame selection = FrCreate(frame, 0, ID_SELECTION, UiCtlAnimSelectionProc, 0, u"Selection");
        FrSetOpacity(selection, 0);
        FrSetZOrder(selection, 4);
        for (u32 code : {(u32)CR_NOTICE_FEATURE_CHANGED, (u32)CR_NOTICE_SEX_CHANGED, (u32)CR_NOTICE_PROFESSION_CHANGED,
                         (u32)CR_NOTICE_STATE_CHANGED})
            FrRegisterNotice(frame, code);
        FrApplyLayout(frame, u"CharCreate-AppearancePick");
        // A provisional mark on the first cell; UpdateSelected replaces it with the real choice
        // when the picker is first refreshed.
        FrSendMsg(Cell(0), CELL_SELECTED, (void*)(uintptr_t)1, nullptr);
        state = CrContextGetState(context);
        // Made on the way into the appearance step: the cells stand at once, dimmed until the
        // picker is activated.
        if (state == CR_STATE_APPEARANCE) {
            for (u32 i = 0; i < CELLS; i++) FrSetOpacity(Cell(i), kDimmed);
            ShowCells();
        }
    }

    // Gives the cells new words one at a time instead of all at once as Refresh does; 16 cells
    // take half a second. A cell keeps its old character until its turn comes, and a change during
    // the fill starts again from the first cell.
    void RestartFill() {
        filled = 0;
        restartPending = 0;
        FrKillTimer(frame, TIMER_FILL);
        FrSetTimer(frame, TIMER_FILL, kFillStep);
    }

    void OnTimer(void*) override {
        if (!context) return;
        // Asked again at each step, so a kind of character with fewer choices ends the fill early.
        const u32 d = Count();
        if (filled < d) {
            FrSendMsg(Cell(filled), CELL_WORD, (void*)(uintptr_t)CellWord(filled), nullptr);
            filled++;
        }
        // Timers fire once: the next step is set again until every cell has its word.
        if (filled < d) FrSetTimer(frame, TIMER_FILL, kFillStep);
    }

    void PlaceSelection() {
        HFrame selection = FrGetChild(frame, ID_SELECTION);
        if (!selection) return;
        FrSize size{};
        FrGetPreferredSize(&size, frame);
        FrPoint at{}, ignored{};
        FrSize mine{}, parent{};
        u32 flags = 0;
        FrGetGeometry(frame, &ignored, &mine, &parent, &flags);
        const u32 choice = Choice();
        // The frame marks the current choice's cell; a choice no cell shows is not marked.
        FrShow(selection, choice < Count() ? 1 : 0);
        if (choice >= Count()) return;
        // Before the first layout the picker has no height of its own, and the preferred one
        // stands in.
        const float h = mine.h > 0 ? mine.h : size.h;
        // Same grid as OnArrange, moved out by the frame's overhang. With four rows the height is
        // 319, and choice 5 (column 1, row 1) goes to x = 73 + 8 - 8.1 = 72.9 and y = 319 - 146 -
        // 23 - 7.1 = 142.9, around a cell whose slot is at 81, 150.
        at.x = (choice & 3) * kCell + 8 - 8.1f;
        at.y = h - (choice / 4 + 1) * kCell - 23 - 7.1f;
        FrSetRectAnchored(selection, at, FrSize{85.1f, 85.1f});
    }

    void UpdateSelected() {
        const u32 d = Count(), choice = Choice();
        // When the choice lies past the cells, each one is sent 0 and no cell stays marked.
        for (u32 i = 0; i < d; i++) FrSendMsg(Cell(i), CELL_SELECTED, (void*)(uintptr_t)(i == choice ? 1 : 0), nullptr);
        PlaceSelection();
    }

    void Refresh() {
        refreshPending = 0;
        const u32 d = Count();
        for (u32 i = 0; i < CELLS; i++) {
            if (i < d) FrSendMsg(Cell(i), CELL_WORD, (void*)(uintptr_t)CellWord(i), nullptr);
            else FrShow(Cell(i), 0);
        }
        UpdateSelected();
        // A different number of choices can mean a different number of rows, and so another height
        // from OnMeasure.
        FrInvalidateLayout(frame);
    }

    // The arrow keys belong to the active picker only.
    void HotKeys(u32 on) {
        for (u32 key = KEY_DOWN_ARROW; key <= KEY_UP_ARROW; key++) {
            if (on) FrAddHotKey(frame, key, KEY_MODIFIERS);
            else FrRemoveHotKey(frame, key, KEY_MODIFIERS);
        }
    }

    // An inactive picker is dimmed, not empty: its cells stand with their characters as the
    // active one's do.
    void ShowCells() {
        const u32 d = Count();
        for (u32 i = 0; i < CELLS; i++) FrShow(Cell(i), i < d ? 1 : 0);
        // This runs for inactive pickers too, so put-off work is done whenever the cells are
        // shown, not just on activation.
        if (refreshPending) Refresh();
        if (restartPending) RestartFill();
    }

    void Activate(u32 on) {
        // Outside the appearance step the request is dropped before active changes, so no hot keys
        // are taken while another page is up.
        if (!context || CrContextGetState(context) != CR_STATE_APPEARANCE) return;
        active = on ? 1 : 0;
        HotKeys(active);
        const u32 d = Count();
        ShowCells();
        if (on) {
            const float in[3] = {0, 1, 0.5f};
            for (u32 i = 0; i < d; i++) {
                HFrame cell = Cell(i);
                FrSendMsg(cell, CELL_FADE, (void*)in, nullptr);
                // A random hold of up to two seconds keeps the characters from moving in step with
                // one another.
                float hold = RandomFloatRange(0, 2);
                FrSendMsg(cell, CELL_HOLD, &hold, nullptr);
            }
            FrFade(FrGetChild(frame, ID_BACKGROUND), FR_FADE_FROM_START, kDimmed, 1, 0.5f);
            FrFade(FrGetChild(frame, ID_SELECTION), FR_FADE_FROM_START, 0, 1, 0.5f);
            // The key messages that OnKeyDown handles need the focus, so it follows the active
            // picker.
            FrSetFocus(frame);
        } else {
            // The cells and the panel stop at the dimmed opacity, while the selection frame goes
            // out completely: an inactive picker shows its choices but no mark.
            const float outFade[3] = {1, kDimmed, 0.5f};
            for (u32 i = 0; i < d; i++) FrSendMsg(Cell(i), CELL_FADE, (void*)outFade, nullptr);
            FrFade(FrGetChild(frame, ID_BACKGROUND), FR_FADE_FROM_START, 1, kDimmed, 0.5f);
            FrFade(FrGetChild(frame, ID_SELECTION), FR_FADE_FROM_START, 1, 0, 0.5f);
        }
    }

    void OnKeyDown(void* in) override {
        const CtlKeyMsg* k = (const CtlKeyMsg*)in;
        if (!k || !active || !context) return;
        // Signed on purpose: stepping left or up from the first row gives a negative number, which
        // the cases below test for.
        const i32 d = (i32)Count(), l = (i32)Choice();
        if (d <= 0) return;
        i32 next;
        if (l >= d) {
            // A choice no cell shows: the keys step onto the grid, left and up to its last cell,
            // right and down to its first.
            if (k->key == KEY_LEFT_ARROW || k->key == KEY_UP_ARROW) next = d - 1;
            else if (k->key == KEY_RIGHT_ARROW || k->key == KEY_DOWN_ARROW) next = 0;
            else return;
            CrContextSetFeature(context, feature, next);
            return;
        }
        switch (k->key) {
        case KEY_DOWN_ARROW:
            next = l + 4;
            // Past the last row the choice returns to the top of its own column: with 10 choices,
            // down from 8 would be 12 and becomes 0.
            if (next >= d) next = l & 3;
            break;
        case KEY_LEFT_ARROW:
            next = l - 1;
            if (next < 0) next = d - 1;
            break;
        case KEY_RIGHT_ARROW:
            next = l + 1;
            if (next >= d) next = 0;
            break;
        case KEY_UP_ARROW:
            next = l - 4;
            if (next < 0) {
                // Wraps to the bottom of the same column by adding the count rounded up to full
                // rows. With 10 choices, up from 1 gives -3 + 12 = 9. From 3 it gives 11, which
                // the short last row lacks, so one row is taken off and the result is 7.
                next += (d + 3) / 4 * 4;
                if (next >= d) next -= 4;
            }
            break;
        default: return;
        }
        // Each case above leaves next within the choices; this catches a later change to them
        // before a bad index reaches the context.
        if (next < 0 || next >= d) {
            EdAssertFail("choice < count", kCrAppearanceSrc, ED_LINE(330));
            return;
        }
        CrContextSetFeature(context, feature, next);
    }

    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (!m || !m->wanted || !context) return;
        // The width is four columns of 73 plus 8 on either side. Ten choices need three rows,
        // rounded up, and a height of 3 * 73 + 27 = 246, where the 27 is 23 above the rows and 4
        // below.
        const u32 d = Count();
        *m->wanted = FrSize{308, ((d + 3) / 4) * kCell + 27};
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        if (!size) return;
        if (HFrame background = FrGetChild(frame, ID_BACKGROUND))
            FrSetRectAnchored(background, FrPoint{0, 0}, FrSize{size[0], size[1]});
        // Hidden cells get their slots as well, so one that is shown later already stands in its
        // place. Row 0 is the top one: y grows upward and is counted down from the picker's
        // height.
        for (u32 i = 0; i < CELLS; i++) {
            const float slot[2] = {(i & 3) * kCell + 8, size[1] - (i / 4 + 1) * kCell - 23};
            FrSendMsg(Cell(i), CELL_SLOT, (void*)slot, nullptr);
        }
        if (context) PlaceSelection();
    }

    // A change of the picker's own feature moves the mark and nothing else, because CellWord
    // replaces that field anyway. Another feature shows in every cell and needs new words. Height
    // is left out because CellWord fixes it, and profession because it has its own notice.
    void OnFeatureChanged(u32 changed) {
        if (changed == feature) {
            UpdateSelected();
        } else if (changed != CR_FIELD_HEIGHT && changed != CR_FIELD_PROFESSION) {
            if (active) RestartFill();
            else restartPending = 1;
        }
    }

    void OnStateChanged() {
        state = CrContextGetState(context);
        if (state != CR_STATE_APPEARANCE) return;
        // Applies the remembered active flag again: a request that came before the step was
        // dropped by Activate, and an inactive picker also needs its cells shown and dimmed.
        Activate(active);
        UpdateSelected();
        for (u32 i = 0; i < CELLS; i++) FrInvalidateLayout(Cell(i));
    }

    // 70 is the page's request to turn the picker on or off. The cells use the same number for
    // CELL_HOLD; the meaning depends on the frame it is sent to.
    static bool HookMessage(u32 m) {
        return m == CR_NOTICE_FEATURE_CHANGED || m == CR_NOTICE_SEX_CHANGED || m == CR_NOTICE_PROFESSION_CHANGED ||
               m == CR_NOTICE_STATE_CHANGED || m == 70;
    }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        if (!context) return 0;
        switch (r->message) {
        case 70:
            // A hover that stays on the same picker changes nothing.
            if (((u32)(uintptr_t)in ? 1u : 0u) != active || CrContextGetState(context) != state)
                Activate((u32)(uintptr_t)in);
            break;
        case CR_NOTICE_FEATURE_CHANGED: OnFeatureChanged((u32)(uintptr_t)in); break;
        case CR_NOTICE_SEX_CHANGED:
        case CR_NOTICE_PROFESSION_CHANGED:
            // A new sex or profession can change the number of choices and what each one means, so
            // the words are replaced at once and not through the fill timer. An inactive picker
            // puts this off.
            if (active) Refresh();
            else refreshPending = 1;
            break;
        case CR_NOTICE_STATE_CHANGED: OnStateChanged(); break;
        default: break;
        }
        return 0;
    }
};

u32 CrPickerProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CrPicker>(record, in, out);
}

// ---- the page ----

class CrAppearancePage : public CtlVirtualInstance {
public:
    CrContext* context = nullptr;

    void OnCreate(void* in) override {
        context = in ? *(CrContext* const*)in : nullptr;
        for (u32 i = 0; i < PICKERS; i++) {
            const PickerParam p{context, kPickers[i].feature, kPickers[i].preset};
            const PickerParam* param = &p;
            FrCreate(frame, 256, i, CrPickerProc, (uintptr_t)param, kPickers[i].name);
        }
        FrApplyLayout(frame, u"CharCreate-AppearanceGroup");
        FrRegisterNotice(frame, CR_NOTICE_SEX_CHANGED);
        FrRegisterNotice(frame, CR_NOTICE_PROFESSION_CHANGED);
        FrRegisterNotice(frame, FR_NOTICE_HOVER);
        for (u32 i = 0; i < PICKERS; i++) FrInvalidateLayout(FrGetChild(frame, i));
        // The first picker starts active, before the pointer has been over any of them.
        FrSendMsg(FrGetChild(frame, 0), 70, (void*)(uintptr_t)1, nullptr);
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        if (!size) return;
        FrSize s[PICKERS];
        // A picker that does not exist counts as size 0, so the others still find their places.
        for (u32 i = 0; i < PICKERS; i++) {
            s[i] = FrSize{0, 0};
            if (HFrame p = FrGetChild(frame, i)) FrGetPreferredSize(&s[i], p);
        }
        // Hair style low on the left with hair colour above it; face and skin colour the same on
        // the right. Frame y grows upward: "above" is the larger y.
        const float styleTop = s[0].h + 36, faceTop = s[2].h + 36;
        // Takes the top edge and subtracts the height, because frames are anchored by their lower
        // edge.
        auto place = [&](u32 i, float x, float top) {
            if (HFrame p = FrGetChild(frame, i)) FrSetRectAnchored(p, FrPoint{x, top - s[i].h}, s[i]);
        };
        place(0, 20, styleTop);
        // With a style picker 246 high and a colour picker 173 high, the style spans 36 to 282.
        // The colour's top is 282 + 40 + 173 = 495 and its lower edge 322, a gap of 40 between
        // them.
        place(1, 20, styleTop + 40 + s[1].h);
        place(2, size[0] - s[2].w - 20, faceTop);
        place(3, size[0] - s[3].w - 20, faceTop + 40 + s[3].h);
    }

    static bool HookMessage(u32 m) {
        return m == CR_NOTICE_SEX_CHANGED || m == CR_NOTICE_PROFESSION_CHANGED || m == FR_NOTICE_HOVER;
    }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        if (r->message != FR_NOTICE_HOVER) {
            // The pickers' heights follow their number of choices, so those above must be placed
            // again.
            FrInvalidateLayout(frame);
            return 0;
        }
        const HFrame* pair = (const HFrame*)in;
        const HFrame hovered = pair ? pair[0] : 0;
        // A pointer over nothing, or over something outside the pickers, leaves the last picker
        // active, so the arrow keys keep working.
        if (!hovered) return 0;
        i32 found = -1;
        for (u32 i = 0; i < PICKERS && found < 0; i++) {
            HFrame p = FrGetChild(frame, i);
            // The hovered frame is often a cell deep inside a picker, so ancestors count as well
            // as the picker itself.
            if (p && (p == hovered || FrIsAncestor(p, hovered))) found = (i32)i;
        }
        if (found < 0) return 0;
        // Each picker hears of every hover, so the former one is dimmed without the page
        // remembering which it was. Repeats are filtered out in the picker's OnHook.
        for (u32 i = 0; i < PICKERS; i++)
            FrSendMsg(FrGetChild(frame, i), 70, (void*)(uintptr_t)(i == (u32)found ? 1 : 0), nullptr);
        return 0;
    }
};

}  // namespace

u32 CrAppearanceProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CrAppearancePage>(record, in, out);
}
