// Cursors: six standard cursors, a frame's own cursor, the named images they share, the show
// counter, the device cursor and the frame attached to the mouse.
#include <cstring>
#include <string>
#include <unordered_map>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Fr/FrInt.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

#undef FR_FAIL  // defined by each file with its own name
#define FR_FAIL() EdAssertFail("", "FrCursor", __LINE__)

// The images map is keyed by hash alone, so the entry keeps the full name to tell apart two names
// that share a hash.
struct FrNamedImage {
    std::u16string name;
    HGrTexture texture;
};

// One cursor as shown: an image and the texel of its hot spot, counted from the top left. A set
// dirty flag makes FrCursorUpdateDevice hand the record to the device at the next draw.
struct FrCursorRecord {
    u32 hotX = 0, hotY = 0;
    HGrTexture texture = nullptr;
    u32 dirty = 1;
};

namespace {

// While selected is null, stdIndex picks the cursor. current points into std or at a frame's own
// record, so it has to be moved off a frame's record before that is deleted.
struct CursorState {
    FrCursorRecord std[6];
    u32 stdIndex = 0;
    const FrCursorRecord* current = nullptr;
    FrameRecord* selected = nullptr;
    // The cursor is visible while this is zero or more, so it starts out visible.
    i32 show = 0;
    // Mouse point as fractions of the screen; SoftwarePosition multiplies it by the screen extent.
    float x = 0, y = 0;
    HFrame attached = 0;
    float attachHotX = 0, attachHotY = 0;
    std::unordered_multimap<u32, FrNamedImage*> images;
    HGrTexture arrow = nullptr;
    bool software = false;
    HGrModel model = nullptr;
};
CursorState s_cursor;

// The default arrow: black outline, white fill, the rest transparent, in the top-left corner.
HGrTexture MakeArrow() {
    const ImgSize size{32, 32};
    void* chain = ImgChainAlloc(IMG_FORMAT_DXT1, &size, 1, nullptr);
    void* levels[16];
    ImgChainLevels(chain, levels);
    u8* blocks = (u8*)levels[0];
    // Rows 0 to 16 hold the head, rows 17 to 20 the stem in columns 5 to 8. For example, (0, 5) is
    // on the left edge and gives 0, (1, 3) is inside and gives 1, (5, 2) has x > y and gives 3.
    auto index = [](u32 x, u32 y) -> u32 {
        // 0 black, 1 white, 3 transparent
        if (y < 17) {
            if (x > y || x > 11) return 3;
            return (x == 0 || x == y || y == 16 || (x == 11 && y >= 11)) ? 0 : 1;
        }
        if (y < 21 && x >= 5 && x <= 8) return (x == 5 || x == 8 || y == 20) ? 0 : 1;
        return 3;
    };
    for (u32 by = 0; by < 8; by++)
        for (u32 bx = 0; bx < 8; bx++) {
            // A DXT1 block is 8 bytes for 4 x 4 texels, with 8 blocks to a row here: by = 1, bx =
            // 2 starts at byte 80.
            u8* b = blocks + (by * 8 + bx) * 8;
            b[0] = b[1] = 0x00;  // colour 0: black
            b[2] = b[3] = 0xFF;  // colour 1: white; colour 0 <= colour 1 makes index 3 transparent
            u32 bits = 0;
            // Two bits per texel, row by row from the lowest bit: px = 1, py = 2 lands at bit 18.
            for (u32 py = 0; py < 4; py++)
                for (u32 px = 0; px < 4; px++) bits |= index(bx * 4 + px, by * 4 + py) << (2 * (py * 4 + px));
            for (u32 i = 0; i < 4; i++) b[4 + i] = (u8)(bits >> (8 * i));
        }
    const u32 dims[2] = {32, 32};
    HGrTexture t = GrTextureCreate(chain, IMG_FORMAT_DXT1, dims, 1, 0x44);
    ImgChainFree(chain);
    return t;
}

// Finds the image by name or loads it on first use. A load that gives a null texture is stored
// too, so it is not tried again before FrCursorReset.
const FrNamedImage* Image(const wchar* name) {
    u32 hash = StrHashIW(name);
    auto range = s_cursor.images.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (StrCmpIW(it->second->name.c_str(), name) == 0) return it->second;
    FrNamedImage* image = new FrNamedImage{name, FrCycleLoadCursorImage(name)};
    s_cursor.images.emplace(hash, image);
    return image;
}

// The record takes the image: copied into the texture it has, else a new handle to it.
void Assign(FrCursorRecord* r, HGrTexture image, u32 hotX, u32 hotY) {
    // A null image leaves the old texture in place, but the hot spot still changes and the record
    // still becomes dirty.
    if (image) {
        const u32 at[2] = {0, 0};
        if (r->texture) GrTextureBlt(r->texture, at, image, 0);
        else r->texture = GrTextureCopyHandle(image);
    }
    r->hotX = hotX;
    r->hotY = hotY;
    r->dirty = 1;
}

void Release(FrCursorRecord* r) {
    HandleCloseSafe(r->texture);
    r->texture = nullptr;
}

// The software cursor: a 32 x 32 pixel quad whose hot spot's texel centre lies on the origin,
// moved to the mouse point.
void SoftwarePosition() {
    // FrCursorMouseMoved calls this in device cursor mode too, where there is no model to move.
    if (!s_cursor.model) return;
    FrSize ext;
    FrGetScreenExtent(&ext);
    GrTransIdentity(GR_STACK_WORLD);
    GrVec3 at{s_cursor.x * ext.w, s_cursor.y * ext.h, 0};
    GrTransTranslate(GR_STACK_WORLD, &at);
    GrModelSetTransform(s_cursor.model, 0);
    if (FrHasRoot()) {
        FrSetParentClipTransforms(FrGetRoot()->handle);
        GrModelSetTransformCurrent(s_cursor.model);
    }
}

// Builds the quad anew from the current record. Size and hot spot are baked into its corners, so a
// change of either, or of the pixel unit, needs another call. A record without a texture leaves no
// model, and nothing is drawn.
void SoftwareRebuild() {
    if (!s_cursor.current) FR_FAIL();
    HandleCloseSafe(s_cursor.model);
    s_cursor.model = nullptr;
    const FrCursorRecord* c = s_cursor.current;
    if (!c->texture) return;
    float s = FrGetPixelUnit() * 32;
    // The hot spot counts down from the top while the quad's y grows upward, hence the 1 - hotY /
    // 32. With a pixel unit of 1 and hot spot 0, 0 the origin corner is -0.5, -31.5, which puts
    // the centre of the top left texel on 0, 0.
    float ox = -(s * ((float)c->hotX / 32 + 1.0f / 64)), oy = -(s * (1 - (float)c->hotY / 32 - 1.0f / 64));
    const u32 op = 7, arg = 0x12;
    HGrTexture t = c->texture;
    HGrMaterial material = GrMaterialCreate(1, &t, &op, &arg, nullptr, nullptr, 0x3E0, 0);
    const float rect[4] = {ox, oy, ox + s, oy + s}, a[2] = {0, 0}, b[2] = {1, 1};
    s_cursor.model = FrModelQuadExact(rect, material, a, b);
    HandleClose(material);
    SoftwarePosition();
}

// A frame without its own cursor shows standard cursor 0, not stdIndex, which counts just when no
// frame is selected. If the record is already current nothing is refreshed, so callers that edit
// it in place rebuild the software quad themselves.
void Select(FrameRecord* part) {
    const FrCursorRecord* want =
        part ? (part->cursor ? part->cursor : &s_cursor.std[0]) : &s_cursor.std[s_cursor.stdIndex];
    if (want != s_cursor.current) {
        s_cursor.current = want;
        if (s_cursor.software) SoftwareRebuild();
        else const_cast<FrCursorRecord*>(want)->dirty = 1;
    }
    s_cursor.selected = part;
}

// Gives the frame its own record on first use, starting as a copy of standard cursor 0, so callers
// that set just an image inherit that hot spot. created tells them that current may still point at
// the standard record.
FrCursorRecord* Own(FrameRecord* r, bool* created) {
    *created = !r->cursor;
    if (!r->cursor) {
        r->cursor = new FrCursorRecord;
        Assign(r->cursor, s_cursor.std[0].texture, s_cursor.std[0].hotX, s_cursor.std[0].hotY);
    }
    return r->cursor;
}

}  // namespace

