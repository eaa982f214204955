// Coded texts that decode at once for the game windows' tests: a text with a literal
// parameter reads as that literal, any other as "#" and its text id. Installed in place of
// the controls' text decoding (CtlDrawCalls::setText).
#pragma once
#include <string>

#include "Fr/FrInt.h"
#include "Ui/UiTestText.h"

namespace gmtest {

inline std::u16string DecodedText(const wchar* coded) {
    size_t at = 0;
    while (coded[at] && coded[at] != 0x107) at++;
    std::u16string text;
    if (!coded[at]) {
        size_t word = 0;
        text = u"#";
        for (char c : std::to_string(uitest::ReadValue(coded, &word))) text.push_back((char16_t)c);
        return text;
    }
    for (at++; coded[at] && coded[at] != 1; at++) text.push_back(coded[at]);
    return text;
}

inline void DecodeTextAtOnce(HFrame frame, const wchar* coded, u32 slot) {
    const std::u16string text = DecodedText(coded);
    FrTextArrived arrived{slot, (const wchar*)text.c_str()};
    FrMsgSend(FrResolve(frame), FR_MSG_TEXT_ARRIVED, &arrived, nullptr);
}

}  // namespace gmtest
