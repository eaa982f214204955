// Grammar fix-ups: the tags in square brackets that the string texts carry (articles,
// plural endings, Korean particles, digit groups, gender alternatives) are resolved for
// the request's language into the final display text.
#include "Text/TextFixup.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Text/TextInternal.h"

// Turns one run of tagged text into display text in three passes over a token list held in the
// context. The run is first cut into words, markup, tags and other characters; each tag is then
// matched to a row of a hash-sorted table built on first use; last, the tokens are walked in
// order, plain text is copied and tags write their endings, particles or articles. Articles look
// ahead in the tokens for gender and number, suffixes look back, and some tags also rewrite the
// end of the output. The token list must be empty on entry and is emptied again on exit.
enum : u32 {
    FIXUP_TAG = 0,
    FIXUP_MARKUP = 1,
    FIXUP_WORD = 2,
    FIXUP_OTHER = 3,
};

// Stands for "no character to drop" in a token's skip field and in the drop argument of
// TextFixupAppendText, where it is compared with text positions.
#define FIXUP_NO_DROP 0xFFFFFFFFu

// ---------------------------------------------------------------------------------------
// The tag table
// ---------------------------------------------------------------------------------------

// Names of the table rows. The two female overrides are known by their hashes; the names
// given to them here are ones that hash to those values.
struct FixupName {
    u32 language;
    u32 kind;
    const char16_t* name;
    u32 hash;  // used when name is null
    u32 position;
};

namespace {

// Rows may share a name and are then told apart by language and position: "n" directly after a
// word is a German plural ending, at the start of a word the neuter property. TEXT_FIXUP_TAG_COUNT
// has to match the number of rows, since missing ones would be zero-filled and enter the table
// with hash 0.
const FixupName s_names[TEXT_FIXUP_TAG_COUNT] = {
    {18, 4, u"ixa_mnx", 0x0477E01Au, 1},
    {18, 4, u"m", 0, 1},
    {18, 4, u"proper", 0, 1},
    {18, 4, u"u", 0, 1},
    {4, 3, u"e", 0, 0},
    {3, 3, u"e", 0, 0},
    {1, 6, u"과와", 0, 2},
    {3, 5, u"einem", 0, 2},
    {18, 4, u"pn", 0, 1},
    {18, 4, u"pf", 0, 1},
    {3, 5, u"den", 0, 2},
    {0, 5, u"an", 0, 2},
    {18, 4, u"nosep", 0, 1},
    {5, 3, u"s", 0, 0},
    {0, 3, u"s", 0, 0},
    {2, 3, u"s", 0, 0},
    {3, 3, u"s", 0, 0},
    {4, 3, u"_", 0, 0},
    {18, 4, u"f", 0, 1},
    {18, 1, u"rbracket", 0, 2},
    {1, 6, u"은는", 0, 2},
    {3, 3, u"en", 0, 0},
    {5, 5, u"un", 0, 2},
    {2, 5, u"un", 0, 2},
    {4, 5, u"un", 0, 2},
    {18, 4, u"plur", 0, 2},
    {4, 3, u"a", 0, 0},
    {3, 5, u"eines", 0, 2},
    {5, 5, u"el", 0, 2},
    {18, 1, u"lbracket", 0, 2},
    {4, 3, u"hi", 0, 0},
    {4, 3, u"i", 0, 0},
    {1, 6, u"으로로", 0, 2},
    {3, 3, u"er", 0, 0},
    {18, 1, u"sep", 0, 2},
    {3, 5, u"der", 0, 2},
    {18, 4, u"unkuzav", 0x7E23DCAAu, 1},
    {18, 2, u"f:\"", 0, 0},
    {3, 5, u"des", 0, 2},
    {3, 5, u"einen", 0, 2},
    {18, 1, u"null", 0, 2},
    {3, 3, u"n", 0, 0},
    {18, 4, u"n", 0, 1},
    {18, 4, u"sing", 0, 2},
    {2, 5, u"le", 0, 2},
    {18, 4, u"p", 0, 1},
    {5, 3, u"es", 0, 0},
    {3, 5, u"ein", 0, 2},
    {0, 5, u"the", 0, 2},
    {2, 3, u"al", 0, 0},
    {18, 4, u"pm", 0, 1},
    {3, 5, u"dem", 0, 2},
    {1, 6, u"이가", 0, 2},
    {4, 5, u"il", 0, 2},
    {18, 3, u"\"", 0, 0},
    {18, 0, u"b", 0, 2},
    {1, 6, u"을를", 0, 2},
    {18, 3, u"pl:\"", 0, 0},
    {2, 3, u"x", 0, 0},
};

TextFixupTag s_fixupTable[TEXT_FIXUP_TAG_COUNT];
bool s_tableReady;

// Has to be the same hash function as in TagHash, because table names and names cut out of the
// text are compared by hash alone.
u32 H(const char16_t* name) { return StrHashIW((const wchar*)name, -1); }

// Hashes of the tags the rules name.
u32 hM, hF, hN, hPM, hPF, hPN, hP, hPLUR, hSING, hPROPER, hU, hNOSEP, hB;
// The names of the quoted forms include their opening quotation mark, as TagParts cuts them that
// way.
u32 hSEP, hLBR, hRBR, hQUOTE, hPLQUOTE;
u32 hAN, hTHE, hS, hUN, hLE, hX, hAL, hE, hEN, hER, hA, hI, hHI, hUNDER, hES, hIL, hEL;
u32 hDER, hDEN, hDEM, hDES, hEIN, hEINEN, hEINEM, hEINES;
// The index is also the row of the forms table in Korean, so both must keep the same order.
u32 hKO[5];

void FixupInit() {
    if (s_tableReady) return;
    for (u32 i = 0; i < TEXT_FIXUP_TAG_COUNT; i++) {
        const FixupName& n = s_names[i];
        s_fixupTable[i] = TextFixupTag{n.language, n.kind, n.name ? H(n.name) : n.hash, n.position, n.name};
    }
    // Sorted by hash; rows with equal hashes keep their order.
    for (u32 i = 1; i < TEXT_FIXUP_TAG_COUNT; i++) {
        TextFixupTag row = s_fixupTable[i];
        u32 j = i;
        while (j > 0 && s_fixupTable[j - 1].hash > row.hash) {
            s_fixupTable[j] = s_fixupTable[j - 1];
            j--;
        }
        s_fixupTable[j] = row;
    }
    hM = H(u"m"), hF = H(u"f"), hN = H(u"n"), hPM = H(u"pm"), hPF = H(u"pf"), hPN = H(u"pn");
    hP = H(u"p"), hPLUR = H(u"plur"), hSING = H(u"sing"), hPROPER = H(u"proper"), hU = H(u"u");
    hNOSEP = H(u"nosep"), hB = H(u"b"), hSEP = H(u"sep"), hLBR = H(u"lbracket"), hRBR = H(u"rbracket");
    hQUOTE = H(u"\""), hPLQUOTE = H(u"pl:\"");
    hAN = H(u"an"), hTHE = H(u"the"), hS = H(u"s"), hUN = H(u"un"), hLE = H(u"le"), hX = H(u"x");
    hAL = H(u"al"), hE = H(u"e"), hEN = H(u"en"), hER = H(u"er"), hA = H(u"a"), hI = H(u"i");
    hHI = H(u"hi"), hUNDER = H(u"_"), hES = H(u"es"), hIL = H(u"il"), hEL = H(u"el");
    hDER = H(u"der"), hDEN = H(u"den"), hDEM = H(u"dem"), hDES = H(u"des");
    hEIN = H(u"ein"), hEINEN = H(u"einen"), hEINEM = H(u"einem"), hEINES = H(u"eines");
    hKO[0] = H(u"이가"), hKO[1] = H(u"은는"), hKO[2] = H(u"을를"), hKO[3] = H(u"과와"), hKO[4] = H(u"으로로");
    // Set last, so that the early return is taken only when both the sorted table and the hash
    // variables are filled.
    s_tableReady = true;
}

}  // namespace

