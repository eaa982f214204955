// The books' art and small controls: the art table with the one art set loaded at a time, the
// page corner, the shading strips of a turning page, the caption and body texts, the scrolling
// view, the corner and tab buttons, the picture slot and the page background.
#include <algorithm>

#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/Bk/BkInt.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"

namespace {

// Draws the fixed pieces of a book window and keeps the images behind them. One set of art rows is
// loaded at a time and rows are looked up by index; drawing a row outside the loaded set does
// nothing, so the right set has to be loaded before its frames draw. The scroll bar, corner button
// and tab button load their image lists on the first class message and close them on the last.
// Where a button, shade or background changes, its proc clears the frame's models so that the next
// draw message builds them from the new state.
const char kSrc[] = "BkArt";

// sets is a bit mask in which bit n puts the row in set n, so one row can serve several sets. The
// sizes are those of the whole texture, and BkArtDrawRow divides by them.
struct ArtRow {
    u32 width, height, sets, file;
};
const ArtRow kArt[BK_ART_ROWS] = {
    {256, 512, 1 << 1, 332762},          {128, 512, 1 << 1, 329763}, {64, 64, 1 << 1, 335309},
    {256, 512, 1 << 0, 329742},          {256, 512, 1 << 0, 329744}, {128, 128, 1 << 0, 329765},
    {256, 512, 1 << 0 | 1 << 1, 329746}, {512, 512, 1 << 3, 329768}, {128, 512, 1 << 0, 332766},
    {128, 512, 1 << 0, 332768},          {64, 64, 1 << 0, 332770},
};

HGrMaterial g_art[BK_ART_ROWS] = {};
// 4 stands for no set loaded, one past the highest number BkArtLoadSet accepts.
u32 g_set = 4;

void IdName(u32 id, wchar* name) { FileMakeIdName(id, name); }

}  // namespace

// Clears each slot as it closes the handle, so a second call finds nothing left to close.
void BkArtFree() {
    for (HGrMaterial& m : g_art)
        if (m) {
            HandleClose(m);
            m = nullptr;
        }
    g_set = 4;
}

// Frees the current set first, even when the same one is asked for again, so a number above 3 just
// unloads. No row belongs to set 2, which is recorded as loaded without any material.
void BkArtLoadSet(u32 set) {
    BkArtFree();
    if (set > 3) return;
    // The shift is done before the mask: row 6 has sets 3, and 3 >> 1 & 1 is 1, so it loads with
    // set 1, while 3 >> 3 & 1 is 0 and set 3 skips it.
    for (u32 row = 0; row < BK_ART_ROWS; row++)
        if (kArt[row].sets >> set & 1) {
            wchar name[FILE_ID_NAME_CHARS];
            IdName(kArt[row].file, name);
            g_art[row] = CtlDraw().loadMaterial(name, 48, 7, 402, 992);
        }
    g_set = set;
}

u32 BkArtLoadedSet() { return g_set; }
bool BkArtHasRow(u32 row) { return row < BK_ART_ROWS && g_art[row] != nullptr; }

// Gives the caller a duplicate handle to close, while the table keeps its own until the set is
// freed. Unlike in BkArtDrawRow, asking for a row that is not loaded is an assertion failure.
HGrMaterial BkArtGetMaterial(u32 row) {
    if (row >= BK_ART_ROWS || g_set > 3 || !g_art[row]) EdAssertFail("row <= 10 && material", kSrc, ED_LINE(60));
    return HandleDuplicate(g_art[row]);
}

// Reads the table alone, so the size is known whether or not the row is loaded.
FrSize BkArtGetSize(u32 row) {
    if (row >= BK_ART_ROWS) EdAssertFail("row <= 10", kSrc, ED_LINE(65));
    return FrSize{(float)kArt[row].width, (float)kArt[row].height};
}