void FrCursorHoverChanged(FrameRecord* hovered) { Select(hovered); }

void FrCursorStartup(HGrDevice device) {
    s_cursor.arrow = MakeArrow();
    for (FrCursorRecord& r : s_cursor.std) Assign(&r, s_cursor.arrow, 0, 0);
    if (!(FrCycleAdapterCaps(device) & 0x40)) {
        s_cursor.software = true;
        // SoftwareRebuild fails on a null current, so it is set first. Select(nullptr) below then
        // finds the same record and does nothing.
        s_cursor.current = &s_cursor.std[0];
        SoftwareRebuild();
    }
    Select(nullptr);
}

void FrCursorResized() {
    if (s_cursor.software) SoftwareRebuild();
}

void FrCursorDrawSoftware() {
    if (s_cursor.model && s_cursor.show >= 0) FrCycleRenderModels(1, &s_cursor.model, 1);
}

HGrModel FrCursorSoftwareModel() { return s_cursor.model; }

void FrCursorMouseMoved(float x, float y) {
    s_cursor.x = x;
    s_cursor.y = y;
    SoftwarePosition();
    if (s_cursor.attached && FrIsValid(s_cursor.attached)) {
        FrSize ext;
        FrGetScreenExtent(&ext);
        // Keeps the grabbed point under the mouse: x = 0.5 on an extent 1000 wide with a hot x of
        // 10 puts the frame at 490.
        FrSetPos(s_cursor.attached, FrPoint{x * ext.w - s_cursor.attachHotX, y * ext.h - s_cursor.attachHotY});
    }
}

