// The generic controls: ready-made frame procedures (text, marked-up text, buttons, scroll
// bars, views, images) with their control requests, notification codes and calling
// operations, and the shared request thunks.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gr/Gr.h"

// An image list of the frame framework (a duplicated handle is owned by whoever keeps it).
typedef Handle HFrameImageList;

// The in record of message 52 (measure).
struct CtlMeasureMsg {
    float w, h;
    FrSize* wanted;
};
// The in record of message 8 (draw): the layers to draw and the frame's size.
struct CtlDrawMsg {
    u32 layers;
    float width, height;
};
// The in record of message 1 (draw a part on a content layer).
struct CtlDrawPartMsg {
    u32 part;
    u32 value;
    float rect[4];
    u32 layer;
    HGrModel* model;
};
// The in record of message 30 and 32 (key down, key up).
struct CtlKeyMsg {
    u32 key;
    u32 repeat;
    u32 modifiers;
};

// ---- default control procedure and tab groups ----
u32 CtlDefProc(const FrMsgRecord* record, void* in, void* out);
u32 CtlDefGroupProc(const FrMsgRecord* record, void* in, void* out);
// Moves focus from start: flags bit 0 backward, bit 1 skips start's own subtree.
typedef u32 (*CtlDefTest)(HFrame frame, uintptr_t user);
void CtlDefFocusNext(HFrame start, u32 flags, CtlDefTest test, uintptr_t user);
u32 CtlDefFindFocusable(HFrame frame, HFrame stop, u32 firstKind, u32 nextKind, CtlDefTest test, uintptr_t user);
u32 CtlDefTryFocus(HFrame frame, uintptr_t user);
HFrame CtlDefGetGroup(HFrame frame);
void CtlDefEnableChildren(HFrame frame, u32 enable);

// ---- request thunks ----
u32 CtlSendMsg70(HFrame frame);
u32 CtlSendMsg70Get0(HFrame frame);
u32 CtlSendMsg71Get(HFrame frame);
u32 CtlSendMsg71Get0(HFrame frame);
u32 CtlSendMsg71Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg72(HFrame frame);
u32 CtlSendMsg72Get(HFrame frame);
u32 CtlSendMsg72Get0(HFrame frame);
u32 CtlSendMsg72Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg73(HFrame frame);
u32 CtlSendMsg73Get(HFrame frame);
u32 CtlSendMsg73Get0(HFrame frame);
u32 CtlSendMsg73Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg73Ref(HFrame frame, const void* argument);
u32 CtlSendMsg73Pair(HFrame frame, uintptr_t first, uintptr_t second);
u32 CtlSendMsg74Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg74ParamGet(HFrame frame, uintptr_t value);
u32 CtlSendMsg74GetIn(HFrame frame);
u32 CtlSendMsg74Get0(HFrame frame);
u32 CtlSendMsg75Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg75ParamGet(HFrame frame, uintptr_t value);
u32 CtlSendMsg76Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg76ParamGet(HFrame frame, uintptr_t value);
u32 CtlSendMsg76GetIn(HFrame frame);
u32 CtlSendMsg76Pair(HFrame frame, uintptr_t first, uintptr_t second);
u32 CtlSendMsg77Get(HFrame frame);
u32 CtlSendMsg77Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg77Pair(HFrame frame, uintptr_t first, uintptr_t second);
u32 CtlSendMsg78Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg78ParamGet(HFrame frame, uintptr_t value);
u32 CtlSendMsg79(HFrame frame);
u32 CtlSendMsg79Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg80(HFrame frame);
u32 CtlSendMsg80Ref(HFrame frame, const void* argument);
u32 CtlSendMsg81Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg82Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg83Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg84Param(HFrame frame, uintptr_t value);
u32 CtlSendMsg85Pair(HFrame frame, uintptr_t first, uintptr_t second);
u32 CtlSendMsg86(HFrame frame);
u32 CtlSendMsg88Param(HFrame frame, uintptr_t value);

// ---- scroll bar ----
u32 CtlScrollProc(const FrMsgRecord* record, void* in, void* out);
// The position held inside the range for the page: [minimum, maximum - page + 1].
u32 CtlScrollClamp(i64 value, u32 page, const u32 range[2]);
void CtlScrollGetRange(HFrame frame, u32 out[2]);
u32 CtlScrollCanScroll(HFrame frame);

