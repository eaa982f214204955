// The frame record and the framework's internal operations, shared by the framework's files.
#pragma once
#include <list>
#include <memory>
#include <vector>

#include "Evt/Evt.h"
#include "Fr/Fr.h"
#include "Gr/Gr.h"

struct FrameRecord;

struct FrProcEntry {
    FrProc proc;
    uintptr_t param;
    u32 flags;
};

struct FrNoticeReg {
    FrameRecord* frame;
    u32 code;
    std::list<FrNoticeReg*>* owner;  // the node's list, or a delivery's pending list
    std::list<FrNoticeReg*>::iterator at;
};

struct FrRelation {
    FrameRecord* parent = nullptr;
    u32 childId = 0;
    u32 nameHash = 0;
    i32 z = 0;
    std::list<FrameRecord*> created;  // children in creation order
    std::list<FrameRecord*> drawn;    // children ascending by z
    // The frame's own links: in its parent's two lists and among the frames of its id key.
    std::list<FrameRecord*>::iterator createdAt, drawnAt, idAt;
};

struct FrTimerNode {
    u32 id;
    float period;  // infinite for a pass's cursor
    float elapsed;
};

// The rectangle part: placement, the three rectangles and the placement queue link.
struct FrRectPart {
    FrPlacement placement{1, 0, 0, 0, 0};
    FrRect client{}, clip{}, frame{};
    i16 extraW = 0, extraH = 0;
    i16 minW = 0, minH = 0;
    i16 offsetX = 0, offsetY = 0;
    bool queued = false;
    std::list<FrameRecord*>::iterator queueAt;
    // The frame whose last arrangement or measurement used this frame's measured size (0 for
    // none): it arranges again when this frame's wanted size changes.
    HFrame measuredBy = 0;
};

struct FrMousePart {
    u32 held = 0;
    u32 options = 0x11;
    u32 presses = 0;  // the number of the frame's press records
};

// The content part: the frame's retained models in ten layers, its opacity and its fade.
struct FrContentPart {
    float fadeDuration = 0, fadeElapsed = 0;
    u32 fadeMode = 0;
    float fadeFrom = 0, fadeTo = 0;
    u32 dirty = 0xFFFFFFFFu;
    struct FrBackdrop* backdrop = nullptr;
    std::vector<std::vector<HGrModel>> layers;
    float opacity = 1;
    // the fade list (1) or the destroy list (2), 0 in neither
    u32 listKind = 0;
    std::list<FrameRecord*>::iterator listAt;
    bool inDirty = false;
    std::list<FrameRecord*>::iterator dirtyAt;
    // Whether the frame and its ancestors are shown, and the product of their opacities,
    // remembered while nothing that they follow from changes (memoGen is current).
    u32 memoGen = 0;
    bool memoShown = true;
    float memoOpacity = 1;
};

struct FrameRecord {
    // render-cache part: the depth in the last built drawing order
    u32 depth = 0;
    FrContentPart content;
    u32 textStyle = 0;
    FrMousePart mouse;
    struct FrCursorRecord* cursor = nullptr;
    struct FrTipRecord* tip = nullptr;
    // key part: hot keys and character grab, and the key presses not yet released
    std::vector<void*> keyRegs;
    std::vector<void*> keyDeliveries;
    // procedure-stack part
    std::vector<FrProcEntry> entries;
    u32 childId = 0;
    HFrame handle = 0;
    std::vector<FrNoticeReg*> regs;
    // form slot
    i32 formIndex = -1;
    i32 formHash = -1;
    FrRelation rel;
    FrRectPart rect;
    std::vector<struct FrLayoutEntry*> layout;
    u32 state = FR_STATE_INITIAL;
    u32 style = 0;
    // Set once the frame's last steps began: a destruction asked again meanwhile (by a frame
    // that the end activates, say) finds it already going.
    bool ending = false;
    // timer part: the frame's timers in the order set, and its place among the frames with timers
    std::list<FrTimerNode> timers;
    std::list<FrameRecord*>* timerOwner = nullptr;
    std::list<FrameRecord*>::iterator timerAt;
    uintptr_t userData = 0;
};

enum : u32 { FR_ACTIVE = 0x80000000u };

