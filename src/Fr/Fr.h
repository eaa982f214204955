// The frame framework: every screen, window and control is a frame named by a small handle,
// driven by a stack of procedures that receive numbered messages and notices.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

typedef u32 HFrame;
typedef Handle HFrameImageList;

// The record every procedure call receives. The param word holds a procedure's per-frame
// instance; it is pointer-sized so an instance pointer fits.
struct FrMsgRecord {
    HFrame frame;       // 0 for the class messages 4, 5 and 6
    u32 message;
    uintptr_t* param;   // the receiving entry's param word
    u32 style;
    u32 flags;          // the entry's flags (bit 31 is the framework's active bit)
    u32 index;          // the entry's index in the stack
};

typedef u32 (*FrProc)(const FrMsgRecord* record, void* in, void* out);

// The in record of message 4 (class query).
struct FrClassInfo {
    HFrame parent;
    u32* style;
    uintptr_t param;
    FrProc* base;
    u32* baseFlags;
    uintptr_t* baseParam;
};

// The in record of messages 46 and 47.
struct FrNotifyRecord {
    HFrame frame;
    u32 childId;
    u32 code;
    void* in;
    void* out;
};

enum : u32 {
    FR_MSG_PAINT = 1,
    FR_MSG_ACTIVATE = 2,
    FR_MSG_CHAR = 3,
    FR_MSG_CLASS_QUERY = 4,
    FR_MSG_CLASS_FIRST = 5,
    FR_MSG_CLASS_END = 6,
    FR_MSG_CLOSE_QUERY = 7,
    FR_MSG_DRAW = 8,
    FR_MSG_CREATE = 9,
    FR_MSG_CREATED = 10,
    FR_MSG_DESTROY = 11,
    FR_MSG_ENABLED = 12,
    FR_MSG_INSETS = 19,
    FR_MSG_HIT_CLIENT = 20,
    FR_MSG_HIT_FRAME = 21,
    FR_MSG_KEY_DOWN = 30,
    FR_MSG_FOCUS = 31,
    FR_MSG_KEY_UP = 32,
    FR_MSG_OPACITY = 33,
    FR_MSG_MOUSE_DOWN = 34,
    FR_MSG_MOUSE_OVER = 35,
    FR_MSG_MOUSE_MOVE = 42,
    FR_MSG_MOUSE_UP = 44,
    FR_MSG_WHEEL = 45,
    FR_MSG_NOTIFY = 46,
    FR_MSG_NOTIFY_SELF = 47,
    FR_MSG_RECT_CHANGED = 48,
    FR_MSG_SHOWN = 50,
    FR_MSG_ARRANGE = 51,
    FR_MSG_MEASURE = 52,
    FR_MSG_CACHE_DRAW = 49,
    FR_MSG_TEXT_STYLE = 53,
    FR_MSG_TEXT_ARRIVED = 54,
    FR_MSG_TIMER = 55,
    FR_NOTICE_UPDATE = 60,
    FR_NOTICE_TICK = 61,
    FR_NOTICE_IME_KIND = 62,
    FR_NOTICE_KEY_MAP = 63,
    FR_NOTICE_LANGUAGE = 64,
    FR_NOTICE_HOVER = 65,
    FR_NOTICE_POSTED = 66,
    FR_NOTICE_DRAW_STEP = 67,
    FR_NOTICE_DRAWN = 68,
    FR_NOTICE_SCREEN_SIZE = 69,
    FR_MSG_FIRST_REQUEST = 70,
};

// Child notification codes.
enum : u32 {
    FR_NOTIFY_CLOSE = 1,
    FR_NOTIFY_CREATED = 2,
    FR_NOTIFY_DESTROYED = 3,
    FR_NOTIFY_RESIZED = 4,
    FR_NOTIFY_PRESSED = 5,
    FR_NOTIFY_FIRST_CONTROL = 6,
};