// ---- scrolling view ----
enum : u32 {
    CTL_VIEW_SHOW_CORNER = 0x7FFFFFF3,
    CTL_VIEW_SET_VPOS = 0x7FFFFFF4,
    CTL_VIEW_SET_CONTENT = 0x7FFFFFF5,
    CTL_VIEW_SET_STEP = 0x7FFFFFF6,
    CTL_VIEW_SET_HPOS = 0x7FFFFFF7,
    CTL_VIEW_SET_CORNER = 0x7FFFFFF8,
    CTL_VIEW_SHOW_RECT = 0x7FFFFFF9,
    CTL_VIEW_SET_BARS_SHOWN = 0x7FFFFFFA,
    CTL_VIEW_GET_VINFO = 0x7FFFFFFB,
    CTL_VIEW_GET_CONTENT = 0x7FFFFFFC,
    CTL_VIEW_BAR_PROC = 0x7FFFFFFD,
    CTL_VIEW_GET_HINFO = 0x7FFFFFFE,
    CTL_VIEW_GET_CORNER = 0x7FFFFFFF,
};
// A child frame to create: {style, procedure, parameter}.
struct CtlViewChildDesc {
    u32 style;
    FrProc proc;
    uintptr_t param;
};
// A bar's state: {page, range minimum, range maximum, position}.
struct CtlViewScrollInfo {
    u32 page, minimum, maximum, position;
};
// The in record of notification 0x7FFFFFFF (content size changed).
struct CtlViewContentChanged {
    float width, height;
    CtlViewScrollInfo horizontal, vertical;
};
u32 CtlViewProc(const FrMsgRecord* record, void* in, void* out);
u32 CtlViewClipProc(const FrMsgRecord* record, void* in, void* out);
HFrame CtlViewGetCorner(HFrame view);
void CtlViewGetHScrollInfo(HFrame view, CtlViewScrollInfo* out);
HFrame CtlViewGetContent(HFrame view);
void CtlViewGetVScrollInfo(HFrame view, CtlViewScrollInfo* out);
void CtlViewSetBarsShown(HFrame view, u32 shown);
void CtlViewShowRect(HFrame view, const FrRect* rect);
void CtlViewSetCorner(HFrame view, const CtlViewChildDesc* desc);
void CtlViewSetHScrollPos(HFrame view, u32 position);
void CtlViewSetScrollStep(HFrame view, i32 step);
void CtlViewSetContent(HFrame view, const CtlViewChildDesc* desc);
void CtlViewSetVScrollPos(HFrame view, u32 position);
void CtlViewShowCorner(HFrame view, u32 show);
void CtlViewPlaceContent(HFrame view);

// ---- text control ----
u32 CtlTextProc(const FrMsgRecord* record, void* in, void* out);
void CtlTextSetText(HFrame frame, const wchar* coded);
void CtlTextSetRawText(HFrame frame, const wchar* text);
void CtlTextGetText(HFrame frame, Array<wchar>* out);
void CtlTextGetSourceText(HFrame frame, Array<wchar>* out);

// ---- buttons, check boxes and radio buttons ----
u32 CtlBtnProc(const FrMsgRecord* record, void* in, void* out);
void CtlBtnSetText(HFrame frame, const wchar* coded);
void CtlBtnSetRawText(HFrame frame, const wchar* text);

// ---- text buttons ----
u32 CtlTextBtnProc(const FrMsgRecord* record, void* in, void* out);
void CtlTextBtnGetText(HFrame frame, wchar* buffer, u32 capacity);
void CtlTextBtnSetEffects(HFrame frame, u32 effects);
void CtlTextBtnSetText(HFrame frame, const wchar* coded);
void CtlTextBtnSetRawText(HFrame frame, const wchar* text, u32 count);

// ---- image control and image-list cell control ----
struct CtlImgTexTransform {
    u32 texture;
    float rows[3][4];
};
// The in record of message 72 of CtlImgProc.
struct CtlImgSetImageMsg {
    HGrMaterial material;
    float scaleU, scaleV;
    float offsetU, offsetV;
    float width, height;
};
// The in record of messages 70 and 71 of CtlImgProc.
struct CtlImgPointMsg {
    float x, y;
    FrPoint* out;
};
u32 CtlImgProc(const FrMsgRecord* record, void* in, void* out);
void CtlImgSetImage(HFrame frame, HGrMaterial material, const FrSize* size, const float scale[2], const float offset[2]);
u32 CtlImageListProc(const FrMsgRecord* record, void* in, void* out);
void CtlImageListGet(HFrame frame, HFrameImageList* list, u32* cell);

