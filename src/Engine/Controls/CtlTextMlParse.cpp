// The markup interpreter: tags, parameters, colours, line breaks, images, floats and lists.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Token.h"
#include "Engine/Controls/CtlInt.h"
#include "Engine/Controls/CtlTextMl.h"

namespace {

// Tag keeps the low 16 bits of a token as the id and the top two bits as flags, so a new id has to
// stay below 65536.
enum : i32 {
    TAG_BR = 0,
    TAG_BRX = 1,
    TAG_IMG = 2,
    TAG_P = 3,
    TAG_QUOTE = 4,
    TAG_A = 5,
    TAG_B = 6,
    TAG_C = 7,
    TAG_FONT = 8,
    TAG_INDENT = 9,
    TAG_LI = 10,
    TAG_U = 11,
    TAG_S = 12,
    TAG_UNKNOWN = 13,
};
// These flags are joined to the ids in kTags. kClose contains the kOpen bit as well, so a test for
// a closing tag has to compare both bits and come before the test for kOpen.
const i32 kOpen = 1 << 30;
const i32 kClose = (i32)(3u << 30);

// Longer names first where one name starts another: the first listed wins.
const TokenPair kTags[] = {
    {u"<brx", TAG_BRX},          {u"<br", TAG_BR},
    {u"<img", TAG_IMG},          {u"<p", TAG_P},
    {u"<quote", TAG_QUOTE},      {u"<a", TAG_A | kOpen},
    {u"</a", TAG_A | kClose},    {u"<b", TAG_B | kOpen},
    {u"</b", TAG_B | kClose},    {u"<c", TAG_C | kOpen},
    {u"</c", TAG_C | kClose},    {u"<font", TAG_FONT | kOpen},
    {u"</font", TAG_FONT | kClose}, {u"<indent", TAG_INDENT | kOpen},
    {u"</indent", TAG_INDENT | kClose}, {u"<li", TAG_LI | kOpen},
    {u"</li", TAG_LI | kClose},  {u"<u", TAG_U | kOpen},
    {u"</u", TAG_U | kClose},    {u"<s", TAG_S | kOpen},
    {u"</s", TAG_S | kClose},
};
// The ids serve as bit numbers in CtlTextMlParams::mask, so they must be distinct and below 32.
// The names include their '=', which leaves the cursor on the value after a match. The bare "="
// takes a value written straight after the tag name, as in "c=#FF0000".
const TokenPair kParams[] = {
    {u"halign=", CTL_ML_PARAM_HALIGN},       {u"artSize=", CTL_ML_PARAM_ART_SIZE},
    {u"consumeV=", CTL_ML_PARAM_CONSUME_V},  {u"fileId=", CTL_ML_PARAM_FILE_ID},
    {u"color=", CTL_ML_PARAM_COLOR},         {u"size=", CTL_ML_PARAM_SIZE},
    {u"hoverColor=", CTL_ML_PARAM_HOVER_COLOR}, {u"textFlow=", CTL_ML_PARAM_TEXT_FLOW},
    {u"viewPos=", CTL_ML_PARAM_VIEW_POS},    {u"viewSize=", CTL_ML_PARAM_VIEW_SIZE},
    {u"=", CTL_ML_PARAM_VALUE},
};
// The numbers end up in halign. Image tests for 1 and 3, and uses 2 when the tag names no
// alignment.
const TokenPair kAligns[] = {{u"center", 1}, {u"left", 2}, {u"right", 3}};
// Opaque colours as 0xAARRGGBB, reached from markup by '@' and the name: "@ItemAssign" gives
// 0xFF6CC16D.
const TokenPair kColourNames[] = {
    {u"CinName", (i32)0xFFFFD373},      {u"ItemBasic", (i32)0xFFFFFFFF},   {u"ItemCommon", (i32)0xFFFFFFFF},
    {u"ItemBonus", (i32)0xFFA0F5F8},    {u"ItemEnhance", (i32)0xFFA0F5F8}, {u"ItemAssign", (i32)0xFF6CC16D},
    {u"ItemUncommon", (i32)0xFFB38AEC}, {u"ItemCustom", (i32)0xFFA0A0A0},  {u"ItemRare", (i32)0xFFFFD24F},
    {u"ItemRestrict", (i32)0xFFF67D4D}, {u"ItemUnique", (i32)0xFF00FF00},  {u"ItemSell", (i32)0xFFFFFF00},
    {u"ItemUniquePvp", (i32)0xFFED1C24}, {u"Label", (i32)0xFFFFEAB8},      {u"ItemDull", (i32)0xFFA0A0A0},
    {u"Quest", (i32)0xFF00FF00},        {u"SkillDull", (i32)0xFFA0A0A0},   {u"Warning", (i32)0xFFED0002},
};

// Builds the lookup table on first use and keeps it until the program ends. There is one table per
// array length, not per array: the four arrays have 21, 11, 3 and 18 entries, so they stay apart.
// Two arrays of equal length would share whichever table was built first, so keep the lengths
// different when adding entries.
template <u32 N>
const TokenTable& Table(const TokenPair (&pairs)[N]) {
    static TokenTable* table = [&] {
        TokenTable* t = new TokenTable;
        t->Build(N, pairs);
        return t;
    }();
    return *table;
}

// A tag stack deeper than this drops further opening tags: markup from servers and string
// files may nest without end.
const u32 kMaxDepth = 64;
// The raw count of a quote tag without a value: the rest of the text is then plain, and the count
// is not reduced as runs use it up.
const u32 kUnlimited = 0xFFFFFFFFu;

bool IsBlank(wchar c) { return c == ' ' || (c >= 9 && c <= 13); }
bool IsHex(wchar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that passed IsHex. The order of the tests relies on digits coming before
// capitals and capitals before small letters: 'd' fails the first test, passes the second and
// gives 13.
u32 HexValue(wchar c) {
    if (c <= '9') return (u32)(c - '0');
    if (c >= 'a') return (u32)(c - 'a' + 10);
    return (u32)(c - 'A' + 10);
}

// Logs a message at level 2. The format's numbers ("%u") take the given numbers in order,
// however many it has, and its "%s" the text from context up to and including its first '>';
// the whole message is cut at 1023 characters.
void Report(const char16_t* format, const wchar* context, u32 a = 0, u32 b = 0, u32 c = 0) {
    const u32 numbers[3] = {a, b, c};
    u32 used = 0;
    wchar text[1024];
    u32 n = 0;
    // Characters past the limit are dropped here, which leaves the last place of the buffer free
    // for the closing zero.
    auto put = [&](wchar ch) {
        if (n < 1023) text[n++] = ch;
    };
    for (const char16_t* p = format; *p; p++) {
        if (p[0] == '%' && p[1] == 'u') {
            char digits[12];
            snprintf(digits, sizeof digits, "%u", used < 3 ? numbers[used] : 0u);
            used++;
            for (const char* q = digits; *q; q++) put((wchar)*q);
            p++;
        } else if (p[0] == '%' && p[1] == 's') {
            for (const wchar* q = context; q && *q; q++) {
                put(*q);
                if (*q == '>') break;
            }
            p++;
        } else {
            put(*p);
        }
    }
    text[n] = 0;
    // The built message goes in as an argument and not as the format, because the context is
    // markup and may hold percent signs of its own.
    LogPrintfW(2, u"%s", text);
}

// Stops on the blank, the '>' or the closing zero without passing it, so a caller that gives up on
// a parameter still sees where the tag ends.
void SkipToBlank(const wchar** cursor) {
    const wchar* p = *cursor;
    while (*p && !IsBlank(*p) && *p != '>') p++;
    *cursor = p;
}

// A name after '@' or '$': up to a blank or '>', or in double quotes; at most 79 characters.
bool ReadName(const wchar** cursor, wchar* out) {
    const wchar* p = *cursor;
    u32 n = 0;
    bool ok = true;
    if (*p == '"') {
        p++;
        // Within quotes, blanks and '>' are part of the name; what ends it is the second quote or
        // the end of the text.
        while (*p && *p != '"') {
            // A name that is too long is still read to its end, so the cursor lands behind it, but
            // the call fails instead of handing on a cut name that could match something else.
            if (n < 79) out[n++] = *p;
            else ok = false;
            p++;
        }
        if (*p == '"') p++;
    } else {
        while (*p && !IsBlank(*p) && *p != '>') {
            if (n < 79) out[n++] = *p;
            else ok = false;
            p++;
        }
    }
    out[n] = 0;
    *cursor = p;
    return ok && n > 0;
}


}  // namespace

// The first character selects the form: "#32F00d" gives 0xFF32F00D, '@' looks up a colour name,
// '$' a text style name, "0x" starts a hex number and a digit a decimal one. A failure returns 0
// and leaves 0xFFFFFFFF in *value. The cursor may have moved by then, so callers recover from
// where it stands.
u32 CtlTextMl::ConvertParamUnsigned(const wchar** cursor, u32 warnSeparator, u32* value) {
    const wchar* p = *cursor;
    *value = 0xFFFFFFFF;
    if (*p == '#') {
        // The check returns at the first character that is no hex digit, the closing zero
        // included, so a short text is not read past its end and the second loop can convert
        // without testing.
        for (u32 i = 1; i <= 6; i++)
            if (!IsHex(p[i])) {
                Report(u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that "
                       u"should be a set of six hex digits. Both upper and lower case letters are accepted. Example "
                       u"of a correct number: \"#32F00d\". Context: \"%s\".",
                       p);
                *cursor = p + i;
                return 0;
            }
        u32 v = 0;
        for (u32 i = 1; i <= 6; i++) v = v << 4 | HexValue(p[i]);
        *value = 0xFF000000u | v;
        *cursor = p + 7;
        return 1;
    }
    if (*p == '@' || *p == '$') {
        wchar kind = *p++;
        wchar name[80];
        bool ok = ReadName(&p, name);
        *cursor = p;
        // The cursor has already passed the name, so a name that is too long, empty or unknown is
        // consumed although the call fails.
        if (!ok) return 0;
        if (kind == '@') {
            i32 colour;
            if (!Table(kColourNames).Find(name, &colour)) return 0;
            *value = (u32)colour;
            return 1;
        }
        i32 style = CtlDraw().textStyleFind(name);
        if (style < 0) return 0;
        *value = (u32)style;
        return 1;
    }
    if (p[0] == '0' && p[1] == 'x') {
        p += 2;
        u32 v = 0;
        // At most eight digits fit into 32 bits; a ninth stays at the cursor. "0x" with no digit
        // after it counts as 0 and succeeds.
        for (u32 i = 0; i < 8 && IsHex(*p); i++, p++) v = v << 4 | HexValue(*p);
        *value = v;
        *cursor = p;
        return 1;
    }
    if (*p >= '0' && *p <= '9') {
        u64 v = 0;
        const wchar* start = p;
        while (*p >= '0' && *p <= '9') {
            // The limit is applied at each digit, so v stays small enough for the next
            // multiplication however long the number is: "5000000000" gives 4294967295 instead of
            // wrapping round.
            v = std::min<u64>(v * 10 + (u64)(*p - '0'), 0xFFFFFFFFull);
            p++;
        }
        // Reading stops at the separator: "1,234" gives 1, and the series parser later reports
        // ",234" as an invalid name. Coordinates pass 0 for warnSeparator, because there a comma
        // divides the numbers.
        if (warnSeparator && (*p == ',' || *p == '.'))
            Report(u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text "
                   u"for an unsigned integer. If this is because of a numerical substitution being made during text "
                   u"decoding, please use \"[nosep]\" to remove these digit serperators. Context: \"%s\".",
                   start);
        *value = (u32)v;
        *cursor = p;
        return 1;
    }
    return 0;
}

// Reads n numbers in the form "(200, 100)". The count n must be at least 1, as a number is stored
// before the count is compared. The numbers go through ConvertParamUnsigned, so a minus sign fails
// and the forms with '#', '@', '$' and "0x" are accepted too.
u32 CtlTextMl::ConvertParamCoordinateFloat(const wchar** cursor, u32 n, float* out) {
    const wchar* start = *cursor;
    const wchar* p = start;
    u32 read = 0;
    // On failure the places not yet filled become 0, so out is fully written whichever way the
    // call ends.
    auto fail = [&](const wchar* at) {
        for (u32 i = read; i < n; i++) out[i] = 0;
        *cursor = at;
        return 0u;
    };
    if (*p != '(') {
        Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. "
               u"Example: \"(200, 100)\" Context: \"%s\".",
               start);
        return fail(p);
    }
    p++;
    for (;;) {
        while (IsBlank(*p)) p++;
        // Reached with too few numbers: for "(200)" and n = 2, the first pass stores 200 and comes
        // back here on the ')', which reports 2 expected and 1 parsed.
        if (!*p || *p == ')' || *p == '>') {
            Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only %u "
                   u"dimension(s) could be parsed out. Context: \"%s\".",
                   start, n, read);
            return fail(p);
        }
        u32 v;
        if (!ConvertParamUnsigned(&p, 0, &v)) return fail(p);
        out[read++] = (float)v;
        while (IsBlank(*p)) p++;
        if (read == n) {
            if (*p == ')') {
                *cursor = p + 1;
                return 1;
            }
            // The tag's end stays for the parameter series.
            if (!*p || *p == '>') {
                *cursor = p;
                return 1;
            }
            Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the "
                   u"coordinate's end was not found after %u dimensions were parsed out. Context: \"%s\".",
                   start, n, n);
            return fail(p);
        }
        if (*p != ',') {
            if (!*p || *p == ')' || *p == '>') continue;  // too few numbers, reported above
            Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could "
                   u"not be found. Context: \"%s\".",
                   p);
            return fail(p);
        }
        p++;
    }
}