FrameRecord* FrResolve(HFrame handle);
u32 FrMsgSend(FrameRecord* frame, u32 message, void* in, void* out);
u32 FrMsgNotify(FrameRecord* frame, u32 code, void* in, void* out);
void FrSetStateFlags(FrameRecord* frame, u32 set, u32 clear, u32 toggle);
FrameRecord* FrFrameCreate(FrameRecord* parent, u32 style, u32 childId, FrProc proc, uintptr_t param,
                           const wchar* name);
void FrFrameDestroy(FrameRecord* frame);
// The root frame: made once by the start-up, no procedures, handle 1 in a fresh table.
FrameRecord* FrRootCreate();
FrameRecord* FrGetRoot();
u32 FrHasRoot();
// Releases the handles of the frames destroyed since the last call (once per tick).
void FrReleasePendingHandles();
// Forgets every slot once no frame lives (the framework's end).
void FrTableReset();
u32 FrLiveFrameCount();

// Relations.
void FrRelationAttach(FrameRecord* frame, FrameRecord* parent, u32 childId, const wchar* name);
void FrRelationSetUp(FrameRecord* frame);  // after the class query: popups and overlays
void FrRelationDetach(FrameRecord* frame);  // before message 11
void FrRelationDestroy(FrameRecord* frame);  // after message 11
FrameRecord* FrFindChildByName(FrameRecord* parent, const wchar* name);
FrameRecord* FrFindChildByNameHash(FrameRecord* parent, u32 hash);
FrameRecord* FrRelationSibling(u32 kind, FrameRecord* frame, u32* zDiffers);
const std::vector<FrameRecord*>& FrPopupOrder();
const std::vector<FrameRecord*>& FrOverlaySet();
// Bumped whenever the drawing order changes; the render cache and the hover tracking start over.
u32 FrOrderGeneration();
void FrOrderChanged();

// Notices.
void FrNoticeRemoveAll(FrameRecord* frame);

// Timers.
void FrTimersRelease(FrameRecord* frame);
void FrTimersAdvance(float seconds);

// Fonts: the text settings and the interface scale.
i32 FrFontGetLevel();
u32 FrFontGetLanguage();
// Forgets the registered fonts too (tests).
void FrFontTableReset();

// Text styles and slots.
void FrTextPartCreated(FrameRecord* frame);
void FrTextPartDestroyed(FrameRecord* frame);
void FrTextStylesReset();

// Whether a line may break before p (a run starting at start); the rendering flags with at
// most one of the exclusive group 0x01, 0x08, 0x40, 0x10 (the first set, in that order).
u32 FrTextBreakPoint(const wchar* start, const wchar* p);
u32 FrTextReduceFlags(u32 flags);
// Text layout over a frame's text part.
void FrTextLayout(FrameRecord* part, const wchar* text, u32 length, const float rect[4], u32 layoutFlags, i32 style,
                  u32 renderFlags, u32 colour, FrTextOut* out, Array<HGrModel>* models);

// Content layers.
void FrContentPartCreated(FrameRecord* frame);  // before the class query
void FrContentSetUp(FrameRecord* frame);        // after it: the backdrop of a modal frame
void FrContentPartDestroyed(FrameRecord* frame);
void FrContentStateChanged(FrameRecord* frame, u32 state, u32 changed);
void FrContentAddModels(FrameRecord* frame, u32 count, const HGrModel* models, u32 layer, u32 take);
void FrContentInvalidate(FrameRecord* frame, u32 kind, u32 mask);
u32 FrContentCollectLayer(FrameRecord* frame, u32 layer, std::vector<HGrModel>* out);
void FrContentUpdate(float dt);
// On from the render calls to the device's frame end: models let go of meanwhile are closed
// when it is switched off.
void FrContentSetRendering(u32 on);
// Closes every model left in content layers and empties the lists (the framework's end).
void FrContentReset();
// The models' own builder: a quad model (tag 'frme', render layer 6, identity transform) of
// a material over {x0, y0, x1, y1}, with the texture coordinates a at the upper-left corner
// and b at the lower-right one.
HGrModel FrModelQuad(const float rect[4], HGrMaterial material, const float a[2], const float b[2]);
// The same without snapping the rectangle to the pixel grid.
HGrModel FrModelQuadExact(const float rect[4], HGrMaterial material, const float a[2], const float b[2]);
// A one-level ARGB texture of the given pixels.
HGrTexture FrPixelTexture(const u32* argb, u32 w, u32 h, u32 flags);
// A material of one colour (a 4 x 4 texture of it) with one stage.
HGrMaterial FrColourMaterial(u32 argb, u32 op, u32 arg, u32 flags, u32 sortOrder);
// The number of textures loaded by name.
u32 FrNamedTextureCount();
// The clip rectangle of the frame itself, widened outward to the pixel grid.
FrRect FrOwnClipOnGrid(FrameRecord* frame);

