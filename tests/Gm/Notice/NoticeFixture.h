// The notice family's tests: the game view over the loopback game server's agents with the
// overlay and notice families hooked in, every window-table row given the logging procedure
// of the view's own tests, and recording post-processing and item calls.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Gm/At/AtFixture.h"
#include "Gm/GmShell.h"
#include "Gm/GmTestShell.h"
#include "Gm/GmViewFixture.h"
#include "Gm/Notice/Notice.h"
#include "ItCli/ItCliInt.h"

namespace noticetest {

using namespace attest;

struct Call {
    std::string what;
    std::vector<float> values;
};
inline std::vector<Call> g_calls;

inline GmPostProcCalls RecordingPostProc() {
    GmPostProcCalls c{};
    c.ready = [] { return 1u; };
    c.begin = [](float s) { g_calls.push_back({"begin", {s}}); };
    c.end = [](float s) { g_calls.push_back({"end", {s}}); };
    c.factors = [](float a, float b) { g_calls.push_back({"factors", {a, b}}); };
    c.tint = [](const u8 colour[4], float w, float t) {
        g_calls.push_back({"tint", {(float)colour[2], (float)colour[1], (float)colour[0], w, t}});
    };
    c.preset = [](float c1, float d, float e) { g_calls.push_back({"preset", {c1, d, e}}); };
    return c;
}

inline GmItemCalls RecordingItems() {
    GmItemCalls c{};
    c.dropItem = [](u32 item) { g_calls.push_back({"dropItem", {(float)item}}); };
    c.dropItemAmount = [](u32 item, u32 n) { g_calls.push_back({"dropItemAmount", {(float)item, (float)n}}); };
    c.dropGold = [](u32 n) { g_calls.push_back({"dropGold", {(float)n}}); };
    c.useItemOnAgent = [](u32 a, u32 i) { g_calls.push_back({"useOnAgent", {(float)a, (float)i}}); };
    c.moveItem = [](u32 i, u32 q, u32 b, u32 s) {
        g_calls.push_back({"move", {(float)i, (float)q, (float)b, (float)s}});
    };
    c.equip = [](u32 i, u32 a) { g_calls.push_back({"equip", {(float)i, (float)a}}); };
    return c;
}

inline std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const Call& c : g_calls) out.push_back(c.what);
    return out;
}

class NoticeView : public AtView {
protected:
    void SetUp() override {
        AtView::SetUp();
        GmNoticeInstall();
        // The interface's meter, which draws the bars of the target's status, as the program
        // always has it.
        gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) { c.meterBar = UiShellCalls()->meterBar; });
        g_calls.clear();
        g_got.clear();
        g_created.clear();
        g_ins.clear();
        const GmPostProcCalls post = RecordingPostProc();
        GmNoticeSetPostProcCalls(&post);
        const GmItemCalls items = RecordingItems();
        GmNoticeSetItemCalls(&items);
    }
    void TearDown() override {
        GmNoticeSetPostProcCalls(nullptr);
        GmNoticeSetItemCalls(nullptr);
        GmShellInstall(nullptr);
        if (started_)
            In([] {
                for (u32 row = 0; row < GM_WINDOW_ROWS; row++) GmWindowSetProc(row, nullptr);
            });
        AtView::TearDown();
    }
    // The view in a town or an explorable area, every table row with the logging procedure.
    void Open(u32 instance) {
        Start(instance);
        In([] {
            for (u32 row = 0; row < GM_WINDOW_ROWS; row++) GmWindowSetProc(row, WinProc);
            u32 map[117];
            for (u32 i = 0; i < 117; i++) map[i] = i;
            FrKeyMapSet(117, map);
        });
        OpenView();
    }
    void Post(u32 code, const void* record) {
        In([&] { FrPostNotice(code, (void*)record, nullptr); });
    }
    void PostValue(u32 code, uintptr_t value) {
        In([&] { FrPostNotice(code, (void*)value, nullptr); });
    }
    u32 Count(u32 id) {
        return OnGame([&] {
            u32 n = 0;
            for (HFrame f = FrGetRelative(view_, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(view_, FR_REL_NEXT_CREATED, f))
                if (FrGetChildId(f) == id) n++;
            return n;
        });
    }
    HFrame Row(u32 row) { return Child(row + GM_WINDOW_CHILD_BASE); }
    // The chat lines posted since the test began: channel and the coded text.
    std::vector<std::pair<u32, std::u16string>> Lines() {
        std::vector<std::pair<u32, std::u16string>> out;
        for (const SeenNotice& n : Seen(0x1000007E))
            if (n.words.size() >= 1) out.push_back({n.words[0], n.text});
        return out;
    }
};

}  // namespace noticetest