// Reads "name=value" pairs up to the '>' or the end of the text, and leaves the cursor there for
// the caller. A bad parameter is reported and skipped, and the rest of the tag still counts.
void CtlTextMl::ConvertParamSeries(const wchar** cursor, CtlTextMlParams* params) {
    const wchar* series = *cursor;
    const wchar* p = series;
    for (;;) {
        while (IsBlank(*p)) p++;
        if (!*p || *p == '>') break;
        const wchar* name = p;
        i32 id;
        if (!Table(kParams).Match(&p, &id)) {
            Report(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%s\".", name);
            if (p == name) p++;
            SkipToBlank(&p);
            continue;
        }
        // The first good value stands. One that failed has not set its bit, so a later parameter
        // of the same name can still supply it.
        if (params->mask & (1u << id)) {
            Report(u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
                   u"Context: \"%s\".",
                   series);
            SkipToBlank(&p);
            continue;
        }
        bool ok = true;
        // Set in each case whether or not the value was good, and used further down if ok is
        // false.
        const char16_t* error = nullptr;
        switch (id) {
        case CTL_ML_PARAM_HALIGN: {
            i32 align;
            ok = Table(kAligns).Match(&p, &align);
            if (ok) params->halign = (u32)align;
            error = u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"%s\".";
            break;
        }
        case CTL_ML_PARAM_ART_SIZE:
        case CTL_ML_PARAM_SIZE:
        case CTL_ML_PARAM_VIEW_POS:
        case CTL_ML_PARAM_VIEW_SIZE: {
            float* dst = id == CTL_ML_PARAM_ART_SIZE ? params->artSize
                         : id == CTL_ML_PARAM_SIZE   ? params->size
                         : id == CTL_ML_PARAM_VIEW_POS ? params->viewPos
                                                       : params->viewSize;
            ok = ConvertParamCoordinateFloat(&p, 2, dst);
            error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"%s\".";
            break;
        }
        case CTL_ML_PARAM_COLOR:
        case CTL_ML_PARAM_HOVER_COLOR: {
            u32 v;
            ok = ConvertParamUnsigned(&p, 1, &v);
            (id == CTL_ML_PARAM_COLOR ? params->color : params->hoverColor) = v;
            error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\".";
            break;
        }
        // The plain numbers share this branch. What the bare value means depends on the tag: a
        // link id, a colour, a text style, an image index or the length of a quote.
        default: {
            u32 v;
            ok = ConvertParamUnsigned(&p, 1, &v);
            u32* dst = id == CTL_ML_PARAM_CONSUME_V ? &params->consumeV
                       : id == CTL_ML_PARAM_FILE_ID ? &params->fileId
                       : id == CTL_ML_PARAM_TEXT_FLOW ? &params->textFlow
                                                      : &params->value;
            *dst = v;
            error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"%s\".";
            break;
        }
        }
        if (ok) {
            // The bit is what marks a field as given. A failed conversion may have written to the
            // field as well, so readers have to test the mask first.
            params->mask |= 1u << id;
            continue;
        }
        Report(error, name);
        SkipToBlank(&p);
    }
    *cursor = p;
}

