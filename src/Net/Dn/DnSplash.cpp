// The download splash: the progress window that shows the connection, the download and its
// failures, the connecting screen's bar, and the menu shown when an existing installation
// is found.
#include <stdio.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/OsCodePage.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Const/ConstTxtEmb.h"
#include "Exe/Exe.h"
#include "Exe/ExeTime.h"
#include "Exe/In.h"
#include "Exe/OsPatch.h"
#include "Exe/OsPath.h"
#include "Exe/OsSysInfo.h"
#include "Exe/OsWindow.h"
#include "Exe/OsWrap.h"
#include "Host/Window/HostWindow.h"
#include "Net/Dn/DnDlg.h"
#include "Net/Dn/DnInternal.h"
#include "Net/Fc/Fc.h"

namespace {

// Drives the start-up download from one loop: DnSplashRun polls the file cache, moves from phase
// to phase and hands status and figures to the window in s_window. The window's Update turns them
// into screens, follows a state number of its own, and returns 0 to stop the run. The two meet in
// IsReady, which holds back the launch of a downloaded program until the window allows it.
// s_folder, which the install window may change, and s_install tell DnSplashLaunch where and how
// to put the program. DnSplashInstallMenu stands apart and runs its own loop until a choice is
// made.
enum : u32 { PATH_CHARS = 260 };

const u32 kGrey70 = DnRgb(70, 70, 70);
const u32 kLight = DnRgb(224, 224, 224);

// The two progress windows' base: the tracker runs while one is open.
class CDnUpdateWindow : public CDnDialog {
public:
    // The tracker is one static state, so two of these windows must not be open at once: the
    // second constructor would restart the figures of the first.
    CDnUpdateWindow() : CDnDialog("Duskmere", 512, 360, 1) { DnTrackReset(0, 0); }
    ~CDnUpdateWindow() override { DnTrackFinish(); }
    // 0 stops the run.
    virtual u32 Update(u32 status, const FcStats* stats) = 0;
    // DnSplashRun starts the downloaded program only while this is nonzero: in state 4 of the
    // install window, once the folder has passed its check, and in state 1 of the splash.
    virtual u32 IsReady() = 0;
    // The installation could not be written: the install window says so.
    virtual void ShowInstallFailed() {}

protected:
    // Control id 0 is for those that are neither updated nor clicked; bars, buttons and changing
    // labels have a nonzero id, by which Update and OnCommand refer to them.
    void AddBackground() {
        DnPictureDesc logo = DnLogoPicture();
        AddControls({new CDnPattern(0, {0, 0, 512, 360}, DnStripeColors, 4),
                     new CDnPicture(0, DnCenterPicture({28, 50, 488, 186}, logo, 512, 360), logo)});
    }
};

wchar s_folder[PATH_CHARS];  // the installation folder
// Nonzero makes DnSplashLaunch install the program, 0 makes it hand the program to OsLaunchPatch.
u32 s_install;

// States: 0 nothing shown, 1 connecting, 2 choosing the location, 3 folder to be checked, 4
// downloading, 5 connection failed, 6 installation failed, 7 end of the run. With a recorded
// installation the way is 0, 1, 3, 4; a folder that fails its check leads from 3 back to 2.
class CDnInstallWindow : public CDnUpdateWindow {
public:
    u32 Update(u32 status, const FcStats* stats) override {
        if (state == 0) {
            ShowConnecting();
            state = 1;
        }
        // The tests follow one another without else, so one call can pass through several states:
        // a finished connection with a recorded installation goes from 1 through 3 to 4 at once.
        if (state == 1) {
            if (status > FC_STATUS_DONE) {
                Go(5);
            } else if (Connecting(status >= FC_STATUS_CONNECTED)) {
                wchar recorded[PATH_CHARS];
                InGetInstallPath(PATH_CHARS, recorded);
                // The recorded path only decides which screen follows; the folder that is checked
                // and used is still s_folder.
                Go(recorded[0] ? 3 : 2);
            }
        }
        // State 3 lasts only until this check. Button 3 sets it too, and the check then comes with
        // the next call.
        if (state == 3) Go(InFolderCheck(nullptr, PATH_CHARS, s_folder) ? 4 : 2);
        if (state == 4) {
            if (status > FC_STATUS_DONE) {
                Go(5);
            } else {
                u32 ticks = 0;
                DnTrackGet(status, stats, nullptr, nullptr, &ticks, nullptr, nullptr, nullptr, nullptr);
                // The run loop calls this about every 10 ms, so the bar is redrawn only when its
                // tick has changed.
                if (ticks != lastBar) {
                    lastBar = ticks;
                    SetControlData(5, &ticks, 4);
                    OsWindowRepaint(this);
                }
            }
        }
        // Tested after the changes of state above, so a failure that Go has reported unattended in
        // this same call ends the run now. A 0 from the pump ends it as well.
        if (state == 7) return 0;
        return OsWindowPump(state == 2);
    }
    u32 IsReady() override { return state == 4; }
    void ShowInstallFailed() override {
        if (DnReportUnattended(ConstTxtEmbGet(9), nullptr)) {
            state = 7;
            return;
        }
        ShowFailure(9, 1);
        // No branch of Update handles state 6, so the failure screen stays, whatever the status,
        // until button 4 sets 7.
        state = 6;
    }
    // Commands 3 and 4 only set the state; the next Update checks the folder or ends the run.
    void OnCommand(u32 id) override {
        if (id == 2) {
            if (InFolderChoose(PATH_CHARS, s_folder)) ShowLocation();
        } else if (id == 3) {
            Go(3);
        } else if (id == 4) {
            state = 7;
        }
    }

private:
    // Shows the screen of the state and takes it: 2 install location, 3 and 4 downloading,
    // 5 connection failed.
    void Go(i32 next) {
        // Nobody can answer the window: the default location is taken once, and a failure
        // is reported and ends the run.
        if (HostWindowIsUnattended()) {
            // The first 2 becomes 3, and Update checks the default folder. If that fails, Go(2)
            // comes again and now counts as a failure; without defaultTaken the states 2 and 3
            // would follow each other for ever.
            if (next == 2 && !defaultTaken) {
                defaultTaken = 1;
                next = 3;
            } else if (next == 2 || next == 5) {
                // For 5 DnSplashRun has already set the exit failure before passing the status on,
                // so only the unusable folder sets one here.
                if (next == 2) {
                    char shown[PATH_CHARS];
                    OsPathShowA(shown, s_folder, sizeof shown);
                    ExeSetExitFailure(EXE_EXIT_INSTALL, "the installation folder %s cannot be used", shown);
                }
                DnReportUnattended(ConstTxtEmbGet(next == 5 ? 8 : 9), nullptr);
                state = 7;
                return;
            }
        }
        if (next == 2) ShowLocation();
        else if (next == 5) ShowFailure(8, 0);
        else ShowDownloading();
        state = next;
    }
    // Takes away the controls of the screen before, so that the next one can use the same ids
    // again, such as 5 for its bar. Each Show method starts with it.
    void Screen() {
        ClearControls();
        AddBackground();
    }
    void ShowConnecting() {
        Screen();
        AddControls({new CDnLabel(0, {60, 298, 502, 326}, kGrey70, 0x100, ConstTxtEmbGet(15)),
                     new CDnBar(5, {80, 330, 404, 334}, kGrey70)});
        lastBar = 0;
    }
    // The path is a fixed label, so a newly chosen folder is shown by building the whole screen
    // again.
    void ShowLocation() {
        Screen();
        char path[PATH_CHARS];
        OsPathShowA(path, s_folder, sizeof path);
        const u32 face = DnRgb(212, 208, 200), black = DnRgb(0, 0, 0);
        AddControls({new CDnPicture(0, {415, 292, 495, 356}, DnCornerPicture()),
                     new CDnShadePicture(0, {0, 214, 512, 298}, DnBandPicture()),
                     new CDnFill(0, {15, 230, 404, 254}, face), new CDnFrame(0, {15, 230, 404, 254}, DnRgb(64, 64, 64)),
                     new CDnPicture(0, {22, 234, 38, 252}, DnFolderIcon()),
                     new CDnLabel(0, {42, 234, 402, 252}, black, 0, path),
                     new CDnButton(3, {417, 258, 496, 282}, face, black, DN_DLG_DEFAULT_CANDIDATE, ConstTxtEmbGet(13)),
                     new CDnButton(2, {417, 230, 496, 254}, face, black, 0, ConstTxtEmbGet(12))});
    }
    void ShowDownloading() {
        Screen();
        AddControls({new CDnPicture(0, {415, 292, 495, 356}, DnCornerPicture()),
                     new CDnLabel(0, {60, 298, 502, 326}, kGrey70, 0x100, ConstTxtEmbGet(16)),
                     new CDnBar(5, {80, 330, 404, 334}, kGrey70)});
        // The connecting screen leaves lastBar at 4096, but this bar is new: without the reset, a
        // tracker already at 4096 ticks would look unchanged and never reach the bar.
        lastBar = 0;
    }
    void ShowFailure(u32 text, u32 corner) {
        Screen();
        if (corner) AddControls({new CDnPicture(0, {415, 292, 495, 356}, DnCornerPicture())});
        AddControls(
            {new CDnFill(0, {32, 158, 480, 294}, DnRgb(128, 64, 64, 240)),
             new CDnFrame(0, {32, 158, 480, 294}, DnRgb(0, 0, 0)),
             new CDnLabel(0, {36, 162, 458, 290}, DnRgb(255, 255, 255), 0x30, ConstTxtEmbGet(text)),
             new CDnButton(4, {388, 258, 468, 282}, DnRgb(212, 208, 200), DnRgb(0, 0, 0), 0, ConstTxtEmbGet(13))});
    }
    // The connecting screen's bar and glint; 1 once the animation has run its course.
    u32 Connecting(u32 reached) {
        // A server reached after 200 ms still leaves the bar easing until 750 ms; then it jumps to
        // 4096 and the glint runs for 500 ms, so the screen lasts at least 1250 ms. The unsigned
        // differences stay right when the clock wraps.
        u32 now = ExeTimeGetMs();
        if (!started) {
            started = 1;
            start = now;
        }
        u32 bar;
        u32 moved = 0;
        if (reached && now - start >= 750) {
            // The glint's controls are added once; glintStart then times both its position and the
            // end of the screen.
            if (!glinting) {
                glinting = 1;
                glintStart = now;
                AddControls({new CDnPicture(0, {415, 292, 495, 356}, DnCornerPicture()),
                             new CDnGlint(1, {415, 292, 495, 356}, DnRgb(224, 224, 224), DnRgb(64, 64, 64),
                                          DnRgb(106, 106, 106))});
            }
            // Half the elapsed milliseconds, so the position runs from 0 to about 250 before the
            // screen ends.
            u32 position = (now - glintStart) / 2;
            if (position != glintPosition) {
                glintPosition = position;
                SetControlData(1, &position, 4);
                moved = 1;
            }
            bar = 4096;
        } else {
            bar = DnSplashEase(now - start);
        }
        if (bar != lastBar) {
            lastBar = bar;
            SetControlData(5, &bar, 4);
            OsWindowRepaint(this);
        } else if (moved) {
            // Reached only when the bar stood still; otherwise the repaint above shows the moved
            // glint too.
            OsWindowRepaint(this);
        }
        return reached && glinting && now - glintStart >= 500;
    }

