// The creation's height page: a vertical slider (-8..7) that stands beside the preview
// character and spans its height on screen, following the model as the camera moves.
#include <math.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"
#include "Text/Text.h"
#include "Ui/CharCreate.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"
#include "Ui/UiPregame.h"

namespace {

// OnCreate builds the label, slider and marker, and after that each draw step drives the page:
// OnDrawNotice asks the pregame frame for the model's projected span and calls Place when the span
// has moved enough. Place positions all three controls and records the strip's rectangle, which
// OnDraw later paints. The height itself lives in the creation context: SetValue copies it to the
// slider, and OnNotify writes the user's choice back. Handlers that need the context test it
// first, because it stays null when the page is created without one.
enum : u32 {
    ID_LABEL = 0,
    ID_SLIDER = 1,
    ID_MARKER = 2,
    LABEL_TEXT = 418,
    LABEL_COLOUR = 0xFFB8EAFF,
    SOUND_SLIDER = 175328,
    MARKER_MODEL = 71,
    // This build's art: the scale strip and the marker's frame.
    TEX_STRIP = 164458,
    TEX_MARKER = 164459,
};
const i32 kRange[2] = {-8, 7};
// The label stands over the slider: a rectangle 144 units to its left and 130 to its right,
// centred on it, just above its top.
const float kFade = 1, kMarker = 32, kLabelRight = 130, kLabelLeft = 144, kLabelGap = 4;

u32 CrHeightSliderProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) {
        *((FrClassInfo*)in)->base = CtlSliderProc;
        return 0;
    }
    return FrDefProc(record, in, out);
}

u32 CrSliderMarkerProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_DRAW) {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // Bit 0 of the layer mask gates the drawing, so a pass for other layers adds nothing and
        // still reaches FrDefProc.
        if (d && (d->layers & 1)) {
            const u32 size[2] = {32, 32};
            const float insets[4] = {1, 3, 1, 3};
            FrAddNineSlice(record->frame, d->frame, insets, UiIdName(TEX_MARKER), size, 7, 0, 0, nullptr);
        }
    }
    return FrDefProc(record, in, out);
}

class CrHeightPage : public CtlVirtualInstance {
public:
    CrContext* context = nullptr;
    float extent[2] = {0, 0};  // the model's projected {lower, upper}, -1..1 of the stage
    HGrModel marker = nullptr;
    float phase = 0;
    // The last opacity a fade was started towards. It must change together with every FrFade on
    // the slider, or FadeTo will skip a needed fade or start one twice.
    float shownTarget = 1;
    float stripY = 0, stripHeight = 0;  // where the slider stands in the page

    HFrame Slider() const { return FrGetChild(frame, ID_SLIDER); }

    // Folds the upper half of a four-bit value into negatives: 7 stays 7, 8 becomes -8 and 15
    // becomes -1. A value that is already negative passes through unchanged.
    i32 Height() const {
        i32 h = (i32)CrContextGetFeature(context, CR_FIELD_HEIGHT);
        return h >= 8 ? h - 16 : h;
    }

    void SetValue() {
        if (HFrame slider = Slider(); slider && context) FrSendMsg(slider, 71, (void*)(intptr_t)Height(), nullptr);
    }

    void OnCreate(void* in) override {
        context = in ? *(CrContext* const*)in : nullptr;
        HFrame label = FrCreate(frame, 0x24000, ID_LABEL, CtlTextProc, (uintptr_t)TextFromId(LABEL_TEXT), u"Label");
        u32 colour = LABEL_COLOUR;
        FrSendMsg(label, 74, &colour, nullptr);
        CtlSendMsg75Param(label, 16);
        FrSetTextStyle(label, 8);
        FrSetMouseFlags(label, 0, ~0u);
        HFrame slider = FrCreate(frame, 0x2000, ID_SLIDER, CrHeightSliderProc, 0, u"ScaleSlider");
        FrSendMsg(slider, 70, (void*)kRange, nullptr);
        HFrame m = FrCreate(frame, 0, ID_MARKER, CrSliderMarkerProc, 0, u"SliderMarker");
        FrSetMouseFlags(m, 0, ~0u);
        // SetValue finds the slider by its child id, so it can only work once the slider has been
        // created.
        SetValue();
        FrApplyLayout(frame, u"CharCreate-AppearanceBodyScale");
        // The last three codes also appear in HookMessage and end in SetValue, which re-reads the
        // height from the context.
        for (u32 code : {(u32)FR_NOTICE_DRAW_STEP, (u32)CR_NOTICE_FEATURE_CHANGED, (u32)CR_NOTICE_SEX_CHANGED,
                         (u32)CR_NOTICE_PROFESSION_CHANGED})
            FrRegisterNotice(frame, code);
    }