// State word bits.
enum : u32 {
    FR_STATE_CHILD_OFFSET = 0x1,
    FR_STATE_CLIPPED = 0x2,
    FR_STATE_ALIVE = 0x4,
    FR_STATE_DESTROYING = 0x8,
    FR_STATE_DISABLED = 0x10,
    FR_STATE_FOCUS = 0x20,
    FR_STATE_MOUSE_OVER = 0x40,
    FR_STATE_DROP_TARGET = 0x80,
    FR_STATE_CREATED = 0x100,
    FR_STATE_HIDDEN = 0x200,
    FR_STATE_REPORT_OPACITY = 0x400,
    FR_STATE_PLACED = 0x800,
    FR_STATE_NO_CACHE_MSG = 0x1000,
    FR_STATE_LAYOUT_DIRTY = 0x2000,
    FR_STATE_CACHEABLE = 0x4000,
    FR_STATE_NC_MOVE = 0x8000,
    FR_STATE_NC_RESIZE = 0x10000,
    FR_STATE_TRANSPARENT = 0x20000,
    FR_STATE_HIDING_MASK = 0x20202,
    FR_STATE_INITIAL = 0x4100,
};

// Style word bits the framework reads.
enum : u32 {
    FR_STYLE_HIDDEN = 0x1,
    FR_STYLE_DISABLED = 0x2,
    FR_STYLE_POPUP = 0x20,
    FR_STYLE_OWN_DRAW = 0x40,
    FR_STYLE_OVERLAY = 0x400,
};

struct FrPoint {
    float x, y;
};
struct FrSize {
    float w, h;
};
// {x0, y0} lower-left, {x1, y1} upper-right; y grows upward.
struct FrRect {
    float x0, y0, x1, y1;
};
// How a frame sits in its parent: flags (0x1 from the form, 0x2 left, 0x4 bottom, 0x8 right,
// 0x10 top anchored) and four values whose meaning the flags set.
struct FrPlacement {
    u32 flags;
    float x1, y1, x2, y2;
};
struct FrIntSize {
    i32 w, h;
};
// The size record of FrPlaceRect.
struct FrPlaceSize {
    u32 mode;  // 0x1/0x2/0x4 width fixed/at most/at least w; 0x8/0x10/0x20 the height with h
    float w, h;
    float outX, outY, outW, outH;
};

// ---- creation and destruction ----
HFrame FrCreate(HFrame parent, u32 style, u32 childId, FrProc proc, uintptr_t param, const wchar* name);
u32 FrDestroyRequest(HFrame frame);
void FrDestroy(HFrame frame);
void FrDestroyChildren(HFrame frame);
u32 FrIsDestroying(HFrame frame);
u32 FrIsValid(HFrame frame);

// ---- procedure stack ----
u32 FrPushProc(HFrame frame, FrProc proc, u32 flags);
u32 FrSetProc(HFrame frame, u32 index, FrProc proc, u32 flags);
void FrPopProc(HFrame frame, u32 index);
u32 FrHasProc(HFrame frame, FrProc proc);
void FrSetProcFlags(HFrame frame, FrProc proc, u32 set, u32 clear);

// ---- messages and notices ----
u32 FrSendMsg(HFrame frame, u32 message, void* in, void* out);
u32 FrDefProc(const FrMsgRecord* record, void* in, void* out);
// The stock base procedure: paints a layer's background (message 1) in the layer's colour.
u32 FrSolidProc(const FrMsgRecord* record, void* in, void* out);
u32 FrNotifyParent(HFrame frame, u32 code, void* in, void* out);
void FrRegisterNotice(HFrame frame, u32 code);
void FrUnregisterNotice(HFrame frame, u32 code);
void FrPostNotice(u32 code, void* in, void* out);
void FrNoticeBroadcast(u32 code, void* in, void* out);

// ---- state, style and user value ----
void FrEnable(HFrame frame, u32 enable);
void FrShow(HFrame frame, u32 show);
void FrSetCacheable(HFrame frame, u32 on);
void FrEnableCacheMsg(HFrame frame, u32 on);
u32 FrIsEnabled(HFrame frame);
u32 FrIsShown(HFrame frame);
u32 FrHasFocus(HFrame frame);
u32 FrIsMouseOver(HFrame frame);
u32 FrIsEnabledInTree(HFrame frame);
u32 FrIsVisible(HFrame frame);
u32 FrTestStyle(HFrame frame, u32 mask);
u32 FrGetState(HFrame frame);
void FrSetUserData(HFrame frame, uintptr_t value);
uintptr_t FrGetUserData(HFrame frame);

// ---- tooltips ----
void FrSetTip(HFrame frame, u32 style, FrProc proc, const void* data, u32 size);
void FrSetTipPlacement(HFrame frame, u32 anchor, u32 placement, const float offset[2]);
void FrClearTip(HFrame frame);
u32 FrHasTip(HFrame frame);

