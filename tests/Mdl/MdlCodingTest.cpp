/*
 * Checks the decoders for packed animation and vertex data: key times, 16-bit deltas, normals,
 * rotations and the checksum. The variable-length decoders take a pointer that they move forward
 * and an end they must not pass, and they return 0 on broken input. Single values are tested
 * first, then the tracks built from them, where each key depends on the ones before it. Rotations
 * are compared with a matrix product worked out separately in doubles.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "Mdl/MdlCoding.h"
#include "Support/TestLog.h"

namespace {

struct TimeCase {
    std::vector<u8> bytes;
    // The last key time and the one before it, from which the next is predicted.
    u32 previous, before;
    u32 ok, time;
    const char* log;  // expected log piece on failure
};

// The prediction is 2 * previous - before. In the first byte, 0x80 means more bytes follow, 0x40
// means add and the low six bits are the value. With 10 and 4 the prediction is 16, so 0x43 gives
// 19 and 0x03 gives 13. 0x08 gives 8, which is earlier than 10 and fails.
TEST(MdlCoding, KeyTimes) {
    const TimeCase cases[] = {
        {{0x45}, 0, 0, 1, 5, nullptr},
        {{0x43}, 10, 4, 1, 19, nullptr},
        {{0x03}, 10, 4, 1, 13, nullptr},
        {{0x08}, 10, 4, 0, 0, "parse error lvl(5)"},
        // Value bits over five bytes: 1 | 2 << 6 | 3 << 13 | 4 << 20 | 5 << 27.
        {{0xC1, 0x82, 0x83, 0x84, 0x05}, 0, 0, 1, 1u | 2u << 6 | 3u << 13 | 4u << 20 | 5u << 27, nullptr},
        {{0xC1}, 0, 0, 0, 0, "parse error lvl(0)"},
        {{0xC1, 0x80}, 0, 0, 0, 0, "parse error lvl(1)"},
        {{0xC1, 0x80, 0x80}, 0, 0, 0, 0, "parse error lvl(2)"},
        {{0xC1, 0x80, 0x80, 0x80}, 0, 0, 0, 0, "parse error lvl(3)"},
        {{0xC1, 0x80, 0x80, 0x80, 0x20}, 0, 0, 0, 0, "parse error lvl(4)"},
    };
    for (const TimeCase& c : cases) {
        TestLogCapture log;
        const u8* p = c.bytes.data();
        u32 t = 0xDEAD;
        EXPECT_EQ(c.ok, ExpandUnsignedDeltaDeltaVLEToDword(&p, p + c.bytes.size(), c.previous, c.before, &t))
            << (int)c.bytes[0];
        if (c.ok) {
            EXPECT_EQ(c.time, t);
            // A good value must use up exactly its own bytes, or the next key in a track would be
            // read from the wrong place.
            EXPECT_EQ(c.bytes.data() + c.bytes.size(), p);
        } else {
            EXPECT_TRUE(log.Contains(c.log)) << c.log;
        }
    }
    const u8* p = nullptr;
    u32 t;
    TestLogCapture log;
    // Empty input fails without a log line, unlike a value that breaks off after its first byte.
    EXPECT_EQ(0u, ExpandUnsignedDeltaDeltaVLEToDword(&p, p, 0, 0, &t));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(MdlCoding, KeyTimeDecreasingLogsTheTerms) {
    TestLogCapture log;
    const u8 b[] = {0x08};
    const u8* p = b;
    u32 t;
    EXPECT_EQ(0u, ExpandUnsignedDeltaDeltaVLEToDword(&p, b + 1, 10, 4, &t));
    // The 10 and 4 are the earlier times. Both the coded value and the resulting time are 8, since
    // 2 * 10 - 4 - 8 = 8.
    EXPECT_TRUE(log.Has(2, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error 8 10 4 8"));
}

TEST(MdlCoding, KeyTimeTrackCarriesPrevious) {
    // 5, then 2*5-0+1 = 11, then 2*11-5-0 = 17.
    const u8 b[] = {0x45, 0x41, 0x40};
    const u8* p = b;
    u32 t[3];
    ASSERT_EQ(1u, MdlExpandKeyTimes(&p, b + 3, 3, t));
    EXPECT_EQ(5u, t[0]);
    EXPECT_EQ(11u, t[1]);
    EXPECT_EQ(17u, t[2]);
    p = b;
    EXPECT_EQ(0u, MdlExpandKeyTimes(&p, b + 3, 4, t));  // a short track fails
}

struct DeltaCase {
    std::vector<u8> bytes;
    u16 previous;
    u32 ok;
    u16 value;
    // The number expected in the log message; it is used only when ok is 0.
    int level;
};

// Here 0x40 in the first byte means subtract, the opposite of the key times. 0x81 0x01 is 1 + (1
// << 6) = 65, so 100 becomes 165, and with 0x40 set it becomes 35. A third byte has room for three
// bits only, so 0x07 passes and 0x08 fails. Empty input is logged here, as level 0.
TEST(MdlCoding, SignedDeltas) {
    const DeltaCase cases[] = {
        {{0x81, 0x01}, 100, 1, 165, 0},
        {{0xC1, 0x01}, 100, 1, 35, 0},
        {{0x05}, 0xFFFE, 1, 3, 0},             // wraps to 16 bits
        {{0x80, 0x80, 0x07}, 0, 1, 0xE000, 0}, // top bits from byte 2
        {{}, 0, 0, 0, 0},
        {{0x80}, 0, 0, 0, 1},
        {{0x80, 0x80}, 0, 0, 0, 2},
        {{0x80, 0x80, 0x08}, 0, 0, 0, 3},
    };
    for (const DeltaCase& c : cases) {
        TestLogCapture log;
        const u8* p = c.bytes.data();
        u16 v = 0;
        EXPECT_EQ(c.ok, ExpandSignedDeltaVLEToWord(&p, p + c.bytes.size(), c.previous, &v));
        if (c.ok) {
            EXPECT_EQ(c.value, v);
        } else {
            char want[80];
            snprintf(want, sizeof want, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", c.level);
            EXPECT_TRUE(log.Has(2, want)) << want;
        }
    }
}

// The first word maps 0 to 0xFFFF onto x from -1 to 1. The low 15 bits of the second do the same
// for y, and its top bit makes z negative.
TEST(MdlCoding, PackedNormals) {
    struct {
        u16 a, b;
        float x, y, z;
    } cases[] = {
        {0x7FFF, 0x3FFF, 0, 0, 1},
        {0xFFFF, 0x3FFF, 1, 0, 0},
        {0x7FFF, 0xBFFF, 0, 0, -1},
        {0x7FFF, 0x7FFF, 0, 1, 0},
        {0x0000, 0x0000, -1, -1, 0},  // off the sphere: z clamped to 0
    };
    for (auto& c : cases) {
        float v[3];
        MdlUnpackNormal(c.a, c.b, v);
        EXPECT_NEAR(c.x, v[0], 1e-4);
        EXPECT_NEAR(c.y, v[1], 1e-4);
        // The tolerance is wider because z comes from a square root, which magnifies small errors
        // near zero: an error of 0.00001 under the root gives about 0.003.
        EXPECT_NEAR(c.z, v[2], 1e-2);
    }
    float v[3];
    MdlUnpackNormal(0, 0, v);
    // With z clamped to 0, the vector (-1, -1, 0) has length 1.414, so it is not a unit vector.
    EXPECT_FALSE(MdlIsUnitVector(v));
    MdlUnpackNormal(0x7FFF, 0x3FFF, v);
    EXPECT_TRUE(MdlIsUnitVector(v));
}

// Reference rotation: build the matrix in doubles and rotate a vector both ways.
static void RotateByQuat(const float q[4], const double v[3], double out[3]) {
    // Row vector v times the matrix of q: v' = q^-1 v q for the convention of the decoder,
    // checked here against the matrix product directly.
    double x = q[0], y = q[1], z = q[2], w = q[3];
    // Every entry multiplies two parts of q, so q and -q give the same matrix and the sign chosen
    // by the decoder doesn't matter here.
    double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                      {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                      {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int j = 0; j < 3; ++j) out[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j];
}

TEST(MdlCoding, RotationsMatchTheMatrixProduct) {
    const u16 angles[][3] = {{32768, 32768, 32768}, {0, 32768, 32768}, {10000, 40000, 60000},
                             {65535, 1, 20000},     {16384, 16384, 0},  {49151, 3000, 32768}};
    for (auto& a : angles) {
        float q[4];
        MdlAnglesToQuat(a[0], a[1], a[2], q);
        double ang[3];
        // 0 stands for -pi and 65535 for +pi. No word is exactly zero: 32768 gives about 0.00005
        // radians, which is within the tolerance used below.
        for (int i = 0; i < 3; ++i) ang[i] = a[i] * 2.0 * M_PI / 65535.0 - M_PI;
        double cx = cos(ang[0]), sx = sin(ang[0]), cy = cos(ang[1]), sy = sin(ang[1]), cz = cos(ang[2]),
               sz = sin(ang[2]);
        double rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
        double ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
        double rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
        // Rotation is linear, so three axis vectors are enough to check it for every vector. Each
        // is turned about x, then y, then z; another order would give other results.
        for (int axis = 0; axis < 3; ++axis) {
            double v[3] = {0, 0, 0};
            v[axis] = 1;
            double t1[3], t2[3], want[3], got[3];
            for (int j = 0; j < 3; ++j) t1[j] = v[0] * rx[0][j] + v[1] * rx[1][j] + v[2] * rx[2][j];
            for (int j = 0; j < 3; ++j) t2[j] = t1[0] * ry[0][j] + t1[1] * ry[1][j] + t1[2] * ry[2][j];
            for (int j = 0; j < 3; ++j) want[j] = t2[0] * rz[0][j] + t2[1] * rz[1][j] + t2[2] * rz[2][j];
            RotateByQuat(q, v, got);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(want[j], got[j], 1e-4) << a[0] << " " << a[1] << " " << a[2];
        }
    }
}

TEST(MdlCoding, RotationTrackKeepsHemisphere) {
    // Key 0 turns about x by about -3.09 rad: its raw quaternion has w < 0 and is negated.
    // Key 1 turns by about +3.09 rad: raw, it points away from key 0 and is negated too.
    const u8 b[] = {0x97, 0x08, 0x80, 0x80, 0x04, 0x80, 0x80, 0x04,  // x = 535, y = z = 32768
                    0xEF, 0x10, 0x00, 0x00};                         // x = 535 - 1071 = 65000
    const u8* p = b;
    float q[8];
    // The three angles of a key are deltas from the previous key, starting from 0. The first key
    // takes 2 + 3 + 3 bytes and the second 2 + 1 + 1, where the two zero bytes leave y and z
    // unchanged. The result 535 - 1071 = -536 wraps to 65000.
    ASSERT_EQ(1u, MdlExpandRotations(&p, b + sizeof b, 2, q));
    EXPECT_EQ(b + sizeof b, p);
    float raw[4];
    MdlAnglesToQuat(535, 32768, 32768, raw);
    ASSERT_LT(raw[3], 0.0f);
    EXPECT_GE(q[3], 0.0f);
    EXPECT_NEAR(-raw[0], q[0], 1e-6);
    MdlAnglesToQuat(65000, 32768, 32768, raw);
    ASSERT_LT(raw[0] * q[0] + raw[1] * q[1] + raw[2] * q[2] + raw[3] * q[3], 0.0f);
    // A positive dot product means neighbouring keys lie on the same side, so blending between
    // them takes the short way round.
    EXPECT_GT(q[0] * q[4] + q[1] * q[5] + q[2] * q[6] + q[3] * q[7], 0.0f);
    EXPECT_NEAR(-raw[0], q[4], 1e-6);
    p = b;
    EXPECT_EQ(0u, MdlExpandRotations(&p, b + 10, 2, q));  // key 1 cut short
}

// With no input the seed itself comes back. The running value is kept to 32 bits, so high bits
// drop off at each shift.
TEST(MdlCoding, Checksum) {
    EXPECT_EQ(0xA20B56F5u, MdlChecksum("", 0));
    // One byte c: (seed ^ c ^ c << 2) << 1.
    EXPECT_EQ(((0xA20B56F5u ^ 0x41u ^ (0x41u << 2)) << 1), MdlChecksum("A", 1));
    u32 v = 0xA20B56F5u;
    // 0xFF and 0x80 would give another result if bytes were read as signed. The zero byte still
    // shifts the value, so it counts too.
    const u8 bytes[] = {0xFF, 0x00, 0x80};
    for (u8 c : bytes) v = (v ^ c ^ ((u32)c << 2)) << 1;
    EXPECT_EQ(v, MdlChecksum(bytes, 3));
}

}  // namespace
