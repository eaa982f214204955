// The decoder's shared tables: the standard's constant tables and those computed once.
#include <cmath>
#include <cpuid.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Snd/Mp3/Mp3.h"
#include "Snd/Mp3/Mp3Tables.h"

// Holds the one shared set of decoder constants and fills most of it at run time: window,
// transform matrices, stereo factors, power table, Huffman lookups and processor feature bits.
// Mp3Init does this in one pass, expanding compact static tables and formulas into g_mp3, with
// BuildHuffTable and ProbeFeatures as its helpers. It has to run before Mp3Synthesize, which reads
// the window, the DCT factors and the feature bits; until then g_mp3 is all zero and synthesis
// would yield silence. The band tables are constant and need no such call.
Mp3Tables g_mp3;

const u16 g_mp3SfbLong[9][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};

// The boundaries count lines within one short window: 13 bands over 192 lines, a third of 576.
const u16 g_mp3SfbShort[9][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};

const u8 g_mp3Pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// The synthesis window D[0..256] in units of 2^-16 (every coefficient of the standard's
// table is such a multiple); the rest follows by symmetry.
static const i32 s_window[257] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3, -3, -4, -4, -5, -5, -6, -7, -7, -8, -9, -10, -11,
    -13, -14, -16, -17, -19, -21, -24, -26, -29, -31, -35, -38, -41, -45, -49, -53, -58, -63, -68,
    -73, -79, -85, -91, -97, -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183,
    -190, -196, -202, -208, 213, 218, 222, 225, 228, 228, 228, 227, 224, 221, 215, 208, 200, 189,
    177, 163, 146, 127, 106, 83, 57, 29, -2, -36, -72, -111, -153, -197, -244, -294, -347, -401,
    -459, -519, -581, -645, -711, -779, -848, -919, -991, -1064, -1137, -1210, -1283, -1356, -1428,
    -1498, -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962, -2001, -2032, -2057, -2075,
    -2085, -2087, -2080, -2063, 2037, 2000, 1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131,
    970, 794, 605, 402, 185, -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004,
    -3351, -3705, -4063, -4425, -4788, -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597,
    -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585, -9727, -9838, -9916, -9959, -9966,
    -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134, 6574, 5959, 5288,
    4561, 3776, 2935, 2037, 1082, 70, -998, -2122, -3300, -4533, -5818, -7154, -8540, -9975, -11455,
    -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947,
    -33791, -35640, -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534,
    -55178, -56778, -58333, -59838, -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679,
    -70590, -71420, -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992, 75038,
};

