// The looks windows' registration with the game view, and the shell's calls they use.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Look/LookInt.h"
#include "ItCli/ItCli.h"

namespace {

enum : u32 {
    ROW_DYE = 11,
    ROW_HAIR_STYLE = 15,
};

constexpr LookShellCalls kGeneric = {CtlBtnProc, nullptr, nullptr, nullptr, nullptr};
LookShellCalls g_shell = kGeneric;
bool (*g_deferred)(u32 item) = nullptr;

}  // namespace

const LookShellCalls& LookShell() { return g_shell; }

void LookPlaySound(u32 fileId) {
    if (!g_shell.playSound) return;
    wchar name[FILE_ID_NAME_CHARS + 1] = {};
    FileMakeIdName(fileId, name);
    g_shell.playSound(name, 0);
}

void LookSetTextTip(HFrame frame, const wchar* coded) {
    if (!coded || !g_shell.tipText) return FrClearTip(frame);
    FrSetTip(frame, 0, g_shell.tipText, coded, (StrLenW(coded) + 1) * (u32)sizeof(wchar));
}

void LookSetDeferredQuery(bool (*query)(u32 item)) { g_deferred = query; }

bool LookIsDeferred(u32 item) {
    if (!item || !ItCliItemExists(item)) return false;
    return g_deferred ? g_deferred(item) : ItCliItemIsDeferred(item);
}

void LookInstall(const LookShellCalls* calls) {
    g_shell = kGeneric;
    if (calls) {
        g_shell = *calls;
        if (!g_shell.button) g_shell.button = kGeneric.button;
    }
    GmWindowSetProc(ROW_DYE, GmDyeProc);
    GmWindowSetProc(ROW_HAIR_STYLE, GmHairStyleProc);
}
