// The chat word filter: masks unwanted words in a text before it is shown. The words live
// in a compiled word tree whose nodes carry a matching rule per filter level 1-3.
#pragma once
#include "Base/Rtl/Types.h"

// A node of the word tree. Children of a node are contiguous and sorted by character;
// the root's children are the tree's first nodes.
struct ChatFilterNode {
    u16 ch;          // folded form
    u16 firstChild;  // index of the first child
    u16 childCount;
    u8 rule[3];      // per level 1-3
};

// Matching rules.
enum : u8 {
    CHAT_RULE_CONTINUE = 0,    // the word continues, no match ends here
    CHAT_RULE_NO_SPACE = 1,    // match when no space lies inside the span
    CHAT_RULE_ANYWHERE = 2,    // match anywhere
    CHAT_RULE_WORD_START = 3,  // as 1, and the span starts at the start of a word
    CHAT_RULE_WHOLE_WORD = 4,  // as 3, and the text or a space follows
};

enum : u32 { CHAT_FILTER_SLOTS = 17 };

// Level 0 or above 3 leaves the text unchanged; levels 1-3 replace every character of a
// matched word, except spaces, by a hyphen, in place.
void ConstFilterChatApply(wchar* text, u32 level);

// The same over a given tree whose root has rootCount children.
void ChatFilterApplyTree(wchar* text, u32 level, const ChatFilterNode* nodes, u32 rootCount);

// Folds a text of count code units (upper case, full-width forms, separators, katakana)
// into out, which holds as many.
void ChatFilterNormalize(wchar* out, const wchar* text, u32 count);
