// The agent selection frame: the selected agent's status, a backing in the agent's team colour
// for hostile characters, and a button that clears the selection.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstChar.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Notice/Notice.h"
#include "Gr/GrBuild.h"
#include "MsCli/MsCli.h"

namespace {

enum : u32 {
    N_TARGET = 0x10000020,
    CHILD_STATUS = 0,
    CHILD_TINT = 1,
    CHILD_CLOSE = 2,
    REQ_TINT = 0x7FFFFFFF,
    // The close button's cells (normal, under the pointer, pressed): the windows' close box.
    CLOSE_ART = 134733,
};

// The close buttons' image list, shared by every button while its class is registered.
HFrameImageList g_closeArt = nullptr;

// The backing: a quad in the tint colour (none while transparent).
u32 TintProc(const FrMsgRecord* r, void* in, void* out) {
    // Everything below works on r->frame, so messages without a frame go straight to the default.
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: FrSetMouseFlags(r->frame, 0, ~0u); return 0;
    case REQ_TINT: {
        const u32 colour = in ? *(const u32*)in : 0;
        // The colour lives in the frame's user data. The models are dropped only when it changes,
        // so that the next FR_MSG_DRAW builds the quad in the new colour and a repeated tint costs
        // nothing.
        if (colour != (u32)FrGetUserData(r->frame)) {
            FrSetUserData(r->frame, colour);
            FrClearModels(r->frame);
        }
        return 1;
    }
    case FR_MSG_DRAW: {
        const u32 colour = (u32)FrGetUserData(r->frame);
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // The top byte is the alpha, so the 0 that GmAgentSelectionTint returns for no backing
        // draws nothing. The quad belongs to layer bit 0 only.
        if (!(colour >> 24) || !(d->layers & 1)) return 0;
        HGrMaterial m = GrBuildColorMaterial((const u8*)&colour, 0x3E0, 0);
        if (!m) return 0;
        const float rect[4] = {0, 0, d->width, d->height}, scale[2] = {1, 1}, origin[2] = {0, 0};
        FrAddMaterialQuad(r->frame, rect, m, scale, origin, 0, nullptr);
        // This is the local handle from GrBuildColorMaterial; each draw builds its own, so each
        // must close it or one would leak per redraw.
        HandleClose(m);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// Brings the three children in line with the current selection. It runs once at creation and again
// on each N_TARGET, and it tolerates a child that failed to create.
void Update(HFrame frame) {
    const u32 t = AvSelectGetEffectiveTarget(), s = AvSelectGetTarget();
    HFrame status = FrGetChild(frame, CHILD_STATUS), tint = FrGetChild(frame, CHILD_TINT),
           close = FrGetChild(frame, CHILD_CLOSE);
    // Sent even when the target is 0, so the status also learns that there is no agent any more.
    if (status) FrSendMsg(status, 70, (void*)(uintptr_t)t, nullptr);
    // Both the effective target and the selected one must be set; if either is 0, all three
    // children are hidden below.
    const bool shown = t && s;
    if (shown) {
        if (status) {
            // A status already on screen dips to 0.65 and returns to full opacity in a quarter of
            // a second, which marks the update. A hidden one is only set opaque, since the loop
            // below is about to show it.
            if (FrIsShown(status)) FrFade(status, 0, 0.65f, 1, 0.25f);
            else FrSetOpacity(status, 1);
        }
        u32 colour = GmAgentSelectionTint(t);
        // A colour of 0 is sent as well; otherwise the backing of the former target would stay
        // behind the new one.
        if (tint) FrSendMsg(tint, REQ_TINT, &colour, nullptr);
    }
    for (HFrame c : {status, tint, close})
        if (c) FrShow(c, shown ? 1 : 0);
}

}  // namespace

// Returns the backing's colour as 0xAARRGGBB, or 0 for none. In towns, for invalid agents and for
// anything but characters there is no backing.
u32 GmAgentSelectionTint(u32 agent) {
    if (MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN || !AvIsAgentValid(agent) ||
        AvGetKind(agent) != AV_KIND_CHARACTER)
        return 0;
    // On maps with this flag only characters of allegiance 3 are tinted; on other maps the
    // allegiance is not looked at.
    if ((MsCliGetMapFlags() & 0x20000) && AvGetAllegiance(agent) != 3) return 0;
    // The non-combatants (townsfolk, merchants) are nobody's foes, wherever they stand.
    if (AgIsAgentValid(agent) && ConstCharIsNoneTag(AgGetTeam(agent))) return 0;
    // The cast relies on the AV_KIND_CHARACTER test above, so that test must stay ahead of it.
    const AvChar* av = static_cast<const AvChar*>(AvManagerFindAvatar(agent));
    if (!av) return 0;
    // Replaces the colour's own alpha with 0x80, about half: 0xFF3060C0 becomes 0x803060C0. The
    // non-zero alpha is also what makes TintProc draw.
    return (AvCharIdentityColour(av, 0) & 0x00FFFFFFu) | 0x80000000u;
}

u32 GmAgentSelectionProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        FrSetMouseFlags(r->frame, 0, ~0u);
        // The selected agent's status: its name over its health bar. It takes clicks (one
        // selects the agent again) only within its own place in the frame, and only while shown.
        FrCreate(r->frame, 0x20100, CHILD_STATUS, GmAgentStatusProc, 0, nullptr);
        // The backing goes below the status and the close button above it, so the tint never
        // covers the name and the button stays reachable.
        if (HFrame tint = FrCreate(r->frame, 0, CHILD_TINT, TintProc, 0, nullptr)) FrSetZOrder(tint, -1);
        if (HFrame close = FrCreate(r->frame, 256, CHILD_CLOSE, GmAgentSelectionCloseProc, 0, nullptr))
            FrSetZOrder(close, 1);
        // Comes after the children are created, because it sends to them; it also gives the frame
        // its first state without waiting for an N_TARGET.
        Update(r->frame);
        FrRegisterNotice(r->frame, N_TARGET);
        return 0;
    }
    case N_TARGET: Update(r->frame); return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Only the target is cleared here; the children are hidden by Update when N_TARGET
        // arrives.
        if (n && n->childId == CHILD_CLOSE && n->code == 6) AvSelectSetTarget(0);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        // The status and the close button are placed inside this inset area, while the backing
        // below takes the frame's full size.
        FrRectInset(0x4 | 0x8, &area, 7);
        FrRectInset(0x1 | 0x10, &area, 9);
        if (HFrame close = FrGetChild(r->frame, CHILD_CLOSE)) {
            FrPlaceSize s{};
            FrLayoutPlace(close, 138, &area, &s);
        }
        if (HFrame status = FrGetChild(r->frame, CHILD_STATUS)) {
            FrPlaceSize s{};
            FrLayoutPlace(status, 96, &area, &s);
        }
        if (HFrame tint = FrGetChild(r->frame, CHILD_TINT))
            FrSetRectAnchored(tint, FrPoint{0, 0}, FrSize{size[0], size[1]});
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // The height is a fifth of the width, limited to the height on offer: at width 300 it is
        // 60, but only 50 if m->h is 50.
        const float h = 0.2f * m->w;
        *m->wanted = FrSize{m->w, h < m->h ? h : m->h};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmAgentSelectionCloseProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    // Naming CtlBtnProc as the base gives the button its behaviour; this procedure replaces only
    // its look and size.
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlBtnProc; return FrDefProc(r, in, out);
    case FR_MSG_CLASS_FIRST: {
        // The image list is loaded once for the class and must not exist yet. FR_MSG_CLASS_END
        // sets it back to null, so that this holds when the class is registered again.
        ED_ASSERT(!g_closeArt, "GmAgentSelection", ED_LINE(87));
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(CLOSE_ART, name);
        // A 64 by 16 texture cut into 16 by 16 cells gives a strip of four; FR_MSG_DRAW uses cells
        // 0 to 2.
        const u32 cell[2] = {16, 16}, texture[2] = {64, 16};
        g_closeArt = FrImageListLoad(0, 7, 18, cell, texture, name, 3);
        return FrDefProc(r, in, out);
    }
    case FR_MSG_CLASS_END:
        ED_ASSERT(g_closeArt, "GmAgentSelection", ED_LINE(102));
        HandleCloseSafe(g_closeArt);
        g_closeArt = nullptr;
        return FrDefProc(r, in, out);
    default: break;
    }
    // The class messages come before this test because they concern the class and not a single
    // frame.
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_PAINT:
        // The button's own picture stands for the plain button's face.
        if (in && ((const CtlDrawPartMsg*)in)->part == 0) return 0;
        break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d && (d->layers & 0x1) && g_closeArt) {
            // Message 73 wins over the pointer: cell 2 while it answers non-zero, otherwise 1
            // under the pointer and 0 elsewhere.
            const u32 cell = CtlSendMsg73Get(r->frame) ? 2 : FrIsMouseOver(r->frame) ? 1 : 0;
            const float rect[4] = {0, 0, d->width, d->height};
            FrAddImageListQuad(r->frame, rect, g_closeArt, cell, 0, nullptr);
        }
        return 0;
    }
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        // Without insets the frame is exactly the 16 by 16 asked for in FR_MSG_MEASURE, so a cell
        // is drawn at its own size.
        o[0] = o[1] = o[2] = o[3] = 0;
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{16, 16};
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