// ---- titles ----
void FrSetTitle(HFrame frame, const wchar* coded);
void FrSetTitleKey(HFrame frame, const wchar* coded);
const wchar* FrGetTitle(HFrame frame);
const wchar* FrGetTitleKey(HFrame frame);

// ---- timers ----
// The in record of message 55.
struct FrTimerMsg {
    u32 id;
    float elapsed;
};
void FrSetTimer(HFrame frame, u32 id, float seconds);
void FrKillTimer(HFrame frame, u32 id);

// ---- relations and drawing order ----
enum : u32 {
    FR_REL_FIRST_DRAWN = 0,
    FR_REL_FIRST_CREATED = 1,
    FR_REL_NEXT_DRAWN = 2,
    FR_REL_LAST_CREATED = 3,
    FR_REL_PREV_DRAWN = 4,
    FR_REL_NEXT_CREATED = 5,
    FR_REL_PREV_CREATED = 6,
    FR_REL_LAST_DRAWN = 7,
};
HFrame FrGetRelative(HFrame frame, u32 kind, HFrame ref);
HFrame FrGetChild(HFrame parent, u32 childId);
u32 FrGetChildId(HFrame frame);
HFrame FrGetParent(HFrame frame);
u32 FrIsAncestor(HFrame frame, HFrame other);
void FrMoveSibling(HFrame frame, u32 mode, HFrame sibling);
void FrSetZOrder(HFrame frame, i32 z);
void FrActivatePopup(HFrame frame);

// ---- mouse ----
// The in record of messages 34, 42, 43, 44 and 45.
struct FrMouseMsg {
    u32 button;
    u32 doublePress;
    float x, y;  // client coordinates (-1..1 for frames with style 0x40)
    u32 over;
    u32 held;
    u32 modifiers;
};
// The in record of messages 36, 37, 38 and 40.
struct FrDragMsg {
    float x, y;
    u32 value;
    const void* payload;
    uintptr_t accepted;  // the value for 36 and 37; a pointer to the i32 accepted word for 38 and 40
    u32 modifiers;
    u32 doublePress;
};
u32 FrSetMouseFlags(HFrame frame, u32 set, u32 clear);
HFrame FrGetHoverFrame();
// The screen point of the latest mouse move the frames took (y from the bottom) -> 0 before any.
u32 FrGetMousePoint(FrPoint* out);
// The frame the mouse finds at a screen point for the input of the option bits in mask (1 the
// left button's presses, 0x10 hover): the topmost in the drawing order that takes it there, as
// a press or a move there would find it; 0 when none does.
HFrame FrGetFrameAt(FrPoint point, u32 mask);
// The frame that holds the latest mouse press; 0 when none or while the hover is switched off.
HFrame FrGetMouseCapture();
void FrDragBegin(HFrame frame, u32 button, u32 flags, u32 value, const void* payload, u32 size);
void FrDragCancel();
void FrCaptureMouse(u32 button);
// Whether mouse button 0-4 is held, as the events delivered so far (replayed ones included)
// left it.
u32 FrIsButtonDown(u32 button);

// ---- keyboard ----
void FrSetFocus(HFrame frame);
HFrame FrGetFocus();
void FrAddHotKey(HFrame frame, u32 key, u32 flags);
void FrRemoveHotKey(HFrame frame, u32 key, u32 flags);
void FrRemoveAllHotKeys(HFrame frame);
void FrGrabChars(HFrame frame, u32 flags);
void FrReleaseChars(HFrame frame);
void FrKeyMapSet(u32 count, const u32* entries);
void FrKeyMapGet(u32 count, u32* out);
u32 FrKeyMapFind(u32 value, u32* index, u32* key);
// Whether key code 0-116 is held, as the events delivered so far (replayed ones included)
// left it; and the platform's toggle state of a key (only Caps Lock, code 5, has one).
u32 FrIsKeyDown(u32 keyCode);
u32 FrIsCapsLockOn(u32 keyCode);
struct FrameRecord* FrGetFrameRecord(HFrame frame);
u32 FrGetImeInputKind();
// The in records of the input-method messages 22 and 24, 27, and 29.
struct FrImeCandidateMsg {
    u32 words[8];
    const u8* extra;
};
struct FrImeTextMsg {
    u32 words[4];
    const u8* extra;
};
struct FrImeCompositionMsg {
    u32 words[5];
    const wchar* first;
    u32 firstChars;
    const wchar* second;  // null when the event has none
    u32 secondWord;
};