void FrCursorFrameDestroyed(FrameRecord* r) {
    // Must come before the delete, so that current moves off this frame's record while it still
    // exists.
    if (s_cursor.selected == r) Select(nullptr);
    if (r->cursor) Release(r->cursor);
    delete r->cursor;
    r->cursor = nullptr;
    if (s_cursor.attached == r->handle) s_cursor.attached = 0;
}

// Runs once per draw, so several changes between two draws reach the device as one call.
void FrCursorUpdateDevice(HGrDevice device) {
    if (s_cursor.software || s_cursor.show < 0 || !s_cursor.current || !s_cursor.current->dirty) return;
    FrCursorRecord* c = const_cast<FrCursorRecord*>(s_cursor.current);
    FrCycleSetDeviceCursor(device, c->texture, c->hotX, c->hotY);
    c->dirty = 0;
}

void FrOnCursorShow(const EvtDispatchInfo* info, const void* data) {
    if (!data || info->size != 4) return;
    u32 on;
    memcpy(&on, data, 4);
    FrShowCursor(on);
}

// Frees the shared images and standard records. Frames' own records are freed in
// FrCursorFrameDestroyed, so FrShutdown destroys the root frame first.
void FrCursorReset() {
    for (auto& kv : s_cursor.images) {
        HandleCloseSafe(kv.second->texture);
        delete kv.second;
    }
    for (FrCursorRecord& r : s_cursor.std) Release(&r);
    HandleCloseSafe(s_cursor.model);
    HandleCloseSafe(s_cursor.arrow);
    s_cursor = CursorState{};
}

u32 FrCursorImageCount() { return (u32)s_cursor.images.size(); }
i32 FrCursorShowCounter() { return s_cursor.show; }
u32 FrCursorCurrentIsStd(u32 index) { return s_cursor.current == &s_cursor.std[index]; }

void FrSetStdCursor(HFrame frame, u32 index) {
    if (index > 5) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    bool created;
    FrCursorRecord* c = Own(r, &created);
    Assign(c, s_cursor.std[index].texture, s_cursor.std[index].hotX, s_cursor.std[index].hotY);
    // Until now the frame showed standard cursor 0; selecting it again switches to its new record.
    if (created && s_cursor.selected == r) Select(r);
}

