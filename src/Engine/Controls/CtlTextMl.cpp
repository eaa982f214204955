// The marked-up text control: the text is interpreted again on every draw, measure and
// arrange; the arrange pass makes child frames for images and for the pieces of links.
#include <algorithm>

#include "Engine/Controls/CtlInt.h"
#include "Engine/Controls/CtlTextMl.h"

namespace {

enum : u32 { STYLE_NO_WRAP = 0x2000, STYLE_LINKS_ELSEWHERE = 0x4000, STYLE_LINK_ON_PRESS = 0x8000 };
enum : u32 { ID_IMAGE = 0, ID_LINK_IMAGE = 1, ID_LINK_PIECE = 2 };

struct MlData {
    CtlTextBuffer text;
    u32 filter = 0;
    HFrame frame = 0;
    CtlTextMlStyle base{0, 0xFF64BEEB, 256, 0xFF78D2FF, 0, 0, 0xFFFFFFFFu, 0, 0};
    Array<CtlTextMlLink> links;
    Array<HGrMaterial> images;
    MlData() {
        links.growStep = 32;
        images.Construct();
    }
    ~MlData() {
        ClearLinks();
        ReleaseImages();
    }
    void ClearLinks() {
        for (u32 i = 0; i < links.count; i++) MemFree(links.data[i].text);
        links.Truncate(0);
    }
    void ReleaseImages() {
        for (u32 i = 0; i < images.count; i++) HandleCloseSafe(images.data[i]);
        images.Truncate(0);
    }
};

CtlTextMlBullet g_bullet{};

enum Pass { PASS_DRAW, PASS_MEASURE, PASS_ARRANGE, PASS_LINKS };

struct PassContext {
    Pass pass;
    HFrame frame;
    u32 style;
    MlData* data;
};

u32 LayoutFlags(u32 style) { return (style & STYLE_NO_WRAP) ? 0x10 : 0; }

void MakePiece(const PassContext* c, const CtlTextMlStyle* s, const FrTextLine& line) {
    HFrame piece = FrCreate(c->frame, (c->style & STYLE_LINK_ON_PRESS) ? 0x2000 : 0, ID_LINK_PIECE, CtlTextBtnProc, 0,
                            nullptr);
    FrSetUserData(piece, s->linkId);
    uintptr_t raw[2] = {(uintptr_t)line.start, line.visible};
    FrSendMsg(piece, 80, raw, nullptr);
    u32 colour = s->linkColour, hover = s->linkHover, effects = s->linkEffects;
    FrSendMsg(piece, 75, &colour, nullptr);
    FrSendMsg(piece, 77, &hover, nullptr);
    FrSendMsg(piece, 76, &effects, nullptr);
    FrSetPos(piece, FrPoint{line.rect[0], line.rect[1]});
}

void Run(const CtlTextMlStyle* s, const float area[4], float pen[2], float rect[4], u32* count, const wchar* text,
         void* user) {
    PassContext* c = (PassContext*)user;
    bool link = s->inLink != 0;
    if (link && (c->style & STYLE_LINKS_ELSEWHERE)) {
        // Links are shown elsewhere: the run takes no room.
        if (c->pass == PASS_LINKS) {
            wchar* copy = (wchar*)MemAlloc((*count + 1) * (u32)sizeof(wchar), 0, "CtlTextMl", ED_LINE(1500));
            for (u32 i = 0; i < *count; i++) copy[i] = text[i];
            copy[*count] = 0;
            c->data->links.Add(CtlTextMlLink{s->linkId, copy});
        }
        return;
    }
    u32 consumed = 0;
    Array<FrTextLine> lines;
    FrTextOut out{11, rect, &consumed, nullptr, pen};
    i32 style = (i32)s->textStyle;
    u32 effects = link ? s->linkEffects : s->textEffects;
    float size[2];
    if (c->pass == PASS_DRAW && !link) {
        CtlDraw().addText(c->frame, text, *count, area, LayoutFlags(c->style), style, effects, s->textColour, &out,
                          nullptr, 6);
    } else if (c->pass == PASS_ARRANGE && link) {
        out.flags = 15;
        out.lines = &lines;
        CtlDraw().measureText(size, c->frame, text, *count, area, LayoutFlags(c->style), style, effects, &out);
        for (u32 i = 0; i < lines.count && FrIsValid(c->frame); i++) MakePiece(c, s, lines.data[i]);
    } else {
        CtlDraw().measureText(size, c->frame, text, *count, area, LayoutFlags(c->style), style, effects, &out);
    }
    *count = std::min(consumed, *count);
}

void Image(const CtlTextMlStyle* s, HGrMaterial material, const float pos[2], const float size[2],
           const float art[2], const float viewPos[2], const float viewSize[2], void* user) {
    PassContext* c = (PassContext*)user;
    bool link = s->inLink != 0;
    HFrame img = FrCreate(c->frame, 0, link ? ID_LINK_IMAGE : ID_IMAGE, CtlImgProc, 0, nullptr);
    if (link) {
        FrSetMouseFlags(img, 17, 0);
        FrSetUserData(img, s->linkId);
    } else {
        FrSetMouseFlags(img, 0, ~0u);
    }
    CtlImgSetImageMsg msg{material, viewSize[0] / art[0], viewSize[1] / art[1], viewPos[0] / art[0],
                          viewPos[1] / art[1], size[0], size[1]};
    FrSendMsg(img, 72, &msg, nullptr);
    FrSetRectAnchored(img, FrPoint{pos[0], pos[1]}, FrSize{size[0], size[1]});
}

void Interpret(MlData* d, Pass pass, u32 style, float w, float h, float* bounds, float lineHeight) {
    const wchar* text = d->text.Shown();
    if (!text) return;
    PassContext c{pass, d->frame, style, d};
    float area[4] = {0, 0, w, h};
    bool images = pass == PASS_ARRANGE;
    CtlTextMl::Markup(&d->base, area, lineHeight, bounds, text, d->images.data, d->images.count,
                      images ? Image : nullptr, Run, &c);
}

void Relayout(HFrame frame) {
    FrInvalidateLayout(frame);
    FrUpdateLayout(frame);
    CtlClearModels(frame);
}

void SetWord(HFrame frame, u32* word, u32 value) {
    if (*word == value) return;
    *word = value;
    Relayout(frame);
}

void SetText(HFrame frame, MlData* d, const wchar* text) {
    d->ReleaseImages();
    d->text.Set(text);
    d->text.display = -1;
    CtlDraw().setText(frame, text, 0);
}

void Arrive(const FrMsgRecord* r, MlData* d, const FrTextArrived* a) {
    HFrame frame = r->frame;
    d->text.Arrive(a->text);
    if (d->filter) {
        Array<wchar> copy;
        copy.InitGrow128();
        CtlCopyToArray(&copy, d->text.Shown());
        FrNotifyParent(frame, 8, nullptr, &copy);
        if (!FrIsValid(frame)) return;
        i32 at = d->text.display;
        d->text.chars.Truncate((u32)at);
        for (u32 i = 0; i < copy.count && copy.data[i]; i++) d->text.chars.Add(copy.data[i]);
        d->text.chars.Add(0);
        d->text.display = at;
    }
    Relayout(frame);
    FrNotifyParent(frame, 9, (void*)(uintptr_t)a->slot, nullptr);
    if (!FrIsValid(frame) || !FrTestStyle(frame, STYLE_LINKS_ELSEWHERE)) return;
    d->ClearLinks();
    Interpret(d, PASS_LINKS, FrTestStyle(frame, ~0u), 100000, 100000, nullptr, CtlDraw().textLineHeight(frame));
    CtlTextMlLinkList list{d->links.count ? d->links.data : nullptr, d->links.count};
    FrNotifyParent(frame, 6, &list, nullptr);
}

void LinkText(HFrame frame, u32 linkId, wchar* buffer, u32 capacity) {
    if (!buffer || !capacity) return;
    buffer[0] = 0;
    u32 used = 0;
    for (HFrame c = FrGetRelative(frame, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(frame, FR_REL_NEXT_CREATED, c)) {
        if (FrGetChildId(c) != ID_LINK_PIECE || (u32)FrGetUserData(c) != linkId) continue;
        if (used + 1 >= capacity) break;
        CtlTextBtnGetText(c, buffer + used, capacity - used);
        used += StrLenW(buffer + used);
    }
}

}  // namespace

const CtlTextMlBullet& CtlTextMlGetBullet() { return g_bullet; }

HGrMaterial CtlTextMlLoadImage(const wchar* name) {
    HGrMaterial material = CtlDraw().loadMaterial(name, 48, 7, 410, 992);
    ED_ASSERT(material, "CtlTextMl", ED_LINE(2100));
    return material;
}

void CtlTextMlSetBullet(const wchar* name, const float artSize[2], const float viewPos[2], const float viewSize[2],
                        const float offset[2]) {
    HandleCloseSafe(g_bullet.material);
    g_bullet.material = nullptr;
    if (!name) return;
    g_bullet.material = CtlDraw().loadMaterial(name, 48, 7, 18, 992);
    ED_ASSERT(g_bullet.material, "CtlTextMl", ED_LINE(2140));
    for (int i = 0; i < 2; i++) {
        g_bullet.artSize[i] = artSize[i];
        g_bullet.viewPos[i] = viewPos[i];
        g_bullet.viewSize[i] = viewSize[i];
        g_bullet.offset[i] = offset[i];
    }
}

u32 CtlTextMlProc(const FrMsgRecord* r, void* in, void* out) {
    MlData* d = r->param ? CtlGet<MlData>(r) : nullptr;
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_DRAW: {
        const CtlDrawMsg* msg = (const CtlDrawMsg*)in;
        if ((msg->layers & 0x40) && d->text.Shown())
            Interpret(d, PASS_DRAW, r->style, msg->width, msg->height, nullptr, CtlDraw().textLineHeight(frame));
        return 0;
    }
    case FR_MSG_CREATE: {
        d = CtlNew<MlData>("CtlTextMl", ED_LINE(1900));
        d->frame = frame;
        *r->param = (uintptr_t)d;
        const wchar* text = in ? *(const wchar* const*)in : nullptr;
        if (text) SetText(frame, d, text);
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        return 0;
    }
    case FR_MSG_DESTROY:
        CtlDelete(d);
        *r->param = 0;
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if ((n->childId == ID_LINK_IMAGE && n->code == 7) || (n->childId == ID_LINK_PIECE && n->code == 6))
            FrNotifyParent(frame, 7, (void*)FrGetUserData(n->frame), n->out);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        FrDestroyChildren(frame);
        if (FrIsValid(frame) && d->text.Shown())
            Interpret(d, PASS_ARRANGE, r->style, size[0], size[1], nullptr, CtlDraw().textLineHeight(frame));
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{0, 0};
        if (!d->text.Shown()) return 0;
        float bounds[4];
        Interpret(d, PASS_MEASURE, r->style, m->w, m->h, bounds, CtlDraw().textLineHeight(frame));
        *m->wanted = FrSize{bounds[2] - bounds[0], bounds[3] - bounds[1]};
        return 0;
    }
    case 53:
        CtlClearModels(frame);
        FrUpdateLayout(frame);
        return 0;
    case 54: Arrive(r, d, (const FrTextArrived*)in); return 0;
    case FR_NOTICE_LANGUAGE:
        d->text.Redecode(frame, ((const u32*)in)[1]);
        return 0;
    case 70:
        if (d->filter && d->text.Shown()) {
            d->text.DropDecoded();
            CtlDraw().setText(frame, d->text.Source(), 0);
        }
        return 0;
    case 71: {
        const u32* rec = (const u32*)in;
        LinkText(frame, rec[0], (wchar*)out, rec[1]);
        return 0;
    }
    case 72: CtlCopyToArray((Array<wchar>*)out, d->text.Shown()); return 0;
    case 73:
        if (d->text.Empty()) ((Array<wchar>*)out)->Truncate(0);
        else CtlCopyToArray((Array<wchar>*)out, d->text.Source());
        return 0;
    case 74: SetWord(frame, &d->base.linkColour, *(const u32*)in); return 0;
    case 75: SetWord(frame, &d->base.linkEffects, (u32)(uintptr_t)in); return 0;
    case 76: SetWord(frame, &d->base.linkHover, *(const u32*)in); return 0;
    case 77: SetWord(frame, &d->base.textColour, *(const u32*)in); return 0;
    case 78: d->filter = (u32)(uintptr_t)in; return 0;
    case 79: SetWord(frame, &d->base.textEffects, (u32)(uintptr_t)in); return 0;
    case 81: SetText(frame, d, (const wchar*)in); return 0;
    case 82: {
        const CtlTextMlSetImagesMsg* msg = (const CtlTextMlSetImagesMsg*)in;
        ED_ASSERT(msg->text, "CtlTextMl", ED_LINE(2064));
        ED_ASSERT(msg->count == 0 || msg->names, "CtlTextMl", ED_LINE(2065));
        d->ReleaseImages();
        for (u32 i = 0; i < msg->count; i++) {
            ED_ASSERT(msg->names[i], "CtlTextMl", ED_LINE(2074));
            d->images.Add(CtlTextMlLoadImage(msg->names[i]));
        }
        Array<HGrMaterial> keep;
        keep.Construct();
        for (u32 i = 0; i < d->images.count; i++) keep.Add(d->images.data[i]);
        d->images.Truncate(0);
        SetText(frame, d, msg->text);
        for (u32 i = 0; i < keep.count; i++) d->images.Add(keep.data[i]);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

void CtlTextMlSetText(HFrame frame, const wchar* coded) {
    ED_ASSERT(coded, "CtlTextMl", ED_LINE(2424));
    FrSendMsg(frame, 81, (void*)coded, nullptr);
}

void CtlTextMlGetText(HFrame frame, Array<wchar>* out) {
    ED_ASSERT(out, "CtlTextMl", ED_LINE(2382));
    FrSendMsg(frame, 72, nullptr, out);
}

void CtlTextMlGetSourceText(HFrame frame, Array<wchar>* out) {
    ED_ASSERT(out, "CtlTextMl", ED_LINE(2388));
    FrSendMsg(frame, 73, nullptr, out);
}

void CtlTextMlGetLinkText(HFrame frame, u32 linkId, wchar* buffer, u32 capacity) {
    u32 rec[2] = {linkId, capacity};
    FrSendMsg(frame, 71, rec, buffer);
}
