// The table of drawing calls: the framework's and the graphics core's own functions, with
// adapters where the table passes words the core takes by pointer or through its stacks.
#include "Engine/Controls/CtlDraw.h"

#include "Gr/GrBuild.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"

namespace {

void ModelSetColor(HGrModel model, u32 colour) { GrModelSetColor(model, &colour); }

// Loads the rows onto a transform stack, stores its top in the model and restores the stack.
void StoreRows(u32 stack, const float rows[3][4], HGrModel model, void (*store)(HGrModel, u32), u32 index) {
    const GrVec4 r0{rows[0][0], rows[0][1], rows[0][2], rows[0][3]};
    const GrVec4 r1{rows[1][0], rows[1][1], rows[1][2], rows[1][3]};
    const GrVec4 r2{rows[2][0], rows[2][1], rows[2][2], rows[2][3]};
    GrTransPush(stack);
    GrTransIdentity(stack);
    GrTransMultiply(stack, &r0, &r1, &r2);
    store(model, index);
    GrTransPop(stack, 1);
}

void ModelSetTexTransform(HGrModel model, u32 texture, const float rows[3][4]) {
    StoreRows(GR_STACK_TEXTURE, rows, model, GrModelSetTexTransform, texture);
}

void ModelSetTransform(HGrModel model, const float rows[3][4]) {
    StoreRows(GR_STACK_WORLD, rows, model, GrModelSetTransform, 0);
}

// colour is 0xAARRGGBB; the core takes its bytes blue, green, red, alpha.
HGrMaterial BuildColorMaterial(u32 colour, u32 flags) {
    const u8 bytes[4] = {(u8)colour, (u8)(colour >> 8), (u8)(colour >> 16), (u8)(colour >> 24)};
    return GrBuildColorMaterial(bytes, flags, 0);
}

HGrMaterial LoadMaterial(const wchar* name, u32 textureFlags, u32 stageOp, u32 stageArg, u32 flags) {
    HGrTexture texture = GrTextureLoad(name, textureFlags);
    if (!texture) return nullptr;
    HGrMaterial material = GrMaterialCreate(1, &texture, &stageOp, &stageArg, nullptr, nullptr, flags, 0);
    HandleClose(texture);
    return material;
}

CtlDrawCalls g_calls = {
    FrSetText,          FrGetTextLineHeight,    FrGetFontLineHeight, FrTextStyleFind, FrMeasureText,
    FrAddText,          FrClearModels,          FrClearLayers,       FrSendDrawText,  FrAddMaterialQuad,
    FrAddImageListQuad, FrImageListGetCellSize, FrSolidProc,         ModelSetColor,   ModelSetTexTransform,
    BuildColorMaterial, LoadMaterial,           ModelSetTransform,   FrAddModels,
    FrAddNineSliceThirds, FrAddTexture,       FrImageListLoad,     FrAddNineSlice,
};

}  // namespace

CtlDrawCalls CtlSetDrawCalls(const CtlDrawCalls& calls) {
    CtlDrawCalls old = g_calls;
    g_calls = calls;
    return old;
}

const CtlDrawCalls& CtlDraw() { return g_calls; }
