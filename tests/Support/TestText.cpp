#include "Support/TestText.h"

std::string TestNarrow(const wchar* text) {
    if (!text) return "<null>";
    std::string out;
    for (; *text; ++text) out += *text < 0x80 ? (char)*text : '?';
    return out;
}

std::u16string TestWide(const std::string& text) {
    std::u16string out;
    for (char c : text) out += (char16_t)(u8)c;
    return out;
}

std::u16string TestText(const wchar* text) { return text ? std::u16string(text) : std::u16string(u"<null>"); }