const TextFixupTag* TextFixupTable() {
    FixupInit();
    return s_fixupTable;
}

// A binary search finds the first row with the hash, then the rows sharing it are tried in turn.
// For "s" in German directly after a word, the Spanish, English and French rows are passed over
// before the German one fits.
const TextFixupTag* TextFixupLookup(u32 hash, u32 language, u32 position) {
    FixupInit();
    u32 lo = 0, hi = TEXT_FIXUP_TAG_COUNT;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (s_fixupTable[mid].hash < hash) {
            lo = mid + 1;
        } else {
            // An equal hash also moves the upper bound down, so the search ends on the first of
            // several equal rows and the scan below misses none.
            hi = mid;
        }
    }
    for (u32 i = lo; i < TEXT_FIXUP_TAG_COUNT && s_fixupTable[i].hash == hash; i++) {
        const TextFixupTag* r = &s_fixupTable[i];
        if ((r->language == language || r->language == 18) && (r->position == position || r->position == 2)) return r;
    }
    return nullptr;
}

// Digits, ASCII letters and everything from 0xC0 up form words; control words, ASCII punctuation
// and the range up to 0xBF separate them. Tokenizing and ReplaceWord both rely on this one
// definition of where a word ends.
bool TextFixupIsSeparator(wchar c) {
    return c <= 0x2F || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0xBF);
}

// ---------------------------------------------------------------------------------------
// One run
// ---------------------------------------------------------------------------------------

