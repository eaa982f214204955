// Name, guild name, guild tag and account name rules.
#include "Const/GmName.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Token.h"

namespace {

const char kGmNameSrc[] = "GmName";

}  // namespace

// ---------------------------------------------------------------------------------------
// Tables per script and territory.

struct NameLengths {
    u8 minChars;
    u8 maxChars;
};

namespace {

const u32 s_scriptRules[NAME_SCRIPT_COUNT] = {0x77, 0x77, 0x3B, 0x77, 0x17};
const NameLengths s_charLengths[NAME_SCRIPT_COUNT] = {{4, 16}, {3, 16}, {3, 19}, {4, 16}, {3, 19}};
const NameLengths s_guildLengths[NAME_SCRIPT_COUNT] = {{4, 16}, {3, 16}, {3, 31}, {4, 16}, {3, 31}};
const u32 TAG_RULES = 0x73;
const NameLengths TAG_LENGTHS = {2, 4};
const u32 TAG_MODE = 6;

}  // namespace

struct ScriptList {
    u32 count;
    u32 scripts[2];
};

namespace {

const ScriptList s_nameScripts[7] = {
    {1, {2, 0}}, {2, {4, 2}}, {1, {2, 0}}, {2, {1, 2}}, {2, {3, 2}}, {2, {0, 2}}, {2, {0, 2}},
};
const ScriptList s_tagScripts[7] = {
    {1, {2, 0}}, {1, {4, 0}}, {1, {2, 0}}, {1, {1, 0}}, {1, {3, 0}}, {1, {0, 0}}, {1, {0, 0}},
};

}  // namespace

const u32* GmNameScripts(u32 territory, u32* count) {
    if (territory > 6) territory = 0;
    *count = s_nameScripts[territory].count;
    return s_nameScripts[territory].scripts;
}

const u32* GmGuildTagScripts(u32 territory, u32* count) {
    if (territory > 6) territory = 0;
    *count = s_tagScripts[territory].count;
    return s_tagScripts[territory].scripts;
}

u32 GmNameRules(u32 script) { return script < NAME_SCRIPT_COUNT ? s_scriptRules[script] : 0; }

namespace {

void GetLengths(const NameLengths* table, u32 script, u32* minChars, u32* maxChars) {
    *minChars = script < NAME_SCRIPT_COUNT ? table[script].minChars : 0;
    *maxChars = script < NAME_SCRIPT_COUNT ? table[script].maxChars : 0;
}

}  // namespace

void GmNameLengths(u32 script, u32* minChars, u32* maxChars) {
    GetLengths(s_charLengths, script, minChars, maxChars);
}

void GmGuildNameLengths(u32 script, u32* minChars, u32* maxChars) {
    GetLengths(s_guildLengths, script, minChars, maxChars);
}

void GmGuildTagLengths(u32 script, u32* minChars, u32* maxChars) {
    *minChars = script < NAME_SCRIPT_COUNT ? TAG_LENGTHS.minChars : 0;
    *maxChars = script < NAME_SCRIPT_COUNT ? TAG_LENGTHS.maxChars : 0;
}

// ---------------------------------------------------------------------------------------
// Character classes of the checkers.

enum : u32 {
    CLS_INVALID = 0x01,
    CLS_SPACE = 0x02,
    CLS_LOWER = 0x04,
    CLS_UPPER = 0x08,
    CLS_DIGIT = 0x10,
    CLS_HANGUL = 0x20,
    CLS_IDEO = 0x40,
    CLS_KANA = 0x80,
    CLS_MIDDOT = 0x100,
    CLS_LONGVOWEL = 0x200,
    CLS_BAD_FOLLOW = 0x400,
};

enum CheckerKind { CHECK_LATIN, CHECK_KOREAN, CHECK_IDEO, CHECK_JAPANESE };

struct Checker {
    CheckerKind kind;
    u8 ideoBit;    // NameCjkClass bit of the admitted ideographs
    u32 admitted;  // classes a clean result may hold
};

