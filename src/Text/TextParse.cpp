// Reading and writing coded strings: the structural check, the readers of the decode
// path (leaf ids, keys), the substitution pass, template expansion, number formatting,
// the conversion of server text, the encoder and the parser trace.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Text/TextInternal.h"

// Deepest nesting of segments accepted: deeper strings are refused instead of walking
// the stack away.
#define TEXT_MAX_DEPTH 32

bool TextIsParam(u32 w) { return w >= 257 && w <= 271; }
bool TextIsParamNumeric(u32 w) { return (w >= 257 && w <= 262) || (w >= 269 && w <= 271); }
bool TextIsParamSegment(u32 w) { return w >= 266 && w <= 268; }
bool TextIsParamLiteral(u32 w) { return w >= 263 && w <= 265; }

u32 TextCodedLength(const wchar* s) {
    u32 n = 0;
    while (s[n]) n++;
    return n;
}

// ---------------------------------------------------------------------------------------
// Trace
// ---------------------------------------------------------------------------------------

void TextTraceBegin(TextContext* ctx, const wchar* start, const wchar* end) {
    if (ctx->traceStart || !start || !end) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_TRACE_ACTIVE);
    ctx->traceStart = start;
    ctx->traceEnd = end;
}

void TextTraceBeginSubst(TextContext* ctx, const wchar* start, const wchar* end, u32 id, const wchar* text) {
    TextTraceBegin(ctx, start, end);
    ctx->traceId = id;
    ctx->traceText = text;
}

void TextTraceEnd(TextContext* ctx) {
    ctx->traceStart = nullptr;
    ctx->traceEnd = nullptr;
    ctx->traceId = 0;
    ctx->traceText = nullptr;
}

// Logs words as "%04x " groups, eight per line.
static void TextDumpWords(const wchar* p, const wchar* end) {
    char line[64];
    while (p < end) {
        u32 n = 0;
        line[0] = 0;
        for (u32 i = 0; i < 8 && p < end; i++, p++) n += (u32)StrPrintfA(line + n, sizeof(line) - n, "%04x ", (u32)*p);
        LogPrintf(2, "%s", line);
    }
    LogPrintf(2, "");
}

void TextTraceDump(TextContext* ctx) {
    if (ctx->traceStart) {
        LogPrintf(2, "Text parser data string:");
        TextDumpWords(ctx->traceStart, ctx->traceEnd);
    }
    if (ctx->traceText) {
        LogPrintf(2, "Text parser substitute string %u:", ctx->traceId);
        TextDumpWords(ctx->traceText, ctx->traceText + TextCodedLength(ctx->traceText));
    }
}

void TextParseFail(TextContext* ctx, const char* expression) {
    TextTraceDump(ctx);
    TextTraceEnd(ctx);
    EdAssertFail(expression, TEXT_ASSERT_FILE, TEXT_LINE_PARSE);
}

// ---------------------------------------------------------------------------------------
// Structural check
// ---------------------------------------------------------------------------------------

namespace {
struct Checker {
    TextContext* ctx;
    const wchar* term;
    bool strict;

