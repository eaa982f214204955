// Keyword matching over arbitrary UTF-16 text, as the markup and chat parsers do it: walk
// the text, matching a keyword at every position.
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Token.h"

namespace {

const TokenPair s_pairs[] = {
    {u"b", 1},   {u"br", 2},     {u"color", 3}, {u"/color", 4}, {u"font", 5},
    {u"/font", 6}, {u"link", 7}, {u"img", 8},   {u"i", 9},      {u"BR", 10},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static TokenTable* table = [] {
        TokenTable* t = new TokenTable;
        t->Build(sizeof s_pairs / sizeof s_pairs[0], s_pairs);
        return t;
    }();
    size_t chars = size / 2;
    wchar* text = (wchar*)malloc((chars + 1) * sizeof(wchar));
    if (chars) memcpy(text, data, chars * sizeof(wchar));
    text[chars] = 0;

    i32 token;
    table->Find(text, &token);
    const wchar* end = text + StrLenW(text);
    for (const wchar* p = text; p < end;) {
        const wchar* cursor = p;
        if (table->Match(&cursor, &token)) {
            if (cursor <= p || cursor > end || token < 1 || token > 10) abort();
            p = cursor;
        } else {
            if (cursor != p || token != -1) abort();
            ++p;
        }
    }
    free(text);
    return 0;
}