// ---- marked-up text ----
u32 CtlTextMlProc(const FrMsgRecord* record, void* in, void* out);
void CtlTextMlSetText(HFrame frame, const wchar* coded);
void CtlTextMlGetText(HFrame frame, Array<wchar>* out);
void CtlTextMlGetSourceText(HFrame frame, Array<wchar>* out);
void CtlTextMlGetLinkText(HFrame frame, u32 linkId, wchar* buffer, u32 capacity);
HGrMaterial CtlTextMlLoadImage(const wchar* name);
void CtlTextMlSetBullet(const wchar* name, const float artSize[2], const float viewPos[2], const float viewSize[2],
                        const float offset[2]);
// The in record of message 82: the text and the file names of its images.
struct CtlTextMlSetImagesMsg {
    const wchar* text;
    u32 count;
    const wchar* const* names;
};
// An entry of the link list reported with notification 6.
struct CtlTextMlLink {
    u32 id;
    wchar* text;
};
// The in record of notification 6 (the links of the decoded text).
struct CtlTextMlLinkList {
    CtlTextMlLink* first;
    u32 count;
};

// ---- edit box ----
u32 CtlEditProc(const FrMsgRecord* record, void* in, void* out);
void CtlEditGetText(HFrame frame, u32 size, wchar* buffer);
void CtlEditSetText(HFrame frame, const wchar* text);

// ---- edit box with suggestions ----
// The art the layer asks of its own frame (request 83, in: a copy of the defaults).
struct CtlEditAutoCompleteArt {
    FrProc item;
    FrProc popup;
    float xOffset;
    float widthAdjust;
    float gapAbove;
    float gapBelow;
    float maxHeight;
};
// The in record of request 82: terminated strings one after another, length in characters.
struct CtlEditAutoCompleteList {
    const wchar* strings;
    u32 unused;
    u32 length;
};
u32 CtlEditAutoCompleteProc(const FrMsgRecord* record, void* in, void* out);

// ---- selectable text ----
// Natural order of two texts: digit runs compare as numbers, but only where everything after
// them up to the next digit run (or the end) is equal. -1, 0 or 1.
i32 CtlTextSelectableNaturalCmp(const wchar* p, const wchar* q);

// ---- frame list and selectable frame list ----
// Custom arrangement and measurement get the items in order and the framework's record.
typedef void (*CtlFrameListArrangeFn)(const Array<HFrame>* items, const FrMsgRecord* record, void* in);
typedef void (*CtlFrameListMeasureFn)(const Array<HFrame>* items, const FrMsgRecord* record, void* in);
// Nonzero when item a must come after item b.
typedef u32 (*CtlFrameListCompareFn)(HFrame a, HFrame b);
// The in record of request 71 (add an item).
struct CtlFrameListItemDesc {
    u32 style;
    u32 childId;
    FrProc proc;
    uintptr_t param;
};
// The in record of requests 73 and 74 (find an item).
struct CtlFrameListFind {
    u32 mode;
    u32 reference;
    HFrame* frame;
    u32* childId;
};
// The in record of request 79 (move an item).
struct CtlFrameListMove {
    u32 childId;
    u32 mode;
    u32 reference;
};
u32 CtlFrameListProc(const FrMsgRecord* record, void* in, void* out);
u32 CtlFrameListSelectProc(const FrMsgRecord* record, void* in, void* out);
HFrame CtlFrameListAddItem(HFrame list, u32 style, u32 childId, FrProc proc, uintptr_t param);
void CtlFrameListFindItem(HFrame list, u32 mode, u32 reference, HFrame* frame, u32* childId);
void CtlFrameListFindVisibleItem(HFrame list, u32 mode, u32 reference, HFrame* frame, u32* childId);
HFrame CtlFrameListGetItem(HFrame list, u32 childId);
void CtlFrameListGetItemRect(HFrame list, u32 childId, FrRect* out);
void CtlFrameListMoveItem(HFrame list, u32 childId, u32 mode, u32 reference);
u32 CtlFrameListGetSelection(HFrame list, u32* childId);

