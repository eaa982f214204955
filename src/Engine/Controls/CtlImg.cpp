// The image control (one material fitted into the frame by a rule the style chooses) and the
// image-list cell control (one cell of a frame image list).
#include <cstring>

#include "Engine/Controls/CtlInt.h"

namespace {

// Paints one material, or one cell of an image list, inside a frame, with one procedure for each
// control. The material control takes its image at creation or in message 72, keeps its own handle
// to it, and records on each draw where the whole image falls. Messages 70 and 71 use that
// rectangle to convert between image fractions and frame points, so their answers follow the last
// draw. The list control keeps a list handle and a cell number, which it takes, changes and
// reports through messages 70 to 73.
enum : u32 { STYLE_FILL = 0x2000, STYLE_FILL_ANCHORED = 0x4000, STYLE_FIT = 0x8000 };

// The placed rectangle covers the whole image, including parts cropped by the frame, and stays all
// zero until a draw with a material. The object owns its material handle and closes it when
// deleted.
struct ImgData {
    float width = 0, height = 0;
    float placed[4] = {0, 0, 0, 0};
    HGrMaterial material = nullptr;
    float scale[2] = {0, 0};
    float offset[2] = {0, 0};
    Array<CtlImgTexTransform> transforms;
    ImgData() { transforms.growStep = 4; }
    ~ImgData() { HandleCloseSafe(material); }
};

void SetImage(HFrame frame, ImgData* d, const CtlImgSetImageMsg* msg) {
    ED_ASSERT(msg, "CtlImg", ED_LINE(224));
    HGrMaterial old = d->material;
    // The new handle is duplicated before the old one is closed, so setting the material already
    // in use cannot release it in between. The sender keeps its own handle, and a null material
    // leaves the control with nothing to draw.
    d->material = msg->material ? HandleDuplicate(msg->material) : nullptr;
    HandleCloseSafe(old);
    d->scale[0] = msg->scaleU;
    d->scale[1] = msg->scaleV;
    d->offset[0] = msg->offsetU;
    d->offset[1] = msg->offsetV;
    d->width = msg->width;
    d->height = msg->height;
    CtlClearModels(frame);
    FrUpdateLayout(frame);
}

// Compares the frame's width-to-height ratio F with the picture's P to choose the axis to crop or
// shrink. Without a fitting style, the image is stretched over the whole frame. Zero heights and
// ratios are caught before each division.
void Draw(HFrame frame, ImgData* d, u32 style, const CtlDrawMsg* msg) {
    if (!d->material || !(msg->layers & 0x20)) return;
    FrUpdateLayout(frame);
    float W = msg->width, H = msg->height;
    float F = H != 0 ? W / H : 0, P = d->height != 0 ? d->width / d->height : 0;
    float quad[4] = {0, 0, W, H};
    float scale[2] = {d->scale[0], d->scale[1]};
    float offset[2] = {d->offset[0], d->offset[1]};
    float* placed = d->placed;
    placed[0] = 0, placed[1] = 0, placed[2] = W, placed[3] = H;
    if (style & (STYLE_FILL | STYLE_FILL_ANCHORED)) {
        float sx = 1, sy = 1;
        // A 100 by 100 frame with a 200 by 100 picture has F = 1 and P = 2, so sx is 0.5 and the
        // whole image would be 200 wide. Half the texture width is then drawn over the full frame.
        if (F <= P) sx = P != 0 ? F / P : 1;
        else sy = F != 0 ? P / F : 1;
        float cw = sx != 0 ? W / sx : W, ch = sy != 0 ? H / sy : H;
        if (style & STYLE_FILL_ANCHORED) {
            // The image keeps its corner at 0, 0 and the excess falls off the far side, so the
            // texture offset is unchanged.
            placed[2] = cw, placed[3] = ch;
        } else {
            // Centring splits the excess: in the same example the image spans x from -50 to 150,
            // and the offset moves by a quarter of the scale to show the middle half.
            placed[0] = (W - cw) / 2, placed[1] = (H - ch) / 2;
            placed[2] = placed[0] + cw, placed[3] = placed[1] + ch;
            offset[0] += (1 - sx) * d->scale[0] / 2;
            offset[1] += (1 - sy) * d->scale[1] / 2;
        }
        scale[0] *= sx;
        scale[1] *= sy;
    } else if (style & STYLE_FIT) {
        float sx = 1, sy = 1;
        // Fitting shrinks the quad and leaves the texture whole. The same picture gets sy = 0.5, a
        // height of 50 and y from 25 to 75.
        if (F <= P) sy = P != 0 ? F / P : 1;
        else sx = F != 0 ? P / F : 1;
        float w = W * sx, h = H * sy;
        placed[0] = (W - w) / 2, placed[1] = (H - h) / 2;
        placed[2] = placed[0] + w, placed[3] = placed[1] + h;
        memcpy(quad, placed, sizeof quad);
    }
    HGrModel model = nullptr;
    // Asks for a handle to the new model so the texture transforms can be applied; that handle is
    // closed once they are set.
    CtlDraw().addMaterialQuad(frame, quad, d->material, scale, offset, 5, &model);
    if (!model) return;
    for (u32 i = 0; i < d->transforms.count; i++)
        CtlDraw().modelSetTexTransform(model, d->transforms.data[i].texture, d->transforms.data[i].rows);
    HandleClose(model);
}

bool Ordered(const float* p) { return p[0] <= p[2] && p[1] <= p[3]; }

// A cell of -1 means none, and then nothing is drawn and the wanted size is zero. The list handle
// is owned here.
struct ListData {
    HFrame frame = 0;
    HFrameImageList list = nullptr;
    i32 cell = -1;
    ~ListData() { HandleCloseSafe(list); }
};

}  // namespace

