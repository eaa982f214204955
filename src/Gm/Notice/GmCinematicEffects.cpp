// The cinematic effects over the game view: black letterbox bars, a full-screen colour fade,
// a subtitle, a caption in the lower bar, a title banner and the skip button, all driven by
// the cinematics client's notices.
#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "CiCli/CiCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Notice/Notice.h"
#include "Gr/GrBuild.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GmCinematicEffects";

enum : u32 {
    CHILD_SKIP = 0,
    CHILD_TOP = 1,
    CHILD_BOTTOM = 2,
    CHILD_FADE = 3,
    CHILD_BANNER = 4,
    CHILD_CAPTION = 5,
    CHILD_SUBTITLE = 6,
    N_CAPTION = 0x10000074,
    N_START = 0x10000075,
    N_SUBTITLE = 0x10000076,
    N_TITLE = 0x10000077,
    N_LETTERBOX = 0x10000078,
    N_END = 0x10000079,
    N_NO_SKIP = 0x1000007A,
    N_FADE_OUT = 0x1000007B,
    N_FADE_IN = 0x1000007C,
    N_INSTANCE = 0x10000089,
    TIMER_SUBTITLE = 0,
    KEY_LETTERBOX = 66,  // B
    HOT_KEY_FLAGS = 41,  // only with the modifier state 6 (the second modifier and Shift)
    MODIFIERS_HOT = 6,
};

// The state of one effects frame, from its FR_MSG_CREATE to its FR_MSG_DESTROY. The parameter is
// the value the last N_START carried; End needs it to know whether the banner was put up by Start.
struct Controller {
    HFrame frame;
    u32 parameter;
};

// Fills an image control with one plain colour. If the material cannot be built, the control keeps
// the image it had.
void SetColour(HFrame f, u32 colour) {
    const u8* bytes = (const u8*)&colour;  // 0xAARRGGBB: blue first in memory
    HGrMaterial m = GrBuildColorMaterial(bytes, 992, 0);
    if (!m) return;
    const FrSize size{0, 0};
    const float scale[2] = {1, 1}, offset[2] = {0, 0};
    CtlImgSetImage(f, m, &size, scale, offset);
    // Closes the local handle; every call builds a new material.
    HandleClose(m);
}

// The two bars are made and removed as a pair, and the top one tells whether they are there.
// Asking for the state already in force does nothing, so Start, End, the notice and the key can
// all call this freely.
void Letterbox(HFrame frame, u32 on) {
    if (on) {
        if (FrGetChild(frame, CHILD_TOP)) return;
        if (FrGetChild(frame, CHILD_BOTTOM)) EdAssertFail("!bottom", kSrc, ED_LINE(183));
        for (u32 id : {CHILD_TOP, CHILD_BOTTOM})
            if (HFrame bar = FrCreate(frame, 256, id, CtlImgProc, 0, nullptr)) {
                SetColour(bar, 0xFF000000);
                // Above the fade at -1 and the banner at 0, but below the skip button, caption and
                // subtitle at 2, which lie over the bars.
                FrSetZOrder(bar, 1);
            }
        return;
    }
    HFrame bottom = FrGetChild(frame, CHILD_BOTTOM);
    if (!FrGetChild(frame, CHILD_TOP)) return;
    if (!bottom) EdAssertFail("bottom", kSrc, ED_LINE(166));
    FrDestroy(FrGetChild(frame, CHILD_TOP));
    FrDestroy(bottom);
}

void RemoveSubtitle(HFrame frame) {
    // The timer goes with its subtitle; left running, it would take away the next subtitle too
    // early.
    FrKillTimer(frame, TIMER_SUBTITLE);
    if (HFrame s = FrGetChild(frame, CHILD_SUBTITLE)) FrDestroy(s);
}

void Banner(HFrame frame, const wchar* one, const wchar* two, float hold) {
    GmLabelRecord r{one, two, 0, hold, 0};
    // There is one banner at a time, and a new one takes over the same child id.
    if (HFrame old = FrGetChild(frame, CHILD_BANNER)) FrDestroy(old);
    HFrame b = GmLabelShow(frame, CHILD_BANNER, &r);
    if (b) FrSetZOrder(b, 0);
}

// Returns the full-screen fade, making it if needed at the back and fully transparent, so that it
// shows nothing until the caller sets its colour and opacity. Returns 0 if it cannot be made.
HFrame Fade(HFrame frame) {
    HFrame f = FrGetChild(frame, CHILD_FADE);
    if (!f) {
        f = FrCreate(frame, 128, CHILD_FADE, CtlImgProc, 0, nullptr);
        if (!f) return 0;
        FrSetOpacity(f, 0);
        FrSetZOrder(f, -1);
    }
    return f;
}