    const wchar* Fail(const char* expression) {
        if (strict) TextParseFail(ctx, expression);
        return nullptr;
    }
    // Characters up to and including the word 1.
    const wchar* Chars(const wchar* data) {
        for (;;) {
            if (!(data < term)) return Fail("data < term");
            wchar w = *data++;
            if (w == TERM_INTERMEDIATE) return data;
            if (w < STRING_CHAR_FIRST) return Fail("(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
        }
    }
    const wchar* Value(const wchar* data) {
        for (;;) {
            if (!(data < term)) return Fail("data < term");
            wchar w = *data++;
            if ((w & ~WORD_BIT_MORE) < WORD_VALUE_BASE) return Fail("(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
            if (!(w & WORD_BIT_MORE)) return data;
        }
    }
    const wchar* End(const wchar* data) {
        if (*data == TERM_INTERMEDIATE) {
            if (!(data + 1 < term)) return Fail("data + 1 < term");
        } else if (!(data + 1 == term)) {
            return Fail("data + 1 == term");
        }
        return data + 1;
    }
    const wchar* Seq(const wchar* data, u32 depth) {
        for (;;) {
            if (!(data < term)) return Fail("data < term");
            wchar w = *data;
            if (w == 0 || w == TERM_INTERMEDIATE) return End(data);
            if (w == CONCAT_LITERAL) {
                data = Chars(data + 1);
                if (!data) return nullptr;
                continue;
            }
            if (w == CONCAT_MARK) data++;
            data = Value(data);
            if (!data) return nullptr;
            if (data < term && (*data & WORD_BIT_MORE)) {
                data = Value(data);
                if (!data) return nullptr;
            }
            for (;;) {
                if (!(data < term)) return Fail("data < term");
                w = *data;
                if (w <= CONCAT_LITERAL) break;
                if (!TextIsParam(w)) return Fail("IsParam(data)");
                data++;
                if (TextIsParamSegment(w)) {
                    if (depth + 1 >= TEXT_MAX_DEPTH) return Fail("!IsParamSegment(data)");
                    const wchar* inner = Seq(data, depth + 1);
                    if (!inner) return nullptr;
                    if (inner[-1] != TERM_INTERMEDIATE) return Fail("data + 1 < term");
                    data = inner;
                } else if (TextIsParamLiteral(w)) {
                    data = Chars(data);
                } else {
                    data = Value(data);
                }
                if (!data) return nullptr;
            }
            if (w == 0 || w == TERM_INTERMEDIATE) return End(data);
        }
    }
};
}  // namespace

const wchar* TextCheck(TextContext* ctx, const wchar* start, const wchar* end, bool strict) {
    Checker c{ctx, end, strict};
    return c.Seq(start, 0);
}

void TextCheckStrict(TextContext* ctx, const wchar* s) {
    if (!s) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_NULL_STRING);
    const wchar* end = s + TextCodedLength(s) + 1;
    TextTraceBegin(ctx, s, end);
    const wchar* after = TextCheck(ctx, s, end, true);
    if (after != end) TextParseFail(ctx, "data + 1 == term");
    TextTraceEnd(ctx);
}

bool TextIsValidCoded(const wchar* text) {
    if (!text) return false;
    if ((text[0] & ~WORD_BIT_MORE) < WORD_VALUE_BASE) return false;
    const wchar* end = text + TextCodedLength(text) + 1;
    return TextCheck(nullptr, text, end, false) == end;
}

// ---------------------------------------------------------------------------------------
// Readers (run over checked data; a deviation is a broken invariant)
// ---------------------------------------------------------------------------------------

u32 TextReadValue(TextContext* ctx, const wchar** data, const wchar* term) {
    u32 value = 0;
    for (;;) {
        if (!(*data < term)) TextParseFail(ctx, "data < term");
        u32 w = *(*data)++;
        if ((w & ~WORD_BIT_MORE) < WORD_VALUE_BASE) TextParseFail(ctx, "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        if (w & WORD_BIT_MORE) {
            value = (value + (w & 0x7FFF) - WORD_VALUE_BASE) * WORD_VALUE_RANGE;
        } else {
            return value + w - WORD_VALUE_BASE;
        }
    }
}

u64 TextReadValue64(TextContext* ctx, const wchar** data, const wchar* term) {
    u64 value = 0;
    for (;;) {
        if (!(*data < term)) TextParseFail(ctx, "data < term");
        u32 w = *(*data)++;
        if ((w & ~WORD_BIT_MORE) < WORD_VALUE_BASE) TextParseFail(ctx, "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        if (w & WORD_BIT_MORE) {
            value = (value + (w & 0x7FFF) - WORD_VALUE_BASE) * WORD_VALUE_RANGE;
        } else {
            return value + w - WORD_VALUE_BASE;
        }
    }
}

static const wchar* SkipChars(TextContext* ctx, const wchar* p, const wchar* term) {
    for (;;) {
        if (!(p < term)) TextParseFail(ctx, "data < term");
        if (*p++ == TERM_INTERMEDIATE) return p;
    }
}

// Reads a reference's id and key (0 without one).
static u32 ReadRef(TextContext* ctx, const wchar** p, const wchar* term, u64* key) {
    u32 id = TextReadValue(ctx, p, term);
    *key = 0;
    if (*p < term && (**p & WORD_BIT_MORE)) *key = TextReadValue64(ctx, p, term);
    return id;
}

// ---- leaf ids ----
static const wchar* CollectSeq(TextContext* ctx, const wchar* p, const wchar* term, Array<u32>* ids, bool* hasRef) {
    for (;;) {
        if (!(p < term)) TextParseFail(ctx, "data < term");
        wchar w = *p;
        if (w == 0 || w == TERM_INTERMEDIATE) return p + 1;
        if (w == CONCAT_LITERAL) {
            p = SkipChars(ctx, p + 1, term);
            continue;
        }
        if (w == CONCAT_MARK) p++;
        *hasRef = true;
        u64 key;
        u32 id = ReadRef(ctx, &p, term, &key);
        bool inner = false;
        while (p < term && *p > CONCAT_LITERAL) {
            u32 pw = *p++;
            if (TextIsParamSegment(pw)) {
                p = CollectSeq(ctx, p, term, ids, &inner);
            } else if (TextIsParamLiteral(pw)) {
                p = SkipChars(ctx, p, term);
            } else {
                if (!TextIsParamNumeric(pw)) TextParseFail(ctx, "IsParamNumeric(data)");
                TextReadValue(ctx, &p, term);
            }
        }
        if (!inner) ids->Add(id);
    }
}

void TextCollectLeafIds(TextContext* ctx, const wchar* start, const wchar* end, Array<u32>* ids) {
    TextTraceBegin(ctx, start, end);
    bool hasRef = false;
    CollectSeq(ctx, start, end, ids, &hasRef);
    TextTraceEnd(ctx);
}

// ---- key lookup ----
static const wchar* KeySeq(TextContext* ctx, const wchar* p, const wchar* term, u32 wanted, u64* out) {
    for (;;) {
        if (!(p < term)) TextParseFail(ctx, "data < term");
        wchar w = *p;
        if (w == 0 || w == TERM_INTERMEDIATE) return p + 1;
        if (w == CONCAT_LITERAL) {
            p = SkipChars(ctx, p + 1, term);
            continue;
        }
        if (w == CONCAT_MARK) p++;
        u64 key;
        u32 id = ReadRef(ctx, &p, term, &key);
        if (id == wanted) *out = key;
        while (p < term && *p > CONCAT_LITERAL) {
            u32 pw = *p++;
            if (TextIsParamSegment(pw)) {
                p = KeySeq(ctx, p, term, wanted, out);
            } else if (TextIsParamLiteral(pw)) {
                p = SkipChars(ctx, p, term);
            } else {
                TextReadValue(ctx, &p, term);
            }
        }
    }
}

void TextFindKey(TextContext* ctx, const wchar* start, const wchar* end, u32 id, u64* key) {
    TextTraceBegin(ctx, start, end);
    KeySeq(ctx, start, end, id, key);
    TextTraceEnd(ctx);
}

// ---------------------------------------------------------------------------------------
// Templates and numbers
// ---------------------------------------------------------------------------------------

static wchar* PutAscii(wchar* at, const char* s) {
    while (*s) *at++ = (wchar)(u8)*s++;
    return at;
}

void TextFormatNumber(TextArray* dst, u32 n) {
    wchar digits[10];
    u32 count = 0;
    u32 v = n;
    do {
        digits[count++] = (wchar)(v % 10);
        v /= 10;
    } while (v && count < 10);
    // Ten digits, three "[sep]" tags and "[sing]" or "[plur]".
    wchar* at = TextArrayRoom(dst, 10 + 3 * 5 + 6);
    for (u32 i = count; i-- > 0;) {
        u32 digit = digits[i];
        if (!(digit < 10)) EdAssertFail("digit < 10", TEXT_ASSERT_FILE, TEXT_LINE_PARSE);
        *at++ = (wchar)(u'0' + digit);
        if (i && i % 3 == 0) at = PutAscii(at, "[sep]");
    }
    at = PutAscii(at, n == 1 ? "[sing]" : "[plur]");
    TextArrayCommit(dst, at);
}

// The words from p up to (not including) the first TERM_INTERMEDIATE or term.
static const wchar* RunEnd(const wchar* p, const wchar* term) {
    while (p < term && *p != TERM_INTERMEDIATE) p++;
    return p;
}

static u32 s_slotHash[10];  // StrHashIW of "num1%" .. "num6%", "str1%" .. "str3%"

static void InitSlotHashes() {
    if (s_slotHash[1]) return;
    static const char16_t* names[9] = {u"num1%", u"num2%", u"num3%", u"num4%", u"num5%",
                                       u"num6%", u"str1%", u"str2%", u"str3%"};
    for (u32 i = 0; i < 9; i++) s_slotHash[i + 1] = StrHashIW((const wchar*)names[i], 5);
}

static u32 SlotOfHash(u32 hash) {
    for (u32 i = 1; i <= 9; i++)
        if (s_slotHash[i] == hash) return i;
    return 0;
}

static u32 SlotOfParam(u32 word) {
    u32 kind = word - TEXT_PARAM_WORD_BASE;
    if (kind >= 10 && kind <= 12) return kind - 3;
    return kind;
}

// Skips one parameter's payload (p after its parameter word).
static const wchar* SkipParamPayload(TextContext* ctx, u32 pw, const wchar* p, const wchar* term) {
    if (TextIsParamLiteral(pw)) return SkipChars(ctx, p, term);
    if (TextIsParamSegment(pw)) {
        // A segment is skipped whole: walk it without collecting.
        for (;;) {
            if (!(p < term)) TextParseFail(ctx, "data < term");
            wchar w = *p;
            if (w == 0 || w == TERM_INTERMEDIATE) return p + 1;
            if (w == CONCAT_LITERAL) {
                p = SkipChars(ctx, p + 1, term);
                continue;
            }
            if (w == CONCAT_MARK) p++;
            u64 key;
            ReadRef(ctx, &p, term, &key);
            while (p < term && *p > CONCAT_LITERAL) {
                u32 inner = *p++;
                p = SkipParamPayload(ctx, inner, p, term);
            }
        }
    }
    TextReadValue(ctx, &p, term);
    return p;
}

// The end of a parameter list: the first word 0-3 at parameter level.
static const wchar* SkipParams(TextContext* ctx, const wchar* p, const wchar* term) {
    while (p < term && *p > CONCAT_LITERAL) {
        u32 pw = *p++;
        p = SkipParamPayload(ctx, pw, p, term);
    }
    return p;
}

static void WriteParam(TextContext* ctx, u32 pw, const wchar* p, const wchar* term, TextArray* dst) {
    if (TextIsParamLiteral(pw)) {
        const wchar* e = RunEnd(p, term);
        TextAppendWords(dst, p, (u32)(e - p));
    } else if (TextIsParamSegment(pw)) {
        for (;;) {
            if (!(p < term)) TextParseFail(ctx, "data < term");
            if (*p == TERM_INTERMEDIATE || *p == 0) return;
            if (*p != CONCAT_LITERAL) TextParseFail(ctx, "*data == CONCAT_LITERAL");
            p++;
            const wchar* e = RunEnd(p, term);
            TextAppendWords(dst, p, (u32)(e - p));
            p = e + 1;
        }
    } else {
        const wchar* q = p;
        TextFormatNumber(dst, TextReadValue(ctx, &q, term));
    }
}

// params points at the first parameter word (or the word that ends the reference).
static const wchar* ExpandTemplateIn(TextContext* ctx, const wchar* params, const wchar* term, const wchar* tmpl,
                                     TextArray* dst) {
    InitSlotHashes();
    const wchar* t = tmpl;
    for (;;) {
        const wchar* run = t;
        while (*t && *t != u'%') t++;
        if (t > run) {
            // String-file text is content from outside: a control word below the first
            // character would break the coded string it lands in. It is written as 0x1F,
            // which the final check of the decode refuses (logged, empty text).
            wchar* at = TextArrayRoom(dst, (u32)(t - run));
            for (const wchar* c = run; c < t; c++) *at++ = *c < STRING_CHAR_FIRST ? (wchar)0x1F : *c;
            TextArrayCommit(dst, at);
        }
        if (!*t) break;
        u32 slot = SlotOfHash(StrHashIW(t + 1, 5));
        if (t[1] == u'%') {
            dst->Add(u'%');
            t += 2;
            continue;
        }
        const wchar* close = t + 1;
        while (*close && *close != u'%') close++;
        if (!*close) break;
        t = close + 1;
        if (!slot) continue;
        const wchar* p = params;
        while (p < term && *p > CONCAT_LITERAL) {
            u32 pw = *p++;
            if (SlotOfParam(pw) == slot) {
                WriteParam(ctx, pw, p, term, dst);
                break;
            }
            p = SkipParamPayload(ctx, pw, p, term);
        }
    }
    return SkipParams(ctx, params, term);
}

const wchar* TextExpandTemplate(TextContext* ctx, const wchar* params, const wchar* tmpl, TextArray* dst) {
    const wchar* term = params;
    while (*term) term++;
    return ExpandTemplateIn(ctx, params, term + 1, tmpl, dst);
}

// ---------------------------------------------------------------------------------------
// Substitution pass
// ---------------------------------------------------------------------------------------

// Whether a segment's content (p after its parameter word) holds a string reference.
static bool SegmentHasRef(TextContext* ctx, const wchar* p, const wchar* term) {
    for (;;) {
        if (!(p < term)) TextParseFail(ctx, "data < term");
        wchar w = *p;
        if (w == 0 || w == TERM_INTERMEDIATE) return false;
        if (w == CONCAT_LITERAL) {
            p = SkipChars(ctx, p + 1, term);
            continue;
        }
        return true;
    }
}

namespace {
struct Substituter {
    TextContext* ctx;
    const wchar* term;
    u32 id;
    const wchar* text;
    TextArray* dst;
    Array<u32>* ids;