namespace {

const Checker s_checkers[NAME_SCRIPT_COUNT] = {
    {CHECK_IDEO, 0x40, CLS_LOWER | CLS_UPPER | CLS_IDEO},
    {CHECK_IDEO, 0x10, CLS_LOWER | CLS_UPPER | CLS_IDEO},
    {CHECK_LATIN, 0, CLS_SPACE | CLS_LOWER | CLS_UPPER},
    {CHECK_JAPANESE, 0x04,
     CLS_SPACE | CLS_LOWER | CLS_UPPER | CLS_IDEO | CLS_KANA | CLS_MIDDOT | CLS_LONGVOWEL},
    {CHECK_KOREAN, 0, CLS_SPACE | CLS_LOWER | CLS_UPPER | CLS_DIGIT | CLS_HANGUL},
};

u32 Classify(const Checker& c, wchar ch) {
    if (ch == 32) return CLS_SPACE;
    if (ch >= 'a' && ch <= 'z') return CLS_LOWER;
    if (ch >= 'A' && ch <= 'Z') return CLS_UPPER;
    if (ch >= '0' && ch <= '9') return CLS_DIGIT;
    if (ch >= 0xAC00 && ch <= 0xD7A3) return c.kind == CHECK_KOREAN ? CLS_HANGUL : CLS_INVALID;
    if (ch >= 0x4E00 && ch <= 0x9FA5) {
        if (c.kind != CHECK_IDEO && c.kind != CHECK_JAPANESE) return CLS_INVALID;
        return (NameCjkClass(ch) & c.ideoBit) ? CLS_IDEO : CLS_INVALID;
    }
    if (c.kind != CHECK_JAPANESE) return CLS_INVALID;
    if (ch == 0x30FB) return CLS_MIDDOT;
    if (ch == 0x30FC) return CLS_LONGVOWEL;
    if ((ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch <= 0x30FA)) return CLS_KANA;
    return CLS_INVALID;
}

// The previous classes after which a class is accepted.
u32 FollowMask(const Checker& c, u32 cls, u32 mode) {
    const bool anyCase = (mode & NAME_MODE_ANY_CASE) != 0;
    const u32 ANY = 0xFFFFFFFFu;
    switch (c.kind) {
    case CHECK_LATIN:
        if (cls == CLS_UPPER) return anyCase ? 0xF : 0x3;
        if (cls == CLS_LOWER) return 0xD;
        if (cls == CLS_SPACE) return ~(u32)CLS_SPACE;
        return 0;
    case CHECK_KOREAN:
        if (cls == CLS_UPPER) return anyCase ? 0x2F : 0x3;
        if (cls == CLS_LOWER) return 0x3D;
        if (cls == CLS_SPACE) return ~(u32)CLS_SPACE;
        if (cls == CLS_DIGIT || cls == CLS_HANGUL) return ANY;
        return 0;
    case CHECK_IDEO:
        if (cls == CLS_UPPER) return anyCase ? 0x4F : 0x3;
        if (cls == CLS_LOWER) return 0x4D;
        if (cls == CLS_IDEO) return ANY;
        return 0;
    case CHECK_JAPANESE:
        if (cls == CLS_UPPER) return anyCase ? 0xCF : 0x3;
        if (cls == CLS_LOWER) return 0xCD;
        if (cls == CLS_IDEO || cls == CLS_KANA) return ANY;
        if (cls == CLS_MIDDOT) return 0x30FC;
        if (cls == CLS_LONGVOWEL) return 0xC0;
        return 0;
    }
    return 0;
}

// Whether a character of the class counts twice towards the length.
bool CountsDouble(const Checker& c, u32 cls) {
    if (c.kind == CHECK_IDEO) return cls == CLS_IDEO;
    if (c.kind == CHECK_JAPANESE) return (cls & (CLS_IDEO | CLS_KANA | CLS_MIDDOT | CLS_LONGVOWEL)) != 0;
    return false;
}

// Whether a character passed over while shortening a too long name counts twice.
bool ShortensDouble(const Checker& c, u32 cls) {
    if (c.kind == CHECK_IDEO) return cls == CLS_IDEO;
    if (c.kind == CHECK_JAPANESE) return (cls & (CLS_IDEO | CLS_KANA)) != 0;
    return false;
}

}  // namespace