// w and h say how much of the art to show, measured from its origin, and that part is stretched
// over rect. For 256 x 450 out of a 256 x 512 row the extents are 1 and about 0.879.
void BkArtDrawRow(HFrame frame, u32 row, const float rect[4], float w, float h, u32 layer) {
    if (!BkArtHasRow(row)) return;
    const float extent[2] = {w / kArt[row].width, h / kArt[row].height}, origin[2] = {0, 0};
    CtlDraw().addMaterialQuad(frame, rect, g_art[row], extent, origin, layer, nullptr);
}

void BkArtDrawCorner(HFrame frame, u32 left, const float rect[4]) {
    if (!BkArtHasRow(10)) return;
    // The right corner hangs at the top right; the left one is the same art mirrored.
    const float y0 = rect[3] - 66, y1 = rect[3] - 2;
    // The mirroring comes from a first x larger than the second. In a rect from 0 to 256 the right
    // corner spans 192 to 256, while the left one runs from 60 down to -4: still 64 wide, but
    // reaching 4 past the edge.
    const float quad[4] = {left ? rect[0] + 60 : rect[2] - 64, y0, left ? rect[0] - 4 : rect[2], y1};
    const float extent[2] = {1, 1}, origin[2] = {0, 0};
    CtlDraw().addMaterialQuad(frame, quad, g_art[10], extent, origin, 1, nullptr);
}

// ---- captions and texts ----

namespace {

// Shared body of the text procs: the class query names the base proc and creation applies the
// style. Neither case returns, so FrDefProc still gets both messages, the create message with the
// style already set.
u32 Styled(const FrMsgRecord* r, void* in, void* out, FrProc base, u32 style, bool noMouse) {
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        if (in) *((FrClassInfo*)in)->base = base;
        break;
    case FR_MSG_CREATE:
        if (r->frame) {
            FrSetTextStyle(r->frame, style);
            if (noMouse) FrSetMouseFlags(r->frame, 0, 0xFFFFFFFF);
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

}  // namespace

u32 BkTextStyle12Proc(const FrMsgRecord* r, void* in, void* out) { return Styled(r, in, out, CtlTextProc, 12, false); }
u32 BkTextStyle13Proc(const FrMsgRecord* r, void* in, void* out) { return Styled(r, in, out, CtlTextProc, 13, false); }
u32 BkTextStyle14Proc(const FrMsgRecord* r, void* in, void* out) { return Styled(r, in, out, CtlTextProc, 14, false); }
u32 BkMarkupTextProc(const FrMsgRecord* r, void* in, void* out) { return Styled(r, in, out, CtlTextMlProc, 12, true); }

// ---- the scrolling view and its scroll bar ----

namespace {

enum : u32 { SCROLL_ARROWS = 329770, SCROLL_TRACK = 329771, SCROLL_THUMB = 329772 };

HFrameImageList g_scrollArrows = nullptr;
u32 g_scrollCount = 0;

// Draws a part of the book's scroll bar: the arrows from the image list (lit while pressed),
// the track as a whole 16 x 16 texture, the thumb as a nine-slice of thirds. False for the
// parts the generic bar draws.
bool DrawScrollPart(HFrame f, const CtlDrawPartMsg* part) {
    wchar name[FILE_ID_NAME_CHARS];
    const u32 size[2] = {16, 16}, origin[2] = {0, 0};
    switch (part->part) {
    case 1:
    case 2: {
        // Stays 0 if message 71 is not answered, which picks the unlit cells. An answer of 1
        // lights part 1 (cell 3 instead of 1), and 2 lights part 2 (cell 2 instead of 0).
        u32 hot = 0;
        FrSendMsg(f, 71, nullptr, &hot);
        const u32 cell = part->part == 1 ? (hot == 1 ? 3 : 1) : (hot == 2 ? 2 : 0);
        if (g_scrollArrows) CtlDraw().addImageListQuad(f, part->rect, g_scrollArrows, cell, part->layer, part->model);
        // Reports the arrows as drawn even when the image list is null, so the generic bar does
        // not paint its own in their place.
        return true;
    }
    case 3:
        IdName(SCROLL_TRACK, name);
        CtlDraw().addTexture(f, part->rect, name, size, origin, size, 7, 0, part->layer, part->model);
        return true;
    case 4:
        IdName(SCROLL_THUMB, name);
        CtlDraw().addNineSliceThirds(f, part->rect, name, size, 7, 0, part->layer, part->model);
        return true;
    default: return false;
    }
}

}  // namespace

u32 BkScrollBarProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_PAINT:
        if (const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in; r->frame && part && DrawScrollPart(r->frame, part))
            return 0;
        break;
    case FR_MSG_CLASS_QUERY:
        if (in) *((FrClassInfo*)in)->base = CtlScrollProc;
        break;
    case FR_MSG_CLASS_FIRST:
        if (g_scrollCount++ == 0) g_scrollArrows = BkImageListLoad(SCROLL_ARROWS, 16, 16, 64, 16, 4);
        break;
    case FR_MSG_CLASS_END:
        // Testing the count before lowering it keeps the unsigned value from wrapping on an end
        // message without a first one.
        if (g_scrollCount && --g_scrollCount == 0 && g_scrollArrows) {
            HandleClose(g_scrollArrows);
            g_scrollArrows = nullptr;
        }
        break;
    case 70:
        // Both numbers match the 16 x 16 cells of the bar's art.
        if (out) ((float*)out)[0] = ((float*)out)[1] = 16;
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// Wraps the generic view directly: it names the book's own bar proc when asked and passes every
// other message to CtlViewProc rather than to FrDefProc.
u32 BkScrollViewProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == CTL_VIEW_BAR_PROC && out) {
        *(FrProc*)out = BkScrollBarProc;
        return 1;
    }
    return CtlViewProc(r, in, out);
}