void FrSetStdCursorImage(u32 index, const wchar* name, FrPoint hot) {
    if (index > 5 || !name) FR_FAIL();
    // The hot spot is cut to whole texels: 3.7 becomes 3.
    Assign(&s_cursor.std[index], Image(name)->texture, (u32)hot.x, (u32)hot.y);
    if (s_cursor.software && s_cursor.current == &s_cursor.std[index]) SoftwareRebuild();
}

void FrSetCursorImage(HFrame frame, const wchar* name, FrPoint hot) {
    FrameRecord* r = FrResolve(frame);
    bool created;
    Assign(Own(r, &created), Image(name)->texture, (u32)hot.x, (u32)hot.y);
    if (s_cursor.selected == r) Select(r);
    // Select does nothing when the record was already current, so the quad is rebuilt here for the
    // new image and hot spot.
    if (s_cursor.software && s_cursor.current == r->cursor) SoftwareRebuild();
}

void FrSetCursor(HFrame frame, const wchar* name) {
    FrameRecord* r = FrResolve(frame);
    bool created;
    FrCursorRecord* c = Own(r, &created);
    Assign(c, Image(name)->texture, c->hotX, c->hotY);
    if (s_cursor.software && s_cursor.current == c) SoftwareRebuild();
}

void FrSetCursorTexture(HFrame frame, HGrTexture texture) {
    if (!texture) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    bool created;
    FrCursorRecord* c = Own(r, &created);
    Assign(c, texture, c->hotX, c->hotY);
    if (created && s_cursor.selected == r) Select(r);
    else if (s_cursor.software && s_cursor.current == c) SoftwareRebuild();
}

void FrResetCursor(HFrame frame) {
    FrameRecord* r = FrResolve(frame);
    if (!r->cursor) return;
    // Has to be read before the record is deleted. Clearing current below makes Select see a
    // change and fall back to a standard cursor.
    bool shown = s_cursor.current == r->cursor;
    Release(r->cursor);
    delete r->cursor;
    r->cursor = nullptr;
    if (shown) {
        s_cursor.current = nullptr;
        Select(s_cursor.selected);
    }
}

// Takes effect at once if no frame is selected; otherwise the index waits for the next
// Select(nullptr).
void FrSelectStdCursor(u32 index) {
    if (index > 5) FR_FAIL();
    s_cursor.stdIndex = index;
    if (!s_cursor.selected) Select(nullptr);
}

// Calls nest: from 0, two hides give -2, the first show gives -1 and changes nothing, the second
// gives 0 and brings the cursor back.
void FrShowCursor(u32 on) {
    bool was = s_cursor.show >= 0;
    s_cursor.show += on ? 1 : -1;
    bool now = s_cursor.show >= 0;
    if (was == now) return;
    if (s_cursor.software) return;
    // Hiding is sent at once because FrCursorUpdateDevice returns early while the counter is
    // negative. Showing just marks the record for the next draw.
    if (!now) FrCycleSetDeviceCursor(0, 0, 0, 0);
    else if (s_cursor.current) const_cast<FrCursorRecord*>(s_cursor.current)->dirty = 1;
}

HFrame FrCursorAttachFrame(u32 style, FrProc proc, uintptr_t param, FrSize size, FrPoint hot) {
    if (!proc || s_cursor.attached) FR_FAIL();
    FrameRecord* r = FrFrameCreate(FrGetRoot(), style | FR_STYLE_POPUP, 0xFFFFFFFEu, proc, param, nullptr);
    if (!r) FR_FAIL();
    r->mouse.options = 0;
    s_cursor.attached = r->handle;
    s_cursor.attachHotX = hot.x;
    s_cursor.attachHotY = hot.y;
    FrSize ext;
    FrGetScreenExtent(&ext);
    // Uses the same formula as FrCursorMouseMoved, so the frame does not jump at the first mouse
    // move.
    FrSetRectAnchored(r->handle, FrPoint{s_cursor.x * ext.w - hot.x, s_cursor.y * ext.h - hot.y}, size);
    return r->handle;
}

u32 FrCursorDetachFrame() {
    if (!s_cursor.attached) return 0;
    HFrame h = s_cursor.attached;
    // Cleared before the destroy, so a mouse move during it no longer positions this frame.
    s_cursor.attached = 0;
    FrDestroy(h);
    return 1;
}