    u32 lastBar = 0;
    u32 defaultTaken = 0;
    u32 started = 0, start = 0;
    // The glint starts at a position it cannot have, so that position 0 counts as a change and is
    // sent.
    u32 glinting = 0, glintStart = 0, glintPosition = 0xFFFFFFFFu;
};

// States: 0 nothing shown, 1 progress, 2 failure shown, 3 closed by the failure's button. The
// texts are updated in state 1 only, and Update returns 0 in state 3.
class CDnSplashWindow : public CDnUpdateWindow {
public:
    // The splash tells of the start until the start closes it, once the game's own window is up:
    // it stays in front of the program's other windows (the device window made meanwhile), as a
    // splash does; a question asked of the player comes in front of it.
    CDnSplashWindow() {
        if (HostWindow* window = OsWindowLast()) HostWindowSetExStyle(window, HostWindowGetExStyle(window) | WS_EX_TOPMOST);
    }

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
            if (status > FC_STATUS_DONE) {
                // DnSplashRun has set the exit failure before it passes this status, so returning
                // 0 is enough to end an unattended run.
                if (DnReportUnattended(ConstTxtEmbGet(8), nullptr)) return 0;
                AddControls({new CDnFill(0, {20, 180, 492, 340}, DnRgb(192, 32, 64, 192)),
                             new CDnFrame(0, {20, 180, 492, 340}, DnRgb(192, 32, 64)),
                             new CDnLabel(0, {24, 184, 470, 334}, DnRgb(255, 255, 224), 0x30, ConstTxtEmbGet(8)),
                             new CDnButton(6, {400, 308, 484, 332}, DnRgb(224, 224, 192, 224), DnRgb(32, 32, 32),
                                           DN_DLG_DEFAULT_CANDIDATE, ConstTxtEmbGet(13))});
                // The failed status is passed again on each later call; leaving state 1 keeps the
                // box from being added each time.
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
        // Asked before the limits below, because the tracker moves on only when it is asked: a
        // call left out would cost the rate its samples.
        DnTrackGet(status, stats, &signature, &percent, nullptr, &phase, &bytes, &rate, &filesLeft);
        u32 now = ExeTimeGetMs();
        // At most five updates a second, except that 100 percent is shown without waiting.
        if (now - lastTime < 200 && percent != 100) return;
        // The first call must pass even if its signature is 0, hence shown. lastTime is left alone
        // here, so the next change is not held back for another 200 ms.
        if (shown && signature == lastSignature) return;
        shown = 1;
        lastSignature = signature;
        lastTime = now;
        SetControlData(2, &percent, 4);
        char text[64];
        DnSplashPhaseText(phase, bytes, rate, text, sizeof text);
        SetControlText(3, text);
        // -1 means the number of files is not known, and the label is emptied.
        if (filesLeft == -1) {
            SetControlText(4, "");
        } else {
            // The format comes from the text table: entry 22 for exactly one file, 23 for other
            // counts, each taking one unsigned number.
            snprintf(text, sizeof text, ConstTxtEmbGet(filesLeft == 1 ? 22 : 23), (u32)filesLeft);
            SetControlText(4, text);
        }
    }