// Returns 0 if the view cannot be created. The mouse flags are changed on the view and on its
// content, so this has to come after CtlViewSetContent, before which there is no content to fetch.
HFrame BkScrollViewCreate(HFrame parent, u32 style, u32 childId, FrProc content, bool noMouse) {
    HFrame view = FrCreate(parent, style, childId, BkScrollViewProc, 0, nullptr);
    if (!view) return 0;
    const CtlViewChildDesc desc{0, content, 0};
    CtlViewSetContent(view, &desc);
    if (noMouse) {
        FrSetMouseFlags(view, 0, 0xFFFFFFFF);
        if (HFrame c = CtlViewGetContent(view)) FrSetMouseFlags(c, 0, 0xFFFFFFFF);
    }
    return view;
}

HFrame BkScrollContent(HFrame view) { return view ? CtlViewGetContent(view) : 0; }

// ---- the shading strips ----

namespace {

u32 g_mirror[2] = {};

// which is 0 for the left strip and 1 for the right, and selects both the mirror flag and the art
// row, 8 or 9.
u32 Shade(const FrMsgRecord* r, void* in, void* out, u32 which) {
    HFrame f = r->frame;
    if (!f) return FrDefProc(r, in, out);
    switch (r->message) {
    case 70:
        if ((u32)(uintptr_t)in != g_mirror[which]) {
            CtlDraw().clearModels(f);
            g_mirror[which] = (u32)(uintptr_t)in;
        }
        return 1;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in) {
            float rect[4] = {0, 0, d->width, d->height};
            // Swapping the x edges draws the strip reversed, as with the left page corner. The
            // whole 128 x 512 art is then stretched to whatever width the frame has.
            if (g_mirror[which]) std::swap(rect[0], rect[2]);
            BkArtDrawRow(f, which ? 9 : 8, rect, 128, 512, 0);
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

}  // namespace

u32 BkTurnShadeLeftProc(const FrMsgRecord* r, void* in, void* out) { return Shade(r, in, out, 0); }
u32 BkTurnShadeRightProc(const FrMsgRecord* r, void* in, void* out) { return Shade(r, in, out, 1); }

// ---- the corner and tab buttons (the generic button beneath them) ----

namespace {

HFrameImageList g_cornerList = nullptr, g_tabLists[2] = {};
u32 g_cornerCount = 0, g_tabCount = 0;

void Release(HFrameImageList* list) {
    if (*list) HandleClose(*list);
    *list = nullptr;
}

// The button's state word: the variant in bits 8-15, the stored state in bits 0-7.
u32 Word(HFrame f) { return (u32)FrGetUserData(f); }

// A stored state other than 3 is drawn as it stands. 3 follows the frame: 2 when it is disabled or
// message 73 reads nonzero, otherwise 1 under the mouse and 0 at rest. The disabled test comes
// first, so such a button does not light up under the mouse.
u32 DrawnState(HFrame f, u32 stored) {
    if (stored != 3) return stored;
    if (!FrIsEnabled(f) || CtlSendMsg73Get(f)) return 2;
    return FrIsMouseOver(f) ? 1 : 0;
}

// Lets the art reach beyond the frame, by grow0 at the left and top and grow1 at the right and
// bottom. A 22 x 22 button with 5 and 6 gets a quad from (-5, -6) to (28, 27).
void DrawCell(HFrame f, HFrameImageList list, u32 cell, const FrDrawRecord* d, float grow0, float grow1) {
    if (!list) return;
    const float rect[4] = {-grow0, -grow1, d->width + grow1, d->height + grow0};
    CtlDraw().addImageListQuad(f, rect, list, cell, 0, nullptr);
}

}  // namespace

HFrameImageList BkImageListLoad(u32 file, u32 cellW, u32 cellH, u32 texW, u32 texH, u32 cells) {
    wchar name[FILE_ID_NAME_CHARS];
    IdName(file, name);
    const u32 cell[2] = {cellW, cellH}, texture[2] = {texW, texH};
    return CtlDraw().imageListLoad(0, 7, 402, cell, texture, name, cells);
}

// Each variant has three cells in state order, so variant 4 in state 2 is cell 14, the last of the
// sheet. Anything higher is capped at 15, which the button proc takes as nothing to draw.
u32 BkCornerCell(u32 variant, u32 state) { return std::min(3 * variant + state, 15u); }

// Returns the variant and hands out the stored state, which may be 3, not the one DrawnState
// derives from it. state may be null.
u32 BkCornerButtonGet(HFrame button, u32* state) {
    const u32 w = Word(button);
    if (state) *state = w & 0xFF;
    return w >> 8 & 0xFF;
}

u32 BkCornerButtonProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        if (in) *((FrClassInfo*)in)->base = CtlBtnProc;
        break;
    case FR_MSG_CLASS_FIRST:
        if (g_cornerCount++ == 0) g_cornerList = BkImageListLoad(329741, 32, 32, 256, 64, 15);
        break;
    case FR_MSG_CLASS_END:
        if (g_cornerCount && --g_cornerCount == 0) Release(&g_cornerList);
        break;
    case FR_MSG_CREATE:
        // Variant 5 works out to cell 15, so a new button stays blank until message 82 gives it a
        // variant. State 3 makes it follow the frame.
        if (f) FrSetUserData(f, 5 << 8 | 3);
        break;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; f && d) {
            const u32 cell = BkCornerCell(Word(f) >> 8 & 0xFF, DrawnState(f, Word(f) & 0xFF));
            if (cell < 15) DrawCell(f, g_cornerList, cell, d, 5, 6);
            return 1;
        }
        break;
    // These go on to FrDefProc after the models are cleared, so the generic button still reacts to
    // them.
    case FR_MSG_ENABLED:
    case FR_MSG_MOUSE_OVER:
        if (f) CtlDraw().clearModels(f);
        break;
    case 81:
    case 82:
        if (f) {
            const u32 v = (u32)(uintptr_t)in & 0xFF, w = Word(f);
            // Message 81 replaces the state and keeps the variant, 82 does the reverse. On a new
            // button the word is 0x0503, and 82 with 2 makes it 0x0203.
            FrSetUserData(f, r->message == 81 ? (w & 0xFF00) | v : (w & 0xFF) | v << 8);
            CtlDraw().clearModels(f);
        }
        return 1;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{22, 22};
        return 1;
    // Answered without FrDefProc, so the generic button's own painting and insets do not come into
    // play.
    case FR_MSG_PAINT:
    case FR_MSG_INSETS: return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 BkTabButtonProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        if (in) *((FrClassInfo*)in)->base = CtlBtnProc;
        break;
    case FR_MSG_CLASS_FIRST:
        if (g_tabCount++ == 0) {
            g_tabLists[0] = BkImageListLoad(329767, 64, 36, 64, 128, 3);
            g_tabLists[1] = BkImageListLoad(332772, 64, 36, 64, 128, 3);
        }
        break;
    case FR_MSG_CLASS_END:
        if (g_tabCount && --g_tabCount == 0)
            for (HFrameImageList& l : g_tabLists) Release(&l);
        break;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; f && d) {
            // Style bit 0x800000 picks the first sheet. A tab stores no state word; the fixed 3
            // makes DrawnState return the live state, 0 to 2, which is directly the cell.
            DrawCell(f, g_tabLists[FrTestStyle(f, 0x800000) ? 0 : 1], DrawnState(f, 3), d, 0, 0);
            return 1;
        }
        break;
    case FR_MSG_ENABLED:
    case FR_MSG_MOUSE_OVER:
        if (f) CtlDraw().clearModels(f);
        break;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{64, 36};
        return 1;
    case FR_MSG_PAINT:
    case FR_MSG_INSETS: return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the picture slot ----

