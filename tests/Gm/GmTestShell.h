// The shell's table a test hands the game view's families: it starts from none (every part
// plain), from the one installed now or from the interface's own, and takes the test's fakes
// over it.
#pragma once
#include "Gm/Gm.h"
#include "Gm/GmShell.h"
#include "Ui/Ui.h"

namespace gmtest {

inline GmShellCalls NoShell() { return GmShellCalls{}; }
inline GmShellCalls CurrentShell() { return GmShell(); }
inline GmShellCalls InterfaceShell() { return *UiShellCalls(); }

template <class Fakes>
void InstallShell(GmShellCalls calls, Fakes fakes) {
    fakes(calls);
    GmShellInstall(&calls);
}

// What RegisterDisplayWindows changes, as it stood before its first call since the last
// GiveBackDisplayWindows: the view's children (the promotion's too), the window table's rows and
// the shell's table. The match start, the skill bar's use and the skill lists' clearing have no
// owner but the interface's start: they are given back empty.
struct DisplayWindowsBefore {
    bool held = false;
    FrProc children[GM_VIEW_CHILD_PROMOTION + 1] = {};
    FrProc rows[GM_WINDOW_ROWS] = {};
    GmShellCalls shell{};
};
inline DisplayWindowsBefore g_displayBefore;

// The display's windows registered with the game view as the interface's start registers them,
// with the interface's own table. A fixture that calls it gives them back in its tear-down
// (GiveBackDisplayWindows), so that a later test of the same program finds the view bare.
inline void RegisterDisplayWindows() {
    if (!g_displayBefore.held) {
        for (u32 child = 0; child <= GM_VIEW_CHILD_PROMOTION; child++)
            g_displayBefore.children[child] = GmViewGetChildProc(child);
        for (u32 row = 0; row < GM_WINDOW_ROWS; row++) g_displayBefore.rows[row] = GmWindowGetProc(row);
        g_displayBefore.shell = GmShell();
        g_displayBefore.held = true;
    }
    UiRegisterGameWindows();
    GmShellInstall(UiShellCalls());
}

// Puts back what RegisterDisplayWindows changed; nothing when it was not called.
inline void GiveBackDisplayWindows() {
    if (!g_displayBefore.held) return;
    for (u32 child = 0; child <= GM_VIEW_CHILD_PROMOTION; child++)
        if (GmViewGetChildProc(child) != g_displayBefore.children[child])
            GmViewSetChildProc(child, g_displayBefore.children[child]);
    for (u32 row = 0; row < GM_WINDOW_ROWS; row++) GmWindowSetProc(row, g_displayBefore.rows[row]);
    GmViewSetMatchStart(nullptr);
    GmViewSetSkillSlotUse(nullptr);
    GmSetSkListClearCall(nullptr);
    GmShellInstall(&g_displayBefore.shell);
    g_displayBefore = DisplayWindowsBefore{};
}

}  // namespace gmtest
