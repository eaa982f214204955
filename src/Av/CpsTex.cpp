// Composite textures: the blit areas of a composite model (blank textures into which the
// components' textures are copied region by region where the character's texture layout
// puts them), the plain and the dyed blit, and the cape painter.
#include <string.h>

#include "Av/CpsInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstColor.h"
#include "Gr/GrTexture.h"

namespace {

const char kCpsTexSrc[] = "CpsTex";

enum : u32 {
    BLT_COPY = 0,
    BLT_BLEND_KEEP_ALPHA = 3,
    BLT_ALPHA_ONLY = 4,
    BLT_BLEND_ALPHA_ONLY = 5,
    AREA_SKIN = 0,
    AREA_MAIN = 1,
    AREA_CAPE = 2,
};

// Five colour adjustment values for each border style. Style 0 means no border, so style 1 reads
// row 0 and style 13 the last row.
const f32 kBorders[13][5] = {
    {0.15f, 0.6f, 0, 0, 1},       {0.15f, 1, 0.8f, 0.65f, 1},   {0.15f, 1, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0, 0.9f, 0.35f}, {0.15f, 1, 3.8f, 0.8f, 0.5f}, {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5, 1, 0.2f},    {0.15f, 1, 0.5f, 0.8f, 0.7f}, {0.15f, 0, 0, 0, 0},
    {0.3f, 0.8f, 0, 0, 1},        {0.15f, 1, 5.8f, 0.7f, 0.6f}, {0.3f, 1, 0, 0, 1},
    {0.9f, 1, 2.8f, 0.9f, 1},
};

// Gives the smallest power of two not below v: 100 becomes 128, 128 stays, and 0 gives 1.
u32 NextPow2(u32 v) {
    u32 n = 1;
    while (n < v) n <<= 1;
    return n;
}

void Adjust(HGrTexture t, const f32 v[5]) { GrTextureAdjustColor(t, v[0], v[1], v[2], v[3], v[4]); }

void TintValues(u32 team, f32 out[5]) {
    const ConstTeamTint* tint = ConstColorGetTeamTint(team);
    // The record keeps each value's float bits.
    for (u32 i = 0; i < 5; i++) memcpy(&out[i], &tint->values[i], 4);
}

// A cape's colours are the bytes the cape designer makes of a palette hue and a shade
// (hue << 4 | shade), so that the painted cape shows the swatch its guild chose. The words come
// from the guild server: one past a byte leaves that part in the picture's own colour.
void ColourValues(u32 colour, f32 out[5]) {
    // 255 is the last value looked up; from 256 on the neutral values are used and the painting
    // continues.
    if (colour > 0xFF) {
        LogPrintf(2, "Cape colour %u is no palette colour", colour);
        const f32 unchanged[5] = {0, 1, 0, 1, 1};
        memcpy(out, unchanged, sizeof unchanged);
        return;
    }
    ConstColorTransform t;
    ConstColorFromByte(colour, &t);
    for (u32 i = 0; i < 5; i++) out[i] = t.t[i];
}

// The texture of a file from the cache, at the painter's resolution.
HGrTexture CacheTexture(u32 fileId, u32 resolution) {
    if (!fileId) return nullptr;
    u32 synthesized = 0;
    return CpsCacheGetTexture(fileId, resolution ? 3 : 0, &synthesized);
}

// Blends a copy of the overlay (coloured, unpacked) into the target: its alpha first, then
// its colour where it is opaque.
void Overlay(HGrTexture target, HGrTexture overlay, const u32 pos[2], const f32 values[5]) {
    // The colour adjustment and unpacking change pixels, so they are done on a copy and the
    // caller's overlay keeps its own colours.
    HGrTexture copy = GrTextureCopyHandle(overlay);
    GrTextureBlt(target, pos, copy, BLT_BLEND_ALPHA_ONLY);
    Adjust(copy, values);
    GrTextureUnpack(copy, 1);
    GrTextureBlt(target, pos, copy, BLT_BLEND_KEEP_ALPHA);
    HandleClose(copy);
}

}  // namespace

// Finds the smallest box around the component's rectangles, as left, top, right and bottom.
// Rectangles (0,0)-(64,32) and (64,0)-(96,64) give 0, 0, 96, 64, or 0, 0, 48, 32 at half
// resolution.
void CpsTexComponentBox(u32 profession, u32 sex, u32 area, u32 component, u32 resolution, u32 box[4]) {
    const ConstCompositeSize* size = ConstCompositeGetSize(area);
    // Starting from an inverted box lets the first rectangle set all four sides. With no
    // rectangles it stays inverted, which the masked branch of CpsTexBlitDyed tests for.
    box[0] = size->width;
    box[1] = size->height;
    box[2] = 0;
    box[3] = 0;
    u32 n = 0;
    const ConstCompositeRect* r = ConstCompositeGetRects(profession, sex, area, component, &n);
    for (u32 i = 0; i < n; i++) {
        if (r[i].x0 < box[0]) box[0] = r[i].x0;
        if (r[i].y0 < box[1]) box[1] = r[i].y0;
        if (r[i].x1 > box[2]) box[2] = r[i].x1;
        if (r[i].y1 > box[3]) box[3] = r[i].y1;
    }
    u32 div = resolution ? 2 : 1;
    for (u32 i = 0; i < 4; i++) box[i] /= div;
}