void Start(Controller* c, u32 p) {
    HFrame frame = c->frame;
    // The server can start a cinematic over one whose end never came: the new one's button
    // and caption replace the old ones.
    if (HFrame old = FrGetChild(frame, CHILD_SKIP)) FrDestroy(old);
    if (HFrame old = FrGetChild(frame, CHILD_CAPTION)) FrDestroy(old);
    // A subtitle left from the earlier cinematic goes too, along with its timer.
    RemoveSubtitle(frame);
    if (HFrame skip = FrCreate(frame, 0x222100, CHILD_SKIP, CtlBtnProc, 0, nullptr)) {
        CtlBtnSetText(skip, TextFromId(755));
        FrSetZOrder(skip, 2);
    }
    if (HFrame caption = FrCreate(frame, 257, CHILD_CAPTION, CtlTextProc, 0, nullptr)) FrSetZOrder(caption, 2);
    Letterbox(frame, 1);
    // Parameter 0 opens on solid black with a banner; other values leave the fade and the banner
    // alone.
    if (p == 0) {
        if (HFrame f = Fade(frame)) {
            SetColour(f, 0xFF000000);
            FrSetOpacity(f, 1);
        }
        Banner(frame, TextFromId(47340), TextFromId(47341), 5000);
    }
    // Kept for End, which removes the banner only for parameter 0.
    c->parameter = p;
}

void End(Controller* c) {
    HFrame frame = c->frame;
    // A cinematic that ends without having started leaves the frame as it is.
    HFrame skip = FrGetChild(frame, CHILD_SKIP), caption = FrGetChild(frame, CHILD_CAPTION);
    if (skip) FrDestroy(skip);
    if (caption) FrDestroy(caption);
    Letterbox(frame, 0);
    RemoveSubtitle(frame);
    // Clears to the game view over half a second, after which the fade destroys itself.
    if (HFrame f = FrGetChild(frame, CHILD_FADE)) FrFade(f, FR_FADE_DESTROY, 1, 0, 0.5f);
    // For other parameters a banner came from N_TITLE and is left to run out its own time.
    if (!c->parameter)
        if (HFrame b = FrGetChild(frame, CHILD_BANNER)) FrDestroy(b);
}

void Arrange(HFrame frame, const float* size) {
    const float w = size[0], h = size[1];
    FrSize root{w, h};
    // The frame's size is only the starting value; the bars' height follows the screen's extent.
    FrGetScreenExtent(&root);
    const float b = GmCinematicBarHeight(root.w, root.h);
    if (HFrame top = FrGetChild(frame, CHILD_TOP)) FrSetRectAnchored(top, FrPoint{0, 0}, FrSize{w, b});
    if (HFrame bottom = FrGetChild(frame, CHILD_BOTTOM)) FrSetRectAnchored(bottom, FrPoint{0, h - b}, FrSize{w, b});
    if (HFrame skip = FrGetChild(frame, CHILD_SKIP)) {
        FrSize s;
        FrGetLayoutSize(&s, skip, FrSize{0, 0});
        FrSetRectAnchored(skip, FrPoint{w - s.w, 0}, s);
    }
    if (HFrame caption = FrGetChild(frame, CHILD_CAPTION)) {
        FrSize s;
        FrGetLayoutSize(&s, caption, FrSize{0, 0});
        // Centred on the middle of the lower bar: with h 1000, b 100 and a caption 20 high, y is
        // 1000 - 50 - 10 = 940.
        FrSetRectAnchored(caption, FrPoint{(w - s.w) / 2, h - b / 2 - s.h / 2}, s);
    }
    if (HFrame sub = FrGetChild(frame, CHILD_SUBTITLE)) {
        FrSize s;
        // Measured at no more than 80 percent of the width, so a long subtitle gets more lines
        // instead of running to the edges. It is then centred on the middle of the upper bar.
        FrGetLayoutSize(&s, sub, FrSize{0.8f * w, 0});
        FrSetRectAnchored(sub, FrPoint{(w - s.w) / 2, b / 2 - s.h / 2}, s);
    }
    if (HFrame fade = FrGetChild(frame, CHILD_FADE)) FrSetRectAnchored(fade, FrPoint{0, 0}, FrSize{w, h});
}

// Where the instance allows travel to a point (its state flag 2), B with the second modifier
// and Shift switches the letterbox on and off; the key follows the instance's flags.
void LetterboxKey(HFrame frame) {
    if (MsCliIsPrivilegedMode()) FrAddHotKey(frame, KEY_LETTERBOX, HOT_KEY_FLAGS);
    else FrRemoveHotKey(frame, KEY_LETTERBOX, HOT_KEY_FLAGS);
}

void Register(HFrame frame) {
    FrSetMouseFlags(frame, 0, ~0u);
    // Sets the key for the instance as it is now; N_INSTANCE repeats this whenever it arrives.
    LetterboxKey(frame);
    for (u32 code :
         {N_CAPTION, N_START, N_SUBTITLE, N_TITLE, N_LETTERBOX, N_NO_SKIP, N_END, N_FADE_OUT, N_FADE_IN, N_INSTANCE})
        FrRegisterNotice(frame, code);
}

}  // namespace

float GmCinematicBarHeight(float w, float h) { return std::clamp(h - w * 0.5405405f, h * 0.125f, h * 0.5f) / 2; }

