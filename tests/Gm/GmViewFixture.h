// A game view made by its own procedure under the root frame, with every window-table row
// given a logging procedure, and key presses injected through the framework's road.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "Fr/FrInt.h"
#include "Gm/Gm.h"
#include "MsCli/MsCliInt.h"
#include "MsCli/MsCliTestHarness.h"
#include "Pr/Pr.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"

namespace gmtest {

// What the table windows and the view's other children received: child id -> messages.
inline std::map<u32, std::vector<u32>> g_got;
inline std::map<u32, uintptr_t> g_created;  // child id -> creation parameter
inline std::map<u32, std::vector<uintptr_t>> g_ins;
inline u32 g_answer72 = 0;  // what a child answers to message 72 (the chat's input query)
inline bool g_refuseClose = false;

inline u32 WinProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);  // class messages
    const u32 id = FrGetChildId(r->frame);
    if (r->message == FR_MSG_CREATE) g_created[id] = in ? *(const uintptr_t*)in : 0;
    if (r->message >= FR_MSG_FIRST_REQUEST && r->message < 0x100) {
        g_got[id].push_back(r->message);
        g_ins[id].push_back((uintptr_t)in);
        if (r->message == 72 && out) *(u32*)out = g_answer72;
        return 1;
    }
    if (r->message == FR_MSG_CLOSE_QUERY && g_refuseClose && out) *(u32*)out = 1;
    return FrDefProc(r, in, out);
}

inline std::u16string Str16(const wchar* s) { return s ? std::u16string(s) : std::u16string(); }

using namespace svctest;

class ViewFixture : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        // The interface registers its dialog look with the view at start.
        GmViewSetDialogProc(UiCtlDlgProc);
        StartLocal();
        g_got.clear();
        g_created.clear();
        g_ins.clear();
        g_answer72 = 0;
        g_refuseClose = false;
        In([] {
            // The interface's context makes the game context before any view.
            GmContextCreate();
            for (u32 row = 0; row < GM_WINDOW_ROWS; row++) GmWindowSetProc(row, WinProc);
            u32 map[117];
            for (u32 i = 0; i < 117; i++) map[i] = i;
            FrKeyMapSet(117, map);
        });
        Place(1, MSCLI_INSTANCE_TOWN);
    }
    void TearDown() override {
        In([this] {
            if (view_ && FrIsValid(view_)) FrDestroy(view_);
            for (u32 row = 0; row < GM_WINDOW_ROWS; row++) GmWindowSetProc(row, nullptr);
            GmContextDestroy();
        });
        SvcFixture::TearDown();
    }
    // The instance the view sees: its map (of a map group), type, and the state flags.
    void Place(u32 mapId, u32 type, u32 group = 0, u32 flags = 0) {
        Map(mapId, 0, 0, group);
        In([&] {
            MsCliGetCtx()->mapId = mapId;
            MsCliGetCtx()->instanceType = type;
            MsCliGetCtx()->instanceFlags = flags;
        });
    }
    void MakeView() {
        In([this] { view_ = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr); });
        ASSERT_NE(0u, view_);
    }
    // Binds raw key `key` to a game command in the key map.
    void Bind(u32 key, u32 command) {
        In([&] {
            u32 map[117];
            FrKeyMapGet(117, map);
            map[key] = command;
            FrKeyMapSet(117, map);
        });
    }
    void Press(u32 key, u32 modifiers = 0) {
        In([&] { FrKeyDown(key, 0, modifiers); });
    }
    void Release(u32 key, u32 modifiers = 0) {
        In([&] { FrKeyUp(key, 0, modifiers); });
    }
    void Tap(u32 key, u32 modifiers = 0) {
        Press(key, modifiers);
        Release(key, modifiers);
    }
    HFrame Window(u32 row) {
        HFrame f = 0;
        In([&] { f = FrGetChild(view_, row + GM_WINDOW_CHILD_BASE); });
        return f;
    }
    // A plain child of the view (chat 12, compass 13, weapon bar 113 ...) that logs requests.
    HFrame Child(u32 id) {
        HFrame f = 0;
        In([&] { f = FrCreate(view_, 0, id, WinProc, 0, nullptr); });
        return f;
    }
    u32 Slot(u32 row) { return GmWindowGetRow(row)->windowSlot; }
    u32 Remembered(u32 row) {
        u32 v = 0;
        In([&] { v = PrGetWindowFlag(Slot(row)); });
        return v;
    }
    HFrame view_ = 0;
};

}  // namespace gmtest
