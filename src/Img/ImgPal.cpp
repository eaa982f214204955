// Palette mapping: the inverse palette from RGB 5:6:5 colours to palette indices.
#include "Img/ImgInternal.h"

namespace {

const u32 kCells = 15;
const u32 kCellCount = kCells * kCells * kCells;

struct Node {
    u32 entry;
    u32 next;  // index + 1 of the next node, 0 at the end
};

struct Builder {
    u32 (*dist)[256];
    Array<Node> nodes;
    u32 head[kCellCount];  // index + 1 of the first node, 0 for an empty list

    void Push(u32 cell, u32 entry) {
        Node n = {entry, head[cell]};
        nodes.Add(n);
        head[cell] = nodes.count;
    }
    u32 Distance(u32 c, u32 r, u32 g, u32 b) const {
        return dist[(c >> 16) & 0xFF][r] + dist[(c >> 8) & 0xFF][g] + dist[c & 0xFF][b];
    }
};

// The cells on one axis that hold a channel value: up to two.
u32 AxisCells(u32 c, u32 out[2]) {
    u32 n = 0;
    if (c >= 16) out[n++] = c / 16 - 1;
    if (c < 240) out[n++] = c / 16;
    return n;
}

}  // namespace

u8* ImgPalBuildMap(const u32* palette) {
    u8* map = (u8*)MemAlloc(65537, 0, "ImgPal", __LINE__);
    Builder* b = (Builder*)MemAlloc(sizeof(Builder), MEM_FLAG_ZERO, "ImgPal", __LINE__);
    b->dist = (u32(*)[256])MemAlloc(256 * 256 * 4, 0, "ImgPal", __LINE__);
    for (u32 i = 0; i < 256; i++)
        for (u32 j = 0; j < 256; j++) b->dist[i][j] = (i - j) * (i - j);
    b->nodes.InitEmpty();
    b->nodes.Reserve(8 * 256 + kCellCount, 0);

    // Every opaque enough entry in every cell that holds its colour.
    bool anyOpaque = false;
    for (u32 e = 0; e < 256; e++) {
        u32 c = palette[e];
        if ((c >> 24) < 128) continue;
        anyOpaque = true;
        u32 rc[2], gc[2], bc[2];
        u32 nr = AxisCells((c >> 16) & 0xFF, rc), ng = AxisCells((c >> 8) & 0xFF, gc), nb = AxisCells(c & 0xFF, bc);
        for (u32 i = 0; i < nr; i++)
            for (u32 j = 0; j < ng; j++)
                for (u32 k = 0; k < nb; k++) b->Push((rc[i] * kCells + gc[j]) * kCells + bc[k], e);
    }

    // Empty cells take the entry nearest to their centre (the higher index on a tie).
    if (anyOpaque)
        for (u32 cell = kCellCount; cell-- > 0;) {
            if (b->head[cell]) continue;
            u32 r = (cell / (kCells * kCells)) * 16 + 16, g = (cell / kCells % kCells) * 16 + 16,
                bl = (cell % kCells) * 16 + 16;
            u32 best = 0, bestDist = 0xFFFFFFFFu;
            for (u32 e = 0; e < 256; e++) {
                if ((palette[e] >> 24) < 128) continue;
                u32 d = b->Distance(palette[e], r, g, bl);
                if (d <= bestDist) {
                    bestDist = d;
                    best = e;
                }
            }
            b->Push(cell, best);
        }

    // The lowest alpha, first such entry: what transparent texels are written as.
    u32 clear = 0;
    for (u32 e = 1; e < 256; e++)
        if ((palette[e] >> 24) < (palette[clear] >> 24)) clear = e;
    map[65536] = (u8)clear;

    for (u32 v = 0; v < 65536; v++) {
        if (!anyOpaque) {
            // No entry may stand for a colour: every colour is written as the clear entry.
            map[v] = (u8)clear;
            continue;
        }
        u32 r = ImgPrecTables.w5to8[v >> 11], g = ImgPrecTables.w6to8[(v >> 5) & 63], bl = ImgPrecTables.w5to8[v & 31];
        auto cellOf = [](u32 c) {
            i32 k = (i32)((c + 8) / 16) - 1;
            return (u32)(k < 0 ? 0 : k > 14 ? 14 : k);
        };
        u32 cell = (cellOf(r) * kCells + cellOf(g)) * kCells + cellOf(bl);
        u32 best = 0, bestDist = 0xFFFFFFFFu;
        for (u32 n = b->head[cell]; n; n = b->nodes.data[n - 1].next) {
            u32 e = b->nodes.data[n - 1].entry;
            u32 d = b->Distance(palette[e], r, g, bl);
            if (d <= bestDist) {
                bestDist = d;
                best = e;
            }
        }
        map[v] = (u8)best;
    }

    b->nodes.FreeStorage();
    MemFree(b->dist);
    MemFree(b);
    return map;
}

void ImgPalFreeMap(u8* map) {
    if (!map) EdAssertFail("", "ImgPal", __LINE__);
    MemFree(map);
}

u32 ImgPalHasAlpha(const u32* palette) {
    for (u32 e = 0; e < 256; e++)
        if ((palette[e] >> 24) != 255) return 1;
    return 0;
}