static const double s_aliasC[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

// The distinct code lists, each built into one table shared by the slots that use it.
static Mp3HuffTable s_huff[17];
// Offsets into this pool are packed into the low 16 bits of a lookup entry, so its size must not
// pass 65536.
u16 g_mp3HuffPool[MP3_HUFF_POOL];
// Next free pool entry. It carries over from one BuildHuffTable call to the next, so each list
// gets its own blocks.
static u32 s_poolUsed;

// Works in three passes: place the short codes and measure the long ones, reserve a pool block per
// long prefix, then fill the blocks. Measuring must finish first because a reserved block cannot
// grow. The list must be prefix-free, or codes would overwrite each other's entries.
static void BuildHuffTable(Mp3HuffTable* table, const Mp3HuffCode* codes) {
    // For each first byte, the number of bits that its longest code has beyond 8; zero means no
    // long code starts with it.
    u32 subBits[256] = {};
    for (u32 i = 0; i < 256; i++) table->lookup[i] = 0;
    for (const Mp3HuffCode* c = codes; c->x != 100; c++) {
        // Both values must stay below 16, or they would spill into the neighbouring fields of the
        // entry.
        u32 value = (u32)c->x | (u32)c->y << 4;
        if (c->len <= 8) {
            // A short code owns every byte that starts with it: the 3-bit code 101 gives first = 5
            // << 5 = 160 and fills entries 160 to 191.
            u32 first = c->code << (8 - c->len);
            for (u32 i = 0; i < (1u << (8 - c->len)); i++) table->lookup[first + i] = c->len << 8 | value;
        } else {
            u32 prefix = c->code >> (c->len - 8);
            if (c->len - 8u > subBits[prefix]) subBits[prefix] = c->len - 8u;
        }
    }
    for (u32 prefix = 0; prefix < 256; prefix++) {
        if (!subBits[prefix]) continue;
        ED_ASSERT(s_poolUsed + (1u << subBits[prefix]) <= MP3_HUFF_POOL, "Mp3Tables", 1);
        // With 3 further bits and 40 pool entries in use, the entry becomes 0x80030028.
        table->lookup[prefix] = MP3_HUFF_LONG | subBits[prefix] << 16 | s_poolUsed;
        s_poolUsed += 1u << subBits[prefix];
    }
    for (const Mp3HuffCode* c = codes; c->x != 100; c++) {
        if (c->len <= 8) continue;
        u32 entry = table->lookup[c->code >> (c->len - 8)];
        u32 bits = (entry >> 16) & 0xFF;
        u32 rest = c->len - 8u;
        // Codes shorter than the longest of their prefix are repeated over the unused low bits.
        // With len 10 and bits 4, rest is 2; a tail of 11 gives first = 12 and fills entries 12 to
        // 15.
        u32 first = (c->code & ((1u << rest) - 1)) << (bits - rest);
        for (u32 i = 0; i < (1u << (bits - rest)); i++)
            g_mp3HuffPool[(entry & 0xFFFF) + first + i] = (u16)(c->len << 8 | c->x | c->y << 4);
    }
}

static u32 ProbeFeatures() {
    u32 a, b, c, d;
    u32 features = 0;
    // The registers are read only when the call succeeds, since an unsupported leaf leaves them
    // unset.
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        if (d & (1u << 23)) {
            features |= MP3_CPU_MMX;
            if (d & (1u << 25)) features |= MP3_CPU_SSE;
        }
    }
    if (__get_cpuid(0x80000001u, &a, &b, &c, &d) && (d & (1u << 31))) features |= MP3_CPU_3DNOW;
    // Both are required together because WindowAvx is compiled for the two extensions at once.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) features |= MP3_CPU_AVX2_FMA;
    return features;
}