    // The page owns its marker handle, a duplicate made in OnHook, so it has to be released here.
    void OnDestroy() override { HandleCloseSafe(marker); }

    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        HFrame slider = Slider();
        if (!d || !(d->layers & 1) || !slider) return;
        // The strip runs along the slider, in the page's own places (where Place put the slider,
        // not its place on the screen).
        if (stripHeight <= 0) return;
        // The strip is 32 units wide and centred on the page: a width of 200 gives 84 to 116.
        const float rect[4] = {d->width / 2 - 16, stripY, d->width / 2 + 16, stripY + stripHeight};
        const u32 size[2] = {64, 64}, origin[2] = {0, 0};
        FrAddTexture(frame, rect, UiIdName(TEX_STRIP), size, origin, size, 7, 0, 0, nullptr);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Codes 7 and 8 are handled alike; both carry the new height as an integer in the pointer
        // itself.
        if (!n || n->childId != ID_SLIDER || (n->code != 7 && n->code != 8) || !context) return;
        CrContextSetFeature(context, CR_FIELD_HEIGHT, (i32)(intptr_t)n->in);
        UiPlaySound(UiIdName(SOUND_SLIDER), 0);
    }

    void OnShow(void* in) override {
        // The argument is a flag, not an address: zero means hiding, which needs no work here.
        if (!(u32)(uintptr_t)in) return;
        if (HFrame slider = Slider()) {
            FrFade(slider, FR_FADE_FROM_START, 0, 1, kFade);
            // Recording the target stops the next Place from starting a second fade over this one.
            // If the model is off screen, Place sees 1 here and fades the slider out.
            shownTarget = 1;
        }
        SetValue();
    }

    // Fades the slider towards shown (1) or hidden (0); a fade already under way is left to run.
    void FadeTo(HFrame slider, float target) {
        if (target == shownTarget) return;
        shownTarget = target;
        // Starting from the current opacity lets a fade reverse halfway without a jump.
        FrFade(slider, FR_FADE_FROM_START, FrGetOpacity(slider), target, kFade);
    }

    // {0, 0} stands for no span. Otherwise the span only has to overlap -1..1: {-1.5, 1.5} passes,
    // while {1.2, 1.8} and {-1.9, -1.2} fail.
    static bool Valid(const float e[2]) { return !(e[0] == 0 && e[1] == 0) && e[0] <= 1 && e[1] >= -1; }

    // Puts the slider along the model's extent, or fades it out while the model is off screen.
    void Place() {
        HFrame slider = Slider();
        if (!slider) return;
        if (!Valid(extent)) {
            FadeTo(slider, 0);
            return;
        }
        FadeTo(slider, 1);
        HFrame pregame = context ? CrContextGetPregameFrame(context) : 0;
        if (!pregame) return;
        FrPoint lower{}, upper{};
        // The two ends go from normalized to pregame coordinates and then into this page's own,
        // because the slider is anchored in the page.
        FrFromNormalized(&lower, pregame, FrPoint{0, extent[0]});
        FrFromNormalized(&upper, pregame, FrPoint{0, extent[1]});
        FrMapPoint(&lower, pregame, lower, frame);
        FrMapPoint(&upper, pregame, upper, frame);
        FrSize page{};
        FrPoint position{};
        FrSize parent{};
        u32 flags = 0;
        FrGetGeometry(frame, &position, &page, &parent, &flags);
        // y grows upwards. With lower.y 100 and upper.y 400, height is 332 and top is 352, so the
        // slider runs from y 20 to 352.
        const float height = upper.y - lower.y + 32, top = upper.y - 32 - 16;
        FrSize sliderSize{};
        FrGetPreferredSize(&sliderSize, slider);
        const float width = sliderSize.w > 0 ? sliderSize.w : 16;
        const float x = page.w / 2 - width / 2, y = top - height;
        FrSetRectAnchored(slider, FrPoint{x, y}, FrSize{width, height});
        stripY = y, stripHeight = height;
        FrClearModels(frame);  // the strip follows the slider
        // The marker stands directly left of the slider, 32 units wide and equally tall.
        if (HFrame m = FrGetChild(frame, ID_MARKER))
            FrSetRectAnchored(m, FrPoint{x - kMarker, y}, FrSize{kMarker, height});
        if (HFrame label = FrGetChild(frame, ID_LABEL)) {
            FrSize size{};
            FrGetPreferredSize(&size, label);
            // The sum of the two label constants, 274, sets the width: on a page 400 wide the
            // label runs from 63 to 337.
            const float wide = kLabelLeft + kLabelRight;
            FrSetRectAnchored(label, FrPoint{page.w / 2 - wide / 2, top + kLabelGap}, FrSize{wide, size.h});
        }
    }

    void OnDrawNotice(void* in) override {
        const float dt = in ? *(const float*)in : 0;
        HFrame pregame = context ? CrContextGetPregameFrame(context) : 0;
        HFrame slider = Slider();
        if (pregame && slider) {
            // Starting from {0, 0} makes an unanswered request count as no span.
            float now[2] = {0, 0};
            FrSendMsg(pregame, UI_PREGAME_NEW_SPAN, nullptr, now);
            if (!Valid(now)) {
                // Storing the invalid span makes the first valid one afterwards pass the
                // !Valid(extent) test below and be placed at once.
                extent[0] = now[0], extent[1] = now[1];
                SetValue();
                Place();
            } else {
                // Measures the relative move of the lower end alone. From -0.50 to -0.54 gives
                // 0.08 and the slider stays put; to -0.56 gives 0.12 and it is placed again. This
                // keeps small movements from re-laying the page on each step.
                const float moved = (now[0] - extent[0]) / extent[0];
                if (!Valid(extent) || moved > 0.1f || moved < -0.1f || FrGetOpacity(slider) < 0.2f) {
                    extent[0] = now[0], extent[1] = now[1];
                    Place();
                }
            }
        }
        phase += dt;
        if (marker) {
            // Sways the marker's texture sideways by at most 0.011021, repeating about every 1.095
            // units of dt.
            const GrVec3 shift{sinf(phase * 5.737337f) * 0.011021f, 0, 0};
            // The push and pop keep this translation away from anything else that uses the texture
            // stack.
            GrTransPush(GR_STACK_TEXTURE);
            GrTransIdentity(GR_STACK_TEXTURE);
            GrTransTranslate(GR_STACK_TEXTURE, &shift);
            GrModelSetTexTransform(marker, 0);
            GrTransPop(GR_STACK_TEXTURE, 1);
        }
    }

    // OnHook treats each code accepted here, except MARKER_MODEL, as a cue to re-read the height,
    // so a new code with another meaning needs its own branch there.
    static bool HookMessage(u32 m) {
        return m == MARKER_MODEL || m == CR_NOTICE_FEATURE_CHANGED || m == CR_NOTICE_SEX_CHANGED ||
               m == CR_NOTICE_PROFESSION_CHANGED;
    }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        if (r->message == MARKER_MODEL) {
            HandleCloseSafe(marker);
            // The page keeps its own duplicate, so the sender remains responsible for its handle.
            // A null argument just removes the marker.
            marker = in ? (HGrModel)HandleDuplicate((Handle)in) : nullptr;
            return 0;
        }
        SetValue();
        return 0;
    }
};

}  // namespace

u32 CrHeightProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CrHeightPage>(record, in, out);
}