// ---- the interpreter ----

namespace {

// An open tag with its parameters, kept so that Restyle can apply it again after other tags have
// closed. The id is stored without the flags.
struct TagEntry {
    u32 id;
    CtlTextMlParams params;
};

// A placed image that text runs beside. With flow 0, its removal in FlushFloats leaves the margins
// as they are.
struct FloatRect {
    u32 flow;
    float rect[4];
};

// One run of the interpreter; the program-wide state of the markup lives here for its length.
struct Walk {
    const CtlTextMlStyle* base;
    float r[4];        // the original area
    // The part still free for text. Lines are taken from area[3] downwards towards area[1], while
    // r keeps the full area so that margins can be put back.
    float area[4];     // x0, y0, x1, y1
    float pen[2];
    float L, I, H, V;
    float* bounds;
    bool boundsSet = false;
    const HGrMaterial* images;
    u32 imageCount;
    CtlTextMlImageProc image;
    CtlTextMlRunProc run;
    void* user;
    CtlTextMlStyle style;
    Array<TagEntry> stack;
    Array<FloatRect> floats;
    // Characters still to be taken as plain text because of a quote tag; 0 means that '<' starts a
    // tag.
    u32 raw = 0;
    bool restyle = false, stop = false, lineUsed = false;

    float LineHeight() const {
        return style.textStyle == 0xFFFFFFFFu ? L : CtlDraw().fontLineHeight(style.textStyle);
    }
    // Takes the height used so far and the given extra off the top, then starts at the left again.
    // With area[3] at 200, pen[1] at 0 and an extra of 16, the next line starts at 184.
    void EndLine(float extra) {
        area[3] += pen[1] - extra;
        pen[0] = pen[1] = 0;
    }
    void AddBounds(const float rect[4]) {
        // Empty rectangles are left out. Tags that draw nothing hand in four zeros, which would
        // otherwise stretch the bounds to the origin.
        if (!(rect[0] < rect[2] && rect[1] < rect[3]) || !bounds) return;
        // The first rectangle is copied, not merged, because bounds starts as zeros that stand for
        // no drawn area.
        if (!boundsSet) {
            for (int i = 0; i < 4; i++) bounds[i] = rect[i];
            boundsSet = true;
            return;
        }
        bounds[0] = std::min(bounds[0], rect[0]);
        bounds[1] = std::min(bounds[1], rect[1]);
        bounds[2] = std::max(bounds[2], rect[2]);
        bounds[3] = std::max(bounds[3], rect[3]);
    }
    void FlushFloats();
    void Apply(const TagEntry& e);
    void Restyle();
    void Tag(const wchar** cursor, float runRect[4]);
    void Image(const wchar* tagStart, const CtlTextMlParams& params, float runRect[4]);
    void Bullet(const CtlTextMlParams& params);
};

// Ends the floats whose lower edge the current strip has reached, then opens the next strip below.
// Its new floor is the original one, raised to the highest lower edge among the floats that
// remain.
void Walk::FlushFloats() {
    bool removed = false, margin = false;
    for (u32 i = 0; i < floats.count;) {
        FloatRect& f = floats.data[i];
        if (f.rect[1] >= area[1]) {
            if (f.flow != 0) {
                margin = true;
                pen[0] = 0;
                // An image left of the strip gives back the left margin, and one right of it the
                // right margin.
                if (f.rect[0] < area[0]) area[0] = r[0];
                if (f.rect[2] > area[2]) area[2] = r[2];
            }
            // The index is not advanced after a removal, since another entry may now be in this
            // place.
            floats.RemoveAtUnordered(i);
            removed = true;
            continue;
        }
        i++;
    }
    if (removed) {
        area[1] = r[1];
        if (margin) {
            // Steps below the lines already set beside the image: the pen's offset plus one line
            // of H + 2.
            area[3] += pen[1] - H - 2;
            pen[1] = 0;
        }
    }
    for (u32 i = 0; i < floats.count; i++) area[1] = std::max(area[1], floats.data[i].rect[1]);
}

void Walk::Apply(const TagEntry& e) {
    const CtlTextMlParams& p = e.params;
    bool hasValue = p.mask & (1u << CTL_ML_PARAM_VALUE);
    switch (e.id) {
    case TAG_A:
        style.inLink = 1;
        style.linkId = hasValue ? p.value : 0xFFFFFFFFu;
        if (p.mask & (1u << CTL_ML_PARAM_COLOR)) {
            style.linkColour = p.color;
            // Without a hover colour of its own, a link brightens by 30 in red, green and blue,
            // held at 255 so that no channel spills into the next: 0xFF6CC16D becomes 0xFF8ADF8B.
            // A given hoverColor is applied afterwards and so wins wherever it stands in the tag.
            u32 hover = p.color & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) hover |= std::min(((p.color >> shift) & 0xFF) + 30, 255u) << shift;
            style.linkHover = hover;
        }
        if (p.mask & (1u << CTL_ML_PARAM_HOVER_COLOR)) style.linkHover = p.hoverColor;
        break;
    case TAG_B: style.textEffects |= 0x1; break;
    case TAG_C: style.textColour = hasValue ? p.value : 0xFFFFFFFFu; break;
    case TAG_FONT: style.textStyle = hasValue ? p.value : 0xFFFFFFFFu; break;
    case TAG_INDENT:
    case TAG_LI: style.indent++; break;
    case TAG_U: style.textEffects |= 0x100; break;
    case TAG_S: style.textEffects |= 0x80; break;
    default: break;
    }
}

