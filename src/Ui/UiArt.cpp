// Interface art helpers.
#include "Ui/UiArt.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Ui/UiInt.h"

namespace {

// Most of this code is frame procedures that draw a piece of art on a paint or draw message and
// leave the other messages to FrDefProc. The two button procedures share one image list per class,
// loaded at FR_MSG_CLASS_FIRST and closed at FR_MSG_CLASS_END, and pick a cell from the frame's
// state. The banner, link marker and panel name their texture at each draw instead.
// UiArtAddBackdrop and UiArtBuildQuad build their geometry by hand, with y growing upwards and v
// downwards.
const char kUiArtSrc[] = "UiArt";

// Both lists belong to the class, not to a frame, and are null while the class is not loaded.
HFrameImageList g_buttonArt;
HFrameImageList g_captionArt;

// The field order has to match GR_FVF_POSITION | GR_FVF_TEX0: three position floats, then one pair
// of texture coordinates, without padding.
struct BackdropVertex {
    float x, y, z;
    float u, v;
};

// The list must be null on entry, or the old one would be lost. The caller passes its own line
// number, so that a failed check points to the button class concerned.
void LoadList(HFrameImageList* list, u32 fileId, const u32 cell[2], const u32 texture[2], u32 cells, u32 line) {
    if (*list) EdAssertFail("", kUiArtSrc, line);
    *list = FrImageListLoad(0, 7, 0, cell, texture, UiIdName(fileId), cells);
}

void CloseList(HFrameImageList* list) {
    // Setting the list to null after the close lets the class be loaded again, since LoadList
    // asserts on it.
    HandleCloseSafe(*list);
    *list = nullptr;
}

void AddCell(HFrame frame, const FrBackgroundRecord* bg, HFrameImageList list, u32 cell) {
    FrAddImageListQuad(frame, bg->rect, list, cell, bg->layer, nullptr);
}

}  // namespace

// The height is fixed at 64 and only the width follows the frame, so the 256 x 64 picture is
// fitted to the width.
void UiArtAddBanner(HFrame frame, float width, u32 layer) {
    const float rect[4] = {0, 0, width, 64};
    const u32 size[2] = {256, 64}, origin[2] = {0, 0};
    FrAddTexture(frame, rect, UiIdName(164426), size, origin, size, 7, 18, layer, nullptr);
}

u32 UiArtBottomBarProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_DRAW && in) {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // Bit 0 of layers asks for layer 0, and art is added only when that layer is being drawn.
        // FrDefProc still runs afterwards.
        if (d->layers & 1) UiArtAddBanner(record->frame, d->width, 0);
    }
    return FrDefProc(record, in, out);
}

u32 UiArtLinkMarkerProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d->layers & 1) {
            // The text starts at the client area's left edge, its first baseline one line
            // below the top; the marker sits in the 16 units reserved left of it.
            float x = d->client[0], baseline = d->client[3] - FrGetTextLineHeight(record->frame);
            // The marker is 16 units square and ends where the text begins. With x = 16 and a
            // baseline at 20 the rectangle is 0, 8, 16, 24.
            const float rect[4] = {x - 16, baseline - 12, x, baseline + 4};
            const u32 size[2] = {16, 16}, origin[2] = {0, 0};
            FrAddTexture(record->frame, rect, UiIdName(192402), size, origin, size, 4, 0, 0, nullptr);
        }
        break;
    }
    case FR_MSG_INSETS: {
        // The marker lies left of the text: without room of its own inside the link it would
        // fall outside the link's rectangle, where its parent's clip cuts it away. The room
        // also counts when the link is measured, and a click on the marker is a click on the
        // link.
        u32 answer = FrDefProc(record, in, out);
        // The default insets are filled in first and the 16 units added to them, so that the order
        // of the two steps matters.
        if (float* insets = (float*)out) insets[0] += 16;  // left, bottom, right, top
        return answer;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiArtButtonProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_FIRST: {
        // A 64 x 32 texture holds four cells of 32 x 16, of which the list takes three: normal,
        // lit and disabled.
        const u32 cell[2] = {32, 16}, texture[2] = {64, 32};
        LoadList(&g_buttonArt, 151338, cell, texture, 3, ED_LINE(82));
        break;
    }
    case FR_MSG_CLASS_END: CloseList(&g_buttonArt); break;
    case FR_MSG_PAINT: {
        const FrBackgroundRecord* bg = (const FrBackgroundRecord*)in;
        if (bg->part != 0) break;
        u32 cell;
        // Disabled is tested first, so a disabled button under the mouse still shows cell 2.
        if (!FrIsEnabled(frame)) cell = 2;
        else if (FrIsMouseOver(frame) || CtlSendMsg72Get(frame)) cell = 1;
        else cell = CtlSendMsg73Get(frame) ? 1 : 0;
        AddCell(frame, bg, g_buttonArt, cell);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // The size equals one cell, so the art is drawn unscaled at the measured size.
        if (m->wanted) *m->wanted = FrSize{32, 16};
        return 0;
    }
    case FR_MSG_INSETS: return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiArtCaptionButtonProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlBtnProc; break;
    case FR_MSG_CLASS_FIRST: {
        // Six cells of 21 fill 126 of the 128 units across, in a single row.
        const u32 cell[2] = {21, 21}, texture[2] = {128, 32};
        LoadList(&g_captionArt, 143762, cell, texture, 6, ED_LINE(114));
        break;
    }
    case FR_MSG_CLASS_END: CloseList(&g_captionArt); break;
    case FR_MSG_PAINT: {
        const FrBackgroundRecord* bg = (const FrBackgroundRecord*)in;
        if (bg->part != 0) break;
        // The cells form three pairs, chosen by style, with 0x800000 winning if both bits are set.
        // The odd cell is the base and the one before it is used when CtlSendMsg73Get gives 0:
        // style 0x1000000 gives 3, or 2 in that case.
        u32 cell = FrTestStyle(frame, 0x800000) ? 5 : FrTestStyle(frame, 0x1000000) ? 3 : 1;
        if (CtlSendMsg73Get(frame) == 0) cell--;
        AddCell(frame, bg, g_captionArt, cell);
        return 0;
    }
    case FR_MSG_INSETS: return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Draws a nine-slice panel over the whole frame and keeps the content inside its border. The
// account edit screen pushes it onto children that already have a procedure of their own.
u32 UiArtPanelProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d->layers & 1) {
            const u32 size[2] = {128, 128};
            FrAddNineSliceThirds(record->frame, d->frame, UiIdName(164437), size, 7, 0, 0, nullptr);
        }
        break;
    }
    case FR_MSG_INSETS: {
        float* insets = (float*)out;  // left, bottom, right, top
        // These values replace the insets instead of adding to them, and FrDefProc is not asked.
        // The output pointer must not be null here.
        insets[0] = 8, insets[1] = 10, insets[2] = 16, insets[3] = 14;
        return 0;
    }
    case FR_MSG_HIT_FRAME: return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Adds a strip 128 units high along the top of the given size. It is made of two mirrored ends and