    u32 shown = 0;
    u32 lastSignature = 0;
    u32 lastTime = 0;
};

// Owned here: made by DnSplashRun, left open when the run is done, and freed by DnSplashClose.
CDnUpdateWindow* s_window;

// State -1 means no choice yet; the items 1 to 3 give the results 0 to 2.
class CDnInstallMenu : public CDnDialog {
public:
    CDnInstallMenu() : CDnDialog("Duskmere", 512, 360, 1) { state = -1; }
    void OnCommand(u32 id) override {
        if (id >= 1 && id <= 3) state = (i32)id - 1;
    }
};

}  // namespace

// The phases are the tracker's numbers. The text is cleared first, so a phase without a case, such
// as 1, leaves it empty; size must be at least 1.
void DnSplashPhaseText(u32 phase, u32 bytes, u32 rate, char* text, u32 size) {
    text[0] = 0;
    switch (phase) {
    case 0: snprintf(text, size, "%s", ConstTxtEmbGet(14)); break;
    case 2:
        // A megabyte is 1024000 bytes here, shown with one decimal.
        if (bytes < 1024000) snprintf(text, size, ConstTxtEmbGet(18), bytes / 1024, (rate + 512) / 1024);
        else snprintf(text, size, ConstTxtEmbGet(17), bytes / 1024000, bytes / 102400 % 10, (rate + 512) / 1024);
        break;
    case 3: snprintf(text, size, "%s", ConstTxtEmbGet(19)); break;
    case 4: snprintf(text, size, "%s", ConstTxtEmbGet(20)); break;
    case 5: snprintf(text, size, "%s", ConstTxtEmbGet(21)); break;
    default: break;
    }
}