// The frame cycle's handlers and its calls into the device, the window and the event engine.
void FrOnTick(const EvtDispatchInfo* info, const void* data);
void FrOnDraw(const EvtDispatchInfo* info, const void* data);
void FrOnPosted(const EvtDispatchInfo* info, const void* data);
void FrOnResize(const EvtDispatchInfo* info, const void* data);
float FrSmoothTick(float raw);
struct FrCycleCalls {
    void (*attach)(HGrDevice device);
    void (*applySettings)(HGrDevice device);
    void (*clearDepth)(HGrDevice device);
    void (*endFrame)(HGrDevice device);
    EvtClientSize (*clientSize)();
    void (*subscribe)(u32 kind, EvtHandler handler, i32 priority);
    void (*unsubscribe)(u32 kind, EvtHandler handler);
    // Loads a cursor image by name (null: the images stay unloaded).
    HGrTexture (*loadImage)(const wchar* name);
    void (*setCursor)(HGrDevice device, HGrTexture texture, const i32 hot[2]);
    void (*setViewport)(HGrDevice device, const float rect[4]);
    void (*renderModels)(HGrDevice device, u32 count, const HGrModel* models, u32 flags);
    // The adapter's capability flags (null: a device that shows the cursor itself, 0x40).
    u32 (*adapterCaps)(HGrDevice device);
    // Whether the event context replays a recording (null: never).
    u32 (*isPlayback)();
    // The framework's own handle of the device from the start to the shut-down, so that the
    // starter may close its own (null: the starter's handle is used as it is).
    HGrDevice (*holdDevice)(HGrDevice device);
    void (*releaseDevice)(HGrDevice device);
};
u32 FrCycleAdapterCaps(HGrDevice device);
// The render calls of the cycle's device.
void FrCycleSetViewport(const float rect[4]);
void FrCycleRenderModels(u32 count, const HGrModel* models, u32 flags);
// Replaces the calls (the previous ones are returned). A null render call is skipped.
FrCycleCalls FrSetCycleCalls(const FrCycleCalls& calls);

// Placement.
void FrRectQueue(FrameRecord* frame);
void FrRectRelease(FrameRecord* frame);
void FrLayoutPass();
// The mouse routing's hit test: 0 misses, 1 hits, other values are the frame's own answers.
u32 FrHitTest(FrameRecord* frame, FrPoint point);
// The clip rectangle a frame gets from its parent, widened outward to the pixel grid.
FrRect FrParentClipOnGrid(FrameRecord* frame);

// The layout part.
void FrLayoutArrange(FrameRecord* frame, FrSize client);
FrSize FrLayoutMeasure(FrameRecord* frame, FrSize available);
void FrLayoutRelease(FrameRecord* frame);

// Forms: what the placement computation asks of a frame's form control.
FrSize FrFormDefaultSize(FrameRecord* frame);
FrSize FrFormMinSize(FrameRecord* frame);
FrSize FrFormSize(FrameRecord* frame, FrSize parent);
FrPoint FrFormPos(FrameRecord* frame, FrPoint parentOrigin, FrSize parent, FrSize size);
u32 FrFormHasControl(FrameRecord* frame);
// Forgets every form (the tables are the process's).
void FrFormsReset();

// The render cache's drawing order and command list.
void FrCacheReset();
void FrCacheResetCommands();
void FrCacheDraw(float dt);
const std::vector<FrameRecord*>& FrCacheGetDrawList();
// The same as handles, safe to walk while procedures run (they may rebuild the order).
std::shared_ptr<const std::vector<HFrame>> FrCacheGetDrawHandles();
u32 FrCacheGetDepth(FrameRecord* frame);
void FrCacheStateChanged(FrameRecord* frame, u32 state, u32 changed);
void FrCachePartCreated(FrameRecord* frame);
void FrCachePartDestroyed(FrameRecord* frame);

