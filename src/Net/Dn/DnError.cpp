// The downloader's error window: a message and an OK button over the downloader's banner.
#include "Base/Rtl/Log.h"
#include "Const/ConstTxtEmb.h"
#include "Exe/Exe.h"
#include "Host/Window/HostWindow.h"
#include "Net/Dn/Dn.h"
#include "Net/Dn/DnDlg.h"

namespace {

// Shows one message over the downloader's banner until it is dismissed. DnErrorShow first offers
// the text to DnReportUnattended, which logs it on an unattended run; otherwise it builds the
// dialog on the stack and pumps input until command 1 sets state or the pump returns 0.
class CDnErrorWindow : public CDnDialog {
public:
    CDnErrorWindow() : CDnDialog("Duskmere", 512, 360, 0) {}
    void OnCommand(u32 id) override {
        if (id == 1) state = 1;
    }
};

}  // namespace

// Returns 1 once the text is logged, telling the caller to skip its window.
u32 DnReportUnattended(const char* text, const char* second) {
    if (!HostWindowIsUnattended()) return 0;
    if (!text) text = "";
    // A warning: the program's standard-error sink shows it.
    LogPrintf(2, "%s%s%s", text, second ? " " : "", second ? second : "");
    return 1;
}

void DnErrorShow(const char* text) {
    if (DnReportUnattended(text, nullptr)) return;
    CDnErrorWindow w;
    DnPictureDesc logo = DnLogoPicture();
    // The dialog deletes these controls when w goes; the stripes come first so that the rest
    // paints over them.
    w.AddControls({
        new CDnPattern(0, {0, 0, 512, 360}, DnStripeColors, 4),
        new CDnPicture(0, DnCenterPicture({28, 50, 488, 186}, logo, 512, 360), logo),
        new CDnFill(0, {32, 158, 480, 294}, DnRgb(128, 64, 64, 240)),
        new CDnFrame(0, {32, 158, 480, 294}, DnRgb(0, 0, 0)),
        new CDnLabel(0, {36, 162, 476, 290}, DnRgb(255, 255, 255), 0x30, text),
        new CDnButton(1, {388, 258, 468, 282}, DnRgb(212, 208, 200), DnRgb(0, 0, 0), 0, ConstTxtEmbGet(13)),
    });
    while (w.state == 0 && OsWindowPump(0)) ExeSleep(10);
}
