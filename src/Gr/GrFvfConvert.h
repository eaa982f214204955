// The one vertex conversion routine, written over a format pair that is either fixed at
// compile time (each fast path: the compiler folds every component test away) or read at
// run time (the general path). Both therefore give the same results.
#pragma once
#include <string.h>

#include "Gr/GrFvf.h"

namespace GrFvfImpl {

template <GrFvf D, GrFvf S, u32 T>
struct Fixed {
    static constexpr GrFvf dst = D;
    static constexpr GrFvf src = S;
    static constexpr u32 t = T;
};

struct Dynamic {
    GrFvf dst;
    GrFvf src;
    u32 t;
};

inline void Read3(GrVec3* v, const u8* p) { memcpy(v, p, 12); }
inline void Write3(u8* p, const GrVec3& v) { memcpy(p, &v, 12); }
inline u32 Read32(const u8* p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}
inline void Write32(u8* p, u32 v) { memcpy(p, &v, 4); }

inline void Point(GrVec3* out, const GrMatrix& m, const GrVec3& p) {
    GrVec3 r;
    r.x = m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3];
    r.y = m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3];
    r.z = m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3];
    *out = r;
}
inline void Direction(GrVec3* out, const GrMatrix& m, const GrVec3& p) {
    GrVec3 r;
    r.x = m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z;
    r.y = m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z;
    r.z = m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z;
    *out = r;
}

inline u32 PackComponent(f32 c) {
    f32 v = c * 0.49999952f + 1.5f;
    u32 bits;
    memcpy(&bits, &v, 4);
    return (bits >> 15) & 0xFF;
}
inline u32 Pack(const GrVec3& v) { return PackComponent(v.x) << 16 | PackComponent(v.y) << 8 | PackComponent(v.z); }

// A vector component (normal, tangent, binormal): copied, rotated, zero or skipped.
template <class F>
inline void Vector(const F& f, u32 bit, const u8*& s, u8*& d, const GrMatrix* m, GrVec3* keep) {
    bool inSrc = f.src & bit, inDst = f.dst & bit;
    if (inSrc) {
        GrVec3 v;
        Read3(&v, s);
        if (f.t) Direction(&v, *m, v);
        if (keep) *keep = v;
        if (inDst) Write3(d, v);
        s += 12;
    }
    if (inDst) {
        if (!inSrc) memset(d, 0, 12);
        d += 12;
    }
}

// Converts count vertices; answers where the output stopped.
template <class F>
u8* Run(const F& f, u8* out, const u8* in, u32 count, const GrMatrix* palette) {
    const u32 frameMask = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL;
    for (u32 n = 0; n < count; n++) {
        const u8* s = in;
        u8* d = out;
        const GrMatrix* m = nullptr;
        if (f.t) {
            if (f.dst & GR_FVF_PALETTE) EdAssertFail("", "GrFvf", __LINE__);
            m = palette;
            if (f.src & GR_FVF_PALETTE) m = palette + (Read32(s + ((f.src & GR_FVF_POSITION) ? 12 : 0)) & 0xFF);
        }
        // Position.
        if (f.src & GR_FVF_POSITION) {
            if (f.dst & GR_FVF_POSITION) {
                GrVec3 p;
                Read3(&p, s);
                if (f.t) Point(&p, *m, p);
                Write3(d, p);
            }
            s += 12;
        }
        if (f.dst & GR_FVF_POSITION) {
            if (!(f.src & GR_FVF_POSITION)) memset(d, 0, 12);
            d += 12;
        }
        // Palette index.
        if (f.src & GR_FVF_PALETTE) {
            if (!f.t && (f.dst & GR_FVF_PALETTE)) Write32(d, Read32(s));
            s += 4;
        }
        if (f.dst & GR_FVF_PALETTE) {
            if (!(f.src & GR_FVF_PALETTE)) Write32(d, 0);
            d += 4;
        }
        // Normal, colour, tangent, binormal.
        GrVec3 frame[3];
        bool packing = (f.dst & GR_FVF_PACKED_FRAME) && !(f.src & GR_FVF_PACKED_FRAME) &&
                       (f.src & frameMask) == frameMask;
        Vector(f, GR_FVF_NORMAL, s, d, m, packing ? &frame[0] : nullptr);
        if (f.src & GR_FVF_COLOR) {
            if (f.dst & GR_FVF_COLOR) Write32(d, Read32(s));
            s += 4;
        }
        if (f.dst & GR_FVF_COLOR) {
            if (!(f.src & GR_FVF_COLOR)) Write32(d, 0);
            d += 4;
        }
        Vector(f, GR_FVF_TANGENT, s, d, m, packing ? &frame[1] : nullptr);
        Vector(f, GR_FVF_BINORMAL, s, d, m, packing ? &frame[2] : nullptr);
        // Packed frame.
        if (f.src & GR_FVF_PACKED_FRAME) {
            if (f.dst & GR_FVF_PACKED_FRAME) memcpy(d, s, 12);
            s += 12;
        }
        if (f.dst & GR_FVF_PACKED_FRAME) {
            if (packing) {
                Write32(d, Pack(frame[0]));
                Write32(d + 4, Pack(frame[1]));
                Write32(d + 8, Pack(frame[2]));
            } else if (!(f.src & GR_FVF_PACKED_FRAME)) {
                memset(d, 0, 12);
            }
            d += 12;
        }
        // Texture sets, each by its own bit.
        for (u32 k = 0; k < 8; k++) {
            u32 bit = GR_FVF_TEX0 << k;
            if (f.src & bit) {
                if (f.dst & bit) memcpy(d, s, 8);
                s += 8;
            }
            if (f.dst & bit) {
                if (!(f.src & bit)) memset(d, 0, 8);
                d += 8;
            }
        }
        in = s;
        out = d;
    }
    return out;
}

}  // namespace GrFvfImpl