// Rebuilds the style from the base by applying the open tags from the oldest to the newest. Inner
// tags thus override outer ones, and closing a tag brings back the outer value without any saved
// copy.
void Walk::Restyle() {
    u32 oldIndent = style.indent;
    style = *base;
    for (u32 i = 0; i < stack.count; i++) Apply(stack.data[i]);
    restyle = false;
    float h = LineHeight();
    if (h != H) {
        // The line in progress is closed with the old height before the new one takes over; after
        // the change its height would be unknown.
        EndLine(H);
        H = h;
        V = H + 2;
    }
    // Moves the left margin by the change in indent and does not reset it, which keeps the room
    // taken by an image at the left. With L = 10, going from indent 0 to 2 adds 60, and closing
    // both takes it back.
    area[0] += ((float)style.indent - (float)oldIndent) * I;
}

void Walk::Bullet(const CtlTextMlParams& params) {
    const CtlTextMlBullet& b = CtlTextMlGetBullet();
    if (!image || !b.material) return;
    float size[2] = {b.viewSize[0], b.viewSize[1]};
    if (params.mask & (1u << CTL_ML_PARAM_SIZE)) size[0] = params.size[0], size[1] = params.size[1];
    float pos[2] = {area[0] - size[0] - L * 0.5f + b.offset[0] + I, area[3] - size[1] + b.offset[1]};
    image(&style, b.material, pos, size, b.artSize, b.viewPos, b.viewSize, user);
}