    void Copy(const wchar* from, const wchar* to) { TextAppendWords(dst, from, (u32)(to - from)); }

    // Returns the position after the sequence's terminator.
    const wchar* Seq(const wchar* p, bool* substituted, bool* remains) {
        for (;;) {
            if (!(p < term)) TextParseFail(ctx, "data < term");
            wchar w = *p;
            if (w == 0 || w == TERM_INTERMEDIATE) {
                dst->Add(w);
                return p + 1;
            }
            if (w == CONCAT_LITERAL) {
                const wchar* e = SkipChars(ctx, p + 1, term);
                Copy(p, e);
                p = e;
                continue;
            }
            const wchar* refStart = p;
            if (w == CONCAT_MARK) p++;
            u64 key;
            u32 refId = ReadRef(ctx, &p, term, &key);
            const wchar* params = p;
            bool ready = refId == id;
            if (ready) {
                const wchar* q = params;
                while (q < term && *q > CONCAT_LITERAL) {
                    u32 pw = *q++;
                    if (TextIsParamSegment(pw) && SegmentHasRef(ctx, q, term)) {
                        ready = false;
                        break;
                    }
                    q = SkipParamPayload(ctx, pw, q, term);
                }
            }
            if (ready) {
                dst->Add(CONCAT_LITERAL);
                p = ExpandTemplateIn(ctx, params, term, text, dst);
                dst->Add(TERM_INTERMEDIATE);
                *substituted = true;
                continue;
            }
            Copy(refStart, params);
            bool innerSubst = false;
            bool innerRemains = false;
            while (p < term && *p > CONCAT_LITERAL) {
                u32 pw = *p;
                if (TextIsParamSegment(pw)) {
                    dst->Add(*p++);
                    p = Seq(p, &innerSubst, &innerRemains);
                } else {
                    const wchar* e = SkipParamPayload(ctx, pw, p + 1, term);
                    Copy(p, e);
                    p = e;
                }
            }
            *remains = true;
            if (innerSubst && !innerRemains) ids->Add(refId);
        }
    }
};
}  // namespace

void TextSubstitute(TextContext* ctx, const wchar* start, const wchar* end, u32 id, const wchar* text,
                    TextArray* dst, Array<u32>* ids) {
    TextTraceBeginSubst(ctx, start, end, id, text);
    Substituter s{ctx, end, id, text, dst, ids};
    bool substituted = false;
    bool remains = false;
    s.Seq(start, &substituted, &remains);
    TextTraceEnd(ctx);
}

// ---------------------------------------------------------------------------------------
// Received text
// ---------------------------------------------------------------------------------------

namespace {
struct Converter {
    TextContext* ctx;
    const wchar* term;
    u32 first;
    u32 last;
    TextResolver resolver;
    TextArray* dst;

