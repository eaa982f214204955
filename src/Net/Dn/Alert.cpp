// The alert windows: the message, the link and OK, or the question with Yes and No.
#include "Net/Dn/Alert.h"

#include "Base/Rtl/Url.h"
#include "Const/ConstTxtEmb.h"
#include "Exe/OsWindow.h"
#include "Gr/GrDev.h"
#include "Host/Window/HostWindow.h"
#include "Net/Dn/AlertDlg.h"
#include "Net/Dn/Dn.h"

namespace {

const u32 kFace = DnRgb(236, 233, 216);
const u32 kBlack = DnRgb(0, 0, 0);
const u32 kLink = DnRgb(0, 51, 153);
const u32 kLinkHover = DnRgb(255, 51, 0);

class CAlertWindow : public CAlertDialog {
public:
    // A question asked of the player stands in front of the program's other windows, the
    // start's splash among them, until it is answered: from its first showing, for a window
    // shown before it is kept in front lets those kept in front come over it for that moment.
    CAlertWindow(u32 link) : CAlertDialog(ConstTxtEmbGet(52), 600, 200, WS_EX_TOPMOST), linkId(link) {
        UrlBuild(link, "", sizeof address, address);
    }
    void OnCommand(u32 id) override {
        if (id == 1) {
            if (GrDeviceHasDefault()) OsWindowMinimize((HostWindow*)GrDeviceGetWindow(nullptr));
            UrlOpenId(linkId);
        } else if (id == 2 || id == 3) {
            OsWindowClose(this);
            state = 1;
            answer = id == 2;
        }
    }
    void Run() {
        while (state == 0 && OsWindowPump(1)) {
        }
    }
    u32 linkId;
    u32 answer = 0;
    char address[260];
};

}  // namespace

void AlertShow(const char* text, u32 linkId) {
    if (DnReportUnattended(text, nullptr)) return;
    CAlertWindow w(linkId);
    w.AddControls({
        new CDnFill(0, {0, 0, 600, 200}, kFace),
        new CDnLabel(0, {16, 16, 584, 128}, kBlack, OS_TEXT_WRAP, text),
        new CAlertButton(2, {262, 167, 338, 190}, kFace, kBlack, DN_DLG_DEFAULT_CANDIDATE, ConstTxtEmbGet(55)),
        new CAlertLink(1, {16, 128, 584, 144}, kLink, kLinkHover, 0, w.address),
    });
    w.Run();
}

u32 AlertAsk(const char* text, const char* second, u32 linkId) {
    if (DnReportUnattended(text, second)) return 1;
    CAlertWindow w(linkId);
    w.AddControls({
        new CDnFill(0, {0, 0, 600, 200}, kFace),
        new CDnLabel(0, {16, 16, 584, 96}, kBlack, OS_TEXT_WRAP, text),
        new CDnLabel(0, {16, 128, 584, 144}, kBlack, OS_TEXT_WRAP, second),
        new CAlertButton(2, {220, 167, 296, 190}, kFace, kBlack, DN_DLG_DEFAULT_CANDIDATE, ConstTxtEmbGet(53)),
        new CAlertButton(3, {304, 167, 380, 190}, kFace, kBlack, 0x02, ConstTxtEmbGet(54)),
        new CAlertLink(1, {16, 96, 584, 128}, kLink, kLinkHover, 0, w.address),
    });
    w.Run();
    return w.answer;
}
