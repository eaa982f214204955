// The chat word filter over small word trees built here.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Const/ConstFilterChat.h"
#include "Support/TestAssert.h"

namespace {

struct Word {
    std::u16string text;  // folded form
    u8 rules[3];
};

// Lays a trie out as the filter reads it: root children first, every node's children
// contiguous and sorted.
struct Tree {
    std::vector<ChatFilterNode> nodes;
    u32 rootCount = 0;

    explicit Tree(const std::vector<Word>& words) {
        struct Trie {
            std::map<char16_t, std::unique_ptr<Trie>> kids;
            u8 rules[3] = {0, 0, 0};
        } root;
        for (const Word& w : words) {
            Trie* t = &root;
            for (char16_t c : w.text) {
                auto& k = t->kids[c];
                if (!k) k = std::make_unique<Trie>();
                t = k.get();
            }
            for (int i = 0; i < 3; ++i) t->rules[i] = w.rules[i];
        }
        std::vector<const Trie*> order;  // the trie node of each laid-out node
        for (auto& [c, k] : root.kids) {
            nodes.push_back({c, 0, 0, {k->rules[0], k->rules[1], k->rules[2]}});
            order.push_back(k.get());
        }
        rootCount = (u32)nodes.size();
        for (size_t i = 0; i < order.size(); ++i) {
            nodes[i].firstChild = (u16)nodes.size();
            nodes[i].childCount = (u16)order[i]->kids.size();
            for (auto& [c, k] : order[i]->kids) {
                nodes.push_back({c, 0, 0, {k->rules[0], k->rules[1], k->rules[2]}});
                order.push_back(k.get());
            }
        }
    }

    std::u16string Apply(const std::u16string& in, u32 level) const {
        std::u16string s = in;
        ChatFilterApplyTree((wchar*)s.data(), level, nodes.data(), rootCount);
        return s;
    }
};

TEST(ConstFilterChat, RulesPerLevel) {
    // "bad": anywhere at level 1, no space inside at level 2, word start at level 3.
    // "ugly": whole word at every level. "mean": only at level 1.
    Tree tree({{u"bad", {2, 1, 3}}, {u"ugly", {4, 4, 4}}, {u"mean", {1, 0, 0}}});
    struct {
        const char16_t* in;
        u32 level;
        const char16_t* out;
    } cases[] = {
        {u"so bad", 0, u"so bad"},
        {u"so bad", 4, u"so bad"},
        {u"so bad", 1, u"so ---"},
        {u"BAD day", 1, u"--- day"},
        {u"b a d", 1, u"- - -"},        // rule 2: letters masked, spaces kept
        {u"b a d", 2, u"b a d"},        // rule 1: a space inside
        {u"b.a-d", 1, u"-.---"},        // separators fold to spaces, spaces kept
        {u"notbad", 2, u"not---"},      // rule 1 inside a word
        {u"notbad", 3, u"notbad"},      // rule 3 needs a word start
        {u"badly", 3, u"---ly"},
        {u"ugly", 1, u"----"},          // rule 4 at the end of the text
        {u"ugly one", 2, u"---- one"},
        {u"uglyone", 2, u"uglyone"},    // rule 4: more letters follow
        {u"meanie", 1, u"----ie"},
        {u"meanie", 2, u"meanie"},
        {u"", 1, u""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(std::u16string(c.out), tree.Apply(c.in, c.level))
            << "level " << c.level << " case " << (&c - cases);
    }
}

TEST(ConstFilterChat, FoldedForms) {
    // Words are stored folded: lower case and hiragana.
    Tree tree({{u"bad", {2, 2, 2}}, {u"\u3042\u304B", {2, 2, 2}}});
    EXPECT_EQ(std::u16string(u"\uFF4D\uFF59 ---"), tree.Apply(u"\uFF4D\uFF59 B\uFF21d", 1));
    EXPECT_EQ(std::u16string(u"x--"), tree.Apply(u"x\u30A2\u30AB", 1));      // katakana
    EXPECT_EQ(std::u16string(u"--"), tree.Apply(u"\uFF71\uFF76", 1));        // half-width
    // An ideographic space folds to a space: the word is masked around it, the space kept.
    EXPECT_EQ(std::u16string(u"-\u3000-"), tree.Apply(u"\u30A2\u3000\u30AB", 1));
}

TEST(ConstFilterChat, LongestMatchAndSlots) {
    Tree tree({{u"ab", {2, 2, 2}}, {u"abcd", {2, 2, 2}}});
    EXPECT_EQ(std::u16string(u"----x"), tree.Apply(u"abcdx", 1));
    EXPECT_EQ(std::u16string(u"--cx"), tree.Apply(u"abcx", 1));  // falls back to "ab"

    // A word of 17 letters outlives its slot; 16 letters still match.
    std::u16string w17(17, u'q'), w16(16, u'z');
    Tree longWords({{w17, {2, 2, 2}}, {w16, {2, 2, 2}}});
    EXPECT_EQ(w17, longWords.Apply(w17, 1));
    EXPECT_EQ(std::u16string(16, u'-'), longWords.Apply(w16, 1));
}

TEST(ConstFilterChat, Normalize) {
    const char16_t in[] = u"A\uFF21\uFF41!\u00C9\u00BF\u3001\u2014\uFF61\u30A1\u30F6\u30F7"
                          u"\uFF66\uFF70\uFF82\uFF9E\uFF9F\u00091";
    const char16_t want[] = u"aaa \u00C9    \u3041\u3096\u30F7\u3092\u309C\u3063\u309B\u309C\u00091";
    const u32 n = sizeof(in) / sizeof(in[0]);
    wchar out[n];
    ChatFilterNormalize(out, (const wchar*)in, n);
    EXPECT_EQ(std::u16string(want), std::u16string((const char16_t*)out));
}

TEST(ConstFilterChat, CompiledTreeLeavesTextAlone) {
    std::u16string s = u"Hello there";
    ConstFilterChatApply((wchar*)s.data(), 3);
    EXPECT_EQ(std::u16string(u"Hello there"), s);
}

}  // namespace