    const wchar* Seq(const wchar* p) {
        for (;;) {
            if (!(p < term)) TextParseFail(ctx, "data < term");
            wchar w = *p;
            if (w == 0 || w == TERM_INTERMEDIATE) {
                dst->Add(w);
                return p + 1;
            }
            if (w == CONCAT_LITERAL) {
                const wchar* e = SkipChars(ctx, p + 1, term);
                while (p < e) dst->Add(*p++);
                continue;
            }
            const wchar* refStart = p;
            if (w == CONCAT_MARK) p++;
            u64 key;
            ReadRef(ctx, &p, term, &key);
            while (refStart < p) dst->Add(*refStart++);
            while (p < term && *p > CONCAT_LITERAL) {
                u32 pw = *p;
                if (!TextIsParam(pw)) TextParseFail(ctx, "IsParam(data)");
                u32 kind = pw - TEXT_PARAM_WORD_BASE;
                if (kind >= first && kind <= last) {
                    p++;
                    u32 number = TextReadValue(ctx, &p, term);
                    // The resolver may build coded strings of its own (each with its
                    // own check): the trace of this walk is set aside meanwhile.
                    const wchar* savedStart = ctx->traceStart;
                    const wchar* savedEnd = ctx->traceEnd;
                    TextTraceEnd(ctx);
                    const wchar* s = resolver ? resolver(number) : nullptr;
                    ctx->traceStart = savedStart;
                    ctx->traceEnd = savedEnd;
                    if (s) {
                        dst->Add((wchar)(266 + (kind - first)));
                        while (*s) dst->Add(*s++);
                    } else {
                        dst->Add((wchar)(263 + (kind - first)));
                    }
                    dst->Add(TERM_INTERMEDIATE);
                } else if (TextIsParamSegment(pw)) {
                    dst->Add(*p++);
                    p = Seq(p);
                } else {
                    const wchar* e = SkipParamPayload(ctx, pw, p + 1, term);
                    while (p < e) dst->Add(*p++);
                }
            }
        }
    }
};
}  // namespace

void TextConvertReceived(TextContext* ctx, const wchar* start, const wchar* end, u32 firstKind, u32 lastKind,
                         TextResolver resolver, TextArray* dst) {
    TextTraceBegin(ctx, start, end);
    Converter c{ctx, end, firstKind, lastKind, resolver, dst};
    c.Seq(start);
    TextTraceEnd(ctx);
}

// ---------------------------------------------------------------------------------------
// Encoder
// ---------------------------------------------------------------------------------------

void TextEncodeValue(TextArray* dst, u32 n) {
    if (n > WORD_VALUE_RANGE - 1) {
        u64 power = WORD_VALUE_RANGE;
        while (n / power > WORD_VALUE_RANGE - 1) power *= WORD_VALUE_RANGE;
        for (; power >= WORD_VALUE_RANGE; power /= WORD_VALUE_RANGE)
            dst->Add((wchar)(((n / power) % WORD_VALUE_RANGE) + WORD_VALUE_BASE + WORD_BIT_MORE));
    }
    dst->Add((wchar)((n % WORD_VALUE_RANGE) + WORD_VALUE_BASE));
}

static void TextEncodeStart(TextArray* dst) {
    if (dst->count) {
        if (dst->data[dst->count - 1] != 0) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_INVALID_STRING);
        dst->data[dst->count - 1] = CONCAT_MARK;
    }
}