namespace {

// The order matters: each plural value is its singular plus 3, which TextFixupGenderNumber uses to
// convert one into the other.
enum Gender { G_M, G_F, G_N, G_PM, G_PF, G_PN };

// The state for one run. The tokens stay in place while output is written, so a handler given the
// index t of its tag can look both ways from there.
struct Fixer {
    TextContext* ctx;
    TextArray* dst;
    u32 base;  // output before this run is never touched
    const wchar* text;
    u32 language;
    // Applies only when the run has no override tag; see TextFixupForcedFemale.
    u32 female;
    Array<TextFixupToken>* toks;
    u32 n;

    TextFixupToken& T(u32 i) { return toks->data[i]; }
    bool IsTag(u32 i) { return T(i).kind == FIXUP_TAG; }
    // Reads the row, so it is valid only after Lookup, which leaves no tag token without one.
    bool Is(u32 i, u32 hash) { return IsTag(i) && T(i).row->hash == hash; }
    // The kind is checked as well because a hash alone is ambiguous: the German suffix "n" and the
    // neuter property share theirs.
    bool IsProp(u32 i, u32 hash) { return Is(i, hash) && T(i).row->kind == 4; }
    // An article or "[b]" ends every scan.
    bool Stops(u32 i) { return IsTag(i) && (T(i).row->kind == 5 || T(i).row->kind == 0); }
    // Only the first character decides, so "3rd" counts as a number. Scans use this to let a count
    // stand between an article and its [plur] tag.
    bool WordNotDigit(u32 i) {
        wchar c = text[T(i).start];
        return T(i).kind == FIXUP_WORD && !(c >= u'0' && c <= u'9');
    }

    // ---- tokens ----
    void AddOther(u32 start, u32 end) {
        if (toks->count) {
            TextFixupToken* last = toks->Last();
            // Adjacent other characters grow one token: a comma at 3 and a space at 4 become a
            // single token 3 to 4.
            if (last->kind == FIXUP_OTHER && !last->row && last->end + 1 == start) {
                last->end = end;
                return;
            }
        }
        Push(TextFixupToken{start, end, FIXUP_OTHER, FIXUP_NO_DROP, nullptr});
    }

    // Every token covers at least one character: the list has room for them all at once.
    void Push(const TextFixupToken& t) { toks->data[toks->count++] = t; }

    // A bracketed token from i to its closing character (a tag ends at a second opening
    // bracket too): added with its kind -> the position after it; an unclosed one is one
    // character of other text.
    u32 AddBracketed(u32 i, wchar close, bool stopAtOpen, u32 kind) {
        u32 j = i + 1;
        while (text[j] && text[j] != close && !(stopAtOpen && text[j] == text[i])) j++;
        // Reached at the end of the text or at a second opening bracket. In "[a[b]" the search
        // from 0 stops at 2, so the first bracket becomes plain text, "a" a word, and "[b]" is
        // still found as a tag.
        if (text[j] != close) {
            AddOther(i, i);
            return i + 1;
        }
        Push(TextFixupToken{i, j, kind, FIXUP_NO_DROP, nullptr});
        return j + 1;
    }

    // Cuts the text from left to right without gaps, so copying all tokens would give back the
    // source: "cats[s]" becomes a word 0 to 3 and a tag 4 to 6.
    void TextFixupTokenize() {
        toks->Reserve(toks->count + TextCodedLength(text), toks->count);
        u32 i = 0;
        while (text[i]) {
            wchar c = text[i];
            if (c == u'[') {
                i = AddBracketed(i, u']', true, FIXUP_TAG);
            } else if (c == u'<') {
                i = AddBracketed(i, u'>', false, FIXUP_MARKUP);
            } else if (c == u'\\') {
                // A backslash at the end of a run escapes nothing.
                u32 end = text[i + 1] >= STRING_CHAR_FIRST ? i + 1 : i;
                // Backslash and escaped character go into the same token, so an escaped bracket
                // opens no tag and TextFixupAppendText sees the pair together when it removes the
                // backslash.
                AddOther(i, end);
                i = end + 1;
            } else if (TextFixupIsSeparator(c)) {
                AddOther(i, i);
                i++;
            } else {
                u32 j = i;
                while (text[j] && !TextFixupIsSeparator(text[j])) j++;
                Push(TextFixupToken{i, j - 1, FIXUP_WORD, FIXUP_NO_DROP, nullptr});
                i = j;
            }
        }
        n = toks->count;
    }

    // The name's extent and, for the quoted form, the argument's.
    void TagParts(u32 i, u32* nameStart, u32* nameLen, u32* argStart, u32* argEnd) {
        u32 s = T(i).start + 1;
        u32 e = T(i).end;  // the closing bracket
        *nameStart = s;
        *nameLen = e - s;
        *argStart = *argEnd = 0;
        // In [pl:"mice"] starting at 0, the name is the four characters from 1 to 4, including the
        // first quotation mark, and the argument runs from 5 up to but not including 9. The
        // minimum length keeps the tag ["] a plain name, as its single mark cannot both open and
        // close an argument.
        if (e - s >= 2 && text[e - 1] == u'"') {
            u32 q = s;
            while (text[q] != u'"') q++;
            *nameLen = q - s + 1;
            *argStart = q + 1;
            *argEnd = e - 1;  // exclusive: the last quotation mark
        }
    }