void GmNameCheckScript(wchar* out, const wchar* input, u32 outChars, u32 script, u32 rules,
                       u32 minChars, u32 maxChars, u32 mode, u32* result, u32* charsLeft) {
    if (!out || !input || !result || !charsLeft) EdAssertFail("", kGmNameSrc, __LINE__);
    if (script >= NAME_SCRIPT_COUNT) EdAssertFail("script < NAME_SCRIPT_COUNT", kGmNameSrc, __LINE__);
    if (outChars < 2) EdAssertFail("outChars >= 2", kGmNameSrc, __LINE__);
    if (maxChars < 2) EdAssertFail("maxChars >= 2", kGmNameSrc, __LINE__);
    const Checker& c = s_checkers[script];
    if (c.kind == CHECK_LATIN && (rules & 0x33) != 0x33) EdAssertFail("(rules & 0x33) == 0x33", kGmNameSrc, __LINE__);
    if (c.kind == CHECK_IDEO && (rules & 0x73) != 0x73) EdAssertFail("(rules & 0x73) == 0x73", kGmNameSrc, __LINE__);

    const bool noSpaces = (rules & NAME_RULE_NO_SPACES) != 0;
    const bool noDigits = (rules & NAME_RULE_NO_DIGITS) != 0;
    u32 left = maxChars;
    u32 seen = 0;
    u32 bits = 0;
    u32 prev = (mode & NAME_MODE_ANY_CASE) ? CLS_INVALID : CLS_SPACE;
    u32 n = 0;  // characters before the terminator (or the whole buffer)
    u32 w = 0;  // characters counted twice
    bool terminated = false;

    for (; n < outChars; ++n) {
        wchar ch = input[n];
        out[n] = ch;
        if (ch == 0) {
            terminated = true;
            break;
        }
        u32 cls = Classify(c, ch);
        bool accepted = (FollowMask(c, cls, mode) & prev) != 0;
        bool mark = !accepted;
        if (c.kind == CHECK_LATIN && noSpaces && cls == CLS_SPACE) mark = true;
        if (c.kind == CHECK_KOREAN &&
            ((noSpaces && cls == CLS_SPACE) || (noDigits && cls == CLS_DIGIT)))
            mark = true;
        if (mark) out[n] = '#';
        if (left) --left;
        if (CountsDouble(c, cls)) {
            if (left) --left;
            if (!(mode & NAME_MODE_COUNT_ONCE)) ++w;
        }
        seen |= cls | (accepted ? 0u : (u32)CLS_BAD_FOLLOW);
        prev = (c.kind == CHECK_LATIN && cls == CLS_DIGIT) ? CLS_INVALID : cls;
    }
    if (!terminated) bits |= NAME_RULE_MAX_LENGTH;

    const u32 weight = n + w;
    if (weight < minChars) bits |= NAME_RULE_MIN_LENGTH;
    if (n == 0) {
        bits |= c.kind == CHECK_LATIN ? NAME_RULE_TWO_WORDS : NAME_RULE_SCRIPT_CHAR;
        *result = bits;
        *charsLeft = left;
        return;
    }
    if (weight > maxChars) bits |= NAME_RULE_MAX_LENGTH;
    if (seen & (CLS_INVALID | CLS_BAD_FOLLOW)) bits |= NAME_RULE_VALID_CHARS;
    if ((seen & CLS_DIGIT) && (c.kind != CHECK_KOREAN || noDigits)) bits |= NAME_RULE_NO_DIGITS;

    const u32 lastCls = Classify(c, input[n - 1]);
    switch (c.kind) {
    case CHECK_LATIN:
    case CHECK_KOREAN:
        if (noSpaces) {
            if (seen & CLS_SPACE) bits |= NAME_RULE_NO_SPACES;
        } else if (lastCls == CLS_SPACE) {
            bits |= NAME_RULE_VALID_CHARS;
            out[n - 1] = '#';
        }
        if (c.kind == CHECK_LATIN) {
            if (!noSpaces && !(seen & CLS_SPACE) && !(mode & NAME_MODE_SINGLE_WORD))
                bits |= NAME_RULE_TWO_WORDS;
        } else if ((rules & NAME_RULE_SCRIPT_CHAR) && !(seen & CLS_HANGUL)) {
            bits |= NAME_RULE_SCRIPT_CHAR;
        }
        break;
    case CHECK_IDEO:
        if (seen & CLS_SPACE) bits |= NAME_RULE_NO_SPACES;
        if ((rules & NAME_RULE_SCRIPT_CHAR) && !(seen & CLS_IDEO)) bits |= NAME_RULE_SCRIPT_CHAR;
        break;
    case CHECK_JAPANESE:
        if (lastCls == CLS_SPACE || lastCls == CLS_MIDDOT) {
            bits |= NAME_RULE_VALID_CHARS;
            out[n - 1] = '#';
        }
        if ((rules & NAME_RULE_SCRIPT_CHAR) && !(seen & (CLS_IDEO | CLS_KANA)))
            bits |= NAME_RULE_SCRIPT_CHAR;
        if (seen & CLS_SPACE) bits |= NAME_RULE_NO_SPACES;
        break;
    }

    if (bits & NAME_RULE_MAX_LENGTH) {
        u32 len = n < outChars ? n : outChars - 1;
        out[len] = 0;
        if (c.kind == CHECK_LATIN || c.kind == CHECK_KOREAN) {
            for (u32 i = maxChars; i < len; ++i) out[i] = '#';
        } else {
            u32 budget = 0;
            if (!(mode & NAME_MODE_COUNT_ONCE)) {
                for (u32 i = 0; i < len; ++i) budget += CountsDouble(c, Classify(c, input[i])) ? 1 : 0;
            }
            u32 remaining = len + budget;
            for (u32 i = len; i > 0 && remaining > maxChars; --i) {
                out[i - 1] = '#';
                --remaining;
                if (budget && ShortensDouble(c, Classify(c, input[i - 1]))) {
                    --remaining;
                    --budget;
                }
            }
        }
    }

    if (bits == 0 && (seen & ~c.admitted)) EdAssertFail("clean name of foreign classes", kGmNameSrc, __LINE__);
    *result = bits;
    *charsLeft = left;
}

