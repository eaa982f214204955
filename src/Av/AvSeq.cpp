// Sequence families: the table of alternate families and fallbacks, looked up by hash, and
// the camera record that fades and picking measure against.
#include <math.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "Av/AvAgent.h"
#include "Av/AvGhost.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Random.h"
#include "Text/Text.h"

namespace {

// Answers animation questions about avatars: which family can stand in for another, where a
// sequence lies in a model, how long it runs and when its markers fall. The lookups hash a
// constant table on first use and afterwards only read it, while the alias installer walks the
// constant rows directly. Separately, one camera record is written by its setter and read by the
// eye, view and distance queries, which answer from defaults until the setter has run. Two logging
// helpers expand their text into fixed buffers before passing it on.
const char kAvSeqSrc[] = "AvSeq";
// Means absent throughout: no alternate, no fallback, no matching sequence, or an empty hash slot.
// No row may therefore use it as its family.
const u32 N = 0xFFFFFFFF;
const u32 kFallback = 0x9F04883F;

// {family, alternate 1, alternate 2, fallback}
const u32 kAlternates[57][4] = {
    {0x337C96C1, 0x3712868A, N, kFallback},          {0x34D2901F, 0x337C96C1, 0x3712868A, kFallback},
    {0x30213BC4, 0x3001EFF5, N, kFallback},          {0x3001DCFE, 0x337C96C1, 0x3712868A, kFallback},
    {0x33E47BF0, N, N, N},                           {0x3001EFF5, 0x338019B5, N, kFallback},
    {0x37128598, 0x3712868A, 0x33E46F23, N},         {0x33E46E31, 0x33E46F23, N, N},
    {0x370D234D, 0x33E48D3C, N, N},                  {0x372F7BDC, 0x33E48DF5, N, N},
    {0x30022D0D, 0x3001CE8E, N, N},                  {0x3001CE8E, 0x3001EFF5, N, kFallback},
    {0x3011E7B1, 0x337C96C1, N, kFallback},          {0x35B1C59C, 0x33E46F23, N, N},
    {0x365BD0E4, 0x365BEA51, 0x365BE353, kFallback}, {0x37136D6F, 0x371386DC, 0x365BEA51, kFallback},
    {0x372D0C35, 0x372D25A2, 0x365BEA51, kFallback}, {0x35A3BF31, 0x365BE353, 0x365BEA51, kFallback},
    {0x365BEA51, 0x37316AC3, 0x365BE353, kFallback}, {0x371386DC, 0x365BEA51, 0x365BE353, kFallback},
    {0x372D25A2, 0x365BEA51, 0x365BE353, kFallback}, {0x304ED229, 0x365BEA51, 0x365BE353, kFallback},
    {0x304FEF53, 0x365BEA51, 0x365BE353, kFallback}, {0x37316AC3, 0x365BEA51, 0x365BE353, kFallback},
    {0x300025FB, 0x33E46F23, N, N},                  {0x33E48D3C, 0x33E46F23, N, N},
    {0x305EA15B, 0x30321B82, 0x3158BD67, kFallback}, {0x34249693, 0x35731EB7, 0x305009BE, kFallback},
    {0x30398267, 0x305009BE, 0x337C96C1, kFallback}, {0x3160244C, 0x30398267, 0x305009BE, kFallback},
    {0x305009BE, 0x3176ABA3, 0x337C96C1, kFallback}, {0x3176ABA3, 0x305009BE, 0x337C96C1, kFallback},
    {0x3869A0D8, 0x3712868A, N, N},                  {0x37306E37, 0x305009BE, 0x337C96C1, kFallback},
    {0x30500FF1, 0x37306E37, 0x337C96C1, kFallback}, {0x35621277, 0x35731EB7, 0x305009BE, kFallback},
    {0x30321B82, 0x3158BD67, 0x3712868A, kFallback}, {0x3158BD67, 0x30321B82, 0x3712868A, kFallback},
    {0x36557AF2, 0x30321B82, 0x3158BD67, kFallback}, {0x3719E6E0, 0x30321B82, 0x33E46F23, kFallback},
    {0x300F0B66, 0x3712868A, N, N},                  {0x3712868A, 0x33E46F23, N, N},
    {0x33D7112B, 0x300F0B66, 0x3712868A, N},         {0x33E46F23, 0x3712868A, N, N},
    {0x370D243F, 0x33D7112B, N, N},                  {0x372F7CCE, 0x370D243F, N, N},
    {0x338019B5, N, N, N},                           {0x36FF1A97, 0x304FEF10, 0x33E46F23, kFallback},
    {0x304FEF10, 0x36FF1A97, 0x33E46F23, kFallback}, {0x33E48DF5, 0x33E48D3C, 0x33E46F23, N},
    {0x36738A6D, 0x338019B5, N, N},                  {0x31B7057B, 0x300025FB, 0x33E46F23, N},
    {0x33BBD495, 0x300F0B66, 0x305009BE, kFallback}, {0x337428C9, 0x365BE353, N, kFallback},
    {0x3712C1C2, 0x365BE353, N, kFallback},          {0x372C6088, 0x365BE353, N, kFallback},
    {0x365BE353, 0x365BEA51, 0x337428C9, kFallback},
};

// 128 slots of four words, family -1 where empty; collisions probe to the next slot.
struct Table {
    u32 slots[128][4];
    Table() {
        for (auto& s : slots) s[0] = s[1] = s[2] = s[3] = N;
        for (const auto& row : kAlternates) {
            // The mask acts as a modulo because 128 is a power of two. With 57 rows for 128 slots,
            // the probe below must reach an empty one.
            u32 i = HashBase::HashU32(row[0]) & 127;
            while (slots[i][0] != N) i = (i + 1) & 127;
            for (u32 k = 0; k < 4; k++) slots[i][k] = row[k];
        }
    }
    // Probes in the same order as the constructor, so reaching an empty slot proves the family was
    // not inserted. That holds only while rows are never removed. The returned row points into the
    // shared table.
    const u32* Find(u32 family) const {
        u32 i = HashBase::HashU32(family) & 127;
        for (u32 n = 0; n < 128 && slots[i][0] != N; n++, i = (i + 1) & 127)
            if (slots[i][0] == family) return slots[i];
        return nullptr;
    }
};
// The static is built on the first call, which C++ guarantees happens once even if several threads
// arrive together.
const Table& Alternates() {
    static const Table table;
    return table;
}

struct Camera {
    Vec3 eye = {0, 0, 0};
    Vec3 target = {0, 0, 0};
    Vec3 dir = {1, 0, 0};
    Vec2 dir2 = {1, 0};
};
Camera g_cam;

// The index of a stance letter in a sequence id.
u32 LetterIndex(char letter) {
    // The 26 letters share 23 indices, 0 to 22: j and k both give 9, q and v give 15, x and z give
    // 21. Anything but a lower-case letter gives 0, the same as 'a'.
    static const u8 kIndex[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                  12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
    return letter >= 'a' && letter <= 'z' ? kIndex[letter - 'a'] : 0;
}

}  // namespace

// Consecutive families own adjacent runs of 23 ids, so the index must stay within 0 to 22. The
// arithmetic wraps at 32 bits: for family 0x30000000 the product is cut to 0x50000000, and
// subtracting leaves 0x30000000. Index 7 then gives 0x30000007, and the next family starts at
// 0x30000017.
u32 AvSeqLetterId(u32 family, u32 letterIndex) { return 23u * family - 0x20000000u + letterIndex; }

// Index 0 is the family itself, listed or not, so 0, 1 and 2 can be tried in turn. Family
// 0x33E46E31 yields itself, then 0x33E46F23, then N. Following alternates of alternates can loop:
// 0x33E46F23 and 0x3712868A name each other.
u32 AvSeqGetAlternate(u32 family, u32 i) {
    if (i > 2) {
        EdAssertFail("", kAvSeqSrc, ED_LINE(1));
        return N;
    }
    if (i == 0) return family;
    const u32* row = Alternates().Find(family);
    return row ? row[i] : N;
}

// N covers two cases alike: the family has no row, or its row has no fallback.
u32 AvSeqGetFallback(u32 family) {
    const u32* row = Alternates().Find(family);
    return row ? row[3] : N;
}

u32 AvSeqFindIndex(HModel model, u32 sequence, u32 variant) {
    u32 count = 0, first = 0;
    ModelFindSequence(model, sequence, &count, &first);
    if (!count) return N;
    if (count == 1) return first;
    // Variants count from 1 and wrap round the matches: with 3 matches, variant 5 picks first + 1.
    // Variant 0 asks for a random match.
    if (variant) return first + (variant - 1) % count;
    return first + RandomU32() % count;
}

// Infinity means the marker is not there, so a comparison with elapsed time never finds it due. If
// a key occurs more than once, the first in stored order wins.
float AvSeqEventTime(HModel model, u32 index, u32 key) {
    if (index == N) return INFINITY;
    u32 count = 0;
    const MdlSequenceMarker* events = ModelGetSequenceData(model, index, &count);
    for (u32 i = 0; events && i < count; i++)
        if (events[i].key == key) return events[i].seconds;
    return INFINITY;
}

float AvSeqLength(HModel model, u32 index) {
    if (index == N) return 1.0f;
    u32 info[3] = {};
    ModelGetSequenceInfo(model, index, info);
    float seconds;
    // The second word holds the bits of a float; copying them avoids both a numeric conversion and
    // an aliasing violation.
    memcpy(&seconds, &info[1], 4);
    return seconds;
}

void AvSeqInstallAliases() {
    static bool installed;
    if (installed) return;
    // Later calls return at once, so the aliases are handed over a single time per process.
    installed = true;
    static const char kStances[] = "bhwsutpd";
    std::vector<ModelAliasPair> pairs;
    for (const auto& row : kAlternates) {
        if (row[3] == N) continue;
        // All eight stance ids of a family lead to the same fallback, which is passed as it stands
        // in the table, without a letter index. With 37 rows having a fallback, this makes 296
        // pairs.
        for (const char* c = kStances; *c; c++) pairs.push_back({AvSeqLetterId(row[0], LetterIndex(*c)), row[3]});
    }
    ModelSetSequenceAliases((u32)pairs.size(), pairs.data());
}

void AvLogPrintf(u32 level, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The expanded text goes through "%s" so that a percent sign in it is not read as a format
    // again. Text beyond 255 characters was cut above.
    LogPrintf(level, "%s", text);
}

namespace {
// The display text of a coded log line reaches the log at the level it was given.
void LogDecoded(void* level, const wchar* text) { LogPrintfW((u32)(uintptr_t)level, u"%s", text); }
}  // namespace

void AvLogCoded(u32 level, const wchar* coded, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    wchar wide[256];
    u32 n = 0;
    // Widens byte by byte; the cast through u8 keeps bytes from 0x80 up from being sign-extended.
    // The bound leaves room for the terminator.
    for (; text[n] && n + 1 < 256; n++) wide[n] = (wchar)(u8)text[n];
    wide[n] = 0;
    const CodedString* line = TextFormat(1864, TEXT_PARAM_CODED1, coded ? coded : TextFromId(TEXT_ID_NONE), 8u,
                                         wide, TEXT_PARAM_END);
    // The level travels inside the context pointer itself, so no storage has to outlive this call.
    if (line) TextDecodeString(line, LogDecoded, (void*)(uintptr_t)level);
}

void AvSetCamera(const Vec3* eye, const Vec3* target) {
    g_cam.eye = *eye;
    g_cam.target = *target;
    Vec3 d = target->Sub(*eye);
    float len = d.x * d.x + d.y * d.y + d.z * d.z;
    // The squared length is replaced by its inverse root: d = (3, 4, 0) gives 25, then about 0.2,
    // and a direction of about (0.6, 0.8, 0). If eye and target coincide, the previous direction
    // stays.
    if (len > 0) {
        MathFastInvSqrt(&len);
        g_cam.dir = d.MulScalar(len);
    }
    // Tested separately because a view straight up or down has a length but no ground direction;
    // the last one is then kept.
    float len2 = d.x * d.x + d.y * d.y;
    if (len2 > 0) {
        MathFastInvSqrt(&len2);
        g_cam.dir2 = {d.x * len2, d.y * len2};
    }
}

void AvGetEye(Vec3* out) { *out = g_cam.eye; }
void AvGetViewDir2D(Vec2* out) { *out = g_cam.dir2; }

float AvDistanceToEye(const Vec3* point) {
    Vec3 d = point->Sub(g_cam.eye);
    // Exact: fades and the notices' range are decided on this distance near their limits.
    return sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
}