static void TextEncodeFinish(TextArray* dst) {
    if (!dst->count) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_ENCODE_FINISH);
    wchar last = dst->data[dst->count - 1];
    if (last == 0 || last == CONCAT_MARK || last == CONCAT_LITERAL)
        EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_ENCODE_FINISH);
    dst->Add(0);
}

static void EncodeParams(TextArray* dst, u32 kind, va_list* rest) {
    while (kind != 0) {
        dst->Add((wchar)(TEXT_PARAM_WORD_BASE + kind));
        if (kind >= 7 && kind <= 9) {
            const wchar* text = va_arg(*rest, const wchar*);
            if (!text) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_NULL_PARAM);
            // Each character with its escape, and the terminator.
            wchar* at = TextArrayRoom(dst, 2 * TextCodedLength(text) + 1);
            for (; *text; text++) {
                wchar c = *text;
                // Control characters have no word of their own: they are left out.
                if (c < STRING_CHAR_FIRST) continue;
                if (c == u'[' || c == u'\\' || c == u']') *at++ = u'\\';
                *at++ = c;
            }
            *at++ = TERM_INTERMEDIATE;
            TextArrayCommit(dst, at);
        } else if (kind >= 10 && kind <= 12) {
            const wchar* nested = va_arg(*rest, const wchar*);
            if (!nested) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_NULL_PARAM);
            TextAppendWords(dst, nested, TextCodedLength(nested));
            dst->Add(TERM_INTERMEDIATE);
        } else {
            TextEncodeValue(dst, va_arg(*rest, u32));
        }
        kind = va_arg(*rest, u32);
    }
}

