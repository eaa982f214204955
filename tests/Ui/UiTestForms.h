// The form file of the screens as the tests and the test service write it into the archive
// (file 96337): a design of 1024x768 with the root frame over the whole screen, the "Game"
// frame over the root, the caption buttons at the top right and the download status of the
// pre-game screen at the bottom left.
#pragma once
#include <string>

namespace uitest {

inline constexpr unsigned kFormsFileId = 96337;

inline const char16_t kForms[] =
    u"[SCREEN]\nDefSize=1024,768\nRoot=0,0,1024,768,LTRB\n"
    u"[UiRoot]\nDefSize=1024,768\nGame=0,0,1024,768,LTRB\nBtnMin=952,0,24,24,RT\n"
    u"BtnRestore=976,0,24,24,RT\nBtnExit=1000,0,24,24,RT\nRatingKorea=0,0,256,128,LT\n"
    u"[UiPregame]\nDefSize=1024,768\nDnStat=0,728,300,40,LB\n";

// The bytes of a form file holding `text`: UTF-16 little-endian after its byte-order mark.
inline std::string FormFileBytes(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += (char)(c & 0xFF);
        bytes += (char)(c >> 8);
    }
    return bytes;
}

}  // namespace uitest
