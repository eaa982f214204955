// Shared helpers of the game-control tests: the control fixture with the art calls recorded
// by archive file id.
#pragma once
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlTestUtil.h"
#include "Evt/EvtTestUtil.h"
#include "Pr/Pr.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace uictltest {

using namespace ctltest;

// One call that places a file's art on a frame. The nine-slice and textured-quad recorders all
// fill this record, and the last two fields tell them apart. Arrays are copied by value because
// the record outlives the caller's.
struct Art {
    HFrame frame;
    u32 file;
    float rect[4];
    u32 size[2];
    u32 op;
    u32 flags;
    u32 layer;
    bool texture;  // a textured quad rather than a nine-slice
    float border[4];  // a nine-slice's borders when given (thirds: all 0)
};
// One image-list cell placed on a frame. It holds the list's handle, not its file.
struct Cell {
    HFrame frame;
    HFrameImageList list;
    u32 cell;
    float rect[4];
    u32 layer;
};
// One image list loaded, known by its file id; the handle given back is not kept here.
struct ListLoad {
    u32 file;
    u32 cellSize[2], textureSize[2];
    u32 usage, cells;
};
struct ArtLog {
    std::vector<Art> art;
    std::vector<Cell> cells;
    std::vector<ListLoad> lists;
};
// The recorders below are lambdas without captures, so this global is the only way they can reach
// the log.
inline ArtLog g_art;

// Art is named by string in the draw calls; turning the name into its file id lets tests compare
// plain numbers such as 143760.
inline u32 IdOf(const wchar* name) { return FileNameToId(name); }

// Adds two things to the control fixture: an event context on which preferences can load, and draw
// calls that record art instead of drawing it. Derived fixtures call this SetUp before creating
// frames and this TearDown after their own clean-up.
class UiCtlFixture : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        // The preference store (the decorations read flag preference 69, the options window
        // stores its placement) saves through timers of the game's event context.
        EvtTestReset();
        ctx_ = EvtContextCreate(EVT_FLAG_BOUND, nullptr, 0, nullptr, nullptr, nullptr);
        // PrLoad comes after the context is made and set for the thread, because the preferences
        // save through its timers.
        PropSetThreadContext(ctx_->prop);
        PrLoad();
        g_art = ArtLog{};
        // Starts from the table already in place and replaces only the art entries, so the other
        // draw calls keep the behaviour they had.
        CtlDrawCalls c = CtlDraw();
        c.addNineSliceThirds = [](HFrame f, const float* r, const wchar* name, const u32* size, u32 op, u32 flags,
                                  u32 layer, HGrModel* out) {
            g_art.art.push_back({f, IdOf(name), {r[0], r[1], r[2], r[3]}, {size[0], size[1]}, op, flags, layer, false, {0, 0, 0, 0}});
            // The caller may not want a handle; when it does, it gets a fresh one so that it can
            // go on as if the art existed.
            if (out) *out = NewModel();
        };
        c.addTexture = [](HFrame f, const float* r, const wchar* name, const u32* size, const u32*, const u32*, u32 op,
                          u32 flags, u32 layer, HGrModel* out) {
            g_art.art.push_back({f, IdOf(name), {r[0], r[1], r[2], r[3]}, {size[0], size[1]}, op, flags, layer, true, {0, 0, 0, 0}});
            if (out) *out = NewModel();
        };
        c.addNineSlice = [](HFrame f, const float* r, const float* b, const wchar* name, const u32* size, u32 op,
                            u32 flags, u32 layer, HGrModel* out) {
            g_art.art.push_back({f, IdOf(name), {r[0], r[1], r[2], r[3]}, {size[0], size[1]}, op, flags, layer, false,
                                 {b[0], b[1], b[2], b[3]}});
            if (out) *out = NewModel();
        };
        c.addImageListQuad = [](HFrame f, const float* r, HFrameImageList list, u32 cell, u32 layer, HGrModel* out) {
            g_art.cells.push_back({f, list, cell, {r[0], r[1], r[2], r[3]}, layer});
            // Unlike the art recorders, this one hands back a null model.
            if (out) *out = nullptr;
        };
        c.imageListLoad = [](u32, u32, u32 usage, const u32* cell, const u32* texture, const wchar* name,
                             u32 count) -> HFrameImageList {
            g_art.lists.push_back({IdOf(name), {cell[0], cell[1]}, {texture[0], texture[1]}, usage, count});
            return NewModel();
        };
        CtlSetDrawCalls(c);
    }
    void TearDown() override {
        // The base goes first, while the event context is still set for the thread. The thread
        // then lets go of the context's properties before the context is finished, so it never
        // points at a finished context.
        CtlFixture::TearDown();
        g_art = ArtLog{};
        PropSetThreadContext(nullptr);
        EvtContextFinish(ctx_);
        EvtTestReset();
    }
    EvtContext* ctx_ = nullptr;
    // The art files drawn for a frame, in order.
    static std::vector<u32> Files(HFrame f) {
        std::vector<u32> out;
        for (const Art& a : g_art.art)
            if (a.frame == f) out.push_back(a.file);
        return out;
    }
    static void DrawFrame(HFrame f, u32 layers, const float rect[4], u32 pressed = 0, u32 hot = 0) {
        // Width and height come from the rectangle: {10, 20, 110, 21} gives 100 by 1. The same
        // rectangle fills both rectangle fields of the record.
        FrDrawRecord d{layers, rect[2] - rect[0], rect[3] - rect[1], {rect[0], rect[1], rect[2], rect[3]},
                       {rect[0], rect[1], rect[2], rect[3]}, pressed, hot};
        Send(f, FR_MSG_DRAW, &d);
    }
};

}  // namespace uictltest