// Mouse routing hooks.
void FrMouseReevaluate();
void FrMouseStateChanged(FrameRecord* frame, u32 state, u32 changed);
void FrMouseFrameCreated(FrameRecord* frame);  // after the class query
void FrMouseFrameDestroyed(FrameRecord* frame);
void FrMouseDrawUpdate();

// The data of the mouse events (kinds 28, 29, 31, 32, 33).
struct FrMouseEvent {
    u32 button;  // 5 for moves; the wheel delta for the wheel
    u32 doublePress;
    float x, y;  // normalised, y from the bottom
    u32 held;
    u32 modifiers;
};
void FrOnMouseDown(const EvtDispatchInfo* info, const void* data);
void FrOnMouseUp(const EvtDispatchInfo* info, const void* data);
void FrOnMouseMove(const EvtDispatchInfo* info, const void* data);
void FrOnMouseRelative(const EvtDispatchInfo* info, const void* data);
void FrOnMouseWheel(const EvtDispatchInfo* info, const void* data);
void FrOnMouseLeave(const EvtDispatchInfo* info, const void* data);
void FrSetHoverEnabled(u32 on);
// Escape: ends a drag or closes the click-away frame; 1 when it did either.
u32 FrMouseEscape();
void FrMouseReset();
// Tooltips: the tip follows the frame under the mouse.
void FrTipFollow(FrameRecord* frame);
void FrTipSetOwner(FrameRecord* frame);
void FrTipFrameDestroyed(FrameRecord* frame);
void FrTipReset();

// Keyboard routing.
void FrKeyDown(u32 key, u32 repeat, u32 mask);
void FrKeyUp(u32 key, u32 repeat, u32 mask);
void FrKeyChar(const u8 data[12]);
void FrOnImeState(const u32 data[3]);
void FrKeyFrameCreated(FrameRecord* frame);
void FrKeyFrameDestroyed(FrameRecord* frame);
void FrKeyStateChanged(FrameRecord* frame, u32 state, u32 changed);
void FrKeyReset();
void FrOnKeyDown(const EvtDispatchInfo* info, const void* data);
void FrOnKeyUp(const EvtDispatchInfo* info, const void* data);
void FrOnChar(const EvtDispatchInfo* info, const void* data);
void FrOnImeChar(const EvtDispatchInfo* info, const void* data);
void FrOnImeEvent(const EvtDispatchInfo* info, const void* data);
void FrOnImeCandidates(const EvtDispatchInfo* info, const void* data);
void FrOnImeCandidatesClosed(const EvtDispatchInfo* info, const void* data);
void FrOnImeTextNotice(const EvtDispatchInfo* info, const void* data);
void FrOnImeNotice(const EvtDispatchInfo* info, const void* data);
void FrOnImeNoticeWords(const EvtDispatchInfo* info, const void* data);
void FrOnImeComposition(const EvtDispatchInfo* info, const void* data);

// Cursors.
void FrCursorHoverChanged(FrameRecord* hovered);
void FrCursorStartup(HGrDevice device);
void FrCursorResized();
void FrCursorDrawSoftware();
HGrModel FrCursorSoftwareModel();
void FrCursorMouseMoved(float x, float y);
void FrCursorFrameDestroyed(FrameRecord* frame);
void FrCursorUpdateDevice(HGrDevice device);
void FrOnCursorShow(const EvtDispatchInfo* info, const void* data);
void FrCursorReset();
u32 FrCursorImageCount();
i32 FrCursorShowCounter();
u32 FrCursorCurrentIsStd(u32 index);
// The cycle's calls that cursors make: loading a named image and setting the device cursor.
HGrTexture FrCycleLoadCursorImage(const wchar* name);
void FrCycleSetDeviceCursor(HGrDevice device, HGrTexture texture, u32 hotX, u32 hotY);

// The non-client part.
void FrNonclientSetCurrent(FrameRecord* frame);
void FrNonclientRelease(FrameRecord* frame);
void FrNonclientGetParts(FrameRecord* frame, u32* pressed, u32* hot);
void FrNonclientOnDown(const FrMouseEvent& event, u32 code);
void FrNonclientOnMove(const FrMouseEvent& event, u32 code);
void FrNonclientOnUp(const FrMouseEvent& event, u32 code);
void FrNonclientRedecode();
void FrNonclientFrameDestroyed(FrameRecord* frame);
void FrNonclientReset();
