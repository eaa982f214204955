// The interface shell's table the game view's families share, and the two services every
// family reaches the same way: an interface sound by file id and a plain text tooltip.
#include "Gm/GmShell.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"

namespace {

GmShellCalls g_shell = {};

}  // namespace

void GmShellInstall(const GmShellCalls* calls) { g_shell = calls ? *calls : GmShellCalls{}; }

const GmShellCalls& GmShell() { return g_shell; }

void GmShellPlaySound(u32 fileId) {
    if (!g_shell.playSound) return;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    if (Handle sound = g_shell.playSound(name, 0)) HandleClose(sound);
}

void GmShellSetTextTip(HFrame frame, const wchar* coded) {
    if (!coded || !g_shell.tipText) return FrClearTip(frame);
    FrSetTip(frame, 0, g_shell.tipText, coded, (StrLenW(coded) + 1) * (u32)sizeof(wchar));
}