namespace {

struct Picture {
    BkPictureLook look;
};

// Loads the requested picture, records its look, wraps the texture in a material and gives that to
// the image child. The look is recorded even when nothing could be loaded.
void SetPicture(HFrame f, Picture* p, const BkPictureRequest* q) {
    HGrTexture texture = nullptr;
    const u32 flags = q->greyed ? 112 : 48;
    // With textureFile set, id names a texture file; otherwise a nonzero id is loaded through Cps,
    // and id 0 leaves the texture null.
    if (q->textureFile) {
        wchar name[FILE_ID_NAME_CHARS];
        IdName(q->id, name);
        texture = GrTextureLoad(name, flags);
    } else if (q->id) {
        texture = CpsLoadUiTexture(q->id);
    }
    if (texture && q->greyed) GrTextureAdjustColor(texture, 0, 1.0f, 0, 0.3f, 0.8f);
    FrSize size{0, 0};
    float scale[2] = {0, 0};
    // The scale is the share of the texture shown. Preset 1 works out as 240 / 256 = 0.9375 and
    // 330 / 512 = 0.64453125; a preset other than 0 or 1 keeps size and scale at zero.
    if (q->preset == 0) size = {64, 64}, scale[0] = scale[1] = 1;
    else if (q->preset == 1) size = {240, 330}, scale[0] = 0.9375f, scale[1] = 0.64453125f;
    p->look = BkPictureLook{1, flags, q->greyed, size, {scale[0], scale[1]}};
    HGrMaterial material = nullptr;
    if (texture) {
        const u32 op = 7, argument = 402;
        const i32 transform = 0;
        material = GrMaterialCreate(1, &texture, &op, &argument, nullptr, &transform, 992, 0);
        // Closes this function's own handle once the material has been created; the material's
        // handle is closed in the same way after the image has been given it.
        HandleClose(texture);
    }
    if (HFrame image = FrGetChild(f, 0)) {
        const float offset[2] = {0, 0};
        CtlImgSetImage(image, material, &size, scale, offset);
    }
    if (material) HandleClose(material);
    // The slot measures itself by its image, so a new picture size calls for a new layout.
    FrInvalidateLayout(f);
}

}  // namespace