// ---- cursors ----
void FrSetStdCursor(HFrame frame, u32 index);
void FrSetStdCursorImage(u32 index, const wchar* name, FrPoint hot);
void FrSetCursorImage(HFrame frame, const wchar* name, FrPoint hot);
void FrSetCursor(HFrame frame, const wchar* name);
void FrSetCursorTexture(HFrame frame, HGrTexture texture);
void FrResetCursor(HFrame frame);
void FrSelectStdCursor(u32 index);
void FrShowCursor(u32 on);
HFrame FrCursorAttachFrame(u32 style, FrProc proc, uintptr_t param, FrSize size, FrPoint hot);
u32 FrCursorDetachFrame();

// ---- render cache ----
void FrCacheEnable(u32 on);
u32 FrCacheIsEnabled();
// The in record of message 49: a frame with style 0x40 draws content of its own.
struct FrCacheDrawMsg {
    float dt;
    float viewport[4];  // fractions of the screen: x0, y0, x1, y1
};

// ---- fonts ----
void FrFontRegister(u32 language, u32 level, u32 id, u32 flags, const u32 descriptor[2], u32 rangeCount,
                    const wchar* const sources[], const u32 ranges[][2]);
// A new handle to the font of an id (the caller closes it), its line height in frame units
// and its rendering flags; each out may be null.
void FrFontGet(u32 id, HGrFont* font, float* lineHeight, u32* flags);
void FrFontSetLanguage(u32 language);
void FrFontSetLevel(i32 level);
void FrFontFlush();
float FrFontScale();

// ---- text styles and text slots ----
struct FrTextStyle {
    u32 fontId;
    u32 flags;
    u32 colour;  // ARGB
    const wchar* name;
};
// The in record of message 54.
struct FrTextArrived {
    u32 slot;
    const wchar* text;
};
// colour: the bytes blue, green, red, alpha.
void FrTextStyleRegister(u32 index, u32 fontId, u32 flags, const u8 colour[4], const wchar* name);
FrTextStyle FrTextStyleGet(u32 index);
i32 FrTextStyleFind(const wchar* name);
void FrSetTextStyle(HFrame frame, u32 style);
u32 FrGetTextStyle(HFrame frame);
float FrGetTextLineHeight(HFrame frame);
float FrGetFontLineHeight(u32 style);
void FrSetText(HFrame frame, const wchar* coded, u32 slot);

// ---- text layout ----
// Layout flags: 0x01 centre lines, 0x02 right-align them, 0x04 centre the block vertically,
// 0x08 put it at the bottom, 0x10 one line only.
struct FrTextLine {
    const wchar* start;
    u32 visible;
    u32 consumed;  // visible plus the spaces and the newline skipped after them
    float rect[4];
};
enum : u32 {
    FR_TEXT_BOUNDS = 0x01,
    FR_TEXT_CONSUMED = 0x02,
    FR_TEXT_LINES = 0x04,
    FR_TEXT_CURSOR = 0x08,
};
struct FrTextOut {
    u32 flags;
    float* bounds;  // four values: the union of the line rectangles
    u32* consumed;
    Array<FrTextLine>* lines;
    float* cursor;  // {x, y}: where a previous run ended; read and updated
};
// The record of the text requests controls receive.
struct FrTextRecord {
    const wchar* text;
    u32 length;
    float rect[4];
    u32 layoutFlags;
    u32 renderFlags;
    u32 control;
    FrTextOut* out;
    Array<HGrModel>* models;
};
// style -1: the frame's own; colour with alpha 0: the style's.
void FrLayoutText(HFrame frame, const wchar* text, u32 length, const float rect[4], u32 layoutFlags, i32 style,
                  u32 renderFlags, u32 colour, FrTextOut* out, Array<HGrModel>* models);
void FrMeasureText(float size[2], HFrame frame, const wchar* text, u32 length, const float rect[4], u32 layoutFlags,
                   i32 style, u32 renderFlags, FrTextOut* out);
