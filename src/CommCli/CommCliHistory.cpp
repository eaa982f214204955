// The history ring of sent chat lines. The k-th line sent in a game-server session sits in
// slot k modulo 16, which is the number the game server names it by in message 0x109.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "CommCli/CommCliInt.h"
#include "Net/Gc/Gc.h"

namespace {

struct CommCliHistory {
    wchar* lines[COMMCLI_HISTORY_SLOTS];
    u32 next;

    void FreeLines() {
        for (wchar*& line : lines) {
            MemFree(line);
            line = nullptr;
        }
    }
    // The formats go onto the game channel before start-up, where the character client
    // also learns where its chat texts go; the lines are freed at exit.
    CommCliHistory() {
        CommCliMsgRegister();
        ChCliSetChatTextHook(CommCliPostText);
    }
    ~CommCliHistory() { FreeLines(); }
};

CommCliHistory s_history;

}  // namespace

void CommCliSendChat(const wchar* text, u32 target) {
    if (!CommCliSendLine(target, text)) return;
    wchar*& slot = s_history.lines[s_history.next];
    MemFree(slot);
    slot = StrDupW(text);
    s_history.next = (s_history.next + 1) % COMMCLI_HISTORY_SLOTS;
}

void CommCliRerouteChat(u32 index) {
    if (index >= COMMCLI_HISTORY_SLOTS || !s_history.lines[index]) return;
    GcSendStatusText(s_history.lines[index]);
}

void CommCliReset() {
    s_history.next = 0;
    s_history.FreeLines();
}

void CommCliFreeHistory() { s_history.FreeLines(); }