// The look starts zeroed, so a slot that does not answer gives all zeros.
BkPictureLook BkPictureSlotLook(HFrame slot) {
    BkPictureLook look{};
    FrSendMsg(slot, 0x7FFFFF42, nullptr, &look);
    return look;
}

u32 BkPictureSlotProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    Picture* p = f ? BkObj<Picture>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        BkCreateObj<Picture>(r);
        // The image is child 0, the id by which SetPicture, the arranging and the measuring find
        // it.
        if (HFrame image = FrCreate(f, 0x380, 0, CtlImgProc, 0, nullptr)) FrSetMouseFlags(image, 0, 0xFFFFFFFF);
        FrSetMouseFlags(f, 0, 0xFFFFFFFF);
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY: BkDestroyObj<Picture>(r); return FrDefProc(r, in, out);
    case 70:
        if (p && in) SetPicture(f, p, (const BkPictureRequest*)in);
        return 1;
    case 0x7FFFFF42:
        if (p && out) *(BkPictureLook*)out = p->look;
        return 1;
    case FR_MSG_ARRANGE:
        if (in) {
            FrRect area{0, 0, ((const float*)in)[0], ((const float*)in)[1]};
            BkLay(FrGetChild(f, 0), 0x60, &area);
        }
        return 1;
    case FR_MSG_MEASURE:
        // The image's own size.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in) {
            FrRect area{0, 0, m->w, m->h};
            FrSize s{0, 0};
            // The image is measured within the offered area; without an image the slot wants 0 x
            // 0.
            if (HFrame image = FrGetChild(f, 0)) FrLayoutFlowStep(image, 0x14, &area, &s, nullptr);
            *m->wanted = s;
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the page background ----

