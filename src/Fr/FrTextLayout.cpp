// Text layout: lines broken to a rectangle's width (spaces, newlines and East Asian rules),
// aligned, snapped to the pixel grid and, when asked, built into one glyph model per line.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Fr/FrInt.h"
#include "Gr/GrFont.h"

#undef FR_FAIL  // defined by each file with its own name
// Text is turned into lines first and placed afterwards, because vertical alignment needs the
// number of lines. FrTextLayout resolves style, font, flags and colour, then calls BreakLine with
// the rest of the text until the text or the line budget runs out. A second pass gives each line a
// rectangle, from the top line down with y growing upwards, and fills the line records, bounds,
// cursor and models asked for. The other entry points check their arguments and end in
// FrTextLayout, directly or through a message record.
#define FR_FAIL() EdAssertFail("", "FrTextLayout", __LINE__)

namespace {

// No line may start with these.
const u16 kNoStart[] = {0x21,   0x22,   0x25,   0x27,   0x29,   0x2C,   0x2E,   0x3A,   0x3B,   0x3F,   0x5D,   0x7D,
                        0xB0,   0xB7,   0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
                        0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
                        0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
                        0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
                        0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0};
// No line may end with these.
const u16 kNoEnd[] = {0x28,   0x5B,   0x5C,   0x7B,   0xA5,   0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
                      0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6};

// A binary search, so both tables must stay in ascending order when a character is added.
bool In(const u16* begin, const u16* end, wchar c) { return std::binary_search(begin, end, (u16)c); }

// Next to one of these characters a line may break without a space. U+3000 falls in the first
// range, so it counts as a character here and is not trimmed as a space.
bool Ideographic(wchar c) {
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

}  // namespace

// Tells whether a line may end just before p. At the start there is no p[-1] to look at, so only a
// space or control character counts there.
u32 FrTextBreakPoint(const wchar* start, const wchar* p) {
    if (p == start) return *p <= 0x20;
    // Between two letters of a word there is no break; one ideographic neighbour on either side is
    // enough to allow one.
    if (*p > 0x20 && !Ideographic(*p) && !Ideographic(p[-1])) return 0;
    // The tables overrule the rest: a break before U+3002 is refused even between ideographs, and
    // so is one at a space that follows an opening bracket.
    if (In(std::begin(kNoStart), std::end(kNoStart), *p) || In(std::begin(kNoEnd), std::end(kNoEnd), p[-1])) return 0;
    return 1;
}

namespace {

bool BreakPoint(const wchar* start, const wchar* p) { return FrTextBreakPoint(start, p) != 0; }

struct Line {
    // Points into the caller's text, which must outlive the line and the records made from it.
    const wchar* start;
    // visible characters are measured and drawn; consumed is how far the text moves on, which also
    // takes in spaces dropped at the break.
    u32 visible, consumed;
    float width;
};

// Measures what fits, then steps back to the last allowed break. With "hello world" and 8
// characters fitting, the search starts at index 8 and stops at the space at 5: visible is 5,
// consumed is 6, and the width is measured again for "hello".
Line BreakLine(const wchar* text, u32 remaining, float width, float indent, u32 layoutFlags, HGrFont font, float h,
               u32 flags) {
    u32 c = 0;
    float w = 0;
    GrFontMeasureText(font, text, remaining, width - indent, h, flags, &c, &w);
    if (layoutFlags & 0x10) return Line{text, c, c, w};
    const wchar* s = text + c;
    // A newline among the fitting characters ends the line early, so the search for a break starts
    // there and not at the full width.
    for (u32 i = 0; i < c; i++)
        if (text[i] == '\n') {
            s = text + i;
            break;
        }
    if (*s == 0 || (u32)(s - text) == remaining) return Line{text, (u32)(s - text), (u32)(s - text), w};
    const wchar* p = s;
    while (p > text && !BreakPoint(text, p)) p--;
    Line line{text, 0, 0, 0};
    if (p == text && !BreakPoint(text, p)) {
        // Nothing is consumed here. The next call gets the same text with no indent, because only
        // the first line has one, so this cannot repeat.
        if (indent > 0) return line;  // the word moves down to the next line whole
        // Cut hard where the width ends; at least one character, so that a width too narrow
        // for any character still makes progress.
        u32 n = std::max<u32>((u32)(s - text), 1);
        line.visible = line.consumed = n;
    } else {
        // A space or newline at the break is swallowed; an ideograph there begins the next line.
        const wchar* next = *p <= 0x20 ? p + 1 : p;
        // Further spaces before the break are consumed but not visible: "ab  cd" broken at its
        // second space gives visible 2 and consumed 4.
        const wchar* e = p;
        while (e > text && e[-1] <= 0x20) e--;
        line.visible = (u32)(e - text);
        line.consumed = (u32)(next - text);
    }
    // The first measurement covered c characters, so its width holds only if all of them stay
    // visible.
    if (line.visible == c) {
        line.width = w;
    } else {
        u32 cc;
        GrFontMeasureText(font, text, line.visible, width, h, flags, &cc, &line.width);
        if (line.visible == 0) line.width = 0;
    }
    return line;
}

}  // namespace

u32 FrTextReduceFlags(u32 f) {
    // The order is the priority, and 0x59 below is the sum of these four bits. For 0x4B, bits
    // 0x01, 0x08 and 0x40 compete, 0x01 wins and the unrelated 0x02 stays, giving 0x03.
    const u32 group[4] = {0x01, 0x08, 0x40, 0x10};
    for (u32 bit : group)
        if (f & bit) return (f & ~0x59u) | bit;
    return f;
}

namespace {

// Stops at the terminator or at length, whichever comes first, so a length beyond the terminator
// is allowed.
u32 Length(const wchar* text, u32 length) {
    u32 n = 0;
    while (n < length && text[n]) n++;
    return n;
}

}  // namespace

void FrTextLayout(FrameRecord* part, const wchar* text, u32 length, const float rect[4], u32 layoutFlags, i32 style,
                  u32 renderFlags, u32 colour, FrTextOut* out, Array<HGrModel>* models) {
    if (!text || (!out && !models)) FR_FAIL();
    FrTextStyle st = FrTextStyleGet(style == -1 ? part->textStyle : (u32)style);
    HGrFont font = nullptr;
    float h = 0;
    u32 fontFlags = 0;
    FrFontGet(st.fontId, &font, &h, &fontFlags);
    if (h == 0) FR_FAIL();
    const u32 flags = FrTextReduceFlags(renderFlags | st.flags | fontFlags);
    // A zero top byte means no colour was given; FrMeasureText and FrAddTextRecord rely on this by
    // passing 0.
    if ((colour >> 24) == 0) colour = st.colour;
    if ((colour >> 24) == 0) FR_FAIL();
    const u32 outFlags = out ? out->flags : 0;
    const bool cursor = (outFlags & FR_TEXT_CURSOR) && out->cursor;
    FrRect R{rect[0], rect[1], rect[2], rect[3]};
    // The cursor carries a position from one call to the next: cursor[0] is the indent of the
    // first line, and cursor[1], which falls with each further line, lowers the top edge, though
    // not past the bottom.
    if (cursor) R.y1 = std::max(R.y0, R.y1 + out->cursor[1]);
    const float availW = R.x1 >= R.x0 && R.y1 >= R.y0 ? R.x1 - R.x0 : 0;
    const float availH = R.x1 >= R.x0 && R.y1 >= R.y0 ? R.y1 - R.y0 : 0;
    u32 budget = 1;
    if (!(layoutFlags & 0x10)) {
        // n lines need n * h plus 2 between neighbours, hence the 2 added on both sides. With h 14
        // and height 46, 48 / 16 gives 3 lines; height 40 gives 2.6, which also rounds to 3.
        if (availH > 4194303.0f) budget = 1000;
        else budget = std::max<u32>(1, (u32)std::lround((availH + 2) / (h + 2)));
    }
    std::vector<Line> lines;
    lines.reserve(std::min<u32>(budget, 64));
    const wchar* at = text;
    u32 remaining = Length(text, length);
    while (lines.size() < budget && remaining && *at) {
        float indent = lines.empty() && cursor ? out->cursor[0] : 0;
        Line line = BreakLine(at, remaining, availW, indent, layoutFlags, font, h, flags);
        lines.push_back(line);
        at += line.consumed;
        remaining -= line.consumed;
    }
    const u32 n = (u32)lines.size();
    if ((outFlags & FR_TEXT_LINES) && out->lines) out->lines->Reserve(out->lines->count + n, out->lines->count);
    // Less than the whole text when the budget ran out, so a caller can go on from there.
    if ((outFlags & FR_TEXT_CONSUMED) && out->consumed) *out->consumed = (u32)(at - text);
    // Starts inside out so that the first line sets it. With no lines it stays so, which
    // FrMeasureText reads as size 0.
    float bounds[4] = {R.x1, R.y1, R.x0, R.y0};
    const float pu = FrGetPixelUnit();
    float y;
    // y is the bottom of the first line. For three lines of height 14 in a rectangle from 0 to
    // 100, bottom alignment starts at 32, centring at (46 + 100) / 2 - 14 = 59, and top alignment
    // at 86.
    if (layoutFlags & 0x08) y = R.y0 + (float)(n - 1) * (h + 2);
    else if (layoutFlags & 0x04) y = ((h + 2) * (float)n - 2 + (R.y0 + R.y1)) * 0.5f - h;
    else y = R.y1 - h;
    y = std::min(y, R.y1);
    u8 bytes[4];
    memcpy(bytes, &colour, 4);
    for (u32 i = 0; i < n; i++) {
        const Line& line = lines[i];
        const float w = line.width;
        float x = (layoutFlags & 0x02) ? R.x1 - w : (layoutFlags & 0x01) ? (R.x0 + R.x1) * 0.5f - w * 0.5f : R.x0;
        if (cursor) {
            if (i == 0) {
                bounds[0] = x;
                // Indent and text are centred as one piece, so the text moves by only half the
                // indent.
                x += (layoutFlags & 0x03) == 0x01 ? out->cursor[0] * 0.5f : out->cursor[0];
            } else {
                out->cursor[1] -= h + 2 * pu;
            }
            out->cursor[0] = x + w - R.x0;
        }
        FrTextLine rec;
        rec.start = line.start;
        rec.visible = line.visible;
        rec.consumed = line.consumed;
        // Only the lower left corner is snapped; width and height are added unrounded. With a
        // pixel unit of 0.5, 10.3 becomes 10.5.
        rec.rect[0] = std::round(x / pu) * pu;
        rec.rect[1] = std::round(y / pu) * pu;
        rec.rect[2] = rec.rect[0] + w;
        rec.rect[3] = rec.rect[1] + h;
        bounds[0] = std::min(bounds[0], rec.rect[0]);
        bounds[1] = std::min(bounds[1], rec.rect[1]);
        bounds[2] = std::max(bounds[2], rec.rect[2]);
        bounds[3] = std::max(bounds[3], rec.rect[3]);
        if ((outFlags & FR_TEXT_LINES) && out->lines) out->lines->Add(rec);
        // An empty line still gets its record but no model, so models and lines need not match in
        // number.
        if (models && line.visible > 0) {
            const float origin[3] = {rec.rect[0], rec.rect[1], 0};
            HGrModel m = GrFontBuildModel(font, line.start, line.visible, h, origin, rec.rect, bytes, flags);
            if (m) models->Add(m);
        }
        y -= h + 2 * pu;
    }
    if ((outFlags & FR_TEXT_BOUNDS) && out->bounds) memcpy(out->bounds, bounds, sizeof bounds);
    HandleClose(font);
}

void FrLayoutText(HFrame frame, const wchar* text, u32 length, const float rect[4], u32 layoutFlags, i32 style,
                  u32 renderFlags, u32 colour, FrTextOut* out, Array<HGrModel>* models) {
    if (!frame || !text) FR_FAIL();
    FrTextLayout(FrResolve(frame), text, length, rect, layoutFlags, style, renderFlags, colour, out, models);
}

void FrMeasureText(float size[2], HFrame frame, const wchar* text, u32 length, const float rect[4], u32 layoutFlags,
                   i32 style, u32 renderFlags, FrTextOut* out) {
    size[0] = size[1] = 0;
    if (!frame || !text) FR_FAIL();
    // Works on a copy so the added bounds request does not show in the caller's structure; the
    // cursor and lines it points to are still updated.
    FrTextOut local = out ? *out : FrTextOut{};
    float bounds[4];
    if (!(local.flags & FR_TEXT_BOUNDS) || !local.bounds) {
        local.flags |= FR_TEXT_BOUNDS;
        local.bounds = bounds;
    }
    FrTextLayout(FrResolve(frame), text, length, rect, layoutFlags, style, renderFlags, 0, &local, nullptr);
    const float* b = local.bounds;
    if (b[2] < b[0] || b[3] < b[1]) return;
    size[0] = b[2] - b[0];
    size[1] = b[3] - b[1];
}

void FrAddText(HFrame frame, const wchar* text, u32 length, const float rect[4], u32 layoutFlags, i32 style,
               u32 renderFlags, u32 colour, FrTextOut* out, Array<HGrModel>* models, u32 layer) {
    if (!frame || !text) FR_FAIL();
    FrameRecord* f = FrResolve(frame);
    Array<HGrModel> temp;
    Array<HGrModel>* dst = models ? models : &temp;
    u32 first = dst->count;
    FrTextLayout(f, text, length, rect, layoutFlags, style, renderFlags, colour, out, dst);
    // dst->data is read only after the layout, since adding models can move the array. Models
    // already in the caller's list are skipped by starting at first.
    if (dst->count > first) FrContentAddModels(f, dst->count - first, dst->data + first, layer, models ? 0 : 1);
}

void FrAddTextRecord(HFrame frame, const FrTextRecord* r) {
    FrAddText(frame, r->text, r->length, r->rect, r->layoutFlags, -1, r->renderFlags, 0, r->out, r->models, 6);
}

u32 FrSendTextMsg(HFrame frame, u32 message, const wchar* text, u32 length, const float rect[4], u32 layoutFlags,
                  u32 renderFlags, u32 control, FrTextOut* out, Array<HGrModel>* models) {
    if (!frame || message < FR_MSG_FIRST_REQUEST || !text) FR_FAIL();
    // The record lives on this stack, so a handler must not keep its address after the send.
    FrTextRecord r{text, length, {rect[0], rect[1], rect[2], rect[3]}, layoutFlags, renderFlags, control, out, models};
    return FrMsgSend(FrResolve(frame), message, &r, nullptr);
}
