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

namespace {

// Logs words as "%04x " groups, eight per line.
void TextDumpWords(const wchar* p, const wchar* end) {
    char line[64];
    while (p < end) {
        u32 n = 0;
        line[0] = 0;
        for (u32 i = 0; i < 8 && p < end; i++, p++) n += (u32)StrPrintfA(line + n, sizeof(line) - n, "%04x ", (u32)*p);
        LogPrintf(2, "%s", line);
    }
    LogPrintf(2, "");
}

}  // namespace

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
// The walker
// ---------------------------------------------------------------------------------------
//
// Every pass over a coded string walks it the same way and checks each word as it goes. A
// sequence is a run of elements up to its terminator (0 at the end of the string, word 1 at
// the end of a segment). An element is a literal run (word 3, characters, word 1) or a
// reference: an optional word 2, its id, an optional key, then its parameters, each a
// numeric value, characters up to word 1, or a segment (a nested sequence). A strict walk
// reports a broken rule through TextParseFail; a lax one (the check of text that may be
// malformed) answers null instead. What a pass does at each element is its visitor's.

namespace {

struct TextWalk;

// A visitor that walks on and does nothing; passes override what they need:
//   End(at)                               the terminator at `at`
//   Literal(start, end)                   a literal run; end is after its word 1
//   Ref(walk, start, id, key, params)     a reference from start; params is its first
//                                         parameter word. Answers the position after its
//                                         parameters, or null.
//   Param(walk, word, payload)            one parameter; answers the position after it.
template <class Derived>
struct TextVisitor {
    void End(const wchar*) {}
    void Literal(const wchar*, const wchar*) {}
    const wchar* Ref(TextWalk& walk, const wchar* start, u32 id, u64 key, const wchar* params);
    const wchar* Param(TextWalk& walk, u32 word, const wchar* payload);
    Derived& Self() { return *static_cast<Derived*>(this); }
};

struct TextWalk {
    TextContext* ctx;
    const wchar* term;
    bool strict;
    u32 depth;

    TextWalk(TextContext* context, const wchar* end, bool isStrict)
        : ctx(context), term(end), strict(isStrict), depth(0) {}

    const wchar* Fail(const char* expression) {
        if (strict) TextParseFail(ctx, expression);
        return nullptr;
    }