    // Leaves the argument out, so all tags of one quoted form find the same row whatever word they
    // carry.
    u32 TagHash(u32 i) {
        u32 s, len, a, b;
        TagParts(i, &s, &len, &a, &b);
        return StrHashIW(text + s, (int)len);
    }

    void Lookup() {
        // Position 1 means a word may start here, 0 that a word has just ended. Tags leave it
        // unchanged, so in "[m]cat[s]" the first tag is looked up with 1 and the last with 0, and
        // several tags may follow each other at either place.
        u32 position = 1;
        for (u32 i = 0; i < n; i++) {
            TextFixupToken& t = T(i);
            if (t.kind == FIXUP_MARKUP || t.kind == FIXUP_OTHER) {
                position = 1;
                continue;
            }
            if (t.kind == FIXUP_WORD) {
                position = 0;
                continue;
            }
            u32 hash = TagHash(i);
            const TextFixupTag* row = TextFixupLookup(hash, language, position);
            // A tag the language lacks falls back to the English row. Run dispatches on the row's
            // language, so [an] in a German text is then resolved by the English rules.
            if (!row && language != 0) row = TextFixupLookup(hash, 0, position);
            if (row) {
                t.row = row;
                continue;
            }
            wchar tag[16];
            u32 k = 0;
            // At most 15 characters of the tag are logged, leaving room for the terminator.
            for (u32 p = t.start; p <= t.end && k < 15; p++) tag[k++] = text[p];
            tag[k] = 0;
            LogPrintf(2, "Invalid text fixup %S hash %u language %u position %u", tag, hash, language, position);
            LogPrintf(2, "in text string \"%S\"", text);
            // An unknown tag is shown literally, brackets included. Being other text from now on,
            // it is passed over by the scans that read rows.
            t.kind = FIXUP_OTHER;
        }
    }

    // ---- scans ----
    Gender TextFixupGender(u32 t) {
        // The first gender property after the tag decides, and plural ones count as their singular
        // gender, since callers deal with number beforehand. Without any the result is G_N, which
        // French shows as a double form such as "le(la)".
        for (u32 i = t + 1; i < n; i++) {
            if (!IsTag(i)) continue;
            if (Stops(i)) break;
            if (IsProp(i, hM) || IsProp(i, hPM)) return G_M;
            if (IsProp(i, hN) || IsProp(i, hPN)) return G_N;
            if (IsProp(i, hF) || IsProp(i, hPF)) return G_F;
        }
        return G_N;
    }

    // Finds gender and number in one scan. The first gender property wins, while for the number
    // the last of [p], [sing] and a valid [plur] wins.
    Gender TextFixupGenderNumber(u32 t) {
        int gender = -1;
        bool plural = false;
        bool wordPassed = false;
        for (u32 i = t + 1; i < n; i++) {
            if (T(i).kind == FIXUP_WORD) {
                // After a real word [plur] no longer counts for the article, as it then belongs to
                // something later. A number does not set this, so "3 [plur]" still makes the
                // article plural.
                if (WordNotDigit(i)) wordPassed = true;
                continue;
            }
            if (!IsTag(i)) continue;
            if (Stops(i)) break;
            if (gender < 0) {
                if (IsProp(i, hM)) gender = G_M;
                else if (IsProp(i, hF)) gender = G_F;
                else if (IsProp(i, hN)) gender = G_N;
                else if (IsProp(i, hPM)) gender = G_PM;
                else if (IsProp(i, hPF)) gender = G_PF;
                else if (IsProp(i, hPN)) gender = G_PN;
                if (gender >= 0) continue;
            }
            if (IsProp(i, hP)) plural = true;
            else if (IsProp(i, hSING)) plural = false;
            else if (IsProp(i, hPLUR) && !wordPassed) plural = true;
        }
        if (gender < 0) gender = G_N;
        // G_M (0) with a plural tag becomes G_PM (3). A gender that is already plural stays as it
        // is, even after [sing].
        if (plural && gender < G_PM) gender += 3;
        return (Gender)gender;
    }

    // Unlike TextFixupGenderNumber, the first tag that settles the number ends the scan. The
    // plural genders count as plural by themselves.
    bool TextFixupIsPlural(u32 t) {
        bool wordPassed = false;
        for (u32 i = t + 1; i < n; i++) {
            if (T(i).kind == FIXUP_WORD) {
                if (WordNotDigit(i)) wordPassed = true;
                continue;
            }
            if (!IsTag(i)) continue;
            if (Stops(i)) return false;
            if (IsProp(i, hPN) || IsProp(i, hPF) || IsProp(i, hP) || IsProp(i, hPM)) return true;
            if (IsProp(i, hPLUR) && !wordPassed) return true;
            if (IsProp(i, hSING)) return false;
        }
        return false;
    }