void TextEncodeFormat(TextContext* ctx, TextArray* dst, u32 id, u32 firstKind, va_list* rest) {
    TextEncodeStart(dst);
    if (ctx->encryptedBits && id < ctx->encryptedCount && (ctx->encryptedBits[id / 32] >> (id % 32) & 1)) {
        LogPrintf(2, "Text: Encoding encrypted string (%u). Check this string's security field.", id);
        id = 0;
    }
    TextEncodeValue(dst, id);
    EncodeParams(dst, firstKind, rest);
    TextEncodeFinish(dst);
}

void TextEncodeFromCoded(TextContext* ctx, TextArray* dst, const CodedString* coded, u32 firstKind, va_list* rest) {
    if (!coded) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_NULL_STRING);
    TextEncodeStart(dst);
    const wchar* p = coded;
    for (int part = 0; part < 2; part++) {
        if (part == 1 && !(*p & WORD_BIT_MORE)) break;
        for (;;) {
            wchar w = *p++;
            if ((w & ~WORD_BIT_MORE) < WORD_VALUE_BASE) {
                TextTraceEnd(ctx);
                EdAssertFail("(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE", TEXT_ASSERT_FILE, TEXT_LINE_PARSE);
            }
            dst->Add(w);
            if (!(w & WORD_BIT_MORE)) break;
        }
    }
    EncodeParams(dst, firstKind, rest);
    TextEncodeFinish(dst);
}

void TextEncodeAppendCoded(TextContext* ctx, TextArray* dst, const CodedString* coded) {
    (void)ctx;
    TextEncodeStart(dst);
    TextAppendWords(dst, coded, TextCodedLength(coded));
    TextEncodeFinish(dst);
}
