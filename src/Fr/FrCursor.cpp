// Cursors: six standard cursors, a frame's own cursor, the named images they share, the show
// counter, the device cursor and the frame attached to the mouse.
#include <cstring>
#include <string>
#include <unordered_map>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Fr/FrInt.h"

#define FR_FAIL() EdAssertFail("", "FrCursor", __LINE__)

struct FrNamedImage {
    std::u16string name;
    HGrTexture texture;
};

struct FrCursorRecord {
    u32 hotX = 0, hotY = 0;
    const FrNamedImage* image = nullptr;  // null: the default arrow
    u32 dirty = 1;
};

namespace {

struct State {
    FrCursorRecord std[6];
    u32 stdIndex = 0;
    const FrCursorRecord* current = nullptr;
    FrameRecord* selected = nullptr;
    i32 show = 0;
    float x = 0, y = 0;
    HFrame attached = 0;
    float attachHotX = 0, attachHotY = 0;
    std::unordered_multimap<u32, FrNamedImage*> images;
};
State g;

const FrNamedImage* Image(const wchar* name) {
    u32 hash = StrHashIW(name);
    auto range = g.images.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (StrCmpIW(it->second->name.c_str(), name) == 0) return it->second;
    FrNamedImage* image = new FrNamedImage{name, FrCycleLoadCursorImage(name)};
    g.images.emplace(hash, image);
    return image;
}

void Assign(FrCursorRecord* r, const FrNamedImage* image, u32 hotX, u32 hotY) {
    r->image = image;
    r->hotX = hotX;
    r->hotY = hotY;
    r->dirty = 1;
}

void Select(FrameRecord* part) {
    const FrCursorRecord* want = part ? (part->cursor ? part->cursor : &g.std[0]) : &g.std[g.stdIndex];
    if (want != g.current) {
        g.current = want;
        const_cast<FrCursorRecord*>(want)->dirty = 1;
    }
    g.selected = part;
}

FrCursorRecord* Own(FrameRecord* r, bool* created) {
    *created = !r->cursor;
    if (!r->cursor) r->cursor = new FrCursorRecord(g.std[0]);
    return r->cursor;
}

}  // namespace

void FrCursorHoverChanged(FrameRecord* hovered) { Select(hovered); }

void FrCursorStartup() { Select(nullptr); }

void FrCursorMouseMoved(float x, float y) {
    g.x = x;
    g.y = y;
    if (g.attached && FrIsValid(g.attached)) {
        FrSize ext;
        FrGetScreenExtent(&ext);
        FrSetPos(g.attached, FrPoint{x * ext.w - g.attachHotX, y * ext.h - g.attachHotY});
    }
}

void FrCursorFrameDestroyed(FrameRecord* r) {
    if (g.selected == r) Select(nullptr);
    delete r->cursor;
    r->cursor = nullptr;
    if (g.attached == r->handle) g.attached = 0;
}

void FrCursorUpdateDevice(HGrDevice device) {
    if (g.show < 0 || !g.current || !g.current->dirty) return;
    FrCursorRecord* c = const_cast<FrCursorRecord*>(g.current);
    FrCycleSetDeviceCursor(device, c->image ? c->image->texture : 0, c->hotX, c->hotY);
    c->dirty = 0;
}

void FrOnCursorShow(const EvtDispatchInfo* info, const void* data) {
    if (!data || info->size != 4) return;
    u32 on;
    memcpy(&on, data, 4);
    FrShowCursor(on);
}

void FrCursorReset() {
    for (auto& kv : g.images) delete kv.second;
    g = State{};
}

u32 FrCursorImageCount() { return (u32)g.images.size(); }
i32 FrCursorShowCounter() { return g.show; }
u32 FrCursorCurrentIsStd(u32 index) { return g.current == &g.std[index]; }

void FrSetStdCursor(HFrame frame, u32 index) {
    if (index > 5) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    bool created;
    FrCursorRecord* c = Own(r, &created);
    *c = g.std[index];
    c->dirty = 1;
    if (created && g.selected == r) Select(r);
}

void FrSetStdCursorImage(u32 index, const wchar* name, FrPoint hot) {
    if (index > 5 || !name) FR_FAIL();
    Assign(&g.std[index], Image(name), (u32)hot.x, (u32)hot.y);
}

void FrSetCursorImage(HFrame frame, const wchar* name, FrPoint hot) {
    FrameRecord* r = FrResolve(frame);
    bool created;
    Assign(Own(r, &created), Image(name), (u32)hot.x, (u32)hot.y);
    if (g.selected == r) Select(r);
}

void FrSetCursor(HFrame frame, const wchar* name) {
    FrameRecord* r = FrResolve(frame);
    bool created;
    FrCursorRecord* c = Own(r, &created);
    Assign(c, Image(name), c->hotX, c->hotY);
}

void FrResetCursor(HFrame frame) {
    FrameRecord* r = FrResolve(frame);
    if (!r->cursor) return;
    bool shown = g.current == r->cursor;
    delete r->cursor;
    r->cursor = nullptr;
    if (shown) {
        g.current = nullptr;
        Select(g.selected);
    }
}

void FrSelectStdCursor(u32 index) {
    if (index > 5) FR_FAIL();
    g.stdIndex = index;
    if (!g.selected) Select(nullptr);
}

void FrShowCursor(u32 on) {
    bool was = g.show >= 0;
    g.show += on ? 1 : -1;
    bool now = g.show >= 0;
    if (was == now) return;
    if (!now) FrCycleSetDeviceCursor(0, 0, 0, 0);
    else if (g.current) const_cast<FrCursorRecord*>(g.current)->dirty = 1;
}

HFrame FrCursorAttachFrame(u32 style, FrProc proc, uintptr_t param, FrSize size, FrPoint hot) {
    if (!proc || g.attached) FR_FAIL();
    FrameRecord* r = FrFrameCreate(FrGetRoot(), style | FR_STYLE_POPUP, 0xFFFFFFFEu, proc, param, nullptr);
    if (!r) FR_FAIL();
    r->mouse.options = 0;
    g.attached = r->handle;
    g.attachHotX = hot.x;
    g.attachHotY = hot.y;
    FrSize ext;
    FrGetScreenExtent(&ext);
    FrSetRectAnchored(r->handle, FrPoint{g.x * ext.w - hot.x, g.y * ext.h - hot.y}, size);
    return r->handle;
}

u32 FrCursorDetachFrame() {
    if (!g.attached) return 0;
    HFrame h = g.attached;
    g.attached = 0;
    FrDestroy(h);
    return 1;
}