// Turns elapsed milliseconds into ticks that come more and more slowly: a tick uses up c >> 12
// milliseconds, and c grows by about a 1024th with each. Below 4096 a tick costs nothing, so 1 ms
// already gives 33: 32 free ticks bring c from 4000 to 4096, and the next uses the millisecond up.
u32 DnSplashEase(u32 t) {
    u32 n = 0, c = 4000;
    if (t * 4096 / 4000 == 0) return 0;
    while (n < 4096) {
        t -= c >> 12;
        c += c >> 10;
        n++;
        // Stops once t no longer covers the next tick, which keeps the unsigned t from going below
        // 0.
        if (t * 4096 / c == 0) break;
    }
    return n;
}

// Null before the run has made its window and after DnSplashClose.
CDnDialog* DnSplashWindow() { return s_window; }

// Harmless when no window is open. The window's destructor ends the tracker, and the cleared
// pointer lets DnSplashRun make a new window.
void DnSplashClose() {
    delete s_window;
    s_window = nullptr;
}

namespace {

// An installation or a changed program goes from QUERY through PROGRAM to LAUNCH, where this run
// ends; otherwise DISCS, CONTENT and DONE follow. So content is fetched only by a program that is
// already current.
enum Phase : u32 {
    PHASE_QUERY,
    PHASE_PROGRAM,
    PHASE_DISCS,
    PHASE_CONTENT,
    PHASE_LAUNCH,
    PHASE_DONE,
    PHASE_FAILED,
};

// A download that receives nothing at all for this long has been given up by the servers
// (one that refuses a file it announced is dropped and tried again without end, and the file
// cache drops a server that stays silent for 30 seconds): the run shows its failure rather
// than waiting for ever.
enum : u32 { STALL_MS = 90000 };

struct DnStallWatch {
    u32 since = 0;
    FcStats last = {};
    void Start(const FcStats& stats) {
        since = ExeTimeGetMs();
        last = stats;
    }
    // The status after a poll; FC_STATUS_NO_SERVER once the download has stalled.
    u32 Watch(u32 status, const FcStats& stats) {
        u32 now = ExeTimeGetMs();
        // Files finished or released count as progress too, so the handling of files after their
        // last byte is not taken for silence.
        if (stats.bytesReceived != last.bytesReceived || stats.transferReceived != last.transferReceived ||
            stats.filesFinished != last.filesFinished || stats.filesReleased != last.filesReleased) {
            since = now;
            last = stats;
        }
        // A final status passes unchanged, and so does a silence of exactly 90000 ms.
        if (status >= FC_STATUS_DONE || now - since <= STALL_MS) return status;
        LogPrintf(2, "DnSplash: nothing arrived for %u seconds: the download failed", (now - since) / 1000);
        // A stall returns the same status as a missing server; this lets DnSplashRun tell them
        // apart, cancel the open request and name the right failure.
        stalled = 1;
        return FC_STATUS_NO_SERVER;
    }
    u32 stalled = 0;
};

// The status of the request (made when there is none yet).
u32 PollRequest(u32 id, FcStats* stats) {
    FcRunGameThread();
    u32 status = FcGetRequestStatus(id);
    // Status and figures come from two calls, and the cache may finish between them. Asking again
    // keeps finished figures from going with an unfinished status.
    if (FcGetStats(stats) >= FC_STATUS_DONE && status < FC_STATUS_DONE) status = FcGetRequestStatus(id);
    return status;
}

// Makes sure the program may be replaced: the copy beside it must be writable. 0 when it
// may not and the administrator check ended the run.
u32 ProbeReplace() {
    wchar self[PATH_CHARS], probe[PATH_CHARS];
    OsGetExePath(self, PATH_CHARS);
    PathSetExt(probe, self, u".tmp", PATH_CHARS);
    // For game.exe the names tried are game.tmp and then game.000. Only error 4 followed by a
    // refusal from InRequireAdmin returns 0; two failures of another kind still let the update go
    // on.
    for (u32 attempt = 0; attempt < 2; attempt++) {
        u32 error = 0;
        HFile file = FileOpen(probe, FILE_OPEN_WRITE, &error);
        if (file) HandleClose(file);
        if (error == 4 && !InRequireAdmin()) return 0;
        if (error == 0 || file) {
            OsGrantFileAccess(probe);
            break;
        }
        wchar ext[8];
        StrPrintfW(ext, 8, u".%03u", attempt);
        PathSetExt(probe, self, ext, PATH_CHARS);
    }
    return 1;
}

}  // namespace

