// Alpha unpacking: one half of the alpha range stretched over the whole range, in place.
#include "Img/ImgInternal.h"

namespace {

inline u32 Map(u32 a, u32 mode) {
    if (mode) return a < 128 ? 2 * a : 255;
    return a >= 128 ? 2 * (a - 128) : 0;
}

struct ImgUnpacker {
    u32 format, mode;
    HashLinks node;
    ImgUnpacker(u32 f, u32 m);
    virtual ~ImgUnpacker();
    virtual void Unpack(u8* pixels, const ImgSize* size) const = 0;
};

u32 UnpackKeyHash(u32 format, u32 mode) { return mode ? format << 1 : format; }

ImgRegistry<ImgUnpacker>& UnpackRegistry() {
    static ImgRegistry<ImgUnpacker> registry;
    return registry;
}

ImgUnpacker::ImgUnpacker(u32 f, u32 m) : format(f), mode(m) {
    HashLinks::Init(&node);
    UnpackRegistry().Add(this, UnpackKeyHash(f, m));
}

ImgUnpacker::~ImgUnpacker() { UnpackRegistry().Remove(this); }

struct ArgbUnpacker : ImgUnpacker {
    explicit ArgbUnpacker(u32 m) : ImgUnpacker(IMG_FORMAT_ARGB_8888, m) {}
    void Unpack(u8* p, const ImgSize* size) const override {
        u64 n = (u64)size->width * size->height;
        for (u64 i = 0; i < n; i++, p += 4) p[3] = (u8)Map(p[3], mode);
    }
};

struct Dxt5Unpacker : ImgUnpacker {
    explicit Dxt5Unpacker(u32 m) : ImgUnpacker(IMG_FORMAT_DXT5, m) {}
    void Unpack(u8* p, const ImgSize* size) const override {
        u64 n = (u64)((size->width + 3) / 4) * ((size->height + 3) / 4);
        for (u64 i = 0; i < n; i++, p += 16) {
            if (p[0] == 0) continue;  // taken to be fully transparent
            u32 half[2] = {ImgRd32(p), ImgRd32(p + 4)}, texels[16] = {};
            ImgDxtDecodeAlpha8(texels, half);
            for (u32 t = 0; t < 16; t++) texels[t] = Map(texels[t] >> 24, mode) << 24;
            ImgDxtEncodeAlpha8(half, texels);
            ImgWr32(p, half[0]);
            ImgWr32(p + 4, half[1]);
        }
    }
};

ArgbUnpacker s_argb0(0), s_argb1(1);
Dxt5Unpacker s_dxt50(0), s_dxt51(1);

}  // namespace

u32 ImgUnpackRegistryCount() { return UnpackRegistry().count; }

void ImgUnpackLevels(void* const* levels, ImgFormat format, const ImgSize* size, u32 levelCount, u32 mode) {
    const ImgUnpacker* unpacker = UnpackRegistry().Find(UnpackKeyHash(format, mode), [&](const ImgUnpacker* u) {
        return u->format == format && u->mode == mode;
    });
    if (!unpacker) EdAssertFail("", "ImgUnpack", __LINE__);
    ImgSize s = *size;
    for (u32 i = 0; i < levelCount; i++) {
        unpacker->Unpack((u8*)levels[i], &s);
        s.width = s.width > 1 ? s.width >> 1 : 1;
        s.height = s.height > 1 ? s.height >> 1 : 1;
    }
}