// Places an image at the top of the free area and shrinks that area around it. With an area of {0,
// 0, 300, 200} and a left image of 32 by 32, the image sits at (0, 168) and text goes on in {32,
// 168, 300, 200}.
void Walk::Image(const wchar* tag, const CtlTextMlParams& p, float runRect[4]) {
    // Text already on the line pushes the image down by one line of H + 2, so that the two do not
    // overlap.
    if (lineUsed) {
        area[3] += pen[1] - H - 2;
        lineUsed = false;
    }
    pen[0] = pen[1] = 0;
    auto has = [&](u32 id) { return (p.mask & (1u << id)) != 0; };
    if (has(CTL_ML_PARAM_VIEW_SIZE) && !has(CTL_ML_PARAM_ART_SIZE))
        Report(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without also "
               u"specifying the artwork size. Context: \"%s\".",
               tag);
    if (has(CTL_ML_PARAM_VALUE) && has(CTL_ML_PARAM_FILE_ID))
        Report(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index and a "
               u"file ID. Only one will be used. Context: \"%s\".",
               tag);
    HGrMaterial material = nullptr;
    if (has(CTL_ML_PARAM_VALUE)) {
        if (p.value >= imageCount) {
            Report(u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u image "
                   u"filenames have been specified (max image index = %u). Context: \"%s\".",
                   tag, p.value, imageCount, imageCount ? imageCount - 1 : 0);
            return;
        }
        // The duplicate gives this call a handle of its own to close at the end, while the caller
        // keeps the one in images. An empty slot still takes up its room and reaches the callback
        // as null.
        material = images[p.value] ? HandleDuplicate(images[p.value]) : nullptr;
    } else if (has(CTL_ML_PARAM_FILE_ID)) {
        wchar name[32];
        // The id comes from the markup: one that no archive name can carry is not in the archive.
        if (p.fileId && p.fileId <= FILE_ID_NAME_MAX_ID && FileArchiveHasIdStream(nullptr, p.fileId, 0)) {
            FileMakeIdName(p.fileId, name);
            material = CtlDraw().loadMaterial(name, 48, 7, 410, 992);  // a failed load is only logged here
        }
        if (!material) {
            Report(u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not exist in "
                   u"this client's archive. Context: \"%s\".",
                   tag, p.fileId);
            return;
        }
    } else {
        Report(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be "
               u"specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%s\".",
               tag);
        return;
    }
    if (!has(CTL_ML_PARAM_SIZE)) {
        Report(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
               u"\"size=(32,32)\" Context: \"%s\".",
               tag);
        HandleCloseSafe(material);
        return;
    }
    u32 halign = has(CTL_ML_PARAM_HALIGN) ? p.halign : 2;
    float size[2] = {p.size[0], p.size[1]};
    // Artwork and view sizes default to the placed size, which shows the image from its corner at
    // full extent.
    float art[2] = {size[0], size[1]}, viewPos[2] = {0, 0}, viewSize[2] = {size[0], size[1]};
    if (has(CTL_ML_PARAM_ART_SIZE)) art[0] = p.artSize[0], art[1] = p.artSize[1];
    if (has(CTL_ML_PARAM_VIEW_POS)) viewPos[0] = p.viewPos[0], viewPos[1] = p.viewPos[1];
    if (has(CTL_ML_PARAM_VIEW_SIZE)) viewSize[0] = p.viewSize[0], viewSize[1] = p.viewSize[1];
    u32 consumeV = has(CTL_ML_PARAM_CONSUME_V) ? p.consumeV : 0;
    if (!(size[0] > 0 && size[1] > 0 && art[0] > 0 && art[1] > 0 && viewSize[0] > 0 && viewSize[1] > 0)) {
        Report(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. "
               u"Context: \"%s\".",
               tag);
        HandleCloseSafe(material);
        return;
    }
    float y = area[3] + pen[1] - size[1];
    float x = halign == 1 ? (area[0] + area[2]) / 2 - size[0] / 2 : halign == 3 ? area[2] - size[0] : area[0];
    float pos[2] = {x, y};
    image(&style, material, pos, size, art, viewPos, viewSize, user);
    HandleCloseSafe(material);
    runRect[0] = x, runRect[1] = y, runRect[2] = x + size[0], runRect[3] = y + size[1];
    float next[4] = {area[0], area[1], area[2], area[3]};
    // Nothing flows beside a centred image. The zero width set here makes the test below take the
    // path that lowers area[3] and leaves the margins alone.
    if (halign == 1) {
        next[0] = next[2] = 0;
        next[3] -= size[1];
    } else {
        if (halign == 3) next[2] -= size[0];
        else next[0] += size[0];
        next[1] = next[3] - size[1];
        // The strip beside the image gets no height, so text continues below it.
        if (consumeV) next[3] = next[1];
    }
    // No room is left beside the image, so text resumes under it and no float is recorded.
    if (next[2] <= next[0] || next[3] <= next[1]) {
        area[3] = next[3];
        return;
    }
    // The strip must not reach below the present floor, which an earlier float may have raised.
    next[1] = std::max(next[1], area[1]);
    for (int i = 0; i < 4; i++) area[i] = next[i];
    floats.Add(FloatRect{has(CTL_ML_PARAM_TEXT_FLOW) ? p.textFlow : 1, {runRect[0], runRect[1], runRect[2], runRect[3]}});
}