    bool TextFixupPluralBefore(u32 t) {
        // Walks back from the token before t, so the nearest number tag wins; the loop form also
        // ends cleanly for t = 0. Stopping at an article or [b] keeps the number of an earlier
        // phrase from reaching this suffix.
        for (u32 i = t; i-- > 0;) {
            if (!IsTag(i)) continue;
            if (Stops(i)) return false;
            if (IsProp(i, hPN) || IsProp(i, hPF) || IsProp(i, hPLUR) || IsProp(i, hP) || IsProp(i, hPM)) return true;
            if (IsProp(i, hSING)) return false;
        }
        return false;
    }

    // Looks for a property of the phrase that follows an article; the next article or [b] ends
    // that phrase.
    bool Has(u32 t, u32 hash) {
        for (u32 i = t + 1; i < n; i++) {
            if (!IsTag(i)) continue;
            if (Stops(i)) return false;
            if (IsProp(i, hash)) return true;
        }
        return false;
    }

    bool TextFixupNoSep(u32 t) {
        // Words, markup and tags are passed, but other text ends the scan, so [nosep] covers one
        // unbroken number: "[nosep]1[sep]234" gives "1234", and a number after a space gets its
        // separators again.
        for (u32 i = t; i-- > 0;) {
            if (T(i).kind == FIXUP_OTHER) return false;
            if (!IsTag(i)) continue;
            if (Stops(i)) return false;
            if (IsProp(i, hNOSEP)) return true;
        }
        return false;
    }

    int TextFixupForcedFemale() {
        // Searches the whole run, ignoring article boundaries; the first override found wins. 0
        // and 1 replace the caller's female value, -1 leaves it in force.
        for (u32 i = 0; i < n; i++) {
            if (!IsTag(i)) continue;
            if (T(i).row->hash == 0x0477E01Au && T(i).row->kind == 4) return 0;
            if (T(i).row->hash == 0x7E23DCAAu && T(i).row->kind == 4) return 1;
        }
        return -1;
    }

    // The first two characters of the next word (lower-cased), 0 when absent.
    bool TextFixupNextWord(u32 t, wchar* c0, wchar* c1) {
        // Tags, markup and other text are skipped and nothing ends the scan early, not even
        // another article. A number counts as a word too.
        for (u32 i = t + 1; i < n; i++) {
            if (T(i).kind != FIXUP_WORD) continue;
            *c0 = StrCharToLower(text[T(i).start]);
            *c1 = T(i).start < T(i).end ? StrCharToLower(text[T(i).start + 1]) : 0;
            return true;
        }
        *c0 = *c1 = 0;
        return false;
    }

    wchar TextFixupPrevChar(u32 t) {
        // Takes the character from the source text, not from the output. The result 0 means that
        // no word precedes the tag.
        for (u32 i = t; i-- > 0;)
            if (T(i).kind == FIXUP_WORD) return text[T(i).end];
        return 0;
    }

    // Used when an article is left out or ends in an apostrophe. Only a token directly after the
    // tag is considered, and only one space at its start, behind possible control words. The mark
    // works because that token has not been written yet; skip holds the position of the space, not
    // a count.
    void TextFixupEatSpace(u32 t) {
        if (t + 1 >= n || T(t + 1).kind != FIXUP_OTHER) return;
        u32 p = T(t + 1).start;
        while (p <= T(t + 1).end && (text[p] == TERM_INTERMEDIATE || text[p] == CONCAT_LITERAL)) p++;
        if (p <= T(t + 1).end && text[p] == u' ') T(t + 1).skip = p;
    }

    // ---- output ----
    void TextFixupAppendText(u32 start, u32 end, u32 drop) {
        // Room for the whole range is reserved once, as no character yields more than one. The
        // pointer therefore stays valid through the loop, and the commit sets the real length.
        wchar* at = TextArrayRoom(dst, end - start + 1);
        for (u32 k = start; k <= end; k++) {
            wchar c = text[k];
            if (k == drop || c == TERM_INTERMEDIATE || c == CONCAT_LITERAL) continue;
            if (c == u'\\') {
                // The escaped character is copied without further checks, so an escaped bracket
                // loses its backslash. A backslash with nothing printable behind it within the
                // range writes nothing.
                if (k < end && text[k + 1] >= STRING_CHAR_FIRST) *at++ = text[++k];
                continue;
            }
            if (c < STRING_CHAR_FIRST) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_FIXUP_CHAR);
            *at++ = c;
        }
        TextArrayCommit(dst, at);
    }
    void Put(const char16_t* s) { TextAppendWords(dst, (const wchar*)s, TextCodedLength((const wchar*)s)); }
    // Compares with base so that text written before this run is not taken for part of it.
    bool EndsWith(wchar c) { return dst->count > base && dst->data[dst->count - 1] == c; }
    // Does not check for an empty run: callers first make sure that the output has grown beyond
    // base.
    void DropLast() { dst->count--; }