// Returns 1 when the program was installed or handed over; each 0 has set the exit failure first.
// s_folder and s_install must be set before the call.
u32 DnSplashLaunch(u32 fileId, u32 relaunchImage) {
    u32 error = 0;
    HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
    if (!file) {
        LogPrintf(2, "DnSplash: the program file %u is not in the archive [%u]", fileId, error);
        ExeSetExitFailure(EXE_EXIT_UPDATE, "the update failed: the downloaded program is missing");
        return 0;
    }
    u32 bytes = 0;
    const void* data = FileLockData(file, &bytes);
    Array<u8> program;
    if (data && bytes) {
        // Copied, so that the archive's file can be unlocked and closed before the program is
        // installed or started.
        program.SetAlloc(bytes, bytes);
        memcpy(program.data, data, bytes);
    }
    if (data) FileUnlockData(file, data);
    HandleClose(file);
    // An empty program would only restart the one in place, which would download it again.
    if (!program.count) {
        LogPrintf(2, "DnSplash: the program file %u is empty", fileId);
        ExeSetExitFailure(EXE_EXIT_UPDATE, "the update failed: the downloaded program is empty");
        return 0;
    }
    wchar target[PATH_CHARS];
    PathJoin(target, s_folder, ProductName(), PATH_CHARS);
    u32 result = 1;
    if (s_install) result = InInstallProgram(program.data, program.count, target, relaunchImage) ? 1 : 0;
    else result = OsLaunchPatch(program.data, program.count, target, relaunchImage);
    program.FreeStorage();
    if (!result) {
        char shown[PATH_CHARS];
        OsPathShowA(shown, target, sizeof shown);
        if (s_install) ExeSetExitFailure(EXE_EXIT_INSTALL, "the program could not be installed as %s", shown);
        else ExeSetExitFailure(EXE_EXIT_UPDATE, "the update failed: the downloaded program cannot be started");
    }
    return result;
}

