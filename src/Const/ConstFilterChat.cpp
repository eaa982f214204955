// The chat word filter: folding and the round-robin matcher over the word tree.
#include "Const/ConstFilterChat.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// Masks the words of a tree in a text by matching on a folded copy and writing hyphens to the
// original. Folding maps one code unit to one, so a position means the same in both. Each
// character that does not fold to a space starts a walk down the tree, and the open walks advance
// side by side. A walk notes its best match as it goes and masks it only once a character fails to
// continue it.
const char kConstFilterChatSrc[] = "ConstFilterChat";

// The compiled word tree. Its words are game content that this build does not carry: the
// tree is empty, so the filter leaves every text as it is.
const ChatFilterNode s_chatFilterTree[1] = {{0, 0, 0, {0, 0, 0}}};
const u32 s_chatFilterRootCount = 0;

// Half-width katakana U+FF66-U+FF9F as offsets from U+3041 of the same hiragana letter.
const u8 s_halfWidthKana[58] = {
    0x51, 0x00, 0x02, 0x04, 0x06, 0x08, 0x42, 0x44, 0x46, 0x22,  // FF66-FF6F
    0x5B, 0x01, 0x03, 0x05, 0x07, 0x09, 0x0A, 0x0C, 0x0E, 0x10,  // FF70-FF79
    0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C, 0x1E, 0x20, 0x22, 0x25,  // FF7A-FF83
    0x27, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x31, 0x34, 0x37,  // FF84-FF8D
    0x3A, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x43, 0x45, 0x47, 0x48,  // FF8E-FF97
    0x49, 0x4A, 0x4B, 0x4C, 0x4E, 0x52, 0x5A, 0x5B,              // FF98-FF9F
};

// Full-width forms become ASCII first so that the ASCII rules then apply: U+FF21 turns into 'A',
// then 'a'. Both katakana widths meet in hiragana: U+30A2 and U+FF71 each give U+3042. Zero stays
// zero, which keeps the terminator.
wchar Fold(wchar c) {
    if (c >= 0xFF01 && c <= 0xFF5E) c = (wchar)(c - 0xFEE0);
    if (c <= 0xFF) {
        if (c >= 'A' && c <= 'Z') return (wchar)(c + 0x20);
        if ((c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
            (c >= 0x7B && c <= 0xBF))
            return ' ';
        return c;
    }
    if ((c >= 0x3000 && c <= 0x301F) || (c >= 0x2010 && c <= 0x2670) || (c >= 0xFF61 && c <= 0xFF65))
        return ' ';
    if (c >= 0x30A1 && c <= 0x30F6) return (wchar)(c - 0x60);
    if (c >= 0xFF66 && c <= 0xFF9F) return (wchar)(0x3041 + s_halfWidthKana[c - 0xFF66]);
    return c;
}

}  // namespace

void ChatFilterNormalize(wchar* out, const wchar* text, u32 count) {
    for (u32 i = 0; i < count; ++i) out[i] = Fold(text[i]);
}

namespace {

const u32 NONE = 0xFFFFFFFFu;

}  // namespace

struct ChatFilterState {
    u32 start;     // position of the first character, NONE = free slot
    u32 matchEnd;  // end of the best match so far, NONE = none yet
    u32 first;     // current node range
    u32 count;
    bool atWordStart;
};

namespace {

// Lower-bound search, so it relies on the siblings being sorted by character; an empty range
// answers null.
const ChatFilterNode* FindChild(const ChatFilterNode* nodes, u32 first, u32 count, wchar c) {
    u32 lo = first, hi = first + count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (nodes[mid].ch < c) lo = mid + 1;
        else hi = mid;
    }
    return (lo < first + count && nodes[lo].ch == c) ? &nodes[lo] : nullptr;
}

bool SpaceBetween(const wchar* folded, u32 from, u32 to) {
    for (u32 q = from; q <= to; ++q) {
        if (folded[q] == ' ') return true;
    }
    return false;
}

}  // namespace

void ChatFilterApplyTree(wchar* text, u32 level, const ChatFilterNode* nodes, u32 rootCount) {
    if (!text) EdAssertFail("text", kConstFilterChatSrc, __LINE__);
    if (level == 0 || level > 3) return;
    u32 length = StrLenW(text);
    wchar local[256];
    wchar* folded = length < 256 ? local : (wchar*)MemAlloc((length + 1) * sizeof(wchar), 0, kConstFilterChatSrc, __LINE__);
    // The extra unit copies the terminator, which the loop below also visits: no word contains it,
    // so it ends the open walks and their matches get masked.
    ChatFilterNormalize(folded, text, length + 1);

    ChatFilterState slots[CHAT_FILTER_SLOTS];
    for (ChatFilterState& s : slots) s.start = NONE;
    u32 next = 0;
    bool wordStart = true;
    for (u32 p = 0; p <= length; ++p) {
        wchar c = folded[p];
        // Walks stay open across spaces and folded punctuation, so "b.a.d" can still follow the
        // word "bad"; the node's rule decides whether that counts.
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        // Slots are reused in turn, so a walk sees at most 17 non-space characters, its own first
        // included, before its slot is taken. A word of 16 still gets masked, as the 17th
        // character closes it.
        slots[next] = {p, NONE, 0, rootCount, wordStart};
        next = (next + 1) % CHAT_FILTER_SLOTS;
        wordStart = false;
        for (ChatFilterState& s : slots) {
            if (s.start == NONE) continue;
            const ChatFilterNode* node = FindChild(nodes, s.first, s.count, c);
            if (node) {
                s.first = node->firstChild;
                s.count = node->childCount;
                bool match = false;
                switch (node->rule[level - 1]) {
                case CHAT_RULE_ANYWHERE:
                    match = true;
                    break;
                case CHAT_RULE_NO_SPACE:
                    match = !SpaceBetween(folded, s.start, p);
                    break;
                case CHAT_RULE_WORD_START:
                    match = s.atWordStart && !SpaceBetween(folded, s.start, p);
                    break;
                case CHAT_RULE_WHOLE_WORD:
                    // The test of p against length comes first because folded ends at the
                    // terminator and p + 1 would lie beyond it.
                    match = s.atWordStart && !SpaceBetween(folded, s.start, p) && p < length &&
                            (folded[p + 1] == 0 || folded[p + 1] == ' ');
                    break;
                default:
                    break;
                }
                // A later match on the same walk replaces a shorter one. With words "ab" and
                // "abcd", the text "abcx" keeps the end 2 and masks "ab" when x fails.
                if (match) s.matchEnd = p + 1;
            } else {
                if (s.matchEnd != NONE) {
                    for (u32 q = s.start; q < s.matchEnd; ++q) {
                        // Only text changes, so overlapping walks still read the unmasked
                        // characters in folded.
                        if (folded[q] != ' ') text[q] = '-';
                    }
                }
                s.start = NONE;
            }
        }
    }
    if (folded != local) MemFree(folded);
}

void ConstFilterChatApply(wchar* text, u32 level) {
    ChatFilterApplyTree(text, level, s_chatFilterTree, s_chatFilterRootCount);
}