// Reads one tag from its '<' to behind its '>' and carries it out. Opening and closing tags just
// edit the stack and set restyle; Markup rebuilds the style before the next piece of text or tag.
void Walk::Tag(const wchar** cursor, float runRect[4]) {
    const wchar* start = *cursor;
    const wchar* p = start;
    i32 token;
    if (!Table(kTags).Match(&p, &token)) {
        Report(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".", start);
        token = TAG_UNKNOWN;
        // An unknown tag still has its parameters read, because that is how the cursor gets behind
        // the '>'; the tag then has no effect.
        p = start + 1;
        SkipToBlank(&p);
    }
    TagEntry entry{};
    entry.id = (u32)(token & 0xFFFF);
    CtlTextMl::ConvertParamSeries(&p, &entry.params);
    if (*p == '>') p++;
    *cursor = p;
    if (token == TAG_UNKNOWN) return;
    if ((token & kClose) == kClose) {
        // Removes the innermost entry of the same kind, even if others were opened after it:
        // closing b while u is open inside it leaves the underline in force. A closing tag without
        // a partner removes nothing.
        for (u32 i = stack.count; i-- > 0;)
            if (stack.data[i].id == entry.id) {
                stack.RemoveAt(i);
                break;
            }
        restyle = true;
        return;
    }
    if (token & kOpen) {
        if (stack.count >= kMaxDepth) return;
        stack.Add(entry);
        restyle = true;
        if (entry.id == TAG_LI) {
            // The line has to end before the bullet is drawn, as the bullet takes its height from
            // area[3].
            EndLine(H);
            Bullet(entry.params);
        }
        return;
    }
    switch (token) {
    // With H = 16 and the pen at its start, br moves down 16, brx 24 and p 32.
    case TAG_BR: EndLine(H); break;
    case TAG_BRX: EndLine(FrRoundCoord(1.5f * H)); break;
    case TAG_P: EndLine(2 * H); break;
    case TAG_QUOTE: raw = (entry.params.mask & (1u << CTL_ML_PARAM_VALUE)) ? entry.params.value : kUnlimited; break;
    case TAG_IMG:
        if (image) Image(start, entry.params, runRect);
        break;
    default: break;
    }
}

}  // namespace

