// The arithmetic of the score windows: where the host puts its boxes, which icons a box has,
// the chart's scroll steps, and the graph's labels, widths and team ribbons.
#include <math.h>
#include <stdio.h>

#include "Base/Rtl/Math.h"
#include "Gm/Score/ScoreInt.h"

namespace {

// Computes positions, texts and geometry for the score windows without touching a window. Apart
// from the plot mode kept here, results depend only on the arguments. ScoreHistoryCounts fixes how
// many vertices and indices a ribbon has, and ScoreHistoryBuildLine builds to those counts; the
// two must change together, because the graph asserts that the index counts agree.
u32 g_mode = 2;

const float kSlot = 100, kBoxWidth = 150, kGap = 8;
const float kSpacing = 32.0f / 15.0f;
const float kHalfWidth = 1.5f;
const float kBottom = 12;

// Samples 0 to 255 span 12 to height: at height 256, 0 gives 12 and 255 gives 256. Larger samples
// are not clamped.
float Y(u32 sample, float height) { return (height - kBottom) * (float)sample / 255.0f + kBottom; }

// The offset of a segment rising dy over dx, 1.5 units across it.
Vec2 Offset(float dy, float dx) {
    const float l = sqrtf(dy * dy + dx * dx);
    return Vec2{-dy * kHalfWidth / l, dx * kHalfWidth / l};
}

// Answers how far along p's segment it meets the other line, held to 0 to 1 so that a sharp turn
// cannot push a corner past the segment. Without a crossing it answers 1, the segment's end.
float Param(const Vec2& p, const Vec2& dp, const Vec2& q, const Vec2& dq) {
    float t = 1, u = 0;
    if (!MathLineIntersect2(p, dp, q, dq, &t, &u)) return 1;
    return t < 0 ? 0 : t > 1 ? 1 : t;
}

}  // namespace

FrSize ScoreBoxHostSize(u32 tall) { return tall ? FrSize{308, 316} : FrSize{466, 208}; }

FrPoint ScoreBoxSlot(u32 box, u32 flags, float w, float h) {
    const bool vertical = flags & SCORE_HOST_TALL;
    float L, c, p, d;
    if (!vertical) {
        L = kBoxWidth, c = w / 2;
        if (flags & SCORE_HOST_UPPER) p = 0, d = kSlot + kGap;
        else p = h - kSlot, d = -(kSlot + kGap);
    } else {
        L = kSlot, c = h / 2;
        if (flags & SCORE_HOST_RIGHT) p = w - kBoxWidth, d = -(kBoxWidth + kGap);
        else p = 0, d = kBoxWidth + kGap;
    }
    // Centres three boxes with two gaps: for w 466 and L 150, c is 233 and first is 0, so boxes 1,
    // 0 and 2 start at 0, 158 and 316. Box 3 goes one row or column inward; boxes 4 and 5 straddle
    // the centre, 8 apart.
    const float first = c - (1.5f * L + kGap);
    float a = 0;
    switch (box) {
    case 0: a = first + L + kGap; break;
    case 1: a = first; break;
    case 2: a = first + 2 * (L + kGap); break;
    case 3: a = c - L / 2, p += d; break;
    case 4: a = c - (L + 4); break;
    default: a = c + 4; break;
    }
    return vertical ? FrPoint{p, a} : FrPoint{a, p};
}

i32 ScoreBoxIconCell(u32 kind) {
    if (kind <= 10 || kind == 14 || kind == 16 || kind == 17) return (i32)kind;
    return -1;
}

const u32 kScorePlotModes[3] = {2, 0, 1};

u32 ScorePlotMode() { return g_mode; }
void ScoreSetPlotMode(u32 mode) { g_mode = mode; }

u32 ScoreChartStep(u32 position, u32 code) {
    i64 to = position;
    switch (code) {
    case 6: to += 32; break;
    case 7: to -= 32; break;
    case 8: to += 128; break;
    case 9: to -= 128; break;
    default: break;
    }
    // A step back near the start stops at 0; the unsigned position would wrap to the end.
    if (to < 0) to = 0;
    if (to > 0xFFFFFFFFll) to = 0xFFFFFFFFll;
    return (u32)to;
}

void ScoreHistoryLabelText(u32 seconds, wchar out[16]) {
    char text[16];
    if (seconds >= 3600) snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
    u32 i = 0;
    for (; text[i] && i < 15; i++) out[i] = (wchar)text[i];
    out[i] = 0;
}

u32 ScoreHistoryFirstLabel(u32 scroll) {
    const u32 o = (scroll & ~1u) / 32 * 32;
    // The product is 64-bit because o * 30 can exceed 32 bits. Scroll 100 gives o 96, hence 90
    // seconds.
    return (u32)((u64)o * 30 / 32);
}

u32 ScoreHistoryContentWidth(u32 samples, float width) {
    const i64 w = 2 * (i64)samples - (i64)floorf(width);
    return w > 0 ? (u32)w : 0;
}

