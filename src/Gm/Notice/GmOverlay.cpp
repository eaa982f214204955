// The screen flash: a rectangle of one colour over the whole game view that the view fades
// out at once.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Gm/Notice/Notice.h"
#include "Gr/GrBuild.h"
#include "Gr/GrMaterial.h"

u32 GmOverlayProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32* record = in ? (const u32*)*(const uintptr_t*)in : nullptr;
        if (!record) EdAssertFail("record", "GmOverlay", ED_LINE(40));
        FrSetMouseFlags(r->frame, 0, ~0u);
        // The record's first word is the colour (0xAARRGGBB, blue first in memory).
        const u8* colour = (const u8*)record;
        HGrTexture t = GrBuildColorTexture(colour);
        const u32 op = 7, arg = 18;
        HGrMaterial m = t ? GrMaterialCreate(1, &t, &op, &arg, nullptr, nullptr, 0x3E0, 0) : nullptr;
        HandleCloseSafe(t);
        *r->param = (uintptr_t)m;
        return 0;
    }
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        const HGrMaterial m = (HGrMaterial)*r->param;
        if (!m) return 0;
        const float rect[4] = {0, 0, d->width, d->height}, scale[2] = {1, 1}, origin[2] = {0, 0};
        FrAddMaterialQuad(r->frame, rect, m, scale, origin, 8, nullptr);
        return 0;
    }
    case FR_MSG_DESTROY:
        HandleCloseSafe((HGrMaterial)*r->param);
        *r->param = 0;
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}