u32 GmCinematicEffectsProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Controller* c = (Controller*)*r->param;
    // Handled ahead of the test for a controller below, since this is where it is made.
    if (r->message == FR_MSG_CREATE) {
        if (c) EdAssertFail("!controller", kSrc, ED_LINE(127));
        c = new Controller{r->frame, 0};
        *r->param = (uintptr_t)c;
        Register(r->frame);
        // With this style bit the frame covers the view in black from the start, until a fade out
        // or the end of a cinematic clears it.
        if (r->style & 4096)
            if (HFrame f = Fade(r->frame)) {
                SetColour(f, 0xFF000000);
                FrSetOpacity(f, 1);
            }
        return 0;
    }
    // Without a controller, before creation or after destruction, only the default handling
    // applies.
    if (!c) return FrDefProc(r, in, out);
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_DESTROY:
        delete c;
        *r->param = 0;
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->childId == CHILD_SKIP && n->code == 6) {
            // Disabled at once so that the skip is requested only once; the next Start makes a
            // fresh button.
            FrEnable(n->frame, 0);
            CiCliRequestSkip();
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (in) Arrange(frame, (const float*)in);
        return 0;
    case FR_MSG_TIMER:
        if (in && ((const FrTimerMsg*)in)->id == TIMER_SUBTITLE) RemoveSubtitle(frame);
        return 1;
    case N_CAPTION: {
        HFrame caption = FrGetChild(frame, CHILD_CAPTION);
        if (!caption || !in) return 1;
        const u32* w = (const u32*)in;
        // A first value of 0 hides the caption, though its text is still set.
        FrShow(caption, w[0] ? 1 : 0);
        CtlTextSetText(caption, TextFormat(756, 1u, w[0], 2u, w[1], 0u));
        return 1;
    }
    // Here the pointer argument carries the number itself and not an address.
    case N_START: Start(c, (u32)(uintptr_t)in); return 0;
    case N_SUBTITLE: {
        struct Line {
            const wchar* text;
            u32 ms;
        };
        const Line* l = (const Line*)in;
        // Runs before the record is looked at, so a notice without text simply clears the
        // subtitle.
        RemoveSubtitle(frame);
        if (!l || !l->text) return 1;
        HFrame sub = FrCreate(frame, 0, CHILD_SUBTITLE, CtlTextMlProc, 0, nullptr);
        if (!sub) return 1;
        FrSetZOrder(sub, 2);
        FrSetTextStyle(sub, 11);
        FrSendMsg(sub, 79, (void*)(uintptr_t)16, nullptr);
        CtlTextMlSetText(sub, l->text);
        // The notice counts in milliseconds and the timer in seconds: 3000 becomes 3. The timer
        // belongs to the effects frame, so its message arrives here and not at the subtitle.
        FrSetTimer(frame, TIMER_SUBTITLE, (float)l->ms * 0.001f);
        return 1;
    }
    case N_TITLE: {
        struct Title {
            const wchar* one;
            const wchar* two;
            u32 ms;
        };
        const Title* t = (const Title*)in;
        // Without a first line the banner already showing is left in place.
        if (t && t->one) Banner(frame, t->one, t->two, (float)t->ms * 0.001f);
        return 1;
    }
    case N_LETTERBOX:
        if (in) Letterbox(frame, *(const u32*)in);
        return 1;
    case N_END: End(c); return 0;
    case N_NO_SKIP:
        if (HFrame skip = FrGetChild(frame, CHILD_SKIP)) FrEnable(skip, 0);
        return 1;
    case N_FADE_OUT:
        // Works only on an existing fade. It goes from opaque to clear in the given seconds and
        // then destroys itself.
        if (HFrame f = FrGetChild(frame, CHILD_FADE); f && in) FrFade(f, FR_FADE_DESTROY, 1, 0, *(const float*)in);
        return 1;
    case N_FADE_IN: {
        struct FadeIn {
            float seconds;
            u32 colour;
            u32 blend;
        };
        const FadeIn* d = (const FadeIn*)in;
        HFrame f = d ? Fade(frame) : 0;
        if (!f) return 1;
        SetColour(f, d->colour);
        // Fades up from clear; a duration of 0 or less covers the view at once. Either way the
        // fade stays until N_FADE_OUT or End removes it.
        if (d->seconds > 0) FrFade(f, 0, 0, 1, d->seconds);
        else FrSetOpacity(f, 1);
        return 1;
    }
    case N_INSTANCE:
        FrSetMouseFlags(frame, 0, ~0u);
        LetterboxKey(frame);
        return 0;
    case FR_MSG_KEY_DOWN: {
        const u32* key = (const u32*)in;
        // The privilege is tested again here and not left to the hot key alone. Other keys and
        // modifier states go on to the default.
        if (!key || key[0] != KEY_LETTERBOX || key[2] != MODIFIERS_HOT || !MsCliIsPrivilegedMode()) break;
        Letterbox(frame, FrGetChild(frame, CHILD_TOP) ? 0 : 1);
        return 1;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
