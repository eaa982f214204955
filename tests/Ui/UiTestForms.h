// The form file of the screens as the tests and the test service write it into the archive
// (file 96337): a design of 1024x768 with the root frame over the whole screen, the "Game"
// frame over the root, the caption buttons at the top right and the download status of the
// pre-game screen, an icon at its own size, in the bottom right corner, clear of the buttons the
// login, the selection and creation put along the bottom.
#pragma once
#include <string>

namespace uitest {

inline constexpr unsigned kFormsFileId = 96337;

inline const char16_t kForms[] =
    u"[SCREEN]\nDefSize=1024,768\nRoot=0,0,1024,768,LTRB\n"
    u"[UiRoot]\nDefSize=1024,768\nGame=0,0,1024,768,LTRB\nBtnMin=952,0,24,24,RT\n"
    u"BtnRestore=976,0,24,24,RT\nBtnExit=1000,0,24,24,RT\nRatingKorea=0,0,256,128,LT\n"
    u"[UiPregame]\nDefSize=1024,768\nDnStat=1008,752,16,16,RB\n";

// Character creation's layouts: its pages in every step's layout (the hidden ones do not
// matter), the card page before it and the pages' own parts. The steps' buttons stand in the
// bottom corners beside the step bar; the height page stands left of the figure, so that its
// slider (in the page's middle) stands beside it.
inline std::u16string CreationForms() {
    const char16_t* pages =
        u"DefSize=1024,768\nAppearance=0,64,1024,640,LRTB\nBodyScale=132,64,400,640,LTB\n"
        u"CameraHelp=564,470,440,190,RT\nChapter=0,64,1024,600,LRTB\nDoll=0,64,300,40,LB\n"
        u"ItemColor=700,64,320,640,RTB\nName=312,260,400,200,LT\nProfession=0,64,1024,600,LRTB\n"
        u"Sex=0,64,1024,600,LRTB\nState=0,704,1024,64,LRB\nStateCancel=20,708,140,40,LB\n"
        u"StateCreate=864,708,140,40,RB\nStateNext=864,708,140,40,RB\nStatePrev=20,708,140,40,LB\n"
        u"StateTitle=312,0,400,40,LT\n";
    std::u16string out;
    for (const char16_t* name :
         {u"StateChapterSelection", u"StateProfession", u"StateSex", u"StateAppearance", u"StateBody", u"StateName"})
        out += std::u16string(u"[CharCreate-") + name + u"]\n" + pages;
    // The clothing colours: each piece's label over its row of icon and swatches (the same
    // rows when the head gear takes no colour).
    const char16_t* rows =
        u"DefSize=320,640\nHeadLabel=0,0,320,20,LT\nHead=0,20,320,100,LT\nTorsoLabel=0,124,320,20,LT\n"
        u"Torso=0,144,320,100,LT\nLegsLabel=0,248,320,20,LT\nLegs=0,268,320,100,LT\n"
        u"HandsLabel=0,372,320,20,LT\nHands=0,392,320,100,LT\nFeetLabel=0,496,320,20,LT\nFeet=0,516,320,100,LT\n";
    out += std::u16string(u"[CharCreate-ItemColorGroup]\n") + rows;
    out += std::u16string(u"[CharCreate-ItemColorGroupNoHelmColor]\n") + rows;
    out += u"[CharCreate-CameraHelp]\nDefSize=440,190\nImgHelp=92,8,256,128,LT\nTxtHelp=12,142,400,24,LT\n";
    out +=
        u"[CharCreate-ItemColorPickHead]\nDefSize=320,100\nItemIcon=0,0,48,48,LT\nColors=56,0,220,24,LT\n"
        u"ShowHead=56,40,200,20,LT\n";
    out += u"[CharCreate-ItemColorPick]\nDefSize=320,100\nItemIcon=0,0,48,48,LT\nColors=56,0,220,24,LT\n";
    out += u"[CharCreate-AppearancePick]\nDefSize=308,173\nLabel=8,0,200,20,LT\n";
    out +=
        u"[CharCreate-PvpPvm]\nDefSize=1024,768\nBack=20,708,140,40,LB\nNext=864,708,140,40,RB\n"
        u"Title=312,0,400,40,LT\n";
    return out;
}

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
