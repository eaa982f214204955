// Packed model codings.
#include "Mdl/MdlCoding.h"

#include <math.h>

#include "Base/Rtl/Log.h"

// Decodes the packed forms of key times, rotations and normals, and computes a checksum. Times and
// angles are stored as variable-length differences, and the two byte decoders move the caller's
// cursor only after a whole value has been read. The track functions call them key by key and feed
// each result back as the base of the next, so keys can only be decoded in order from the start.
// When a track fails, the cursor stays behind the last value that was good.
static u32 VleParseError(int level) {
    LogPrintf(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
    return 0;
}

// The value is the deviation from an even step. With 100 before this key and 60 before that, 140
// is expected: the byte 0x45 adds 5 and gives 145, while 0x05 subtracts 5 and gives 135.
u32 ExpandUnsignedDeltaDeltaVLEToDword(const u8** cursor, const u8* end, u32 previous, u32 beforePrevious,
                                       u32* time) {
    const u8* p = *cursor;
    if (p >= end) return 0;  // no key at all: the caller reports the short track
    u8 b = *p++;
    bool add = (b & 0x40) != 0;
    u32 value = b & 0x3F;
    bool more = (b & 0x80) != 0;
    // The first byte holds 6 bits of the value and the next three hold 7 each, lowest bits first:
    // 0xC1 0x02 is 1 + (2 << 6) = 129.
    static const u32 kShift[3] = {6, 13, 20};
    for (int i = 0; i < 3 && more; ++i) {
        if (p >= end) return VleParseError(i);
        b = *p++;
        value |= (u32)(b & 0x7F) << kShift[i];
        more = (b & 0x80) != 0;
    }
    if (more) {
        if (p >= end) return VleParseError(3);
        b = *p++;
        // 27 bits are filled by now, so only 5 more fit into 32.
        if (b >= 32) return VleParseError(4);
        value |= (u32)b << 27;
    }
    u32 t = 2u * previous - beforePrevious;
    t = add ? t + value : t - value;
    // Times may repeat but not run backwards.
    if (t < previous) {
        LogPrintf(2, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", t, previous, beforePrevious,
                  value);
        return VleParseError(5);
    }
    *cursor = p;
    *time = t;
    return 1;
}

static u32 SignedParseError(int level) {
    LogPrintf(2, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
    return 0;
}

u32 ExpandSignedDeltaVLEToWord(const u8** cursor, const u8* end, u16 previous, u16* value) {
    const u8* p = *cursor;
    if (p >= end) return SignedParseError(0);
    u8 b = *p++;
    // Bit 6 means subtract here, the reverse of its meaning in the time coding.
    bool sub = (b & 0x40) != 0;
    u32 v = b & 0x3F;
    if (b & 0x80) {
        if (p >= end) return SignedParseError(1);
        b = *p++;
        v |= (u32)(b & 0x7F) << 6;
        if (b & 0x80) {
            if (p >= end) return SignedParseError(2);
            b = *p++;
            // 13 bits are filled, so 3 remain of 16. The limit also refuses a further continuation
            // bit.
            if (b > 7) return SignedParseError(3);
            v |= (u32)b << 13;
        }
    }
    *value = (u16)(sub ? previous - v : previous + v);
    *cursor = p;
    return 1;
}

// The factors are 2 / 65535 and 2 / 32767, so both codes span -1 to 1. The top bit of b is the
// sign of z, which is rebuilt from unit length.
void MdlUnpackNormal(u16 a, u16 b, float out[3]) {
    float x = (float)a * 3.0518044e-5f - 1.0f;
    float y = (float)(b & 0x7FFF) * 6.1037019e-5f - 1.0f;
    float d = x * x + y * y;
    // Keeps the root real for codes outside the unit circle: 65535 and 0x7FFF give (1, 1, 0),
    // which MdlIsUnitVector turns down.
    if (d > 1.0f) d = 1.0f;
    float z = sqrtf(1.0f - d);
    if (b & 0x8000) z = -z;
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

u32 MdlIsUnitVector(const float v[3]) {
    // Compares the squared length, so lengths from about 0.93 to 1.07 pass.
    float l = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return fabsf(l - 1.0f) < 0.14f;
}

// Codes 0 to 65535 span -pi to pi. The result is ordered x, y, z, w.
void MdlAnglesToQuat(u16 ax, u16 ay, u16 az, float q[4]) {
    float x = (float)ax * 9.5875264e-5f - 3.1415927f;
    float y = (float)ay * 9.5875264e-5f - 3.1415927f;
    float z = (float)az * 9.5875264e-5f - 3.1415927f;
    float cx = cosf(x), sx = sinf(x), cy = cosf(y), sy = sinf(y), cz = cosf(z), sz = sinf(z);
    // Rx * Ry * Rz with row vectors.
    float rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    float rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    float t[3][3], m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = rx[i][0] * ry[0][j] + rx[i][1] * ry[1][j] + rx[i][2] * ry[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = t[i][0] * rz[0][j] + t[i][1] * rz[1][j] + t[i][2] * rz[2][j];
    float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        float s = sqrtf(trace + 1.0f);
        q[3] = s * 0.5f;
        q[0] = (m[1][2] - m[2][1]) / (2.0f * s);
        q[1] = (m[2][0] - m[0][2]) / (2.0f * s);
        q[2] = (m[0][1] - m[1][0]) / (2.0f * s);
        return;
    }
    float s;
    // With a trace of zero or less w may be close to zero, so the largest diagonal element picks
    // the component to divide by. Half a turn about x has the diagonal (1, -1, -1), hence s = 2
    // and q[0] = 1.
    if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        s = sqrtf(m[0][0] - (m[1][1] + m[2][2]) + 1.0f);
        float f = s != 0.0f ? 0.5f / s : 0.0f;
        q[0] = s * 0.5f;
        q[3] = f * (m[1][2] - m[2][1]);
        q[1] = f * (m[0][1] + m[1][0]);
        q[2] = f * (m[0][2] + m[2][0]);
    } else if (m[1][1] > m[2][2]) {
        s = sqrtf(m[1][1] - (m[2][2] + m[0][0]) + 1.0f);
        float f = s != 0.0f ? 0.5f / s : 0.0f;
        q[1] = s * 0.5f;
        q[3] = f * (m[2][0] - m[0][2]);
        q[0] = f * (m[0][1] + m[1][0]);
        q[2] = f * (m[1][2] + m[2][1]);
    } else {
        s = sqrtf(m[2][2] - (m[0][0] + m[1][1]) + 1.0f);
        float f = s != 0.0f ? 0.5f / s : 0.0f;
        q[2] = s * 0.5f;
        q[3] = f * (m[0][1] - m[1][0]);
        q[0] = f * (m[0][2] + m[2][0]);
        q[1] = f * (m[1][2] + m[2][1]);
    }
}

u32 MdlExpandRotations(const u8** cursor, const u8* end, u32 n, float* quats) {
    u16 prev[3] = {0, 0, 0};
    for (u32 k = 0; k < n; ++k) {
        u16 a[3];
        for (int i = 0; i < 3; ++i)
            if (!ExpandSignedDeltaVLEToWord(cursor, end, prev[i], &a[i])) return 0;
        float* q = quats + 4 * k;
        MdlAnglesToQuat(a[0], a[1], a[2], q);
        // q and -q are the same rotation. The first key gets w >= 0 and later ones the sign nearer
        // to the key before, so neighbouring keys do not jump to the opposite side.
        float sign;
        if (k == 0)
            sign = q[3] < 0.0f ? -1.0f : 1.0f;
        else {
            const float* p = q - 4;
            sign = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3] < 0.0f ? -1.0f : 1.0f;
        }
        for (int i = 0; i < 4; ++i) q[i] *= sign;
        float l = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        if (!(fabsf(l - 1.0f) <= 0.1f)) return 0;
        // The next differences apply to the coded angles, not to the quaternion.
        for (int i = 0; i < 3; ++i) prev[i] = a[i];
    }
    return 1;
}

u32 MdlExpandKeyTimes(const u8** cursor, const u8* end, u32 n, u32* times) {
    // Starting from zeros makes the first time a plain value. For 0, 33, 66 the third key matches
    // the expected 2 * 33 - 0, so its stored difference is 0.
    u32 prev = 0, before = 0;
    for (u32 k = 0; k < n; ++k) {
        if (!ExpandUnsignedDeltaDeltaVLEToDword(cursor, end, prev, before, &times[k])) return 0;
        before = prev;
        prev = times[k];
    }
    return 1;
}

u32 MdlChecksum(const void* data, u32 bytes) {
    const u8* p = (const u8*)data;
    // Empty data returns this start value unchanged. Each byte is mixed in before the shift, so
    // the order of the bytes matters.
    u32 v = 0xA20B56F5u;
    for (u32 i = 0; i < bytes; ++i) {
        u32 c = p[i];
        v = v ^ c ^ (c << 2);
        v <<= 1;
    }
    return v;
}