// a stretched middle, as eight vertices in top/low pairs.
void UiArtAddBackdrop(HFrame frame, const float size[2], u32 layer) {
    HGrTexture texture = GrTextureLoad(UiIdName(205455), 32);
    const u32 op = 7, arg = 18;
    // 992 is the material's flag word (as the controls' text pictures use it); the sort order
    // stays the default.
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &arg, nullptr, nullptr, 992, 0);
    float w = size[0], h = size[1];
    // The ends are 384 wide and the middle runs from a to b. A width of 1000 gives a = 384 and b =
    // 616, and u is 0.75 at both, so the middle repeats one column of the texture.
    float a = 384, b = w - 384, k = 0.75f;
    if (b < 384) {
        // Too narrow for two full ends: they meet at the centre and the middle has no width.
        a = b = w / 2;
        k = (w / 2) * (1.0f / 384);
    }
    float x0 = FrRoundCoord(0), x1 = FrRoundCoord(w), top = FrRoundCoord(h), low = FrRoundCoord(h - 128);
    const float vTop = 1.0f / 256, vLow = 255.0f / 256;
    const BackdropVertex v[8] = {
        {x0, top, 0, 1.0f / 1024, vTop},
        {x0, low, 0, 1.0f / 1024, vLow},
        {a, top, 0, k, vTop},
        {a, low, 0, k, vLow},
        {b, top, 0, k, vTop},
        {b, low, 0, k, vLow},
        {x1, top, 0, 0, vTop},
        {x1, low, 0, 0, vLow},
    };
    // Each group of six indices is one quad between neighbouring pairs; 0, 2, 3 and 0, 3, 1 make
    // the left end.
    const u16 indices[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
    HGrGeoset geoset = GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_TEX0, v, 18, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The model takes its transform while an identity matrix is on top of the world stack, so
    // whatever was there before does not move it. The pop restores the stack.
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    FrAddModels(frame, 1, &model, layer);
    // These handles are this function's own and are released once the model has been given to the
    // frame.
    HandleCloseSafe(model);
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
}

// Builds a quad with its lower left corner at 0, 0 and 1 to 8 sets of texture coordinates, each
// with its own origin and extent. The caller receives the geoset handle and has to close it.
HGrGeoset UiArtBuildQuad(const float size[2], u32 count, const float (*extents)[2], const float (*origins)[2]) {
    if (count < 1 || count > 8) EdAssertFail("", kUiArtSrc, ED_LINE(190));
    // Three position floats plus two for each set: with two sets a vertex has 7 floats, and the
    // four vertices take 112 bytes.
    u32 floats = 3 + 2 * count;
    float* v = (float*)MemAlloc(4 * floats * sizeof(float), 0, kUiArtSrc, ED_LINE(192));
    // The corners run top left, top right, bottom left, bottom right, and du and dv follow the
    // same order.
    const float pos[4][2] = {{0, size[1]}, {size[0], size[1]}, {0, 0}, {size[0], 0}};
    const float du[4] = {0, 1, 0, 1}, dv[4] = {0, 0, 1, 1};
    for (u32 i = 0; i < 4; i++) {
        float* p = v + i * floats;
        p[0] = pos[i][0], p[1] = pos[i][1], p[2] = 0;
        for (u32 s = 0; s < count; s++) {
            // An origin of 0.25 with an extent of 0.5 gives 0.25 on the left and 0.75 on the
            // right.
            p[3 + 2 * s] = origins[s][0] + du[i] * extents[s][0];
            p[4 + 2 * s] = origins[s][1] + dv[i] * extents[s][1];
        }
    }
    const u16 indices[6] = {0, 1, 2, 1, 3, 2};
    // One format bit per coordinate set, from bit 8 upwards: two sets give 3 << 8 = 0x300. The
    // number of bits must agree with the floats written per vertex.
    GrFvf format = GR_FVF_POSITION | (((1u << count) - 1) << 8);
    HGrGeoset geoset = GrGeosetCreate(4, format, v, 6, indices, 0);
    MemFree(v);
    return geoset;
}
