// The markup interpreter of the marked-up text control, open to the control's passes, its
// tests and its fuzz target.
#pragma once
#include "Engine/Controls/Ctl.h"

struct CtlTextMlStyle {
    u32 linkId;
    u32 linkColour;
    u32 linkEffects;
    u32 linkHover;
    u32 textColour;
    u32 textEffects;
    u32 textStyle;  // a named text style, 0xFFFFFFFF for the frame's own
    u32 indent;
    u32 inLink;
};

// The parameters of one tag; bit n of mask is set when parameter n was given.
struct CtlTextMlParams {
    u32 mask;
    float artSize[2];
    u32 halign;
    u32 consumeV;
    u32 fileId;
    u32 textFlow;
    u32 color;
    float size[2];
    u32 hoverColor;
    float viewPos[2];
    float viewSize[2];
    u32 value;
};

enum : u32 {
    CTL_ML_PARAM_HALIGN = 0,
    CTL_ML_PARAM_ART_SIZE = 1,
    CTL_ML_PARAM_CONSUME_V = 2,
    CTL_ML_PARAM_FILE_ID = 3,
    CTL_ML_PARAM_COLOR = 4,
    CTL_ML_PARAM_SIZE = 5,
    CTL_ML_PARAM_HOVER_COLOR = 6,
    CTL_ML_PARAM_TEXT_FLOW = 7,
    CTL_ML_PARAM_VIEW_POS = 8,
    CTL_ML_PARAM_VIEW_SIZE = 9,
    CTL_ML_PARAM_VALUE = 10,
};

// A run of text: lay out (or measure) count characters of text in the run area from the pen
// {x, y} (relative to the area's upper-left corner, updated); answer the run's rectangle and
// the characters consumed in count.
typedef void (*CtlTextMlRunProc)(const CtlTextMlStyle* style, const float area[4], float pen[2], float rect[4],
                                 u32* count, const wchar* text, void* user);
// An image at pos with its size and texture window.
typedef void (*CtlTextMlImageProc)(const CtlTextMlStyle* style, HGrMaterial material, const float pos[2],
                                   const float size[2], const float artSize[2], const float viewPos[2],
                                   const float viewSize[2], void* user);

struct CtlTextMl {
    // Walks the text: one run callback per run of plain text, one image callback per image.
    static void Markup(const CtlTextMlStyle* base, const float area[4], float lineHeight, float* bounds,
                       const wchar* text, const HGrMaterial* images, u32 imageCount, CtlTextMlImageProc image,
                       CtlTextMlRunProc run, void* user);
    // A colour or unsigned value at the cursor (advanced); 0 and 0xFFFFFFFF when it fails.
    static u32 ConvertParamUnsigned(const wchar** cursor, u32 warnSeparator, u32* value);
    // n numbers in parentheses; 0 (and the numbers not read zeroed) when it fails.
    static u32 ConvertParamCoordinateFloat(const wchar** cursor, u32 n, float* out);
    // The parameters from the cursor to '>' or the end (the '>' is left to the caller).
    static void ConvertParamSeries(const wchar** cursor, CtlTextMlParams* params);
};

// The bullet image of list items.
struct CtlTextMlBullet {
    HGrMaterial material;
    float artSize[2], viewPos[2], viewSize[2], offset[2];
};
const CtlTextMlBullet& CtlTextMlGetBullet();
