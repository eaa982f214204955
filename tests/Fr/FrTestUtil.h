// Shared helpers of the frame tests: a fixture with a fresh frame table and a root, and a
// log of the messages procedures receive.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"

namespace frtest {

struct Call {
    std::string proc;
    HFrame frame;
    u32 message;
    u32 index;
    bool operator==(const Call&) const = default;
};
inline void PrintTo(const Call& c, std::ostream* os) {
    *os << c.proc << "(frame " << c.frame << ", msg " << c.message << ", index " << c.index << ")";
}
inline std::vector<Call> g_calls;
// Optional per-message behaviour of the logging procedures: (name, record, in, out) -> result,
// or -1 to pass the message on.
inline std::function<i64(const char*, const FrMsgRecord*, void*, void*)> g_hook;

inline u32 Logged(const char* name, const FrMsgRecord* r, void* in, void* out) {
    g_calls.push_back(Call{name, r->frame, r->message, r->index});
    if (g_hook) {
        i64 v = g_hook(name, r, in, out);
        if (v >= 0) return (u32)v;
    }
    return FrDefProc(r, in, out);
}

// Hands a mouse event to the framework's handler of its kind; 1 when the kind has one.
inline u32 FrMouseDispatch(const EvtDispatchInfo* info, const void* data) {
    switch (info->kind) {
    case EVT_BUTTON_DOWN: FrOnMouseDown(info, data); return 1;
    case EVT_BUTTON_UP: FrOnMouseUp(info, data); return 1;
    case EVT_MOUSE_MOVE: FrOnMouseMove(info, data); return 1;
    case EVT_MOUSE_RELATIVE: FrOnMouseRelative(info, data); return 1;
    case EVT_WHEEL: FrOnMouseWheel(info, data); return 1;
    default: return 0;
    }
}

// A mouse event as the player's pointer makes it, at the centre of a frame's rectangle (held:
// the buttons held after the event), through the framework's handler of its kind.
inline void FrMouseAtCentre(HFrame frame, u32 kind, u32 button, u32 held, u32 doublePress = 0) {
    FrRect r{};
    FrGetFrameRect(&r, frame);
    FrSize extent{};
    FrGetScreenExtent(&extent);
    FrMouseEvent e{button, doublePress, (r.x0 + r.x1) / 2 / extent.w, (r.y0 + r.y1) / 2 / extent.h, held, 0};
    EvtDispatchInfo info{EVT_ORIGIN_LIVE, kind, sizeof e, nullptr, nullptr};
    FrMouseDispatch(&info, &e);
}

// A text file's bytes as the form reader takes them: UTF-16 with its byte-order mark.
inline std::string Utf16File(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out += (char)(c & 0xFF);
        out += (char)(c >> 8);
    }
    return out;
}

inline std::vector<u32> Messages(const std::string& proc, HFrame frame = 0) {
    std::vector<u32> out;
    for (const Call& c : g_calls)
        if (c.proc == proc && (!frame || c.frame == frame)) out.push_back(c.message);
    return out;
}

inline u32 CountOf(u32 message, HFrame frame = 0) {
    u32 n = 0;
    for (const Call& c : g_calls)
        if (c.message == message && (!frame || c.frame == frame)) n++;
    return n;
}

inline u32 ProcA(const FrMsgRecord* r, void* in, void* out) { return Logged("A", r, in, out); }
inline u32 ProcB(const FrMsgRecord* r, void* in, void* out) { return Logged("B", r, in, out); }
inline u32 ProcP(const FrMsgRecord* r, void* in, void* out) { return Logged("P", r, in, out); }
inline u32 ProcQ(const FrMsgRecord* r, void* in, void* out) { return Logged("Q", r, in, out); }

// A fresh table with a root frame; everything is destroyed at the end.
class FrFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_hook = nullptr;
        root_ = FrRootCreate()->handle;
    }
    void TearDown() override {
        g_hook = nullptr;
        if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
        FrReleasePendingHandles();
        FrTableReset();
        FrMouseReset();
        FrKeyReset();
        FrCursorReset();
        FrContentReset();
        FrFontFlush();
        g_calls.clear();
    }
    HFrame Make(HFrame parent = 0, FrProc proc = ProcA, u32 style = 0, u32 id = 0, const wchar* name = nullptr) {
        return FrCreate(parent, style, id, proc, 0, name);
    }
    HFrame root_ = 0;
};

// A fixture whose frames answer the measure message with sizes the test gives them, and
// that records the rectangle messages (48) each frame received.
class FrPlacedFixture : public FrFixture {
protected:
    void SetUp() override {
        FrFixture::SetUp();
        FrSetScreenSize(1024, 768);  // extent 1024 x 768, pixel unit 1
        g_hook = [this](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
            if (r->message == FR_MSG_MEASURE) {
                auto it = measured_.find(r->frame);
                if (it != measured_.end()) *((FrSize**)((float*)in + 2))[0] = it->second;
                return 0;
            }
            if (r->message == FR_MSG_RECT_CHANGED) moved_[r->frame]++;
            return -1;
        };
    }
    // The frame's rectangle relative to its parent's client origin.
    FrRect Rel(HFrame f) {
        FrPoint p;
        FrSize s;
        FrGetGeometry(f, &p, &s, nullptr, nullptr);
        return FrRect{p.x, p.y, p.x + s.w, p.y + s.h};
    }
    std::map<HFrame, FrSize> measured_;
    std::map<HFrame, int> moved_;
};

}  // namespace frtest
