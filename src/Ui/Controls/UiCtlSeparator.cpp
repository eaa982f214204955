// Small plain controls of the game's windows: the separator line, the bullet image and the
// button wrapped in a tooltip decoration.
#include "Base/Rtl/EdError.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

// Three window procedures that answer the messages they care for and let FrDefProc do the rest.
// The separator keeps no state: its style bits choose thickness, direction and art at the moment
// of drawing, insetting and measuring. Bullets share one image list, loaded when the class is
// first used and closed when it ends, so a bullet's creation relies on it being there. The tip
// button is a shell round one child button and hands it requests, enabling and measuring.
enum : u32 {
    SEPARATOR_WIDE = 0x2000,
    SEPARATOR_VERTICAL = 0x4000,
    SEPARATOR_BRIGHT = 0x1000,
};

HFrameImageList g_bullets;

void DrawSeparator(HFrame frame, u32 style, const float content[4]) {
    const bool vertical = (style & SEPARATOR_VERTICAL) != 0;
    // A standing line is laid out lying along x from the origin, then turned into place.
    float rect[4] = {content[0], content[1], content[2], content[3]};
    // The origin is dropped here and comes back in the transform. Content {10, 20, 14, 120}
    // becomes {0, 0, 100, 4}: the height is now the length along x.
    if (vertical) rect[0] = 0, rect[1] = 0, rect[2] = content[3] - content[1], rect[3] = content[2] - content[0];
    HGrModel model = nullptr;
    if (style & SEPARATOR_WIDE) {
        // Done before the turn, so the extra 7 and 8 lengthen a standing line along y as well.
        rect[0] -= 7, rect[2] += 8;
        const float border[4] = {5, 0, 5, 0};
        const u32 size[2] = {32, 16};
        CtlDraw().addNineSlice(frame, rect, border, UiCtlArtName(294789), size, 7, 0, 0, vertical ? &model : nullptr);
    } else {
        const u32 size[2] = {32, 4}, origin[2] = {0, 0}, extent[2] = {32, 1};
        const u32 art = (style & SEPARATOR_BRIGHT) ? 329728 : 143760;
        CtlDraw().addTexture(frame, rect, UiCtlArtName(art), size, origin, extent, 7, 0, 0, vertical ? &model : nullptr);
    }
    if (model) {
        // x and y exchanged, with half a unit so that the turned texels stay on the grid.
        const float rows[3][4] = {{0, 1, 0, content[0] + 0.5f}, {1, 0, 0, content[1] - 0.5f}, {0, 0, 1, 0}};
        // With content {10, 20, 14, 120}, corner (100, 4) lands at x = 4 + 10.5 = 14.5 and y = 100
        // + 19.5 = 119.5.
        CtlDraw().modelSetTransform(model, rows);
        HandleCloseSafe(model);
    }
}

HFrame TipChild(HFrame frame) { return FrGetChild(frame, 0); }

}  // namespace

u32 UiCtlSeparatorProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: FrSetMouseFlags(frame, 0, 0xFFFFFFFFu); break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d->layers & 0x1) DrawSeparator(frame, record->style, d->client);
        break;
    }
    case FR_MSG_INSETS: {
        const float u = FrGetPixelUnit();
        float* o = (float*)out;
        // Wide is tested first, so it wins over vertical when both bits are set.
        if (record->style & SEPARATOR_WIDE) o[0] = o[1] = o[2] = o[3] = 0;
        else if (record->style & SEPARATOR_VERTICAL) o[0] = 3 * u, o[1] = 0, o[2] = 3 * u, o[3] = 0;
        else o[0] = 0, o[1] = 3 * u, o[2] = 0, o[3] = 4 * u;
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float across = ((record->style & SEPARATOR_WIDE) ? 12 : 1) * FrGetPixelUnit();
        if (record->style & SEPARATOR_VERTICAL) m->wanted->w = across;
        else m->wanted->h = across;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlBulletProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlImageListProc; break;
    case FR_MSG_CLASS_FIRST: {
        if (g_bullets) EdAssertFail("!s_bullets", "UiCtlBullet", ED_LINE(60));
        const u32 cell[2] = {13, 13}, texture[2] = {32, 16};
        g_bullets = CtlDraw().imageListLoad(2, 7, 18, cell, texture, UiCtlArtName(108147), 2);
        break;
    }
    case FR_MSG_CLASS_END:
        if (g_bullets) HandleClose(g_bullets);
        g_bullets = nullptr;
        break;
    case FR_MSG_CREATED: {
        if (!g_bullets) EdAssertFail("s_bullets", "UiCtlBullet", ED_LINE(75));
        const uintptr_t pair[2] = {(uintptr_t)g_bullets, 0};
        FrSendMsg(record->frame, 73, (void*)pair, nullptr);
        break;
    }
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        o[0] = 0, o[1] = 0, o[2] = 2, o[3] = 0;
        return 0;
    }
    case FR_MSG_MEASURE: *((const CtlMeasureMsg*)in)->wanted = FrSize{10, 10}; return 0;
    // The sense is reversed on the way: a non-zero argument sends 0 with message 72, zero sends 1.
    case 74: FrSendMsg(record->frame, 72, (void*)(uintptr_t)(in ? 0 : 1), nullptr); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlTipButtonProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    const u32 m = record->message;
    // Runs before the switch, so the wrapper can be addressed like the button itself and the
    // button's result goes back to the caller.
    if (m >= FR_MSG_FIRST_REQUEST) return FrSendMsg(TipChild(frame), m, in, out);
    switch (m) {
    case FR_MSG_CLASS_QUERY: UiCtlTipClassBase((FrClassInfo*)in); break;
    case FR_MSG_CREATE: {
        const wchar* label = in ? *(const wchar* const*)in : nullptr;
        // Clears the low twelve style bits and sets 0x280: 0x12345 becomes 0x12280. Id 0 is the
        // one TipChild looks up.
        HFrame button = FrCreate(frame, (record->style & ~0xFFFu) | 0x280, 0, UiCtlBtnProc, 0, nullptr);
        FrSetProcFlags(button, UiCtlBtnProc, 1, 0);
        if (label) CtlBtnSetText(button, label);
        break;
    }
    case FR_MSG_ENABLED: {
        const u32 on = (u32)(uintptr_t)in;
        HFrame button = TipChild(frame);
        if (button) FrEnable(button, on);
        // The shell's mouse flags must follow the button's; the button may be missing, hence the
        // null test.
        for (HFrame f : {frame, button}) {
            if (!f) continue;
            if (on) FrSetMouseFlags(f, 17, 0);
            else FrSetMouseFlags(f, 0, 0xFFFFFFFFu);
        }
        break;
    }
    case FR_MSG_INSETS: {
        u32 result = FrDefProc(record, in, out);
        float* o = (float*)out;
        // FrDefProc must fill the insets first; 6 on a side then becomes 4.
        for (u32 i = 0; i < 4; i++) o[i] -= 2;
        return result;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The button's parent is this shell, so the higher codes are sent on in the shell's name
        // for the outer window to hear them.
        if (n && n->code > FR_NOTIFY_PRESSED) FrNotifyParent(frame, n->code, n->in, n->out);
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        HFrame button = TipChild(frame);
        if (button) FrGetLayoutSize(msg->wanted, button, FrSize{msg->w, msg->h});
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