void FrAddText(HFrame frame, const wchar* text, u32 length, const float rect[4], u32 layoutFlags, i32 style,
               u32 renderFlags, u32 colour, FrTextOut* out, Array<HGrModel>* models, u32 layer);
void FrAddTextRecord(HFrame frame, const FrTextRecord* record);
u32 FrSendTextMsg(HFrame frame, u32 message, const wchar* text, u32 length, const float rect[4], u32 layoutFlags,
                  u32 renderFlags, u32 control, FrTextOut* out, Array<HGrModel>* models);

// ---- content layers, opacity and fades ----
// The in record of message 8.
struct FrDrawRecord {
    u32 layers;
    float width, height;
    float client[4];
    float frame[4];  // relative to the client rectangle's lower-left corner
    u32 pressed, hot;
};
// The in record of message 1.
struct FrBackgroundRecord {
    u32 part;
    u32 value;
    float rect[4];
    u32 layer;
    HGrModel* model;
};
enum : u32 {
    FR_FADE_DESTROY = 0x1,
    FR_FADE_FOCUS = 0x2,
    FR_FADE_FROM_START = 0x4,
};
void FrAddModels(HFrame frame, u32 count, const HGrModel models[], u32 layer);
void FrClearModels(HFrame frame);
void FrClearLayers(HFrame frame, u32 mask);
u32 FrSendDrawText(HFrame frame, u32 part, u32 value, const float rect[4], u32 layer, HGrModel* model);
// The lines of text the frame's content layers draw now, layer by layer (each valid until the
// frame's content is next rebuilt).
void FrGetDrawnTexts(HFrame frame, Array<const wchar*>* out);
void FrFade(HFrame frame, u32 mode, float from, float to, float seconds);
float FrGetOpacity(HFrame frame);
void FrSetOpacity(HFrame frame, float opacity);
void FrSetOpacityNotify(HFrame frame, u32 on);

// ---- start-up, screen size and settings ----
void FrStartup(HGrDevice device);
void FrShutdown();
void FrSetScreenSize(u32 width, u32 height);
float FrGetPixelUnit();
void FrGetScreenExtent(FrSize* out);
void FrDisplayChanged(u32 language, u32 flags);
void FrSetUiScaleSetting(i32 level);
i32 FrGetUiScaleSetting();
float FrGetUiScale();

// ---- placement and geometry ----
void FrSetPlacement(HFrame frame, const FrPlacement* placement);
void FrGetPlacement(HFrame frame, FrPlacement* placement);
void FrSetRectAnchored(HFrame frame, FrPoint position, FrSize size);
void FrSetRectAnchoredFlags(HFrame frame, FrPoint position, FrSize size, u32 flags);
void FrSetPos(HFrame frame, FrPoint point);
void FrSetPosTopLeft(HFrame frame, FrPoint point);
void FrSetSize(HFrame frame, FrSize size);
void FrSetWidth(HFrame frame, float w);
void FrSetHeight(HFrame frame, float h);
void FrSetMinSize(HFrame frame, const FrIntSize* size);
void FrSetExtraExtent(HFrame frame, const FrIntSize* size);
void FrGetMinSize(FrIntSize* out, HFrame frame);
void FrSetChildOffset(HFrame frame, const FrPoint* offset);
void FrInvalidateLayout(HFrame frame);
void FrUpdateLayout(HFrame frame);
void FrReplaceAll();
void FrGetGeometry(HFrame frame, FrPoint* position, FrSize* size, FrSize* parentSize, u32* flags);
void FrGetInsets(FrRect* out, HFrame frame);
void FrGetClipRect(FrRect* out, HFrame frame);
void FrGetFrameRect(FrRect* out, HFrame frame);
void FrGetClientRect(FrRect* out, HFrame frame);
void FrGetLayoutSize(FrSize* out, HFrame frame, FrSize available);
void FrGetPreferredSize(FrSize* out, HFrame frame);
void FrMapPoint(FrPoint* out, HFrame from, FrPoint point, HFrame to);
void FrFromNormalized(FrPoint* out, HFrame frame, FrPoint point);
float FrRoundCoord(float v);
void FrSnapPoint(FrPoint* out, FrPoint point);
void FrPlaceRect(HFrame frame, u32 flags, FrRect* area, FrPlaceSize* size, u32 apply);
void FrLayoutPlace(HFrame frame, u32 flags, FrRect* area, FrPlaceSize* size);
void FrLayoutFlowStep(HFrame frame, u32 flags, FrRect* area, FrSize* running, FrPlaceSize* size);
void FrLayoutInsetStep(u32 flags, FrRect* rect, float amount, FrSize* running);
void FrRectInset(u32 flags, FrRect* rect, float amount);
// The graphics core's projection and view for drawing in the frame's own clip rectangle
// (FrSetClipTransforms) or in the one it gets from its parent, in client coordinates.
void FrSetClipTransforms(HFrame frame);
void FrSetParentClipTransforms(HFrame frame);
// A perspective projection over the frame's clip rectangle; fovMode 0 diagonal, 1 horizontal,
// 2 vertical (the last two keep the extent a 4:3 screen would show).
void FrSetViewProjection(HFrame frame, u32 fovMode, float fov, float nearPlane);