    // Replaces the word that ends the output by the tag's argument.
    void ReplaceWord(u32 t) {
        while (dst->count > base && !TextFixupIsSeparator(dst->data[dst->count - 1])) dst->count--;
        u32 s, len, a, b;
        TagParts(t, &s, &len, &a, &b);
        // An empty argument appends nothing, so the word just disappears. The test also keeps b -
        // 1 from falling below a.
        if (b > a) TextFixupAppendText(a, b - 1, FIXUP_NO_DROP);
    }

    // Knows lower-case letters only; callers convert the character first.
    static bool TextFixupIsItalianVowel(wchar c) {
        switch (c) {
            case u'a': case 0xE0: case 0xE4: case u'e': case 0xE8: case 0xEB: case u'i': case 0xEC:
            case 0xEF: case u'o': case 0xF2: case 0xF6: case u'u': case 0xF9: case 0xFC:
                return true;
            default:
                return false;
        }
    }

    // Sorts the next word by the article form it needs: 0 plain (il), 1 elided (l'), 2 the long
    // form (lo), 3 no word at all. "sale" gives 0, "amico" 1 and "studente" 2.
    u32 TextFixupClassIt(u32 t) {
        wchar c0, c1;
        if (!TextFixupNextWord(t, &c0, &c1)) return 3;
        if (c0 == u's' && !TextFixupIsItalianVowel(c1)) return 2;
        if (c0 == u'z' || c0 == u'x') return 2;
        if ((c0 == u'g' && c1 == u'n') || (c0 == u'p' && (c1 == u'n' || c1 == u's'))) return 2;
        // Must come before the plain vowel test, which would otherwise put a word such as "iato"
        // into class 1.
        if (c0 == u'i' && TextFixupIsItalianVowel(c1)) return 2;
        if (TextFixupIsItalianVowel(c0) || c0 == u'h' || c0 == u'y') return 1;
        return 0;
    }

    // Runs for every tag before the language's own handler and acts on the rows valid in any
    // language. Property and boundary tags write nothing; they only inform the scans.
    void Generic(u32 t, const TextFixupTag* row) {
        if (row->hash == hRBR && row->kind == 1) Put(u"]");
        else if (row->hash == hLBR && row->kind == 1) Put(u"[");
        else if (row->hash == hSEP && row->kind == 1) {
            // Tests the request's language, as the row itself is marked for any: "1[sep]234"
            // becomes "1.234" in French, German, Italian and Spanish and "1,234" in English and
            // Korean.
            if (!TextFixupNoSep(t)) Put(language >= 2 && language <= 5 ? u"." : u",");
        } else if (row->kind == 2) {
            int forced = TextFixupForcedFemale();
            u32 flag = forced >= 0 ? (u32)forced : female;
            if (flag == 1) ReplaceWord(t);
        } else if (row->kind == 3 && (row->hash == hQUOTE || row->hash == hPLQUOTE) && row->language == 18) {
            if (TextFixupPluralBefore(t)) ReplaceWord(t);
        }
    }

    void English(u32 t, const TextFixupTag* row) {
        if (row->hash == hAN) {
            // Uncountable or proper phrases take no article, and its space has to go too: "[the]
            // [proper]Rome" becomes "Rome".
            if (Has(t, hU) || Has(t, hPROPER)) return TextFixupEatSpace(t);
            wchar c0, c1;
            if (!TextFixupNextWord(t, &c0, &c1)) return Put(u"a(n)");
            // Only the first character is looked at; the digit 8 is included because it is read
            // with a vowel at the start, as in "an 8".
            bool vowel = c0 == u'a' || c0 == u'e' || c0 == u'i' || c0 == u'o' || c0 == u'u' || c0 == u'8';
            Put(vowel ? u"an" : u"a");
        } else if (row->hash == hTHE) {
            if (Has(t, hU) || Has(t, hPROPER)) return TextFixupEatSpace(t);
            Put(u"the");
        } else if (row->hash == hS) {
            if (TextFixupPluralBefore(t)) Put(u"s");
        }
    }

    void FrenchLe(u32 t) {
        if (Has(t, hU)) return TextFixupEatSpace(t);
        // The order of the tests carries the grammar: the plural "les" is never elided, and before
        // a vowel "l'" serves both genders, so gender is asked for last. "[le] [m]ami" becomes
        // "l'ami", with the space eaten.
        if (TextFixupIsPlural(t)) return Put(u"les");
        wchar c0, c1;
        if (TextFixupNextWord(t, &c0, &c1) &&
            (c0 == u'a' || c0 == u'e' || c0 == u'i' || c0 == u'o' || c0 == u'u' || c0 == u'y')) {
            Put(u"l'");
            return TextFixupEatSpace(t);
        }
        Gender g = TextFixupGender(t);
        Put(g == G_M ? u"le" : g == G_F ? u"la" : u"le(la)");
    }

