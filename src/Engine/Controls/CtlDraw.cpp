// The table of drawing calls and its defaults.
#include "Engine/Controls/CtlDraw.h"

namespace {

void NoSetText(HFrame, const wchar*, u32) {}
float NoLineHeight(HFrame) { return 0; }
float NoFontLineHeight(u32) { return 0; }
i32 NoStyleFind(const wchar*) { return -1; }
void NoMeasure(float size[2], HFrame, const wchar*, u32, const float*, u32, i32, u32, CtlTextOut* out) {
    size[0] = size[1] = 0;
    if (out && (out->flags & 0x2) && out->consumed) *out->consumed = 0;
}
void NoAddText(HFrame, const wchar*, u32, const float*, u32, i32, u32, u32, CtlTextOut* out, Array<HGrModel>*, u32) {
    if (out && (out->flags & 0x2) && out->consumed) *out->consumed = 0;
}
void NoFrame(HFrame) {}
void NoLayers(HFrame, u32) {}
u32 NoDrawPart(HFrame, u32, u32, const float*, u32, HGrModel* out) {
    if (out) *out = nullptr;
    return 0;
}
void NoMaterialQuad(HFrame, const float*, HGrMaterial, const float*, const float*, u32, HGrModel* out) {
    if (out) *out = nullptr;
}
void NoImageListQuad(HFrame, const float*, HFrameImageList, u32, u32, HGrModel* out) {
    if (out) *out = nullptr;
}
void NoCellSize(float size[2], HFrameImageList) { size[0] = size[1] = 0; }
void NoModelColor(HGrModel, u32) {}
void NoTexTransform(HGrModel, u32, const float[3][4]) {}
HGrMaterial NoColorMaterial(u32, u32) { return nullptr; }
HGrMaterial NoLoadMaterial(const wchar*, u32, u32, u32, u32) { return nullptr; }

const CtlDrawCalls kDefaults = {
    NoSetText,      NoLineHeight,    NoFontLineHeight, NoStyleFind,     NoMeasure,
    NoAddText,      NoFrame,         NoLayers,         NoDrawPart,      NoMaterialQuad,
    NoImageListQuad, NoCellSize,     nullptr,          NoModelColor,    NoTexTransform,
    NoColorMaterial, NoLoadMaterial,
};

CtlDrawCalls g_calls = kDefaults;

}  // namespace

CtlDrawCalls CtlSetDrawCalls(const CtlDrawCalls& calls) {
    CtlDrawCalls old = g_calls;
    g_calls = calls;
    return old;
}

const CtlDrawCalls& CtlDraw() { return g_calls; }