    // Characters up to and including word 1.
    const wchar* Chars(const wchar* p) {
        for (;;) {
            if (!(p < term)) return Fail("data < term");
            wchar w = *p++;
            if (w == TERM_INTERMEDIATE) return p;
            if (w < STRING_CHAR_FIRST) return Fail("(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
        }
    }

    // A value: words with WORD_BIT_MORE, then one without.
    template <class T>
    const wchar* Value(const wchar* p, T* out) {
        T value = 0;
        for (;;) {
            if (!(p < term)) return Fail("data < term");
            u32 w = *p++;
            if ((w & ~WORD_BIT_MORE) < WORD_VALUE_BASE) return Fail("(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
            if (!(w & WORD_BIT_MORE)) {
                *out = value + w - WORD_VALUE_BASE;
                return p;
            }
            value = (value + (w & 0x7FFF) - WORD_VALUE_BASE) * WORD_VALUE_RANGE;
        }
    }

    // A sequence, from its first element to after its terminator.
    template <class V>
    const wchar* Seq(const wchar* p, V& v) {
        for (;;) {
            if (!(p < term)) return Fail("data < term");
            wchar w = *p;
            if (w == 0 || w == TERM_INTERMEDIATE) {
                if (w == TERM_INTERMEDIATE ? !(p + 1 < term) : !(p + 1 == term))
                    return Fail(w == TERM_INTERMEDIATE ? "data + 1 < term" : "data + 1 == term");
                v.End(p);
                return p + 1;
            }
            if (w == CONCAT_LITERAL) {
                const wchar* end = Chars(p + 1);
                if (!end) return nullptr;
                v.Literal(p, end);
                p = end;
                continue;
            }
            const wchar* start = p;
            if (w == CONCAT_MARK) p++;
            u32 id = 0;
            u64 key = 0;
            p = Value(p, &id);
            if (p && p < term && (*p & WORD_BIT_MORE)) p = Value(p, &key);
            if (p) p = v.Ref(*this, start, id, key, p);
            if (!p) return nullptr;
        }
    }

    // A reference's parameters, up to the word (0-3) after them.
    template <class V>
    const wchar* Params(const wchar* p, V& v) {
        for (;;) {
            if (!(p < term)) return Fail("data < term");
            u32 w = *p;
            if (w <= CONCAT_LITERAL) return p;
            if (!TextIsParam(w)) return Fail("IsParam(data)");
            p = v.Param(*this, w, p + 1);
            if (!p) return nullptr;
        }
    }

    // One parameter's payload; a segment is walked with the visitor.
    template <class V>
    const wchar* Payload(u32 word, const wchar* p, V& v) {
        if (TextIsParamSegment(word)) {
            if (depth + 1 >= TEXT_MAX_DEPTH) return Fail("!IsParamSegment(data)");
            depth++;
            const wchar* end = Seq(p, v);
            depth--;
            if (end && end[-1] != TERM_INTERMEDIATE) return Fail("data + 1 < term");
            return end;
        }
        if (TextIsParamLiteral(word)) return Chars(p);
        u32 value;
        return Value(p, &value);
    }
};

template <class Derived>
const wchar* TextVisitor<Derived>::Ref(TextWalk& walk, const wchar*, u32, u64, const wchar* params) {
    return walk.Params(params, Self());
}

template <class Derived>
const wchar* TextVisitor<Derived>::Param(TextWalk& walk, u32 word, const wchar* payload) {
    return walk.Payload(word, payload, Self());
}

// Walks and checks only.
struct Pass : TextVisitor<Pass> {};

// Whether the sequences walked hold a reference.
struct FindsRef : TextVisitor<FindsRef> {
    bool found = false;
    const wchar* Ref(TextWalk& walk, const wchar*, u32, u64, const wchar* params) {
        found = true;
        return walk.Params(params, *this);
    }
};

// Copies what it walks into dst; a pass that rewrites some references derives from it.
template <class Derived>
struct TextCopier : TextVisitor<Derived> {
    TextArray* dst;
    explicit TextCopier(TextArray* out) : dst(out) {}
    void Copy(const wchar* from, const wchar* to) { TextAppendWords(dst, from, (u32)(to - from)); }
    void End(const wchar* at) { dst->Add(*at); }
    void Literal(const wchar* start, const wchar* end) { Copy(start, end); }
    const wchar* Param(TextWalk& walk, u32 word, const wchar* payload) {
        if (TextIsParamSegment(word)) {
            dst->Add((wchar)word);
            return walk.Payload(word, payload, this->Self());
        }
        const wchar* end = walk.Payload(word, payload, this->Self());
        Copy(payload - 1, end);
        return end;
    }
};

}  // namespace

const wchar* TextCheck(TextContext* ctx, const wchar* start, const wchar* end, bool strict) {
    TextWalk walk(ctx, end, strict);
    Pass pass;
    return walk.Seq(start, pass);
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

bool TextIsValidCodedNested(const wchar* text, u32 depth) {
    if (!TextIsValidCoded(text)) return false;
    const wchar* end = text + TextCodedLength(text) + 1;
    TextWalk walk(nullptr, end, false);
    walk.depth = depth;
    Pass pass;
    return walk.Seq(text, pass) == end;
}

u32 TextReadValue(TextContext* ctx, const wchar** data, const wchar* term) {
    TextWalk walk(ctx, term, true);
    u32 value = 0;
    *data = walk.Value(*data, &value);
    return value;
}

// ---- leaf ids ----

namespace {
// Adds the id of every reference whose segments hold no reference, innermost first.
struct CollectIds : TextVisitor<CollectIds> {
    Array<u32>* ids;
    bool hasRef = false;
    explicit CollectIds(Array<u32>* out) : ids(out) {}
    const wchar* Ref(TextWalk& walk, const wchar*, u32 id, u64, const wchar* params) {
        hasRef = true;
        CollectIds inner(ids);
        const wchar* end = walk.Params(params, inner);
        if (!inner.hasRef) ids->Add(id);
        return end;
    }
};
}  // namespace

void TextCollectLeafIds(TextContext* ctx, const wchar* start, const wchar* end, Array<u32>* ids) {
    TextTraceBegin(ctx, start, end);
    TextWalk walk(ctx, end, true);
    CollectIds collect(ids);
    walk.Seq(start, collect);
    TextTraceEnd(ctx);
}

// ---- key lookup ----

namespace {
// The key of the references with the wanted id (the last one walked wins).
struct FindKey : TextVisitor<FindKey> {
    u32 wanted;
    u64* out;
    FindKey(u32 id, u64* key) : wanted(id), out(key) {}
    const wchar* Ref(TextWalk& walk, const wchar*, u32 id, u64 key, const wchar* params) {
        if (id == wanted) *out = key;
        return walk.Params(params, *this);
    }
};
}  // namespace

void TextFindKey(TextContext* ctx, const wchar* start, const wchar* end, u32 id, u64* key) {
    TextTraceBegin(ctx, start, end);
    TextWalk walk(ctx, end, true);
    FindKey find(id, key);
    walk.Seq(start, find);
    TextTraceEnd(ctx);
}

// ---------------------------------------------------------------------------------------
// Templates and numbers
// ---------------------------------------------------------------------------------------

namespace {

wchar* PutAscii(wchar* at, const char* s) {
    while (*s) *at++ = (wchar)(u8)*s++;
    return at;
}

}  // namespace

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

namespace {

// The words from p up to (not including) the first TERM_INTERMEDIATE or term.
const wchar* RunEnd(const wchar* p, const wchar* term) {
    while (p < term && *p != TERM_INTERMEDIATE) p++;
    return p;
}

u32 s_slotHash[10];  // StrHashIW of "num1%" .. "num6%", "str1%" .. "str3%"

void InitSlotHashes() {
    if (s_slotHash[1]) return;
    static const char16_t* names[9] = {u"num1%", u"num2%", u"num3%", u"num4%", u"num5%",
                                       u"num6%", u"str1%", u"str2%", u"str3%"};
    for (u32 i = 0; i < 9; i++) s_slotHash[i + 1] = StrHashIW((const wchar*)names[i], 5);
}

u32 SlotOfHash(u32 hash) {
    for (u32 i = 1; i <= 9; i++)
        if (s_slotHash[i] == hash) return i;
    return 0;
}

u32 SlotOfParam(u32 word) {
    u32 kind = word - TEXT_PARAM_WORD_BASE;
    if (kind >= 10 && kind <= 12) return kind - 3;
    return kind;
}

// Skips one parameter's payload (p after its parameter word).
const wchar* SkipParamPayload(TextContext* ctx, u32 pw, const wchar* p, const wchar* term) {
    TextWalk walk(ctx, term, true);
    Pass pass;
    return walk.Payload(pw, p, pass);
}

// The end of a parameter list: the first word 0-3 at parameter level.
const wchar* SkipParams(TextContext* ctx, const wchar* p, const wchar* term) {
    TextWalk walk(ctx, term, true);
    Pass pass;
    return walk.Params(p, pass);
}

// The characters of a segment parameter, which holds literal runs only.
struct SegmentText : TextVisitor<SegmentText> {
    TextArray* dst;
    explicit SegmentText(TextArray* out) : dst(out) {}
    void Literal(const wchar* start, const wchar* end) { TextAppendWords(dst, start + 1, (u32)(end - start - 2)); }
    const wchar* Ref(TextWalk& walk, const wchar*, u32, u64, const wchar*) {
        return walk.Fail("*data == CONCAT_LITERAL");
    }
};

void WriteParam(TextContext* ctx, u32 pw, const wchar* p, const wchar* term, TextArray* dst) {
    if (TextIsParamLiteral(pw)) {
        const wchar* e = RunEnd(p, term);
        TextAppendWords(dst, p, (u32)(e - p));
    } else if (TextIsParamSegment(pw)) {
        TextWalk walk(ctx, term, true);
        SegmentText text(dst);
        walk.Payload(pw, p, text);
    } else {
        TextFormatNumber(dst, TextReadValue(ctx, &p, term));
    }
}

// params points at the first parameter word (or the word that ends the reference).
const wchar* ExpandTemplateIn(TextContext* ctx, const wchar* params, const wchar* term, const wchar* tmpl,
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

}  // namespace

const wchar* TextExpandTemplate(TextContext* ctx, const wchar* params, const wchar* tmpl, TextArray* dst) {
    const wchar* term = params;
    while (*term) term++;
    return ExpandTemplateIn(ctx, params, term + 1, tmpl, dst);
}

// ---------------------------------------------------------------------------------------
// Substitution pass
// ---------------------------------------------------------------------------------------

namespace {
// Copies the sequence, replacing every reference to the string that arrived (whose
// segments hold no reference) with the expansion of its text; ids gets every reference
// that becomes a leaf by it.
struct Substitute : TextCopier<Substitute> {
    TextContext* ctx;
    const wchar* term;
    u32 id;
    const wchar* text;
    Array<u32>* ids;
    bool substituted = false;
    bool remains = false;

    Substitute(TextContext* c, const wchar* end, u32 arrived, const wchar* t, TextArray* out, Array<u32>* leaves)
        : TextCopier(out), ctx(c), term(end), id(arrived), text(t), ids(leaves) {}

    const wchar* Ref(TextWalk& walk, const wchar* start, u32 refId, u64, const wchar* params) {
        if (refId == id) {
            FindsRef segments;
            walk.Params(params, segments);
            if (!segments.found) {
                dst->Add(CONCAT_LITERAL);
                const wchar* end = ExpandTemplateIn(ctx, params, term, text, dst);
                dst->Add(TERM_INTERMEDIATE);
                substituted = true;
                return end;
            }
        }
        Copy(start, params);
        Substitute inner(ctx, term, id, text, dst, ids);
        const wchar* end = walk.Params(params, inner);
        remains = true;
        if (inner.substituted && !inner.remains) ids->Add(refId);
        return end;
    }
};
}  // namespace

void TextSubstitute(TextContext* ctx, const wchar* start, const wchar* end, u32 id, const wchar* text,
                    TextArray* dst, Array<u32>* ids) {
    TextTraceBeginSubst(ctx, start, end, id, text);
    TextWalk walk(ctx, end, true);
    Substitute substitute(ctx, end, id, text, dst, ids);
    walk.Seq(start, substitute);
    TextTraceEnd(ctx);
}

// ---------------------------------------------------------------------------------------
// Received text
// ---------------------------------------------------------------------------------------

namespace {
// Copies the sequence, replacing numeric parameters of the kinds first-last by the text
// the resolver gives for their number.
struct Convert : TextCopier<Convert> {
    TextContext* ctx;
    u32 first;
    u32 last;
    TextResolver resolver;

    Convert(TextContext* c, u32 firstKind, u32 lastKind, TextResolver resolve, TextArray* out)
        : TextCopier(out), ctx(c), first(firstKind), last(lastKind), resolver(resolve) {}

    const wchar* Ref(TextWalk& walk, const wchar* start, u32, u64, const wchar* params) {
        Copy(start, params);
        return walk.Params(params, *this);
    }

    const wchar* Param(TextWalk& walk, u32 word, const wchar* payload) {
        u32 kind = word - TEXT_PARAM_WORD_BASE;
        if (kind >= first && kind <= last) {
            u32 number = 0;
            const wchar* end = walk.Value(payload, &number);
            // The resolver may build coded strings of its own (each with its own check):
            // the trace of this walk is set aside meanwhile.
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
            return end;
        }
        return TextCopier::Param(walk, word, payload);
    }
};
}  // namespace

void TextConvertReceived(TextContext* ctx, const wchar* start, const wchar* end, u32 firstKind, u32 lastKind,
                         TextResolver resolver, TextArray* dst) {
    TextTraceBegin(ctx, start, end);
    TextWalk walk(ctx, end, true);
    Convert convert(ctx, firstKind, lastKind, resolver, dst);
    walk.Seq(start, convert);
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

namespace {

void TextEncodeStart(TextArray* dst) {
    if (dst->count) {
        if (dst->data[dst->count - 1] != 0) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_INVALID_STRING);
        dst->data[dst->count - 1] = CONCAT_MARK;
    }
}

void TextEncodeFinish(TextArray* dst) {
    if (!dst->count) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_ENCODE_FINISH);
    wchar last = dst->data[dst->count - 1];
    if (last == 0 || last == CONCAT_MARK || last == CONCAT_LITERAL)
        EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_ENCODE_FINISH);
    dst->Add(0);
}

void EncodeParams(TextArray* dst, u32 kind, va_list* rest) {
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

}  // namespace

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
