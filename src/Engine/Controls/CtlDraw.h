// The framework's text and content calls and the graphics calls the controls make while they
// draw, decode and measure text. Every slot defaults to the framework's or the graphics core's
// own function, so the controls draw in the program without any set-up. The table stays only
// as the seam through which a test installs recording calls (a fixed-metric text layout keeps
// its figures independent of fonts); the program never replaces it.
#pragma once
#include "Engine/Controls/Ctl.h"

struct CtlDrawCalls {
    // Text slots and styles.
    void (*setText)(HFrame frame, const wchar* coded, u32 slot);
    float (*textLineHeight)(HFrame frame);
    float (*fontLineHeight)(u32 style);
    i32 (*textStyleFind)(const wchar* name);
    // Text layout: the size of the laid-out text, and laying it out into a content layer.
    void (*measureText)(float size[2], HFrame frame, const wchar* text, u32 length, const float rect[4],
                        u32 layoutFlags, i32 style, u32 renderFlags, FrTextOut* out);
    void (*addText)(HFrame frame, const wchar* text, u32 length, const float rect[4], u32 layoutFlags, i32 style,
                    u32 renderFlags, u32 colour, FrTextOut* out, Array<HGrModel>* models, u32 layer);
    // Content layers.
    void (*clearModels)(HFrame frame);
    void (*clearLayers)(HFrame frame, u32 mask);
    u32 (*sendDrawText)(HFrame frame, u32 part, u32 value, const float rect[4], u32 layer, HGrModel* out);
    void (*addMaterialQuad)(HFrame frame, const float rect[4], HGrMaterial material, const float extent[2],
                            const float origin[2], u32 layer, HGrModel* out);
    void (*addImageListQuad)(HFrame frame, const float rect[4], HFrameImageList list, u32 cell, u32 layer,
                             HGrModel* out);
    void (*imageListCellSize)(float size[2], HFrameImageList list);
    // The stock base procedure that paints a layer's background (null: none).
    FrProc solidProc;
    // Graphics: model colour, texture transforms, colour materials, loaded materials.
    void (*modelSetColor)(HGrModel model, u32 colour);
    void (*modelSetTexTransform)(HGrModel model, u32 texture, const float rows[3][4]);
    HGrMaterial (*buildColorMaterial)(u32 colour, u32 flags);
    // A one-stage material over a loaded texture (stage argument), or 0 when either fails.
    HGrMaterial (*loadMaterial)(const wchar* name, u32 textureFlags, u32 stageOp, u32 stageArg, u32 flags);
    // Places a drawn model: rows of a 3 x 4 matrix (rotation and translation).
    void (*modelSetTransform)(HGrModel model, const float rows[3][4]);
    // Adds kept models to a content layer again.
    void (*addModels)(HFrame frame, u32 count, const HGrModel* models, u32 layer);
    // Art by file name: a nine-slice with borders of a third of the texture, a textured quad,
    // and an image list loaded from a file.
    void (*addNineSliceThirds)(HFrame frame, const float rect[4], const wchar* name, const u32 size[2], u32 op,
                               u32 flags, u32 layer, HGrModel* out);
    void (*addTexture)(HFrame frame, const float rect[4], const wchar* name, const u32 size[2],
                       const u32 uvOrigin[2], const u32 uvExtent[2], u32 op, u32 flags, u32 layer, HGrModel* out);
    HFrameImageList (*imageListLoad)(u32 format, u32 op, u32 stageFlags, const u32 cellSize[2],
                                     const u32 textureSize[2], const wchar* name, u32 cellCount);
    // A nine-slice of art by file name with borders {left, bottom, right, top} in texels.
    void (*addNineSlice)(HFrame frame, const float rect[4], const float insets[4], const wchar* name,
                         const u32 size[2], u32 op, u32 flags, u32 layer, HGrModel* out);
};

// Replaces the calls; answers the previous ones.
CtlDrawCalls CtlSetDrawCalls(const CtlDrawCalls& calls);
const CtlDrawCalls& CtlDraw();