// Resolution must be 0 for full size or 1 for half; half size also adds flag 8.
HGrTexture CpsTexCreateArea(u32 area, u32 resolution, u32 flags) {
    if (resolution > 1) EdAssertFail("", kCpsTexSrc, ED_LINE(95));
    const ConstCompositeSize* s = ConstCompositeGetSize(area);
    u32 div = resolution ? 2 : 1;
    const u32 size[2] = {s->width / div, s->height / div};
    return GrTextureCreateBlank(ConstCompositeGetValueB(area), size, 0, resolution ? flags | 8 : flags);
}

// Copies a component's texture into the model's area texture, one rectangle at a time. A model
// without that texture is left unchanged, without a log entry.
void CpsTexBlit(HModel model, HGrTexture source, u32 profession, u32 sex, u32 area, u32 component, u32 resolution,
                u32 mode) {
    if (area >= CPS_AREAS || component >= CPS_COMPONENTS || profession >= CPS_PROFESSIONS || resolution > 1)
        EdAssertFail("", kCpsTexSrc, ED_LINE(106));
    HGrTexture target = nullptr;
    ModelGetTextures(model, area, &target, nullptr);
    if (!target) return;
    u32 box[4];
    CpsTexComponentBox(profession, sex, area, component, resolution, box);
    u32 div = resolution ? 2 : 1, n = 0;
    const ConstCompositeRect* r = ConstCompositeGetRects(profession, sex, area, component, &n);
    for (u32 i = 0; i < n; i++) {
        // The source picture covers just the component's box, so its rectangles are measured from
        // the box corner, while the target uses area coordinates. At half resolution, x from 64 to
        // 128 with a box starting at 32 reads source 0 to 32 and writes at 32.
        const u32 rect[4] = {r[i].x0 / div - box[0], r[i].y0 / div - box[1], r[i].x1 / div - box[0],
                             r[i].y1 / div - box[1]};
        const u32 pos[2] = {r[i].x0 / div, r[i].y0 / div};
        GrTextureBltRect(target, pos, source, rect, 0, mode);
    }
    HandleClose(target);
}