void GmNameCheck(wchar* out, const wchar* input, u32 outChars, u32 script, u32* result,
                 u32* charsLeft) {
    if (script >= NAME_SCRIPT_COUNT) EdAssertFail("script < NAME_SCRIPT_COUNT", kGmNameSrc, __LINE__);
    GmNameCheckScript(out, input, outChars, script, s_scriptRules[script],
                      s_charLengths[script].minChars, s_charLengths[script].maxChars, 0, result,
                      charsLeft);
}

void GmGuildNameCheck(wchar* out, const wchar* input, u32 outChars, u32 script, u32* result,
                      u32* charsLeft) {
    if (script >= NAME_SCRIPT_COUNT) EdAssertFail("script < NAME_SCRIPT_COUNT", kGmNameSrc, __LINE__);
    GmNameCheckScript(out, input, outChars, script, s_scriptRules[script],
                      s_guildLengths[script].minChars, s_guildLengths[script].maxChars, 0, result,
                      charsLeft);
}

void GmGuildTagCheck(wchar* out, const wchar* input, u32 outChars, u32 script, u32* result,
                     u32* charsLeft) {
    if (script >= NAME_SCRIPT_COUNT) EdAssertFail("script < NAME_SCRIPT_COUNT", kGmNameSrc, __LINE__);
    GmNameCheckScript(out, input, outChars, script, TAG_RULES, TAG_LENGTHS.minChars,
                      TAG_LENGTHS.maxChars, TAG_MODE, result, charsLeft);
}