u32 BkBackgroundMsg(const FrMsgRecord* r, BkBackground* bg, void* in, void* out) {
    HFrame f = r->frame;
    switch (r->message) {
    case 70:
    case 71: {
        // Message 70 sets the variant and 71 the side. Repeating the current value leaves the
        // models alone.
        u32& field = r->message == 70 ? bg->variant : bg->side;
        if (field != (u32)(uintptr_t)in) {
            field = (u32)(uintptr_t)in;
            CtlDraw().clearModels(f);
        }
        return 1;
    }
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; d && bg->side != 2) {
            const u32 kind = BkContextExists() ? BkContextGet()->kind : BK_KIND_NONE;
            // Kind 1 uses row 0 for either side. Otherwise side 1 takes row 6, and the remaining
            // side takes row 4 or 3 by variant. Row 0 is in set 1 alone and rows 3 and 4 in set 0
            // alone, so the loaded set has to fit the kind.
            const u32 row = kind == 1 ? 0 : bg->side == 1 ? 6 : bg->variant ? 4 : 3;
            const float rect[4] = {0, 0, d->width, d->height};
            BkArtDrawRow(f, row, rect, 256, 450, 0);
        }
        return 1;
    case FR_MSG_INSETS:
        if (float* o = (float*)out) {
            const u32 kind = BkContextExists() ? BkContextGet()->kind : BK_KIND_NONE;
            const float kCipher[4] = {8, 12, 16, 24}, kRight[4] = {8, 20, 20, 24}, kLeft[4] = {20, 12, 8, 24};
            // The first and third values trade places between the sides, 20 and 8 against 8 and
            // 20. Kind 1 overrides the side here just as it does when drawing.
            const float* v = kind == 1 ? kCipher : bg->side == 1 ? kRight : kLeft;
            std::copy(v, v + 4, o);
        }
        return 1;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{256, 450};
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