// The static initializer runs the whole build on the first call; concurrent callers wait for it,
// and later calls just return 1. A second build would draw on the Huffman pool again.
u32 Mp3Init() {
    static const bool built = [] {
        Mp3Tables* t = &g_mp3;
        // Unfolds the half table around index 256: the mirrored value changes sign except at
        // multiples of 64. So entry 300 is -s_window[212], while entry 320 is s_window[192].
        for (u32 i = 0; i < 512; i++) {
            i32 k;
            if (i <= 256)
                k = s_window[i];
            else if (i % 64 == 0)
                k = s_window[512 - i];
            else
                k = -s_window[512 - i];
            t->synthWindow[i] = (float)k * 0.5f;  // 2^-16 units times 32768
        }
        for (u32 i = 0; i < 36; i++) {
            double longWin = std::sin((i + 0.5) * M_PI / 36.0);
            t->imdctWindow[0][i] = (float)longWin;
            // Type 1 joins a long rise to a short fall: 18 sine values, 6 ones, the falling half
            // of the 12-point sine, then 6 zeros. Type 3 is its mirror image.
            t->imdctWindow[1][i] = i < 18 ? (float)longWin
                                   : i < 24 ? 1.0f
                                   : i < 30 ? (float)std::sin((i - 18 + 0.5) * M_PI / 12.0)
                                            : 0.0f;
            t->imdctWindow[3][i] = i < 6 ? 0.0f
                                   : i < 12 ? (float)std::sin((i - 6 + 0.5) * M_PI / 12.0)
                                   : i < 18 ? 1.0f
                                            : (float)longWin;
            t->imdctWindow[2][i] = i < 12 ? (float)std::sin((i + 0.5) * M_PI / 12.0) : 0.0f;
        }
        // Needs the windows above to be complete, as the long types read them. Columns 36 to 39
        // stay zero, padding each row to a multiple of 8 floats.
        for (u32 type = 0; type < 4; type++)
            for (u32 k = 0; k < 18; k++)
                for (u32 n = 0; n < 40; n++) {
                    double v = 0.0;
                    if (type != 2 && n < 36) {
                        v = t->imdctWindow[type][n] * std::cos(M_PI / 72.0 * (2 * n + 19) * (2 * k + 1));
                    } else if (type == 2) {
                        // Line 3j + w of a short subband feeds the twelve outputs of window w.
                        u32 j = k / 3, w = k % 3;
                        // Window w covers outputs 6 + 6w to 17 + 6w, so neighbouring windows
                        // overlap by six. Output 20 is q = 8 in window 1. The signed casts let q
                        // go negative for outputs before the window.
                        i32 q = (i32)n - 6 - 6 * (i32)w;
                        if (q >= 0 && q < 12)
                            v = std::sin((q + 0.5) * M_PI / 12.0) * std::cos(M_PI / 24.0 * (2 * q + 7) * (2 * j + 1));
                    }
                    t->imdctMatrix[type][0][k][n] = (float)v;
                    t->imdctMatrix[type][1][k][n] = (float)(n & 1 ? -v : v);
                }
        // Level and n move in step with the template arguments of Dct, from 32 points at level 0
        // to 2 at level 4. The angle stays below pi / 2, so the divisor is never zero.
        for (u32 level = 0, n = 32; level < 5; level++, n /= 2)
            for (u32 i = 0; i < n / 2; i++)
                t->dctCoef[level][i] = (float)(0.5 / std::cos((2 * i + 1) * M_PI / (2.0 * n)));
        for (u32 i = 0; i < 8; i++) {
            // Dividing by this root makes the squares of the two factors add up to 1. For -0.6
            // they are about 0.857 and -0.514.
            double sq = std::sqrt(1.0 + s_aliasC[i] * s_aliasC[i]);
            t->aliasCs[i] = (float)(1.0 / sq);
            t->aliasCa[i] = (float)(s_aliasC[i] / sq);
        }
        for (u32 i = 0; i < MP3_POW43_ENTRIES; i++) t->pow43[i] = (float)std::pow((double)i, 4.0 / 3.0);
        for (u32 p = 0; p < 7; p++) {
            // The tangent has its pole at position 6, so the limit is written directly: everything
            // to the left.
            if (p == 6) {
                t->isRatio[p][0] = 1.0f;
                t->isRatio[p][1] = 0.0f;
                continue;
            }
            // The two factors always add up to 1; position 3 has r = 1 and gives 0.5 to each side.
            double r = std::tan(p * M_PI / 12.0);
            t->isRatio[p][0] = (float)(r / (1.0 + r));
            t->isRatio[p][1] = (float)(1.0 / (1.0 + r));
        }
        for (u32 s = 0; s < 2; s++) {
            double io = s ? std::pow(2.0, -0.5) : std::pow(2.0, -0.25);
            for (u32 p = 0; p < 32; p++) {
                // Odd positions attenuate the left channel and even ones the right, while position
                // 0 leaves both at 1. With s = 1, position 3 gives left = 0.5 and right = 1.
                double l = 1.0, r = 1.0;
                if (p & 1)
                    l = std::pow(io, (p + 1) / 2);
                else if (p)
                    r = std::pow(io, p / 2);
                t->isLsf[s][p][0] = (float)l;
                t->isLsf[s][p][1] = (float)r;
            }
        }
        // Slots that point to the same code list share one table, which saves pool space. The
        // number of different lists must not exceed the size of s_huff.
        u32 distinct = 0;
        for (u32 s = 0; s < MP3_HUFF_SLOTS; s++) {
            t->huff[s] = nullptr;
            const Mp3HuffCode* codes = g_mp3HuffSlots[s].codes;
            // A slot without a list keeps a null table pointer.
            if (!codes) continue;
            for (u32 e = 0; e < s && !t->huff[s]; e++)
                if (g_mp3HuffSlots[e].codes == codes) t->huff[s] = t->huff[e];
            if (t->huff[s]) continue;
            BuildHuffTable(&s_huff[distinct], codes);
            t->huff[s] = &s_huff[distinct++];
        }
        t->features = ProbeFeatures();
        t->built = 1;
        return true;
    }();
    (void)built;
    return 1;
}