u32 DnSplashRun(u32 install, u32 image, u32 fullInstall, u32 relaunchImage) {
    s_install = install;
    if (install && !InRequireAdmin()) {
        ExeSetExitFailure(EXE_EXIT_INSTALL, "administrator rights are needed to install the program");
        return 0;
    }
    InFolderGetDefault(PATH_CHARS, s_folder);
    // No status yet: the first pass, always PHASE_QUERY, replaces it before a window is given it.
    u32 phase = PHASE_QUERY, requestId = 0, status = 0xFFFFFFFFu, info = 0;
    FcStats stats = {};
    DnStallWatch watch;
    for (;;) {
        switch (phase) {
        case PHASE_QUERY:
            FcRunGameThread();
            status = FcGetInfoFile(&info);
            if (FcGetStats(&stats) >= FC_STATUS_DONE && status < FC_STATUS_DONE) status = FcGetInfoFile(&info);
            if (status > FC_STATUS_DONE) {
                ExeSetExitFailure(EXE_EXIT_CONNECTION, "no file server answered");
                phase = PHASE_FAILED;
            } else if (status == FC_STATUS_DONE) {
                // A different id is enough, higher or lower. The same info id later names the
                // program file that DnSplashLaunch opens.
                u32 newer = info != ConstManifestGetTotal();
                if (newer && !ProbeReplace()) {
                    ExeSetExitFailure(EXE_EXIT_INSTALL,
                                      "the program cannot be updated: administrator rights are needed to replace it");
                    return 0;
                }
                phase = install || newer ? PHASE_PROGRAM : PHASE_DISCS;
            }
            break;
        case PHASE_PROGRAM:
        case PHASE_CONTENT:
            // 0 means this phase has not made its request; it is made once, and later passes only
            // poll it.
            if (!requestId) {
                if (phase == PHASE_PROGRAM) {
                    requestId = FcRequestInfoFile();
                } else {
                    // The start-up list leaves unused entries 0: they name no content.
                    u32 count = 0;
                    const u32* ids = ConstManifestGet(0, &count);
                    Array<u32> wanted;
                    wanted.growStep = 256;
                    for (u32 i = 0; i < count; i++)
                        if (ids[i]) wanted.Add(ids[i]);
                    u32 none = 0;
                    // 0x02 is priority 2; 0x42 adds FC_REQUEST_ALL, so an image run fetches every
                    // file and the ids are ignored. none gives an empty list a valid address.
                    requestId = FcRequestFiles(wanted.count ? wanted.data : &none, wanted.count, image ? 0x42 : 0x02);
                    wanted.FreeStorage();
                }
                FcGetStats(&stats);
                watch.Start(stats);
            }
            status = watch.Watch(PollRequest(requestId, &stats), stats);
            if (status > FC_STATUS_DONE) {
                if (watch.stalled) FcCancelRequest(requestId);
                ExeSetExitFailure(EXE_EXIT_CONNECTION, watch.stalled ? "the download stalled"
                                                                     : "the download failed: no file server answered");
                requestId = 0;
                phase = PHASE_FAILED;
            } else if (status == FC_STATUS_DONE) {
                requestId = 0;
                phase = phase == PHASE_PROGRAM ? PHASE_LAUNCH : PHASE_DONE;
            }
            break;
        case PHASE_DISCS:
            if (fullInstall || install) {
                // The window made below in this same pass restarts the tracker, so its figures
                // begin after the discs and before the content request.
                DnSplashClose();
                if (!DnArchiveInstallFromDisc()) {
                    ExeSetExitFailure(EXE_EXIT_INSTALL, "the install from disc stopped");
                    return 0;
                }
            }
            phase = PHASE_CONTENT;
            break;
        // LAUNCH and FAILED poll nothing and status keeps its last value, so a failed window sees
        // the same status until it is closed.
        default: break;
        }
        // Made only after the first poll, so Update has a status to show, and a refused
        // replacement returns before a window has appeared.
        if (!s_window) {
            if (install) s_window = new CDnInstallWindow();
            else s_window = new CDnSplashWindow();
            ED_ASSERT(s_window, "DnSplash", __LINE__);
        }
        ED_ASSERT(status != 0xFFFFFFFFu, "DnSplash", __LINE__);
        if (!s_window->Update(status, &stats)) {
            DnSplashClose();
            return 0;
        }
        // With the download finished, the phase stays here while the player is still choosing a
        // folder. After a failed launch an installation keeps its window to say so; an update
        // ends.
        if (phase == PHASE_LAUNCH && s_window->IsReady()) {
            if (DnSplashLaunch(info, relaunchImage)) return 0;
            if (!install) return 0;
            s_window->ShowInstallFailed();
            phase = PHASE_FAILED;
        }
        if (phase == PHASE_DONE) {
            OsWindowRepaint(s_window);
            // The only place that returns 1, for a start that may go on. The window stays open
            // until DnSplashClose.
            return image ? 0 : 1;
        }
        ExeSleep(10);
    }
}

