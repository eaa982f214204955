// Text rules over arbitrary text: name, guild and tag checks of every script, account names,
// chat text, the chat word filter and dye values. Copies keep the input's length, marks are
// '#' or '-', results stay within their bit sets, and no broken invariant is reached.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Const/ConstColor.h"
#include "Const/ConstFilterChat.h"
#include "Const/GmChatText.h"
#include "Const/GmName.h"

namespace {

const ChatFilterNode s_tree[] = {
    // "ab" (anywhere at level 1, whole word at 3), "a\u3042" (no space inside)
    {'a', 2, 2, {0, 0, 0}}, {'b', 0, 0, {1, 1, 1}}, {'b', 0, 0, {2, 3, 4}}, {0x3042, 0, 0, {1, 1, 1}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 2) return 0;
    u32 selector = data[0];
    size_t n = (size - 1) / 2;
    std::vector<wchar> text(n + 1);
    for (size_t i = 0; i < n; ++i) text[i] = (wchar)(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
    text[n] = 0;
    size_t len = 0;
    while (text[len]) ++len;
    u32 outChars = 2 + selector % 40;
    std::vector<wchar> out(outChars);

    for (u32 script = 0; script < NAME_SCRIPT_COUNT; ++script) {
        u32 bits, left;
        GmNameCheck(out.data(), text.data(), outChars, script, &bits, &left);
        if (bits & ~0x7Fu) abort();
        GmGuildNameCheck(out.data(), text.data(), outChars, script, &bits, &left);
        GmGuildTagCheck(out.data(), text.data(), outChars, script, &bits, &left);
        if (bits & ~0x7Fu) abort();
    }
    u32 r = GmEmailCheck(out.data(), text.data(), outChars, selector & 6);
    if (r != 0 && r != 27 && r != 28 && r != 30) abort();
    u32 problems;
    r = GmChatTextFilter(out.data(), text.data(), outChars, selector % 9, selector & 0x80, &problems);
    if ((r == 0) != (problems == 0) || (problems & ~0x0Bu)) abort();

    std::vector<wchar> filtered(text);
    ChatFilterApplyTree(filtered.data(), 1 + selector % 3, s_tree, 2);
    for (size_t i = 0; i <= len; ++i) {
        if (filtered[i] != text[i] && filtered[i] != '-') abort();
    }
    std::vector<wchar> name(text);
    GmNameNormalize(name.data());

    if (n >= 2) {
        u32 value = (u32)text[0] | ((u32)text[1] << 16);
        if (value) {
            ConstColorTransform t;
            ConstItemColorDye(value, selector, &t);
            ConstItemColorDecode(value, &t);
        }
    }
    return 0;
}
