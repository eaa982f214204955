// The download splash: the progress window that shows the connection, the download and its
// failures, the connecting screen's bar, and the menu shown when an existing installation
// is found.
#include <stdio.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Const/Const.h"
#include "Const/ConstTxtEmb.h"
#include "Exe/Exe.h"
#include "Exe/ExeTime.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Exe/OsSysInfo.h"
#include "Exe/OsWrap.h"
#include "Net/Dn/DnDlg.h"
#include "Net/Dn/DnInternal.h"
#include "Net/Fc/Fc.h"

namespace {

const u32 kGrey70 = DnRgb(70, 70, 70);
const u32 kLight = DnRgb(224, 224, 224);

// The two progress windows' base: the tracker runs while one is open.
class CDnUpdateWindow : public CDnDialog {
public:
    CDnUpdateWindow() : CDnDialog("Duskmere", 512, 360, 1) { DnTrackReset(0, 0); }
    ~CDnUpdateWindow() override { DnTrackFinish(); }
    // 0 stops the run.
    virtual u32 Update(u32 status, const FcStats* stats) = 0;
    virtual u32 IsReady() = 0;

protected:
    void AddBackground() {
        DnPictureDesc logo = DnLogoPicture();
        AddControls({new CDnPattern(0, {0, 0, 512, 360}, DnStripeColors, 4),
                     new CDnPicture(0, DnCenterPicture({28, 50, 488, 186}, logo, 512, 360), logo)});
    }
};

class CDnSplashWindow : public CDnUpdateWindow {
public:
    u32 Update(u32 status, const FcStats* stats) override {
        if (state == 0) {
            AddBackground();
            AddControls({new CDnLabel(3, {28, 234, 484, 254}, kLight, 0x20, ConstTxtEmbGet(14)),
                         new CDnLabel(4, {28, 234, 484, 254}, kLight, 0x22, nullptr),
                         new CDnPercentBar(2, {28, 254, 484, 278}, kGrey70, kLight)});
            dirty = 0;
            OsWindowRepaint(this);
            state = 1;
        }
        if (state == 1) {
            UpdateTexts(status, stats);
            if (status > 3) {
                AddControls({new CDnFill(0, {20, 180, 492, 340}, DnRgb(192, 32, 64, 192)),
                             new CDnFrame(0, {20, 180, 492, 340}, DnRgb(192, 32, 64)),
                             new CDnLabel(0, {24, 184, 470, 334}, DnRgb(255, 255, 224), 0x30, ConstTxtEmbGet(8)),
                             new CDnButton(6, {400, 308, 484, 332}, DnRgb(224, 224, 192, 224), DnRgb(32, 32, 32),
                                           DN_DLG_DEFAULT_CANDIDATE, ConstTxtEmbGet(13))});
                state = 2;
            }
        }
        if (state == 3) return 0;
        return OsWindowPump(0);
    }
    u32 IsReady() override { return state == 1; }
    void OnCommand(u32 id) override {
        if (id == 6) state = 3;
    }

private:
    void UpdateTexts(u32 status, const FcStats* stats) {
        u32 signature, percent, phase, bytes, rate;
        i32 filesLeft;
        DnTrackGet(status, stats, &signature, &percent, nullptr, &phase, &bytes, &rate, &filesLeft);
        u32 now = ExeTimeGetMs();
        if (now - lastTime < 200 && percent != 100) return;
        if (shown && signature == lastSignature) return;
        shown = 1;
        lastSignature = signature;
        lastTime = now;
        SetControlData(2, &percent, 4);
        char text[64];
        text[0] = 0;
        switch (phase) {
            case 0: snprintf(text, sizeof text, "%s", ConstTxtEmbGet(14)); break;
            case 2:
                if (bytes < 1024000)
                    snprintf(text, sizeof text, ConstTxtEmbGet(18), bytes / 1024, (rate + 512) / 1024);
                else
                    snprintf(text, sizeof text, ConstTxtEmbGet(17), bytes / 1024000, bytes / 102400 % 10,
                             (rate + 512) / 1024);
                break;
            case 3: snprintf(text, sizeof text, "%s", ConstTxtEmbGet(19)); break;
            case 4: snprintf(text, sizeof text, "%s", ConstTxtEmbGet(20)); break;
            case 5: snprintf(text, sizeof text, "%s", ConstTxtEmbGet(21)); break;
            default: break;
        }
        SetControlText(3, text);
        if (filesLeft == -1) {
            SetControlText(4, "");
        } else {
            snprintf(text, sizeof text, ConstTxtEmbGet(filesLeft == 1 ? 22 : 23), (u32)filesLeft);
            SetControlText(4, text);
        }
    }

    u32 shown = 0;
    u32 lastSignature = 0;
    u32 lastTime = 0;
};

class CDnInstallMenu : public CDnDialog {
public:
    CDnInstallMenu() : CDnDialog("Duskmere", 512, 360, 1) { state = -1; }
    void OnCommand(u32 id) override {
        if (id >= 1 && id <= 3) state = (i32)id - 1;
    }
};

CDnUpdateWindow* s_window;

}  // namespace

u32 DnSplashEase(u32 t) {
    u32 n = 0, c = 4000;
    if (t * 4096 / 4000 == 0) return 0;
    while (n < 4096) {
        t -= c >> 12;
        c += c >> 10;
        n++;
        if (t * 4096 / c == 0) break;
    }
    return n;
}

void DnSplashClose() {
    delete s_window;
    s_window = nullptr;
}

// The run lets the game start at once until the self-update comes with the patch launch.
u32 DnSplashRun(u32 install, u32 image, u32 fullInstall, u32 relaunchImage) { return 1; }

u32 DnSplashInstallMenu(const wchar* installedPath, u32 uninstallOnly) {
    CDnInstallMenu menu;
    char path[260];
    OsStrToAnsi(path, installedPath ? installedPath : u"", sizeof path);
    DnPictureDesc logo = DnLogoPicture();
    menu.AddControls({new CDnPattern(0, {0, 0, 512, 360}, DnStripeColors, 4),
                      new CDnPicture(0, DnCenterPicture({28, 50, 488, 186}, logo, 512, 360), logo),
                      new CDnFill(0, {54, 204, 466, 228}, DnRgb(148, 144, 136)),
                      new CDnFrame(0, {54, 204, 466, 228}, DnRgb(64, 64, 64)),
                      new CDnPicture(0, {61, 208, 77, 224}, DnFolderIcon()),
                      new CDnLabel(0, {81, 208, 464, 226}, DnRgb(0, 0, 0), 0, path),
                      new CDnLabel(0, {54, 180, 502, 204}, kGrey70, 0x80, ConstTxtEmbGet(0))});
    if (uninstallOnly) {
        menu.AddControls({new CDnLabel(0, {54, 264, 502, 288}, kGrey70, 0x80, ConstTxtEmbGet(1))});
    } else {
        menu.AddControls({new CDnLabel(0, {54, 240, 502, 264}, kGrey70, 0x80, ConstTxtEmbGet(1)),
                          new CDnMenuItem(1, {54, 264, 502, 288}, kGrey70, kLight, 0x80, 0, ConstTxtEmbGet(3))});
    }
    menu.AddControls({new CDnMenuItem(2, {54, 288, 502, 312}, kGrey70, kLight, 0x80, 0, ConstTxtEmbGet(4)),
                      new CDnMenuItem(3, {54, 312, 502, 336}, kGrey70, kLight, 0x80, 0, ConstTxtEmbGet(5))});
    while (menu.state == -1) {
        if (!OsWindowPump(1)) menu.state = 3;
    }
    return (u32)menu.state;
}