void ScoreHistoryCounts(u32 count, u32 scroll, float width, u32* n, u32* m) {
    const u32 first = scroll / 2;
    i64 v = 0;
    // A segment needs at least two samples from the view's start. Ten samples from scroll 0 in a
    // wide view give 28 vertices and 78 indices.
    if ((u64)first + 1 < count) {
        const i64 byWidth = 3 * (i64)floorf(width) - 2;
        const i64 bySamples = 3 * ((i64)count - first) - 2;
        v = byWidth < bySamples ? byWidth : bySamples;
    }
    // A view narrower than two units holds no ribbon; 16-bit indices reach 65533 vertices.
    if (v > 65533) v = 65533;
    if (v < 4) v = 0;
    *n = (u32)v;
    *m = v >= 4 ? 3 * (u32)v - 6 : 0;
}

void ScoreHistoryBuildLine(const std::vector<u32>& samples, u32 scroll, float width, float height,
                           std::vector<float>* vertices, std::vector<u16>* indices) {
    vertices->clear();
    indices->clear();
    u32 n = 0, m = 0;
    ScoreHistoryCounts((u32)samples.size(), scroll, width, &n, &m);
    if (n < 4) return;
    const u32 count = (u32)samples.size();
    const u32 first = scroll / 2;
    std::vector<Vec2> v;
    v.reserve(n);
    std::vector<u16>& out = *indices;
    out.reserve(m);

    // The ribbon starts at sample first + 1; samples[first] only supplies the slope of the opening
    // edge.
    u32 k = first + 1;
    float x = (float)scroll, y = Y(samples[k], height);
    {
        const float dy = y - Y(samples[first], height);
        const float s = kHalfWidth / sqrtf(dy * dy + 4);
        const Vec2 off{-dy * s, 2 * s};
        v.push_back(Vec2{x + off.x, y + off.y});
        v.push_back(Vec2{x - off.x, y - off.y});
    }
    u32 upper = 0, lower = 1;
    float prevY = y, prevX = x;
    while (v.size() < n) {
        const u32 b = (u32)v.size() - 2;
        k++;
        x = prevX + kSpacing;
        // Past the last sample the height repeats, so the line ends in a flat step.
        y = k < count ? Y(samples[k], height) : prevY;
        const float nextY = k + 1 < count ? Y(samples[k + 1], height) : y;
        const float dyPrev = y - prevY, dyNext = nextY - y;
        const Vec2 op = Offset(dyPrev, kSpacing), on = Offset(dyNext, kSpacing);
        const Vec2 N{prevX + op.x, prevY + op.y}, Q{prevX - op.x, prevY - op.y};
        const Vec2 S{x + on.x, y + on.y}, W{x - on.x, y - on.y};
        const Vec2 dirPrev{kSpacing, dyPrev}, dirNext{kSpacing, dyNext};
        const bool third = v.size() + 3 <= n;
        Vec2 a, c, e;
        u32 U, L;
        bool rising = true;
        if (fabsf(dyNext - dyPrev) < kSpacing) {
            // Nearly equal slopes need no crossing. W is used twice, which leaves the corner
            // triangle without area but keeps nine indices per full step.
            a = W, c = S, e = W;
            U = b + 3, L = b + 2;
        } else if (dyNext > dyPrev) {
            // On an upward turn the upper edges meet at c while the lower side opens: a ends the
            // old lower edge, e starts the next, and the third triangle fills the wedge. A
            // downward turn mirrors this.
            const float tn = Param(N, dirPrev, S, dirNext), tq = Param(Q, dirPrev, S, dirNext);
            a = Vec2{Q.x + tq * dirPrev.x, Q.y + tq * dirPrev.y};
            c = Vec2{N.x + tn * dirPrev.x, N.y + tn * dirPrev.y};
            e = W;
            U = b + 3, L = b + 2;
        } else {
            const float tn = Param(N, dirPrev, W, dirNext), tq = Param(Q, dirPrev, W, dirNext);
            a = Vec2{N.x + tn * dirPrev.x, N.y + tn * dirPrev.y};
            c = Vec2{Q.x + tq * dirPrev.x, Q.y + tq * dirPrev.y};
            e = S;
            U = b + 2, L = b + 3;
            rising = false;
        }
        v.push_back(a);
        v.push_back(c);
        const u16 tri[6] = {(u16)upper, (u16)U, (u16)L, (u16)upper, (u16)L, (u16)lower};
        out.insert(out.end(), tri, tri + 6);
        // n is one more than a multiple of 3, even at the cap of 65533, so after the opening two
        // vertices and any full steps of three, the last step adds two and lands exactly on n.
        if (!third) break;
        v.push_back(e);
        const u16 more[3] = {(u16)L, (u16)U, (u16)(b + 4)};
        out.insert(out.end(), more, more + 3);
        if (rising) upper = U, lower = b + 4;
        else upper = b + 4, lower = L;
        prevX = x, prevY = y;
    }
    vertices->reserve(v.size() * 5);
    for (const Vec2& p : v) {
        const float f[5] = {p.x, p.y, 0, 0, 0};
        vertices->insert(vertices->end(), f, f + 5);
    }
}