// ---- layout part ----
void FrAddLayoutEntry(HFrame frame, u32 key, u32 flags, u32 reference);

// ---- forms ----
void FrLoadForms(const wchar* path);
u32 FrApplyLayout(HFrame frame, const wchar* name);
// Each control: {child id, x, y, width, height, anchor flags, minimum width, minimum height}.
u32 FrDefineLayout(HFrame frame, const wchar* name, const FrIntSize* design, u32 count, const u32 (*controls)[8]);

// ---- image lists ----
HFrameImageList FrImageListCreate(u32 format, u32 op, u32 stageFlags, const u32 cellSize[2], u32 cellCount);
HFrameImageList FrImageListLoad(u32 format, u32 op, u32 stageFlags, const u32 cellSize[2], const u32 textureSize[2],
                                const wchar* name, u32 cellCount);
void FrImageListAddPlane(HFrameImageList list, u32 format, u32 op, u32 stageFlags);
void FrImageListSetMaterialFlags(HFrameImageList list, u32 flags, u32 sortOrder);
void FrImageListGetCellSize(float out[2], HFrameImageList list);
u32 FrImageListAllocCell(HFrameImageList list);
void FrImageListFreeCell(HFrameImageList list, u32 cell);
// mode bit 1 picks the plane written, bit 0 goes to the blit as its flags.
void FrImageListSetCell(HFrameImageList list, u32 cell, HGrTexture source, const u32 sourcePos[2], u32 value,
                        u32 mode);
void FrImageListBlitToCell(HFrameImageList list, u32 cell, const u32 offset[2], HGrTexture source,
                           const u32 sourceRect[4], u32 value, u32 mode);
u32 FrImageListCopyCell(HFrameImageList list, u32 cell, HFrameImageList sourceList, u32 sourceCell, u32 mode);
// A new reference to the cell's page material (the caller closes it).
HGrMaterial FrImageListGetCellUv(HFrameImageList list, u32 cell, float extent[2], float origin[2]);
HGrTexture FrImageListGetCellTexture(HFrameImageList list, u32 cell, float extent[2], float halfTexel[2]);

// ---- frame models ----
// Rectangles are {x0, y0, x1, y1} in client coordinates, y upward. With an out pointer the
// caller gets a reference to the model and closes it.
void FrAddMaterialQuad(HFrame frame, const float rect[4], HGrMaterial material, const float uvExtent[2],
                       const float uvOrigin[2], u32 layer, HGrModel* out);
void FrAddImageListQuad(HFrame frame, const float rect[4], HFrameImageList list, u32 cell, u32 layer, HGrModel* out);
void FrAddTexture(HFrame frame, const float rect[4], const wchar* name, const u32 size[2], const u32 uvOrigin[2],
                  const u32 uvExtent[2], u32 op, u32 flags, u32 layer, HGrModel* out);
// insets {left, bottom, right, top}
void FrAddNineSlice(HFrame frame, const float rect[4], const float insets[4], const wchar* name, const u32 size[2],
                    u32 op, u32 flags, u32 layer, HGrModel* out);
void FrAddNineSliceThirds(HFrame frame, const float rect[4], const wchar* name, const u32 size[2], u32 op, u32 flags,
                          u32 layer, HGrModel* out);
void FrAddOutline(HFrame frame, const float rect[4], u32 colour, u32 pattern, u32 layer, HGrModel* out);
HGrMaterial FrTextureMaterial(const wchar* name, u32 op, u32 flags);
void FrReleaseTextures();
