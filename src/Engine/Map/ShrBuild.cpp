// The strip geometry of a shore chain within one cell.
#include <math.h>

#include <utility>

#include "Engine/Map/Shr.h"

namespace {

Vec2 Normal(const ShrChain* c, i32 i) {
    i32 n = (i32)c->points.size();
    i32 k = c->closed && n < 8 ? 1 : 2;
    Vec2 sum = {0, 0};
    for (i32 j = i - k; j <= i + k - 1; j++) {
        i32 a = j, b = j + 1;
        if (c->closed) {
            a = ((a % n) + n) % n;
            b = ((b % n) + n) % n;
        } else if (a < 0 || b >= n) {
            continue;
        }
        float dx = c->points[b].x - c->points[a].x, dy = c->points[b].y - c->points[a].y;
        sum.x += -dy;
        sum.y += dx;
    }
    float len = sqrtf(sum.x * sum.x + sum.y * sum.y);
    return len > 0 ? Vec2{sum.x / len, sum.y / len} : Vec2{0, 0};
}

bool Inside(const Vec2& p, const float r[4]) { return p.x >= r[0] && p.x < r[2] && p.y >= r[1] && p.y < r[3]; }

}  // namespace

bool ShrBuildStrip(const ShrChain* c, const float cell[4], std::vector<ShrVertex>* vertices,
                   std::vector<u16>* indices) {
    vertices->clear();
    indices->clear();
    u32 n = (u32)c->points.size();
    // The strip needs two points: a chain of one draws nothing.
    if (n < 2) return false;
    u32 segments = c->closed ? n : n - 1;
    float tw = c->textureSize[0] ? (float)c->textureSize[0] : 128, th = c->textureSize[1] ? (float)c->textureSize[1] : 128;
    float s = th * 6 / 7;
    float alpha = floorf(c->opacity * 255);
    const u32 inner = (u32)(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha) << 24 | 0xFFFFFF, outer = 0x00FFFFFF;
    float u = 0;
    std::vector<u32> quads;
    auto emit = [&](u32 i) {
        const Vec2& p = c->points[i % n];
        Vec2 nn = Normal(c, (i32)(i % n));
        bool fade = !c->closed && (i == 0 || i == n - 1);
        vertices->push_back({p.x + s * nn.x, p.y + s * nn.y, (c->height - 1) / 2, outer, u, 1});
        vertices->push_back({p.x, p.y, c->height - 1, fade ? outer : inner, u, 0});
    };
    for (u32 i = 0; i < segments; i++) {
        if (!Inside(c->points[i], cell)) continue;
        if (vertices->size() + 4 > 65535) break;
        u32 b = (u32)vertices->size();
        emit(i);
        const Vec2 &p = c->points[i], &q = c->points[(i + 1) % n];
        float dx = q.x - p.x, dy = q.y - p.y;
        u += sqrtf(dx * dx + dy * dy) * 7 / 6 / tw;
        const u16 tri[6] = {(u16)b, (u16)(b + 3), (u16)(b + 1), (u16)b, (u16)(b + 2), (u16)(b + 3)};
        indices->insert(indices->end(), tri, tri + 6);
        quads.push_back(b);
        // The far end: the next segment's start vertices when that segment is built here.
        // (Also when the next segment could not fit with its own end: u16 indices.)
        if (i + 1 == segments || !Inside(c->points[(i + 1) % n], cell) || vertices->size() + 6 > 65535) emit(i + 1);
    }
    if (vertices->empty()) return false;
    // Fold fix: a quad whose outer edge turned over faces down; exchange its outer vertices.
    for (u32 b : quads) {
        ShrVertex &ao = (*vertices)[b], &bo = (*vertices)[b + 2], &bi = (*vertices)[b + 3];
        Vec3 e1 = {bi.x - bo.x, bi.y - bo.y, bi.z - bo.z}, e2 = {ao.x - bo.x, ao.y - bo.y, ao.z - bo.z};
        Vec3 cr = e1.Cross(e2);
        float len = sqrtf(cr.Dot(cr));
        if (len > 0 && cr.z / len >= 0) std::swap(ao, bo);
    }
    return true;
}