// ---------------------------------------------------------------------------------------
// Normalising.

namespace {

bool IsWhite(wchar ch) { return ch == 32 || (ch >= 9 && ch <= 13); }

}  // namespace

u32 GmNameNormalize(wchar* name) {
    if (!name) EdAssertFail("name", kGmNameSrc, __LINE__);
    u32 w = 0;
    u32 letters = 0;
    bool wordStart = true;
    for (u32 r = 0; name[r]; ++r) {
        wchar ch = name[r];
        if (IsWhite(ch)) {
            wordStart = true;
            continue;
        }
        if (wordStart && w > 0) name[w++] = 32;
        name[w++] = wordStart ? StrAsciiToUpper(ch) : StrAsciiToLower(ch);
        wordStart = false;
        ++letters;
    }
    name[w] = 0;
    return letters < 2 ? NAME_RESULT_FORMAT : NAME_RESULT_OK;
}

// ---------------------------------------------------------------------------------------
// Account names.

u32 GmEmailCheck(wchar* out, const wchar* input, u32 outChars, u32 flags) {
    if (!out || !input) EdAssertFail("", kGmNameSrc, __LINE__);
    if (outChars == 0) EdAssertFail("outChars", kGmNameSrc, __LINE__);
    // A lower-case copy of the whole input, so that a name longer than the buffer is seen.
    u32 chars = StrLenW(input) + 1;
    wchar* lower = (wchar*)MemAlloc(chars * sizeof(wchar), 0, kGmNameSrc, __LINE__);
    StrCopyLowerW(lower, input, chars);
    u32 result = GmEmailCheckLower(out, lower, outChars, flags);
    MemFree(lower);
    return result;
}

namespace {

bool EmailCharAllowed(wchar ch, u32 flags) {
    if (ch >= 128) return false;
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return true;
    if (ch == '+' || ch == '-' || ch == '.' || ch == '@' || ch == '_') return true;
    if ((flags & EMAIL_FLAG_BACKSLASH) && (ch == ';' || ch == '\\')) return true;
    return false;
}

}  // namespace

u32 GmEmailCheckLower(wchar* out, const wchar* input, u32 outChars, u32 flags) {
    if (!out || !input) EdAssertFail("", kGmNameSrc, __LINE__);
    if (outChars == 0) EdAssertFail("outChars", kGmNameSrc, __LINE__);
    const char* separators = (flags & EMAIL_FLAG_NO_DOT) ? "@" : "@.";
    u32 next = 0;  // index of the separator expected next
    u32 result = NAME_RESULT_OK;
    bool afterAt = false;
    wchar prevCh = 0;
    for (u32 i = 0; i < outChars; ++i) {
        wchar ch = input[i];
        out[i] = ch;
        if (ch == 0) {
            if (separators[next]) result = NAME_RESULT_FORMAT;
            return result;
        }
        wchar as = ((flags & EMAIL_FLAG_BACKSLASH) && ch == '\\') ? (wchar)'@' : ch;
        bool separator = separators[next] && as == (wchar)separators[next];
        if (separator) {
            ++next;
            if (i == 0) result = NAME_RESULT_FORMAT;
        }
        bool ok = EmailCharAllowed(ch, flags);
        if (ok && input[i + 1] == 0 && !(ch >= '0' && ch <= '9') && !StrIsLetterW(ch)) ok = false;
        if (ok && ch == '+' && afterAt) ok = false;
        if (ok && as == '@' && !separator) ok = false;
        if (ok && (as == '.' || as == '@') && (prevCh == '.' || prevCh == '@')) ok = false;
        if (!ok) {
            result = NAME_RESULT_BAD_CHAR;
            out[i] = '#';
        }
        if (as == '@' && separator) afterAt = true;
        prevCh = as;
    }
    out[outChars - 1] = 0;
    return NAME_RESULT_TOO_LONG;
}
