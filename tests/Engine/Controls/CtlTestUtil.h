// Shared helpers of the control tests: a frame fixture whose drawing calls are recorded, a
// text layout that measures every character 10 units wide and 16 high, and senders of the
// framework's own messages.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrTestUtil.h"

namespace ctltest {

inline std::u16string Str(const wchar* s) { return s ? std::u16string(s) : std::u16string(); }
inline std::u16string Str(const Array<wchar>& a) { return a.count ? std::u16string(a.data) : std::u16string(u"<none>"); }

struct DrawLog {
    std::vector<std::pair<HFrame, std::u16string>> setTexts;  // (frame, text)
    // Runs parallel to setTexts: entry i of both comes from the same call.
    std::vector<u32> setTextSlots;
    std::map<HFrame, std::vector<u32>> cleared;                // layer masks (0xFFFFFFFF: all models)
    struct Text {
        HFrame frame;
        std::u16string text;
        float rect[4];
        u32 layoutFlags;
        i32 style;
        u32 renderFlags;
        u32 colour;
        u32 layer;
    };
    std::vector<Text> texts;
    struct Part {
        HFrame frame;
        u32 part;
        float rect[4];
        u32 layer;
    };
    std::vector<Part> parts;
    struct Quad {
        HFrame frame;
        float rect[4];
        float extent[2], origin[2];
        u32 layer;
    };
    std::vector<Quad> quads;
    // Holds the last colour set on each model; earlier ones are overwritten.
    std::map<HGrModel, u32> modelColours;
    // Counts only the models made by addText for a caller that passed an array, not those made for
    // quads.
    u32 modelsMade = 0;
    // Layout and the line height calls read these two sizes at each call, so a test can change
    // them before it draws or measures.
    float lineHeight = 16;
    float charWidth = 10;
    std::map<std::u16string, i32> styles;
};
// Being an inline variable, this is one object shared by every test source that includes the
// header, which is why the fixture resets it.
inline DrawLog g_draw;

struct FakeModel : HandleObject {};
// Makes a genuine handle with an empty object behind it, so control code can store, pass on and
// close it like any other model.
inline HGrModel NewModel() {
    return HandleCreate(new (MemAlloc(sizeof(FakeModel), 0, "test", 1)) FakeModel, "HGrModel", 0, nullptr, nullptr);
}

// Lays text out in lines of the area's width; reports bounds, consumed, lines and the pen.
inline void Layout(const wchar* text, u32 length, const float rect[4], FrTextOut* out, float size[2]) {
    // A length of 0xFFFFFFFF means the text runs to its terminator.
    if (length == 0xFFFFFFFFu) length = StrLenW(text);
    float w = rect[2] - rect[0];
    float cw = g_draw.charWidth, lh = g_draw.lineHeight;
    float pen[2] = {0, 0};
    // Flag 8 continues from the pen of an earlier run; the final pen is written back below, so
    // runs can be chained on one line.
    if (out && (out->flags & 8)) pen[0] = out->cursor[0], pen[1] = out->cursor[1];
    float bounds[4] = {0, 0, 0, 0};
    bool any = false;
    u32 i = 0;
    while (i < length) {
        // Counts the characters that still fit: width 100 with the pen at 30 leaves (100 - 30) /
        // 10 = 7. A width of zero or less means no wrapping.
        u32 fit = w > 0 ? (u32)std::max(0.0f, (w - pen[0]) / cw) : length;
        // An area narrower than one character still takes one at the start of a line. Without this
        // the loop would never advance.
        if (fit == 0 && pen[0] == 0) fit = 1;
        u32 n = 0;
        while (i + n < length && n < fit && text[i + n] != '\n') n++;
        // The y axis points up and rect[3] is the top edge. With a top of 100, the first line
        // spans 84..100 and the second 68..84.
        float x0 = rect[0] + pen[0], y1 = rect[3] + pen[1];
        float line[4] = {x0, y1 - lh, x0 + n * cw, y1};
        // An empty line adds neither bounds nor a line record, yet its newline still lowers the
        // pen further down.
        if (n) {
            if (!any) std::copy(line, line + 4, bounds);
            else {
                bounds[0] = std::min(bounds[0], line[0]), bounds[1] = std::min(bounds[1], line[1]);
                bounds[2] = std::max(bounds[2], line[2]), bounds[3] = std::max(bounds[3], line[3]);
            }
            any = true;
            if (out && (out->flags & 4)) out->lines->Add(FrTextLine{text + i, n, n, {line[0], line[1], line[2], line[3]}});
        }
        i += n;
        pen[0] += n * cw;
        bool newline = i < length && text[i] == '\n';
        if (newline) i++;
        // The pen drops only when text is left or a newline was read. Text that ends in mid-line
        // leaves the pen after its last character, where the next run can go on.
        if (i < length || newline) {
            pen[0] = 0;
            pen[1] -= lh;
        }
    }
    if (out && (out->flags & 8)) out->cursor[0] = pen[0], out->cursor[1] = pen[1];
    if (out && (out->flags & 1)) std::copy(bounds, bounds + 4, out->bounds);
    // The whole length is reported as used: nothing here stops at the bottom of the area.
    if (out && (out->flags & 2)) *out->consumed = length;
    // The size covers all lines together. "abcde" in a width of 30 gives lines of 3 and 2
    // characters, so 30 by 32; no characters give 0 by 0.
    size[0] = bounds[2] - bounds[0];
    size[1] = bounds[3] - bounds[1];
}

// Every slot is replaced: calls a test does not record draw nothing, so no control test needs
// the graphics core.
inline CtlDrawCalls RecordingCalls() {
    CtlDrawCalls c = CtlDraw();
    c.addImageListQuad = [](HFrame, const float*, HFrameImageList, u32, u32, HGrModel* out) {
        if (out) *out = nullptr;
    };
    c.imageListCellSize = [](float size[2], HFrameImageList) { size[0] = size[1] = 0; };
    c.solidProc = nullptr;
    c.modelSetTexTransform = [](HGrModel, u32, const float[3][4]) {};
    c.buildColorMaterial = [](u32, u32) -> HGrMaterial { return nullptr; };
    // Controls get no material by default; a test that needs an image to load replaces this entry.
    c.loadMaterial = [](const wchar*, u32, u32, u32, u32) -> HGrMaterial { return nullptr; };
    c.modelSetTransform = [](HGrModel, const float[3][4]) {};
    c.addModels = [](HFrame, u32, const HGrModel*, u32) {};
    c.setText = [](HFrame f, const wchar* t, u32 slot) {
        g_draw.setTexts.push_back({f, Str(t)});
        g_draw.setTextSlots.push_back(slot);
    };
    c.textLineHeight = [](HFrame) { return g_draw.lineHeight; };
    // Makes line heights differ by style so a wrong style shows up: style 1 gives 20, style 2
    // gives 24, and style 4 is back at 16.
    c.fontLineHeight = [](u32 style) { return g_draw.lineHeight + (float)(style % 4) * 4; };
    c.textStyleFind = [](const wchar* name) {
        auto it = g_draw.styles.find(Str(name));
        return it == g_draw.styles.end() ? -1 : it->second;
    };
    c.measureText = [](float size[2], HFrame, const wchar* t, u32 n, const float* rect, u32, i32, u32, FrTextOut* out) {
        Layout(t, n, rect, out, size);
    };
    c.addText = [](HFrame f, const wchar* t, u32 n, const float* rect, u32 lf, i32 style, u32 rf, u32 colour,
                   FrTextOut* out, Array<HGrModel>* models, u32 layer) {
        float size[2];
        Layout(t, n, rect, out, size);
        // The length must be resolved before the string is built from it, or the copy would run
        // far past the text.
        if (n == 0xFFFFFFFFu) n = StrLenW(t);
        g_draw.texts.push_back({f, std::u16string(t, n), {rect[0], rect[1], rect[2], rect[3]}, lf, style, rf, colour, layer});
        // A model is made only for a caller that collects them, since otherwise nobody would own
        // the handle.
        if (models) {
            models->Add(NewModel());
            g_draw.modelsMade++;
        }
    };
    c.clearModels = [](HFrame f) { g_draw.cleared[f].push_back(0xFFFFFFFFu); };
    c.clearLayers = [](HFrame f, u32 mask) { g_draw.cleared[f].push_back(mask); };
    c.sendDrawText = [](HFrame f, u32 part, u32, const float* rect, u32 layer, HGrModel*) -> u32 {
        g_draw.parts.push_back({f, part, {rect[0], rect[1], rect[2], rect[3]}, layer});
        return 0;
    };
    c.addMaterialQuad = [](HFrame f, const float* rect, HGrMaterial, const float* extent, const float* origin,
                           u32 layer, HGrModel* out) {
        g_draw.quads.push_back({f, {rect[0], rect[1], rect[2], rect[3]}, {extent[0], extent[1]}, {origin[0], origin[1]}, layer});
        if (out) *out = NewModel();
    };
    c.modelSetColor = [](HGrModel m, u32 colour) { g_draw.modelColours[m] = colour; };
    return c;
}

// A control fixture: fresh frames and recorded drawing calls.
class CtlFixture : public frtest::FrFixture {
protected:
    void SetUp() override {
        FrFixture::SetUp();
        // The log is emptied before the recorders go in, so it holds only this test's calls. The
        // table that was active is kept for TearDown.
        g_draw = DrawLog{};
        saved_ = CtlSetDrawCalls(RecordingCalls());
        FrSetScreenSize(1024, 768);
    }
    void TearDown() override {
        // The base teardown runs while the recorders are still installed, so a drawing call it
        // causes lands in the log and not in the restored table.
        FrFixture::TearDown();
        CtlSetDrawCalls(saved_);
        g_draw = DrawLog{};
    }
    static u32 Send(HFrame f, u32 message, void* in = nullptr, void* out = nullptr) {
        return FrMsgSend(FrResolve(f), message, in, out);
    }
    static void Arrive(HFrame f, const wchar* text, u32 tag = 0) {
        FrTextArrived a{tag, text};
        Send(f, 54, &a);
    }
    static void Draw(HFrame f, float w, float h, u32 layers = 0x3FF) {
        // The size travels in the message, so a control can be drawn at a size its frame was never
        // given. The default mask sets the ten lowest layer bits.
        CtlDrawMsg m{layers, w, h};
        Send(f, FR_MSG_DRAW, &m);
    }
    static FrSize Measure(HFrame f, float w, float h) {
        // Starts at zero, so a control that ignores the message measures 0 by 0.
        FrSize out{0, 0};
        CtlMeasureMsg m{w, h, &out};
        Send(f, FR_MSG_MEASURE, &m);
        return out;
    }
    // The frame's rectangle relative to its parent's client area.
    static FrRect Placed(HFrame f) {
        FrPoint p;
        FrSize s;
        FrGetGeometry(f, &p, &s, nullptr, nullptr);
        return FrRect{p.x, p.y, p.x + s.w, p.y + s.h};
    }
    static void Mouse(HFrame f, u32 message, u32 button, float x, float y, u32 over, u32 held) {
        FrMouseMsg m{button, 0, x, y, over, held, 0};
        Send(f, message, &m);
    }
    static void Key(HFrame f, u32 message, u32 key, u32 modifiers = 0) {
        CtlKeyMsg k{key, 0, modifiers};
        Send(f, message, &k);
    }
    // Notifications the given frame (a parent made with ProcP) received: (child, code, in).
    void WatchNotes() {
        // There is one global hook, so a test that sets its own replaces this one and notes_ stays
        // empty. The hook holds the fixture's address.
        frtest::g_hook = [this](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
            // Notifications with codes below 6 are left out, so tests see just the ones from 6 up.
            if (r->message == FR_MSG_NOTIFY && ((const FrNotifyRecord*)in)->code >= 6) {
                const FrNotifyRecord* n = (const FrNotifyRecord*)in;
                // The payload is kept as a bare number. When it is a pointer, what it points to
                // may be gone by the time the test looks.
                notes_.push_back({n->frame, n->code, (uintptr_t)n->in});
            }
            return -1;
        };
    }
    std::vector<u32> Codes() const {
        std::vector<u32> out;
        for (auto& n : notes_) out.push_back(n.code);
        return out;
    }
    struct Note {
        HFrame child;
        u32 code;
        uintptr_t in;
    };
    std::vector<Note> notes_;
    CtlDrawCalls saved_{};
};

// The edit box's typed characters and text.
inline void EditType(HFrame e, const char16_t* chars) {
    for (const char16_t* p = chars; *p; p++) {
        // Each UTF-16 unit goes out as its own message, low byte first: 0x0110 is sent as 0x10,
        // 0x01. The other bytes stay zero.
        u8 rec[12] = {};
        rec[0] = (u8)(*p & 0xFF);
        rec[1] = (u8)(*p >> 8);
        FrMsgSend(FrResolve(e), FR_MSG_CHAR, rec, nullptr);
    }
}
inline std::u16string EditText(HFrame e) {
    wchar buf[256];
    CtlEditGetText(e, 256, buf);
    return Str(buf);
}

}  // namespace ctltest