u32 CtlImgProc(const FrMsgRecord* r, void* in, void* out) {
    ImgData* d = r->param ? CtlGet<ImgData>(r) : nullptr;
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_DRAW: Draw(frame, d, r->style, (const CtlDrawMsg*)in); break;
    case FR_MSG_CREATE: {
        d = CtlNew<ImgData>("CtlImg", ED_LINE(180));
        *r->param = (uintptr_t)d;
        FrSetMouseFlags(frame, 0, ~0u);
        // At creation the input points to a pointer to the message, one level more than in message
        // 72.
        const CtlImgSetImageMsg* msg = in ? *(const CtlImgSetImageMsg* const*)in : nullptr;
        if (msg) SetImage(frame, d, msg);
        break;
    }
    case FR_MSG_DESTROY:
        CtlDelete(d);
        *r->param = 0;
        break;
    case FR_MSG_MOUSE_DOWN:
    case FR_MSG_MOUSE_OVER:
    case 36: CtlForwardMouse(frame, r->message, in); break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        float w = d->width, h = d->height;
        // Shrinks to the offered size in the picture's proportions and does not enlarge. A 400 by
        // 200 image offered 200 by 50 first becomes 200 by 100, then 100 by 50.
        if (w > m->w && w > 0) {
            h *= m->w / w;
            w = m->w;
        }
        if (h > m->h && h > 0) {
            w *= m->h / h;
            h = m->h;
        }
        *m->wanted = FrSize{w, h};
        break;
    }
    case 70: {
        const CtlImgPointMsg* p = (const CtlImgPointMsg*)in;
        const float* pl = d->placed;
        ED_ASSERT(Ordered(pl), "CtlImg", ED_LINE(250));
        *p->out = FrPoint{pl[0] + (pl[2] - pl[0]) * p->x, pl[1] + (1 - p->y) * (pl[3] - pl[1])};
        break;
    }
    case 71: {
        const CtlImgPointMsg* p = (const CtlImgPointMsg*)in;
        const float* pl = d->placed;
        ED_ASSERT(Ordered(pl), "CtlImg", ED_LINE(262));
        float w = pl[2] - pl[0], h = pl[3] - pl[1];
        // The inverse of message 70. An image with no area, as before the first draw, gives 0, 0
        // in place of a division by zero.
        if (w == 0 || h == 0) *p->out = FrPoint{0, 0};
        else *p->out = FrPoint{(p->x - pl[0]) / w, 1 - (p->y - pl[1]) / h};
        break;
    }
    case 72: SetImage(frame, d, (const CtlImgSetImageMsg*)in); break;
    case 73: {
        const uintptr_t* rec = (const uintptr_t*)in;
        u32 count = (u32)rec[0];
        const CtlImgTexTransform* src = (const CtlImgTexTransform*)rec[1];
        // The new transforms replace the old set and are copied, so the sender's array need not
        // outlive the message. They are applied while the quad is built, which is why the models
        // are cleared.
        d->transforms.Truncate(0);
        for (u32 i = 0; i < count; i++) d->transforms.Add(src[i]);
        CtlClearModels(frame);
        break;
    }
    default: break;
    }
    return 0;
}