// ---- tabbed pages ----
// The in record of request 70 (add a page and its tab).
struct CtlPageAddMsg {
    const wchar* label;
    u32 style;
    i32 pageId;
    FrProc proc;
    uintptr_t param;
};
// The answer of request 78 (a skin answers first).
struct CtlPageMetrics {
    FrProc pageSkin;
    FrProc tabSkin;
    float leftMargin, tabGap, rowGap, tabHeight, minTabWidth;
};
u32 CtlPageProc(const FrMsgRecord* record, void* in, void* out);
HFrame CtlPageAddPage(HFrame frame, const wchar* label, u32 style, i32 pageId, FrProc proc, uintptr_t param);
void CtlPageSelect(HFrame frame, i32 pageId, u32 notify);
// The widest a tab may be so that the row fits: the widest tabs shrink to the next width down
// until it does, ending at an equal share. Unbounded (a huge value) when all fit.
float CtlPageTabCap(const float* widths, u32 count, float gap, float available);

// ---- progress bar ----
// The in record of request 78 (paint the bar and the caption).
struct CtlProgressDrawRecord {
    u32 layers;
    float rect[4];
    u32 value, maximum;
    const wchar* text;
};
u32 CtlProgressProc(const FrMsgRecord* record, void* in, void* out);

// ---- multi-column list ----
// A field description (requests 70, 74, 76 and 85); flags name the parts given: 0x1 data,
// 0x2 value, 0x4 icons, 0x8 insert before row (request 70), 0x10 value 2, 0x20 text,
// 0x40 colour and style.
struct CtlListFieldDesc {
    u32 flags;
    u32 dataSize;
    const void* data;
    u32 value;
    u32 iconCount;
    const u32* icons;
    u32 row;
    u32 column;
    u32 value2;
    u32 textSize;
    const wchar* text;
    u8 colour[4];
    u32 style;
};
// The creation parameter: columns, the width fractions of all but the last, header fields.
struct CtlListColumns {
    u32 count;
    const float* fractions;
    const CtlListFieldDesc* header;
};
// The answer of request 78 (a skin fills it).
struct CtlListMetrics {
    FrProc scrollSkin;
    float left, bottom, right, top;
    float rowGap, columnGap;
};
// The in record of requests 81 and 83 and of notifications 10 and 16.
struct CtlListRowPoint {
    i32 row;
    FrPoint point;
};
u32 CtlListProc(const FrMsgRecord* record, void* in, void* out);
// {column, row} of the field under a point in the list, or {-1, -1}.
void CtlListHitTest(HFrame frame, FrPoint point, i32 out[2]);
void CtlListSelect(HFrame frame, i32 row, u32 notify);

// ---- drop list ----
// Nonzero when entry a must come after entry b.
typedef u32 (*CtlDropListCompareFn)(const wchar* textA, u32 valueA, const wchar* textB, u32 valueB);
// The answer of request 75 (a skin fills it): the open list's procedure and placement.
struct CtlDropListMetrics {
    FrProc proc;
    float x, widthAdjust, below, above;
};
// An entry of the shell's drop menu (its requests 70 and 71): the value reported when chosen, the
// entry's procedure (null: the menu's own entry), an icon procedure (null: none) and its
// parameter, and the label (null: none). The menu keeps a copy: the record may go when the
// request ends.
struct CtlDropMenuEntryRecord {
    u32 value;
    FrProc proc;
    FrProc iconProc;
    uintptr_t iconParam;
    const wchar* label;
};
// The in record of requests 70 and 71.
struct CtlDropListItem {
    const wchar* text;
    u32 value;
};
u32 CtlDropListProc(const FrMsgRecord* record, void* in, void* out);
u32 CtlDropListPopupProc(const FrMsgRecord* record, void* in, void* out);
u32 CtlDropListPopupMouseProc(const FrMsgRecord* record, void* in, void* out);
void CtlDropListAddItem(HFrame frame, const wchar* text, u32 value);
void CtlDropListAddUnselectableItem(HFrame frame, const wchar* text, u32 value);
void CtlDropListGetItemText(HFrame frame, u32 index, u32 size, wchar* buffer);
u32 CtlDropListGetItemValue(HFrame frame, u32 index);
u32 CtlDropListIsOpen(HFrame frame);