// Like CpsTexBlit, but the dye is applied to a temporary texture, so the component's source keeps
// its original colours for the next painting. With a mask, the dyed picture is blended over the
// plain one.
void CpsTexBlitDyed(HModel model, HGrTexture source, u32 profession, u32 sex, u32 area, u32 component, u32 resolution,
                    u32 mode, const CICompositeDye* dye, HGrTexture mask) {
    if (profession >= CPS_PROFESSIONS || area >= CPS_AREAS || component >= CPS_COMPONENTS || resolution > 1)
        EdAssertFail("", kCpsTexSrc, ED_LINE(125));
    HGrTexture target = nullptr;
    ModelGetTextures(model, area, &target, nullptr);
    if (!target) {
        LogPrintf(2, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", area);
        return;
    }
    u32 box[4];
    CpsTexComponentBox(profession, sex, area, component, resolution, box);
    HGrTexture work;
    if (mask) {
        // The work texture takes its size from the box, so a component without rectangles cannot
        // be handled here.
        if (box[2] <= box[0] || box[3] <= box[1]) EdAssertFail("", kCpsTexSrc, ED_LINE(136));
        u32 w = NextPow2(box[2] - box[0]), h = NextPow2(box[3] - box[1]);
        // The width is raised to at least the height: a box of 40 by 100 gives 128 by 128, while
        // 200 by 50 gives 256 by 64.
        const u32 size[2] = {w > h ? w : h, h};
        work = GrTextureCreateBlank(IMG_FORMAT_DXT5, size, 0, 0);
        const u32 origin[2] = {0, 0};
        GrTextureBlt(work, origin, source, BLT_COPY);
        // The mask's alpha goes in after the full copy, which would otherwise overwrite it.
        GrTextureBlt(work, origin, mask, BLT_ALPHA_ONLY);
    } else {
        work = GrTextureCopyHandle(source);
    }
    dye->Apply(work);
    u32 div = resolution ? 2 : 1, n = 0;
    const ConstCompositeRect* r = ConstCompositeGetRects(profession, sex, area, component, &n);
    for (u32 i = 0; i < n; i++) {
        const u32 rect[4] = {r[i].x0 / div - box[0], r[i].y0 / div - box[1], r[i].x1 / div - box[0],
                             r[i].y1 / div - box[1]};
        const u32 pos[2] = {r[i].x0 / div, r[i].y0 / div};
        if (mask) {
            // The undyed picture goes down first in the caller's mode. The dyed one is then
            // blended by the mask's alpha, without changing the alpha of the target.
            GrTextureBltRect(target, pos, source, rect, 0, mode);
            GrTextureBltRect(target, pos, work, rect, 0, BLT_BLEND_KEEP_ALPHA);
        } else {
            GrTextureBltRect(target, pos, work, rect, 0, mode);
        }
    }
    HandleClose(work);
    HandleClose(target);
}

// Paints the skin texture (slot 2, mask in slot 3, dye 1) and then the main texture (slot 0, mask
// in slot 1, dye 0). A dyed blit needs both the record's flag and a dye that has been set;
// otherwise the texture is copied in its own colours. Empty slots are skipped.
void CpsComponentPaint(const CICompositeComponent* c, HModel model, u32 profession, u32 sex, u32 component,
                       u32 resolution) {
    if (!model) EdAssertFail("", kCpsTexSrc, ED_LINE(165));
    if (c->textures[2]) {
        if ((c->flags & CPS_COMP_DYE1) && c->dyes[1])
            CpsTexBlitDyed(model, c->textures[2], profession, sex, AREA_SKIN, component, resolution, 1, c->dyes[1],
                           c->textures[3]);
        else
            CpsTexBlit(model, c->textures[2], profession, sex, AREA_SKIN, component, resolution, 1);
    }
    if (c->textures[0]) {
        if ((c->flags & CPS_COMP_DYE0) && c->dyes[0])
            CpsTexBlitDyed(model, c->textures[0], profession, sex, AREA_MAIN, component, resolution, 0, c->dyes[0],
                           c->textures[1]);
        else
            CpsTexBlit(model, c->textures[0], profession, sex, AREA_MAIN, component, resolution, 0);
    }
}

HGrTexture CpsCreateCapeTexture(u32 resolution) { return CpsTexCreateArea(AREA_CAPE, resolution, 64); }

// Paints the layers in order: cloth, emblem, border, pattern. A team tint replaces the cape's own
// cloth and emblem colours. Without a team the cape must be given, because its colours are read.
// The target handle stays with the caller.
void CpsBuildCapeTexture(HGrTexture target, u32 resolution, u32 team, const CpsCapeDesc* cape) {
    if (!team && !cape) EdAssertFail("", kCpsTexSrc, ED_LINE(185));
    if (!target) EdAssertFail("", kCpsTexSrc, ED_LINE(186));
    // A team without a cape description gets shape 0 in the team's tint, and no further layers.
    const ConstWorldPair* files = ConstWorldGetPair(cape ? cape->shape : 0);
    HGrTexture base = CacheTexture(files->values[0], resolution);
    const u32 origin[2] = {0, 0};
    if (base) GrTextureBlt(target, origin, base, BLT_COPY);
    f32 values[5];
    if (team)
        TintValues(team, values);
    else
        ColourValues(cape->baseColour, values);
    // The colour is applied to the target and not to the base texture, because the emblem below
    // needs the cloth in its original colours.
    Adjust(target, values);
    if (cape) {
        u32 emblemFile = ConstWorldGetValue32(cape->emblem);
        HGrTexture emblem = emblemFile ? CacheTexture(emblemFile, resolution) : nullptr;
        if (emblem && base) {
            // The emblem file supplies only the shape, through its alpha. The visible pixels are
            // the cloth picture again, recoloured and blended in, so without a base texture there
            // is no emblem.
            HGrTexture copy = GrTextureCopyHandle(base);
            GrTextureBlt(copy, origin, emblem, BLT_ALPHA_ONLY);
            if (team) {
                TintValues(team, values);
                // Lowering the first value by 0.25 sets the emblem apart from the cloth, which has
                // the same team tint.
                values[0] -= 0.25f;
            } else {
                ColourValues(cape->emblemColour, values);
            }
            Adjust(copy, values);
            GrTextureBlt(target, origin, copy, BLT_BLEND_KEEP_ALPHA);
            HandleClose(copy);
        }
        HandleCloseSafe(emblem);
        // The cape's words come from the guild server: a border style past the table has
        // no border to paint.
        if (cape->border > 13) {
            LogPrintf(2, "Cape border style %u out of range", cape->border);
        } else if (cape->border) {
            HGrTexture border = CacheTexture(files->values[1], resolution);
            // Border colours come from the fixed table, so neither the team nor the guild's
            // colours affect them.
            if (border) Overlay(target, border, origin, kBorders[cape->border - 1]);
            HandleCloseSafe(border);
        }
        u32 patternFile = ConstWorldGetMapFileId(cape->pattern);
        HGrTexture pattern = patternFile ? CacheTexture(patternFile, resolution) : nullptr;
        if (pattern) {
            u32 width = ConstCompositeGetSize(AREA_CAPE)->width & 0x7FFFFFFFu;
            // The horizontal position is four sixths of the cape width less 64, halved at half
            // resolution. Width 384 gives 192 or 96. The division comes first, so width 256 gives
            // 42 * 4 - 64 = 104. The width must be at least 96, or the unsigned subtraction wraps.
            const u32 pos[2] = {(width / 6 * 4 - 64) / (resolution ? 2 : 1), 0};
            // The pattern keeps the guild's colour even when a team tint is used for the cloth and
            // emblem.
            ColourValues(cape->patternColour, values);
            Overlay(target, pattern, pos, values);
            HandleClose(pattern);
        }
    }
    HandleCloseSafe(base);
}
