// Flipping mip chains in place, horizontally, vertically or both, in their own format:
// block formats move their blocks and mirror the texels inside them.
#include "Base/Rtl/Math.h"
#include "Img/ImgInternal.h"

namespace {

// Flips levels in place with flippers looked up by pixel size or block kind and by direction. Each
// flipper enters the registry when constructed and leaves it when destroyed, so it must stay at
// one address. Pixel flippers swap pixels; block flippers swap blocks and reorder the texel codes
// inside them. ImgFlipLevels uses them while the flipped dimensions are whole multiples of the
// block size, then reorders the used corner of levels that fit one block, and sends whatever
// remains through a 32-bit copy.
struct ImgFlipper {
    u32 kind, flipX, flipY;
    HashLinks node;
    ImgFlipper(u32 k, u32 fx, u32 fy);
    virtual ~ImgFlipper();
    virtual void Flip(u8* pixels, const u32 size[2], u32 pitch) const = 0;
};

// Horizontal and vertical flips of one kind share a hash, since fx + fy is 1 for both; Find
// therefore compares all three fields.
u32 KeyHash(u32 kind, u32 fx, u32 fy) { return (kind >= 8 ? MathHighBit(kind) : 0) ^ (fx + fy) ^ (kind * 4); }

ImgRegistry<ImgFlipper>& FlipRegistry() {
    // Built on first use, so it exists before the first static flipper registers and outlives the
    // last one.
    static ImgRegistry<ImgFlipper> registry;
    return registry;
}

ImgFlipper::ImgFlipper(u32 k, u32 fx, u32 fy) : kind(k), flipX(fx), flipY(fy) {
    HashLinks::Init(&node);
    FlipRegistry().Add(this, KeyHash(k, fx, fy));
}

ImgFlipper::~ImgFlipper() { FlipRegistry().Remove(this); }

const ImgFlipper* Find(u32 kind, u32 fx, u32 fy) {
    return FlipRegistry().Find(KeyHash(kind, fx, fy), [&](const ImgFlipper* f) {
        return f->kind == kind && f->flipX == fx && f->flipY == fy;
    });
}

void SwapBytes(u8* a, u8* b, u32 n) {
    for (u32 i = 0; i < n; i++) {
        u8 t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Moves the texel at position t to position map[t] in every half of a block. Block kinds:
// 0 DXT1 (colour half), 1 explicit alpha + colour, 2 interpolated + colour, 3 interpolated.
void PermuteBlock(u8* block, u32 kind, const u32 map[16]) {
    u8* colour = kind == 0 ? block : kind == 3 ? nullptr : block + 8;
    if (colour) {
        // Codes are read from the untouched idx and written to out, so exchanged texels do not
        // overwrite each other. The map must be a permutation, or codes get lost.
        u32 idx = ImgRd32(colour + 4), out = idx;
        for (u32 t = 0; t < 16; t++) out = (out & ~(3u << (2 * map[t]))) | ((idx >> (2 * t)) & 3) << (2 * map[t]);
        ImgWr32(colour + 4, out);
    }
    if (kind == 1) {
        u64 bits = (u64)ImgRd32(block + 4) << 32 | ImgRd32(block), out = bits;
        for (u32 t = 0; t < 16; t++)
            out = (out & ~(15ull << (4 * map[t]))) | ((bits >> (4 * t)) & 15) << (4 * map[t]);
        ImgWr32(block, (u32)out);
        ImgWr32(block + 4, (u32)(out >> 32));
    } else if (kind == 2 || kind == 3) {
        u64 bits = ImgDxtAlphaCodes(block), out = bits;
        for (u32 t = 0; t < 16; t++) out = (out & ~(7ull << (3 * map[t]))) | ((bits >> (3 * t)) & 7) << (3 * map[t]);
        // Writes just the six code bytes and leaves the two alpha endpoints in front of them
        // alone.
        memcpy(block + 2, &out, 6);
    }
}

// The texel map of a flip inside the used w x h corner of a block.
void InBlockMap(u32 map[16], u32 w, u32 h, u32 fx, u32 fy) {
    for (u32 t = 0; t < 16; t++) {
        u32 x = t % 4, y = t / 4;
        // Texels outside the corner map to themselves: with w = 2, columns 0 and 1 trade places
        // while 2 and 3 stay.
        if (x < w && y < h) {
            if (fx) x = w - 1 - x;
            if (fy) y = h - 1 - y;
        }
        map[t] = 4 * y + x;
    }
}

struct PixelFlipper : ImgFlipper {
    PixelFlipper(u32 bits, u32 fx, u32 fy) : ImgFlipper(bits, fx, fy) {}
    void Flip(u8* p, const u32 size[2], u32 pitch) const override {
        // For pixel flippers the kind is the number of bits per pixel.
        const u32 b = kind / 8, w = size[0], h = size[1];
        if (flipX && !flipY) {
            for (u32 y = 0; y < h; y++) ReverseRow(p + (u64)y * pitch, w, b);
        } else if (flipY && !flipX) {
            // The middle row of an odd height already is where it belongs.
            for (u32 y = 0; y < h / 2; y++) SwapBytes(p + (u64)y * pitch, p + (u64)(h - 1 - y) * pitch, w * b);
        } else {
            for (u32 y = 0; y < h / 2; y++) {
                u8* top = p + (u64)y * pitch;
                u8* bottom = p + (u64)(h - 1 - y) * pitch;
                for (u32 x = 0; x < w; x++) SwapBytes(top + (u64)x * b, bottom + (u64)(w - 1 - x) * b, b);
            }
            // With both flips, the middle row of an odd height is its own partner and only needs
            // reversing.
            if (h & 1) ReverseRow(p + (u64)(h / 2) * pitch, w, b);
        }
    }
    static void ReverseRow(u8* row, u32 w, u32 b) {
        for (u32 x = 0; x < w / 2; x++) SwapBytes(row + (u64)x * b, row + (u64)(w - 1 - x) * b, b);
    }
};

struct BlockFlipper : ImgFlipper {
    BlockFlipper(u32 k, u32 fx, u32 fy) : ImgFlipper(k, fx, fy) {}
    u32 Bytes() const { return kind == 0 || kind == 3 ? 8 : 16; }
    void Mirror(u8* block) const {
        u32 map[16];
        InBlockMap(map, 4, 4, flipX, flipY);
        PermuteBlock(block, kind, map);
    }
    void Flip(u8* p, const u32 size[2], u32 pitch) const override {
        const u32 b = Bytes(), bw = (size[0] + 3) / 4, bh = (size[1] + 3) / 4;
        for (u32 y = 0; y < bh; y++) {
            u32 y2 = flipY ? bh - 1 - y : y;
            for (u32 x = 0; x < bw; x++) {
                u32 x2 = flipX ? bw - 1 - x : x;
                // Each pair is visited once, from its first block in storage order.
                if ((u64)y2 * bw + x2 < (u64)y * bw + x) continue;
                u8* a = p + (u64)y * pitch + (u64)x * b;
                u8* c = p + (u64)y2 * pitch + (u64)x2 * b;
                Mirror(a);
                // A block that is its own partner, such as the middle one of three, is mirrored
                // once and not swapped; a second mirror would undo the first.
                if (a != c) {
                    Mirror(c);
                    SwapBytes(a, c, b);
                }
            }
        }
    }
};

#define MODES(make, k) make(k, 1, 0), make(k, 0, 1), make(k, 1, 1)
PixelFlipper s_pixelFlippers[] = {MODES(PixelFlipper, 8), MODES(PixelFlipper, 16), MODES(PixelFlipper, 24),
                                  MODES(PixelFlipper, 32)};
BlockFlipper s_blockFlippers[] = {MODES(BlockFlipper, 0), MODES(BlockFlipper, 1), MODES(BlockFlipper, 2),
                                  MODES(BlockFlipper, 3)};

// Plain formats are keyed by their bit count, which shares the key space with block kinds 0 to 3.
// Flippers exist for 8, 16, 24 and 32 bits; another count finds none and trips the assertion in
// ImgFlipLevels.
u32 KindOf(ImgFormat format) {
    switch (format) {
    case IMG_FORMAT_DXT1: return 0;
    case IMG_FORMAT_DXT2:
    case IMG_FORMAT_DXT3: return 1;
    case IMG_FORMAT_DXTA: return 3;
    case IMG_FORMAT_DXT4:
    case IMG_FORMAT_DXT5:
    case IMG_FORMAT_DXTL:
    case IMG_FORMAT_DXTN: return 2;
    }
    return ImgFmtGetBits(format);
}

}  // namespace

void ImgFlipMirrorBlock(u8* block, u32 kind, u32 flipX, u32 flipY) {
    u32 map[16];
    InBlockMap(map, 4, 4, flipX, flipY);
    PermuteBlock(block, kind, map);
}

u32 ImgFlipRegistryCount() { return FlipRegistry().count; }

void ImgFlipLevels(void* const* levels, ImgFormat format, const ImgFlipArgs* args) {
    if (!args->flipX && !args->flipY) return;
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgFlip", __LINE__);
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, format);
    u32 bits = ImgFmtGetBits(format), kind = KindOf(format);
    // The registry matches by equality, so any nonzero flag has to become 1.
    u32 fx = args->flipX ? 1 : 0, fy = args->flipY ? 1 : 0;
    const ImgFlipper* flipper = Find(kind, fx, fy);
    if (!flipper) EdAssertFail("", "ImgFlip", __LINE__);
    bool block = (ImgFmtGetFlags(format) & IMG_FMT_BLOCK) != 0;

    u32 w = args->width, h = args->height, i = 0;
    auto halve = [&] {
        w = w > 1 ? w >> 1 : 1;
        h = h > 1 ? h >> 1 : 1;
    };
    // Only the flipped axes need whole blocks. An 8x8 block chain flipped both ways handles 8 and
    // 4 here and leaves 2 and 1 to the next loop. A 12x12 one stops at 6, which is too big for
    // that loop, so all its levels from 6 down take the 32-bit path.
    for (; i < args->levelCount && (!fx || w % unit.width == 0) && (!fy || h % unit.height == 0); i++) {
        u32 size[2] = {w, h};
        // One row of blocks: the width rounded up to whole blocks, times the block height.
        u32 pitch = (u32)(((u64)w + unit.width - 1) / unit.width * unit.width * bits * unit.height / 8);
        flipper->Flip((u8*)levels[i], size, pitch);
        halve();
    }
    if (block)
        for (; i < args->levelCount && w <= 4 && h <= 4; i++) {
            u32 map[16];
            InBlockMap(map, w, h, fx, fy);
            // A flip along an axis one texel long changes nothing.
            if (!((fx && w > 1) || (fy && h > 1))) {
                halve();
                continue;
            }
            PermuteBlock((u8*)levels[i], kind, map);
            halve();
        }
    if (i >= args->levelCount) return;

    // What is left goes through ARGB 8888 and back.
    const ImgFlipper* flip32 = Find(32, fx, fy);
    // Sized for the first remaining level; the later ones are never larger, so the buffer serves
    // them all.
    u8* buffer = (u8*)MemAlloc(w * h * 4, 0, "ImgFlip", __LINE__);
    for (; i < args->levelCount; i++) {
        ImgSize size = {w, h};
        void* argb = buffer;
        void* level = levels[i];
        ImgBltChain(&argb, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &level, nullptr, format, nullptr, &size, 1, 0,
                    nullptr);
        u32 s[2] = {w, h};
        flip32->Flip(buffer, s, w * 4);
        ImgBltChain(&level, nullptr, format, nullptr, &argb, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &size, 1, 0,
                    nullptr);
        halve();
    }
    MemFree(buffer);
}