// ---- edit box: input methods, caps-lock warning, selectable text, drag model ----
// Out record of request 80 (the caps-lock warning) and 81 (the auxiliary windows' procedures).
struct CtlEditCapsTip {
    const wchar* text;
    FrProc skin;
};
struct CtlEditImeProcs {
    FrProc candidate, reading, scroll;
};
// Where the edit's input-method commands go (the device's input-method control by default).
typedef void (*CtlImeControlProc)(u32 command, u32 a, u32 b);
CtlImeControlProc CtlEditSetImeControl(CtlImeControlProc proc);
// The candidate and reading windows of the input method.
u32 CtlImeCandProc(const FrMsgRecord* record, void* in, void* out);
u32 CtlImeReadingProc(const FrMsgRecord* record, void* in, void* out);
u32 CtlImeCandNextProc(const FrMsgRecord* record, void* in, void* out);
u32 CtlImeCandPrevProc(const FrMsgRecord* record, void* in, void* out);
// Art of the candidate window (request 71): procedures and gaps.
struct CtlImeCandArt {
    FrProc next, prev, entry, scroll, pageText;
    float gapPrev, gapScroll, gapPageText, rowLabelWidth, columnMinWidth, columnLabelWidth;
};
// The selectable text and its requests.
u32 CtlTextSelectableProc(const FrMsgRecord* record, void* in, void* out);
u32 CtlTextSelectableCompare(HFrame a, HFrame b);
void CtlTextSelectableGetText(HFrame frame, Array<wchar>* out);
// The drag model: one graphics model, transparent to the mouse.
u32 CtlDragModelProc(const FrMsgRecord* record, void* in, void* out);

// ---- message box ----
// The answer of request 70 that the box asks of its own frame (a skin fills it).
struct DlgMsgSkin {
    FrProc button;
    FrProc text;
};
u32 DlgMsgProc(const FrMsgRecord* record, void* in, void* out);
void DlgMsgSetIconImageList(HFrameImageList list);
// Where the box subscribes to the shut-down event (null: the event engine), for tests that
// run without one; the next stored image list subscribes again.
struct EvtDispatchInfo;
typedef void (*DlgMsgEventHandler)(const EvtDispatchInfo* info, const void* data);
void DlgMsgSetSubscribeForTests(void (*subscribe)(u32 kind, DlgMsgEventHandler handler, i32 priority));

// ---- slider ----
// The answer of request 73 (a skin answers first).
struct CtlSliderMetrics {
    float trackThickness, knobHeight, knobWidth;
};
u32 CtlSliderProc(const FrMsgRecord* record, void* in, void* out);

// ---- 3-D model view ----
// The in record of request 71.
struct Ctl3dModelLight {
    u8 colour[3];
    float intensity;
    float direction[3];
    u8 ambient[3];
    float ambientIntensity;
};
// What a draw renders: the draw list under a look-at camera, lit by the light zone.
struct Ctl3dModelScene {
    HFrame frame;
    GrVec3 eye, target;
    HGrLight light;
    HGrLightZone zone;
    const Array<HGrModel>* drawList;
    float fieldOfView, farPlane;  // the frame's projection (request 76)
};
// The model and device calls of the view: by default the model library's and the graphics
// core's own; a test may install its own.
struct Ctl3dModelCalls {
    Handle (*create)(const wchar* name);
    u32 (*update)(Handle model, Array<HGrModel>* drawList, float seconds);
    void (*play)(Handle model, u32 sequence, u32 flags);
    void (*resetTransform)(HGrModel part);
    void (*render)(const Ctl3dModelScene* scene);
};
Ctl3dModelCalls Ctl3dModelSetCalls(const Ctl3dModelCalls& calls);
// The device the default renderer draws with (none set: the graphics core's default device).
void Ctl3dModelSetDevice(HGrDevice device);
u32 Ctl3dModelProc(const FrMsgRecord* record, void* in, void* out);
void Ctl3dModelSetEye(HFrame frame, const GrVec3* eye);
void Ctl3dModelSetLight(HFrame frame, const Ctl3dModelLight* light);
void Ctl3dModelSetModel(HFrame frame, const wchar* name);
void Ctl3dModelPlaySequence(HFrame frame, u32 flags, u32 sequence);
// Request 76: the projection's field of view (radians) and far plane; 0.5235988 and 1000 until
// asked.
void Ctl3dModelSetFieldOfView(HFrame frame, float fieldOfView, float farPlane);
// Request 77: a model the caller made (placed and playing as it likes) is drawn as it stands;
// the view keeps a reference of its own. Null leaves the view without a model.
void Ctl3dModelHoldModel(HFrame frame, Handle model);