// Walks the text, handing plain pieces to run and tags to Tag, until the text ends or the area is
// full. On return bounds encloses what was drawn, or is four zeros if nothing was.
void CtlTextMl::Markup(const CtlTextMlStyle* base, const float area[4], float lineHeight, float* bounds,
                       const wchar* text, const HGrMaterial* images, u32 imageCount, CtlTextMlImageProc image,
                       CtlTextMlRunProc run, void* user) {
    Walk w;
    w.base = base;
    for (int i = 0; i < 4; i++) w.r[i] = w.area[i] = area[i];
    w.pen[0] = w.pen[1] = 0;
    w.L = lineHeight;
    w.I = 3 * lineHeight;
    w.bounds = bounds;
    if (bounds) bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
    w.images = images;
    // Without an image list the count is 0, so an index in the markup is refused before images is
    // read.
    w.imageCount = images ? imageCount : 0;
    w.image = image;
    w.run = run;
    w.user = user;
    w.style = *base;
    w.stack.growStep = 3;
    w.floats.growStep = 12;
    w.H = w.LineHeight();
    w.V = w.H + 2;
    const wchar* cursor = text;
    while (cursor && *cursor && !w.stop) {
        float h = w.LineHeight();
        if (h != w.H) {
            w.H = h;
            w.V = h + 2;
        }
        if (w.restyle) w.Restyle();
        float runRect[4] = {0, 0, 0, 0};
        u32 offered = 0;
        bool quoted = w.raw > 0;
        if (quoted) {
            while (offered < w.raw && cursor[offered]) offered++;
        } else if (*cursor != '<') {
            while (cursor[offered] && cursor[offered] != '<') offered++;
        } else {
            w.Tag(&cursor, runRect);
            w.AddBounds(runRect);
            continue;
        }
        float D = (w.area[3] - w.area[1]) / w.V;
        // Lowers the floor to a whole number of lines, so a line that fits partly beside an image
        // is still set there. With a height of 50 and V = 18, D is 2.78 and the floor drops by 4,
        // giving 54, or three lines.
        float y0 = w.area[1] - w.V * (1 - (D - std::floor(D)));
        float runArea[4] = {w.area[0], y0, w.area[2], w.area[3]};
        // Goes in as the number of characters offered and comes back as the number used.
        u32 consumed = offered;
        w.run(&w.style, runArea, w.pen, runRect, &consumed, cursor, user);
        // Either the run came down to the floor of the strip or not all of its text fitted, so
        // floats that end here can be released and the remaining text gets a new strip.
        if (runRect[1] + w.H <= w.area[1] || consumed < offered) w.FlushFloats();
        ED_ASSERT(consumed <= offered, "CtlTextMl", ED_LINE(1373));
        // A quote counts the characters used: those a short run left stay text in the next.
        if (quoted && w.raw != kUnlimited) w.raw -= std::min(consumed, w.raw);
        if (consumed) {
            w.lineUsed = true;
            // A piece that ends in a newline leaves the pen on the finished line, so the step down
            // to the next one is made here.
            if (cursor[consumed - 1] == '\n') {
                w.area[3] -= w.V;
                w.pen[0] = 0;
            }
        }
        cursor += consumed;
        // Text left over is tried again in the next strip, unless this one already reached the
        // original floor. Using no characters stops as well, since the cursor would stand still
        // and the loop would not end.
        if (consumed < offered && (y0 <= w.r[1] || consumed == 0)) w.stop = true;
        w.AddBounds(runRect);
    }
}