    void French(u32 t, const TextFixupTag* row) {
        if (row->hash == hUN) {
            if (Has(t, hU)) return TextFixupEatSpace(t);
            // A proper name takes the definite article even where the text asks for the indefinite
            // one.
            if (Has(t, hPROPER)) return FrenchLe(t);
            if (TextFixupIsPlural(t)) return Put(u"des");
            Gender g = TextFixupGender(t);
            Put(g == G_M ? u"un" : g == G_F ? u"une" : u"un(e)");
        } else if (row->hash == hLE) {
            FrenchLe(t);
        } else if (row->hash == hS) {
            if (TextFixupPluralBefore(t)) Put(u"s");
        } else if (row->hash == hX) {
            if (TextFixupPluralBefore(t)) Put(u"x");
        } else if (row->hash == hAL) {
            // cheval -> chevaux: the final l gives way to the plural ending.
            if (TextFixupPluralBefore(t) && EndsWith(u'l')) {
                DropLast();
                Put(u"ux");
            }
        }
    }

    void German(u32 t, const TextFixupTag* row) {
        struct Article {
            // A pointer, because the hash variables get their values only in FixupInit; the table
            // reads them at the time of the comparison.
            u32* hash;
            const char16_t* forms[4];  // plural, m, f, n
            u32 definite;              // index of the definite article of the same case
        };
        static const Article articles[8] = {
            {&hDER, {u"die", u"der", u"die", u"das"}, 0},     {&hDEN, {u"die", u"den", u"die", u"das"}, 1},
            {&hDEM, {u"den", u"dem", u"der", u"dem"}, 2},     {&hDES, {u"der", u"des", u"der", u"des"}, 3},
            {&hEIN, {nullptr, u"ein", u"eine", u"ein"}, 0},   {&hEINEN, {nullptr, u"einen", u"eine", u"ein"}, 1},
            {&hEINEM, {nullptr, u"einem", u"einer", u"einem"}, 2}, {&hEINES, {nullptr, u"eines", u"einer", u"eines"}, 3},
        };
        if (row->kind == 5) {
            u32 a = 0;
            while (a < 8 && *articles[a].hash != row->hash) a++;
            if (a == 8) return;
            if (Has(t, hU)) return TextFixupEatSpace(t);
            // Switches to the definite article of the same case: "einem" at index 6 becomes index
            // 2, which gives "dem", or "der" for a feminine word.
            if (a >= 4 && Has(t, hPROPER)) a = articles[a].definite;
            if (TextFixupIsPlural(t)) {
                // The indefinite article has no plural in German, so nothing is written and the
                // space after the tag is dropped.
                if (!articles[a].forms[0]) return TextFixupEatSpace(t);
                return Put(articles[a].forms[0]);
            }
            Gender g = TextFixupGender(t);
            Put(articles[a].forms[g == G_M ? 1 : g == G_F ? 2 : 3]);
            return;
        }
        // What remains are the plural endings. The property "n" cannot arrive here despite its
        // equal hash, since its row is marked for any language and Run does not pass it on.
        if (!TextFixupPluralBefore(t)) return;
        if (row->hash == hE) Put(u"e");
        else if (row->hash == hEN) Put(u"en");
        else if (row->hash == hER) Put(u"er");
        else if (row->hash == hN) Put(u"n");
        else if (row->hash == hS) Put(u"s");
    }

    void ItalianArticle(u32 t, bool indefinite) {
        // Rows are the classes 0 to 2 from TextFixupClassIt; columns are masculine, feminine,
        // their plurals, and the form for any other gender. For "[un] [f]amica", class 1 and
        // column 1 give "un'", and the space is eaten to form "un'amica".
        static const char16_t* un[3][5] = {
            {u"un", u"una", u"dei", u"delle", u"un"},
            {u"un", u"un'", u"degli", u"delle", u"un"},
            {u"uno", u"una", u"degli", u"delle", u"uno"},
        };
        static const char16_t* il[3][5] = {
            {u"il", u"la", u"i", u"le", u"il"},
            {u"l'", u"l'", u"gli", u"le", u"l'"},
            {u"lo", u"la", u"gli", u"le", u"lo"},
        };
        if (Has(t, hU)) return TextFixupEatSpace(t);
        if (indefinite && Has(t, hPROPER)) indefinite = false;
        u32 cls = TextFixupClassIt(t);
        // Without a following word the form cannot be chosen, and there is no row for class 3, so
        // nothing is written.
        if (cls == 3) return;
        Gender g = TextFixupGenderNumber(t);
        u32 col = g == G_M ? 0 : g == G_F ? 1 : g == G_PM ? 2 : g == G_PF ? 3 : 4;
        const char16_t* form = indefinite ? un[cls][col] : il[cls][col];
        Put(form);
        u32 len = 0;
        while (form[len]) len++;
        if (form[len - 1] == u'\'') TextFixupEatSpace(t);
    }