// The message lives on this stack frame, and SetImage copies its values and duplicates the
// material while the send runs. The caller still owns the handle it passed.
void CtlImgSetImage(HFrame frame, HGrMaterial material, const FrSize* size, const float scale[2], const float offset[2]) {
    CtlImgSetImageMsg msg{material, scale[0], scale[1], offset[0], offset[1], size->w, size->h};
    FrSendMsg(frame, 72, &msg, nullptr);
}

u32 CtlImageListProc(const FrMsgRecord* r, void* in, void* out) {
    ListData* d = r->param ? CtlGet<ListData>(r) : nullptr;
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_DRAW: {
        const CtlDrawMsg* msg = (const CtlDrawMsg*)in;
        if (d->list && d->cell != -1) {
            float rect[4] = {0, 0, msg->width, msg->height};
            CtlDraw().addImageListQuad(frame, rect, d->list, (u32)d->cell, 5, nullptr);
        }
        break;
    }
    case FR_MSG_CREATE: {
        ED_ASSERT(*r->param == 0, "CtlImageList", ED_LINE(150));
        d = CtlNew<ListData>("CtlImageList", ED_LINE(151));
        d->frame = frame;
        *r->param = (uintptr_t)d;
        FrSetMouseFlags(frame, 0, ~0u);
        const uintptr_t* pair = in ? *(const uintptr_t* const*)in : nullptr;
        // Creation reuses message 73, whose handler fetches the object from the frame, so it must
        // be stored there first.
        if (pair) FrSendMsg(frame, 73, (void*)pair, nullptr);
        break;
    }
    case FR_MSG_DESTROY:
        ED_ASSERT(d, "CtlImageList", ED_LINE(156));
        CtlDelete(d);
        *r->param = 0;
        break;
    case FR_MSG_MOUSE_DOWN:
    case FR_MSG_MOUSE_OVER:
    case 36: CtlForwardMouse(frame, r->message, in); break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        float size[2] = {0, 0};
        if (d->list && d->cell != -1) CtlDraw().imageListCellSize(size, d->list);
        *m->wanted = FrSize{size[0], size[1]};
        break;
    }
    case 70: {
        uintptr_t* pair = (uintptr_t*)out;
        // The receiver gets a duplicate of the list handle and has to close it.
        pair[0] = (uintptr_t)(d->list ? HandleDuplicate(d->list) : nullptr);
        pair[1] = (uintptr_t)(u32)d->cell;
        break;
    }
    case 71: *(u32*)out = (u32)d->cell; break;
    case 72:
        ED_ASSERT(d->list, "CtlImageList", ED_LINE(95));
        d->cell = (i32)(uintptr_t)in;
        CtlClearLayers(frame, 0x20);
        break;
    case 73: {
        const uintptr_t* pair = (const uintptr_t*)in;
        ED_ASSERT(pair[0], "CtlImageList", ED_LINE(84));
        HFrameImageList old = d->list;
        // As with the material, the duplicate is taken before the old handle is closed, so passing
        // the current list again works.
        d->list = HandleDuplicate((HFrameImageList)pair[0]);
        HandleCloseSafe(old);
        d->cell = (i32)(u32)pair[1];
        CtlClearLayers(frame, 0x20);
        break;
    }
    default: break;
    }
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}

// Passes ownership of the duplicated list handle to the caller, or closes it when the caller does
// not want it, so it does not leak. The pair starts at zero, so a frame that does not answer
// yields a null list and cell 0. A control with no cell reports -1 as the largest u32.
void CtlImageListGet(HFrame frame, HFrameImageList* list, u32* cell) {
    uintptr_t pair[2] = {0, 0};
    FrSendMsg(frame, 70, nullptr, pair);
    if (list) *list = (HFrameImageList)pair[0];
    else HandleCloseSafe((HFrameImageList)pair[0]);
    if (cell) *cell = (u32)pair[1];
}
