// The downloader's controls and the drawing they share.
#include <stdio.h>
#include <string.h>

#include "Base/Compress/Compress.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Net/Dn/DnDlg.h"

namespace {

// Draws the dialogs' controls in software on a shared pixel surface. Each control owns a small
// block of bytes holding its text, number, colours or picture, which SetData replaces, and its
// Draw method reads that block and paints inside the control's rectangle. Pixel work goes through
// Clip so that it stays on the surface, while text is handed to the window system. Glints and
// shading pictures read the pixels already there, so what they act on must be drawn before them.
u8 Clamp(i32 v) { return (u8)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Moves the three colour channels by d and leaves the top byte alone. Each channel is held to
// 0..255 by itself: 0x80F02010 moved by 64 becomes 0x80FF6050.
u32 Shift(u32 colour, i32 d) {
    return (colour & 0xFF000000u) | (u32)Clamp((i32)(colour >> 16 & 0xFF) + d) << 16 |
           (u32)Clamp((i32)(colour >> 8 & 0xFF) + d) << 8 | Clamp((i32)(colour & 0xFF) + d);
}

OsWindowRect Rect(i32 l, i32 t, i32 r, i32 b) { return OsWindowRect{l, t, r, b}; }

}  // namespace

// ---- surface ----

OsWindowRect CDnSurface::Clip(const OsWindowRect& r) const {
    // A rectangle wholly outside comes back with right at or below left, or bottom at or below
    // top, and the pixel loops then run zero times.
    OsWindowRect c = r;
    if (c.left < 0) c.left = 0;
    if (c.top < 0) c.top = 0;
    if (c.right > (i32)width) c.right = (i32)width;
    if (c.bottom > (i32)height) c.bottom = (i32)height;
    return c;
}

// The top byte of the colour is its weight: 255 replaces the pixel and 0 leaves it. With weight
// 128, a channel of 100 blended with 200 gives 38428 / 255, so 150.
void CDnSurface::Blend(const OsWindowRect& r, u32 colour) {
    OsWindowRect c = Clip(r);
    u32 a = colour >> 24;
    u32 ch[3] = {colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF};
    for (i32 y = c.top; y < c.bottom; y++) {
        for (i32 x = c.left; x < c.right; x++) {
            u8* p = At(x, y);
            for (u32 k = 0; k < 3; k++) p[k] = (u8)((p[k] * (255 - a) + ch[k] * a + 128) / 255);
        }
    }
}

// The side strips stop short of the top and bottom ones, so a translucent colour is not blended
// twice in the corners. A rectangle no wider or higher than two borders is filled instead.
void CDnSurface::Frame(const OsWindowRect& r, u32 colour, i32 t) {
    if (r.right - r.left <= 2 * t || r.bottom - r.top <= 2 * t) {
        Blend(r, colour);
        return;
    }
    Blend(Rect(r.left, r.top, r.right, r.top + t), colour);
    Blend(Rect(r.left, r.bottom - t, r.right, r.bottom), colour);
    Blend(Rect(r.left, r.top + t, r.left + t, r.bottom - t), colour);
    Blend(Rect(r.right - t, r.top + t, r.right, r.bottom - t), colour);
}

// Blackens the border pixels whose x + y is even. The parity comes from surface coordinates, so
// the dots alternate across the corners too.
void CDnSurface::Dotted(const OsWindowRect& r) {
    OsWindowRect d = Clip(r);
    auto dot = [&](i32 x, i32 y) {
        if (((x + y) & 1) == 0 && x >= d.left && x < d.right && y >= d.top && y < d.bottom) {
            u8* p = At(x, y);
            p[0] = p[1] = p[2] = 0;
        }
    };
    for (i32 x = r.left; x < r.right; x++) {
        dot(x, r.top);
        dot(x, r.bottom - 1);
    }
    for (i32 y = r.top; y < r.bottom; y++) {
        dot(r.left, y);
        dot(r.right - 1, y);
    }
}

// The fonts lie in threes, one group for each size and within it plain, bold, underlined. Large
// bold is 2 * 3 + 1 = 7. Large wins over medium, and underline over bold.
u32 CDnSurface::FontFor(u32 f) const {
    u32 size = f & DN_TEXT_LARGE ? 2 : f & DN_TEXT_MEDIUM ? 1 : 0;
    u32 style = f & DN_TEXT_UNDERLINE ? 2 : f & DN_TEXT_BOLD ? 1 : 0;
    return fonts[size * 3 + style];
}

void CDnSurface::Text(const OsWindowRect& r, u32 colour, u32 f, const char* text) {
    if (!text || !*text) return;
    OsWindowTextArgs args = {};
    args.font = FontFor(f);
    args.colour = colour & 0xFFFFFF;
    args.rect = r;
    // Only the low five bits go on to the text output; the size and style bits were used up by
    // FontFor.
    args.flags = f & 0x1F;
    args.text = text;
    if (!(f & OS_TEXT_WRAP)) {
        OsWindowDrawText(dialog, &args);
        return;
    }
    // Broken text is not clipped by the text output: only whole lines that end inside the
    // rectangle are drawn, so a long text never runs over the controls below it.
    i32 fontHeight = (i32)OsWindowFontHeight(dialog, args.font);
    i32 step = fontHeight + (i32)OsWindowTextLayout(dialog, args.font);
    const char* next = text;
    args.next = &next;
    // With a rectangle 40 high, a font height of 16 and a step of 20, lines start at 0 and 20; a
    // third would end at 56 and is left out.
    for (i32 top = r.top; *args.text && top + fontHeight <= r.bottom; top += step) {
        args.rect.top = top;
        OsWindowDrawText(dialog, &args);
        // No text was consumed, so going on would draw the same line again further down.
        if (next == args.text) break;
        args.text = next;
    }
}

// ---- controls ----

CDnControl::CDnControl(u32 controlId, const OsWindowRect& area, u32 controlFlags)
    : flags(controlFlags), id(controlId), rect(area) {}

CDnControl::~CDnControl() { MemFree(data); }

// Storage is replaced only when the size changes. Null bytes with a size give room whose content
// is not set, which CDnPicture then fills itself.
void CDnControl::SetData(const void* bytes, u32 n) {
    if (n != size) {
        MemFree(data);
        data = n ? (u8*)MemAlloc(n, 0, "DnCtl", __LINE__) : nullptr;
        size = n;
    }
    if (n && bytes) memcpy(data, bytes, n);
}

// The ending zero is stored as well, so the block can be read as a string.
void CDnControl::SetText(const char* text) {
    if (!text) SetData(nullptr, 0);
    else SetData(text, (u32)strlen(text) + 1);
}

// Reads 0 until at least four bytes are set; the copy avoids relying on the block's alignment.
u32 CDnControl::Value() const {
    u32 v = 0;
    if (size >= 4) memcpy(&v, data, 4);
    return v;
}

// Takes a plain control, so other kinds can look like buttons. A default button gives up one pixel
// all round to a black frame. Pressing it darkens the top and left edges as well, and moves the
// text one pixel right and down.
void DnDrawButton(CDnSurface* s, const CDnControl* c, u32 face, u32 textColour, const char* text) {
    if (c->Width() < 2 || c->Height() < 2) return;
    bool pressed = c->flags & DN_DLG_PRESSED;
    bool isDefault = c->flags & DN_DLG_DEFAULT;
    OsWindowRect f = c->rect;
    if (isDefault) f = Rect(f.left + 1, f.top + 1, f.right - 1, f.bottom - 1);
    i32 light = pressed ? -64 : 64;
    i32 tl = pressed && !isDefault ? 2 : 1;
    i32 br = pressed && isDefault ? 1 : 2;
    u32 a = face & 0xFF000000u;
    s->Blend(f, face);
    s->Blend(Rect(f.left, f.top, f.right, f.top + tl), Shift(face, light) | a);
    s->Blend(Rect(f.left, f.top + tl, f.left + tl, f.bottom), Shift(face, light) | a);
    s->Blend(Rect(f.left, f.bottom - br, f.right, f.bottom), Shift(face, -64) | a);
    s->Blend(Rect(f.right - br, f.top, f.right, f.bottom - br), Shift(face, -64) | a);
    if (isDefault) s->Frame(c->rect, DnRgb(0, 0, 0), 1);
    OsWindowRect t = c->rect;
    if (pressed) t = Rect(t.left + 1, t.top + 1, t.right + 1, t.bottom + 1);
    else t = Rect(t.left, t.top, t.right - 1, t.bottom - 1);
    s->Text(t, textColour, OS_TEXT_CENTER | OS_TEXT_VCENTER, text);
    // The dotted ring sits four pixels in, so a button of eight or less either way has no room for
    // it.
    if ((c->flags & DN_DLG_FOCUSED) && c->Width() > 8 && c->Height() > 8) {
        s->Dotted(Rect(c->rect.left + 4, c->rect.top + 4, c->rect.right - 4, c->rect.bottom - 4));
    }
}

CDnButton::CDnButton(u32 controlId, const OsWindowRect& r, u32 faceColour, u32 colourOfText, u32 extraFlags,
                     const char* text)
    : CDnControl(controlId, r, extraFlags | DN_DLG_CLICKABLE | DN_DLG_TAB_STOP),
      face(faceColour),
      textColour(colourOfText) {
    SetText(text);
}

void CDnButton::Draw(CDnSurface* s) { DnDrawButton(s, this, face, textColour, Text()); }

void CDnFill::Draw(CDnSurface* s) { s->Blend(rect, colour); }

void CDnFrame::Draw(CDnSurface* s) { s->Frame(rect, colour, 2); }

// Brightens a diagonal band whose position is the control's value; 0 draws nothing. Only pixels
// with all three channels between low and high are lit, so the glint follows the shape of what
// lies below.
void CDnGlint::Draw(CDnSurface* s) {
    i32 m = (i32)Value();
    if (m == 0) return;
    u8 ramp[64][3];
    for (u32 k = 0; k < 64; k++) {
        for (u32 ch = 0; ch < 3; ch++) {
            i32 p = (i32)(peak >> (8 * ch) & 0xFF), h = (i32)(high >> (8 * ch) & 0xFF);
            // Entry 63 is the full step from high to peak and entry 0 is nothing. With high 200
            // and peak 255, entry 63 adds 55 and entry 31 adds 27.
            ramp[k][ch] = (u8)Clamp((i32)k * (p - h) / 63);
        }
    }
    OsWindowRect c = s->Clip(rect);
    for (i32 y = c.top; y < c.bottom; y++) {
        for (i32 x = c.left; x < c.right; x++) {
            i32 d = (y - rect.top) + (x - rect.left);
            if (d <= m - 128 || d >= m) continue;
            u8* p = s->At(x, y);
            bool inside = true;
            for (u32 ch = 0; ch < 3; ch++) {
                u32 lo = low >> (8 * ch) & 0xFF, hi = high >> (8 * ch) & 0xFF;
                if (p[ch] < lo || p[ch] > hi) inside = false;
            }
            if (!inside) continue;
            // The band's middle is at m - 64. Its outermost diagonals lie 63 away and take entry
            // 0, so the light fades out without an edge.
            i32 dist = d - (m - 64);
            if (dist < 0) dist = -dist;
            const u8* add = ramp[63 - (dist < 63 ? dist : 63)];
            for (u32 ch = 0; ch < 3; ch++) p[ch] = Clamp(p[ch] + add[ch]);
        }
    }
}

CDnPicture::CDnPicture(u32 controlId, const OsWindowRect& r, const DnPictureDesc& picture)
    : CDnControl(controlId, r, 0), pictureWidth(picture.width), pictureHeight(picture.height) {
    // Eight bytes hold a block of 4 by 4 pixels, so a 512 by 360 picture needs 128 * 90 * 8 =
    // 92160.
    u32 want = picture.width / 4 * (picture.height / 4) * 8;
    if (picture.unpackedSize != want) {
        LogPrintf(2, "DnCtl: picture %ux%u has %u bytes", picture.width, picture.height, picture.unpackedSize);
        // With no size the control stays usable, but EachTexel returns before drawing.
        pictureWidth = pictureHeight = 0;
        return;
    }
    SetData(nullptr, want);
    if (want && !CmpDecompress(data, want, picture.packed, picture.packedSize, nullptr, 0)) {
        SetData(nullptr, 0);
        pictureWidth = pictureHeight = 0;
    }
}

// Decodes BC1 blocks straight from the stored data and calls texel for the visible, opaque pixels.
// The picture repeats when the rectangle is larger, and a remainder of under four pixels at the
// right or bottom is left alone.
template <class F>
void CDnPicture::EachTexel(CDnSurface* s, F texel) {
    u32 pw = pictureWidth / 4, ph = pictureHeight / 4;
    if (!pw || !ph || !data) return;
    i32 bw = Width() / 4, bh = Height() / 4;
    OsWindowRect clip = s->Clip(rect);
    for (i32 by = 0; by < bh; by++) {
        for (i32 bx = 0; bx < bw; bx++) {
            const u8* b = data + ((size_t)(by % ph) * pw + (size_t)(bx % pw)) * 8;
            u32 c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
            u32 col[4][3];
            auto expand = [](u32 v, u32* out) {
                u32 r = v >> 11 & 31, g = v >> 5 & 63, bl = v & 31;
                // The top bits are repeated at the bottom so that the range is filled: 31 becomes
                // 248 + 7 = 255, and 0 stays 0.
                out[0] = bl << 3 | bl >> 2;
                out[1] = g << 2 | g >> 4;
                out[2] = r << 3 | r >> 2;
            };
            expand(c0, col[0]);
            expand(c1, col[1]);
            for (u32 k = 0; k < 3; k++) {
                // The order of the two stored colours selects the block's form. With the first
                // larger, two mixes lie at the thirds: 255 and 0 give 170 and 85. Otherwise there
                // is one midpoint, and index 3 means transparent.
                if (c0 > c1) {
                    col[2][k] = (2 * col[0][k] + col[1][k] + 1) / 3;
                    col[3][k] = (col[0][k] + 2 * col[1][k] + 1) / 3;
                } else {
                    col[2][k] = (col[0][k] + col[1][k] + 1) / 2;
                    col[3][k] = 0;
                }
            }
            u32 bits = b[4] | b[5] << 8 | b[6] << 16 | (u32)b[7] << 24;
            for (u32 t = 0; t < 16; t++) {
                // Two bits for each pixel, lowest first and row by row: pixel 6 uses bits 12 and
                // 13 and lies at column 2, row 1.
                u32 idx = bits >> (2 * t) & 3;
                if (idx == 3 && c0 <= c1) continue;
                i32 x = rect.left + bx * 4 + (i32)(t & 3), y = rect.top + by * 4 + (i32)(t >> 2);
                if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
                texel(s->At(x, y), col[idx]);
            }
        }
    }
}

void CDnPicture::Draw(CDnSurface* s) {
    EachTexel(s, [](u8* p, const u32* c) {
        for (u32 k = 0; k < 3; k++) p[k] = (u8)c[k];
    });
}

// Multiplies the surface by the picture: 255 leaves a channel as it is, 0 blackens it, and 128
// over 200 gives 100.
void CDnShadePicture::Draw(CDnSurface* s) {
    EachTexel(s, [](u8* p, const u32* c) {
        for (u32 k = 0; k < 3; k++) p[k] = (u8)((c[k] * p[k] + 128) / 255);
    });
}

CDnPattern::CDnPattern(u32 controlId, const OsWindowRect& r, const u32* colours, u32 count)
    : CDnControl(controlId, r, 0) {
    SetData(colours, count * 4);
}

void CDnPattern::Draw(CDnSurface* s) {
    u32 n = size / 4;
    if (!n) return;
    OsWindowRect c = s->Clip(rect);
    for (i32 y = c.top; y < c.bottom; y++) {
        for (i32 x = c.left; x < c.right; x++) {
            u32 colour;
            // The stripe is chosen by surface x, not by distance from the control's left edge, so
            // neighbouring patterns line up. Clip has made x non-negative, which the unsigned
            // remainder needs.
            memcpy(&colour, data + (size_t)((u32)x % n) * 4, 4);
            u8* p = s->At(x, y);
            p[0] = (u8)colour;
            p[1] = (u8)(colour >> 8);
            p[2] = (u8)(colour >> 16);
        }
    }
}

// 4096 is a full bar, so a width of 324 at 1024 fills 81 pixels; larger values are cut to full.
void CDnBar::Draw(CDnSurface* s) {
    u32 v = Value();
    if (v > 4096) v = 4096;
    s->Blend(Rect(rect.left, rect.top, rect.left + (i32)((i64)Width() * v / 4096), rect.bottom), colour);
}

void CDnPercentBar::Draw(CDnSurface* s) {
    u32 v = Value();
    if (v > 100) v = 100;
    s->Frame(rect, frameColour, 2);
    // The fill runs inside the two-pixel frame and is rounded to the nearest pixel: a width of 456
    // at 50 percent gives 226 of 452.
    i32 right = rect.left + 2 + (i32)(((i64)(Width() - 4) * v + 50) / 100);
    if (right > rect.right - 2) right = rect.right - 2;
    if (right > rect.left + 2 && rect.bottom - 2 > rect.top + 2)
        s->Blend(Rect(rect.left + 2, rect.top + 2, right, rect.bottom - 2), frameColour);
    char text[16];
    snprintf(text, sizeof text, "%u%%", v);
    s->Text(rect, textColour, (u32)DN_TEXT_BOLD | OS_TEXT_CENTER | OS_TEXT_VCENTER, text);
}

CDnLabel::CDnLabel(u32 controlId, const OsWindowRect& r, u32 colourOfText, u32 flagsOfText, const char* text)
    : CDnControl(controlId, r, 0), colour(colourOfText), textFlags(flagsOfText) {
    SetText(text);
}

void CDnLabel::Draw(CDnSurface* s) { s->Text(rect, colour, textFlags, Text()); }

CDnMenuItem::CDnMenuItem(u32 controlId, const OsWindowRect& r, u32 normalColour, u32 focusedColour, u32 flagsOfText,
                         u32 extraFlags, const char* text)
    : CDnControl(controlId, r, extraFlags | DN_DLG_CLICKABLE | DN_DLG_HOVER_FOCUS | DN_DLG_TAB_STOP),
      normal(normalColour),
      focused(focusedColour),
      textFlags(flagsOfText) {
    SetText(text);
}

void CDnMenuItem::Draw(CDnSurface* s) {
    // Underline wins over bold in FontFor, so a bold item loses its weight while hovered. The
    // colour follows the focus separately.
    u32 f = textFlags | (flags & DN_DLG_HOVERED ? (u32)DN_TEXT_UNDERLINE : 0);
    s->Text(rect, flags & DN_DLG_FOCUSED ? focused : normal, f, Text());
}