    void Italian(u32 t, const TextFixupTag* row) {
        if (row->hash == hUN && row->kind == 5) return ItalianArticle(t, true);
        if (row->hash == hIL && row->kind == 5) return ItalianArticle(t, false);
        // An Italian plural replaces the final vowel instead of adding to it: "gatto[i]" becomes
        // "gatti", and [_] only removes the vowel. The check against base also guards DropLast.
        if (!TextFixupPluralBefore(t) || dst->count <= base || !TextFixupIsItalianVowel(StrCharToLower(dst->data[dst->count - 1]))) return;
        DropLast();
        if (row->hash == hE) Put(u"e");
        else if (row->hash == hA) Put(u"a");
        else if (row->hash == hI) Put(u"i");
        else if (row->hash == hHI) Put(u"hi");
    }

    void Spanish(u32 t, const TextFixupTag* row) {
        if (row->kind == 5) {
            static const char16_t* un[5] = {u"un", u"una", u"unos", u"unas", u"un"};
            static const char16_t* el[5] = {u"el", u"la", u"los", u"las", u"el"};
            if (Has(t, hU)) return TextFixupEatSpace(t);
            // The indefinite forms need the tag [un] and no [proper]; everything else uses the
            // definite row.
            bool indefinite = row->hash == hUN && !Has(t, hPROPER);
            Gender g = TextFixupGenderNumber(t);
            u32 col = g == G_M ? 0 : g == G_F ? 1 : g == G_PM ? 2 : g == G_PF ? 3 : 4;
            Put(indefinite ? un[col] : el[col]);
            return;
        }
        if (!TextFixupPluralBefore(t)) return;
        if (row->hash == hS) Put(u"s");
        else if (row->hash == hES) Put(u"es");
    }

    void Korean(u32 t, const TextFixupTag* row) {
        // The columns are the form after a final consonant, the form after a vowel, and a combined
        // one for when the sound is unknown.
        static const char16_t* forms[5][3] = {
            {u"이", u"가", u"이(가)"}, {u"은", u"는", u"은(는)"}, {u"을", u"를", u"을(를)"},
            {u"과", u"와", u"과(와)"}, {u"으로", u"로", u"(으)로"},
        };
        u32 k = 0;
        while (k < 5 && hKO[k] != row->hash) k++;
        if (k == 5) return;
        wchar c = TextFixupPrevChar(t);
        u32 cls = 3;
        // Hangul syllables are laid out in blocks of 28 by final consonant, the first of each
        // having none: 0xAC00 gives remainder 0 and the vowel form, 0xAC01 gives 1 and the
        // consonant form. For digits the Korean reading counts, where 2, 4, 5 and 9 end in a
        // vowel.
        if (c >= 0xAC00 && c <= 0xD7A3) cls = (c - 0xAC00) % 28 == 0 ? 1 : 0;
        else if (c >= u'0' && c <= u'9') cls = (c == u'2' || c == u'4' || c == u'5' || c == u'9') ? 1 : 0;
        Put(forms[k][cls == 3 ? 2 : cls]);
    }

    void Run() {
        TextFixupTokenize();
        // All tags must have their rows before the first one is written, because articles read
        // tags further on.
        Lookup();
        for (u32 i = 0; i < n; i++) {
            TextFixupToken& t = T(i);
            if (t.kind != FIXUP_TAG) {
                // Markup is copied too, with its angle brackets. The skip position was set by an
                // earlier article, if at all.
                TextFixupAppendText(t.start, t.end, t.skip);
                continue;
            }
            const TextFixupTag* row = t.row;
            Generic(i, row);
            // The row's language selects the handler, not the request's. Rows for any language
            // match no case, as Generic has already dealt with them.
            switch (row->language) {
                case 0: English(i, row); break;
                case 1: Korean(i, row); break;
                case 2: French(i, row); break;
                case 3: German(i, row); break;
                case 4: Italian(i, row); break;
                case 5: Spanish(i, row); break;
                default: break;
            }
        }
    }
};

}  // namespace

void TextFixupApply(TextContext* ctx, TextArray* dst, const wchar* text, u32 language, u32 female) {
    FixupInit();
    // The list is shared through the context, so leftover tokens would be taken for part of this
    // run.
    if (ctx->fixups.count) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_FIXUP_LIST);
    // The current length becomes base: the result is appended, and nothing before it can be taken
    // back by a tag.
    Fixer f{ctx, dst, dst->count, text, language, female, &ctx->fixups, 0};
    f.Run();
    // Only the count is reset, so the next run can reuse the storage.
    ctx->fixups.count = 0;
    dst->Add(0);
}