// Returns 0 to 2 for the chosen item and 3 when the menu was closed or nobody can choose.
u32 DnSplashInstallMenu(const wchar* installedPath, u32 uninstallOnly) {
    char path[260];
    OsPathShowA(path, installedPath, sizeof path);
    // Nobody can choose: the menu counts as closed, which stops the start.
    if (DnReportUnattended(ConstTxtEmbGet(0), path)) {
        ExeSetExitFailure(EXE_EXIT_INSTALL,
                          "the program is installed at %s: without a display nobody can choose what to do", path);
        return 3;
    }
    CDnInstallMenu menu;
    DnPictureDesc logo = DnLogoPicture();
    menu.AddControls({new CDnPattern(0, {0, 0, 512, 360}, DnStripeColors, 4),
                      new CDnPicture(0, DnCenterPicture({28, 50, 488, 186}, logo, 512, 360), logo),
                      new CDnFill(0, {54, 204, 466, 228}, DnRgb(148, 144, 136)),
                      new CDnFrame(0, {54, 204, 466, 228}, DnRgb(64, 64, 64)),
                      new CDnPicture(0, {61, 208, 77, 224}, DnFolderIcon()),
                      new CDnLabel(0, {81, 208, 464, 226}, DnRgb(0, 0, 0), 0, path),
                      new CDnLabel(0, {54, 180, 502, 204}, kGrey70, 0x80, ConstTxtEmbGet(0))});
    // Without item 1 the result 0 cannot occur, and the label moves down into that item's place.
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
