// The book reader's parts: the current book and its page model, the requests, the turning
// model, and the procedures of the presentations and their small controls.
#pragma once
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Bk/Bk.h"
#include "Gm/GmShell.h"
#include "Text/Text.h"

enum : u32 {
    BK_NO_BOOK = 33,
    BK_KIND_NONE = 4,
    BK_PAGES_MAX = 18,  // page slots 0-17
    BK_TEXT_CONTENTS = 71972,
    BK_CHILD_HOST = 10,  // the game view's child
    BK_KEY_CLOSE = 9,
    BK_PREF_NO_CLOSE_KEY = 69,
    // Host notifications of a kind frame.
    BK_CODE_CLOSE = 6,
    BK_CODE_ACTION = 7,
    BK_CODE_TAKE_OUT = 8,
    BK_CODE_BIND = 9,
    // Notices.
    BK_NOTICE_ITEM_PLACED = 0x100000EB,
    BK_NOTICE_ITEM_TAKEN = 0x100000EE,
    BK_NOTICE_CLOSED = 0x100000F0,
    BK_NOTICE_ITEM_DESTROYED = 0x100000F6,
    BK_NOTICE_ITEM_CHANGED = 0x10000103,
    BK_NOTICE_PREFERENCE = 0x1000013E,
    // Drags.
    BK_DRAG_PAGE = 1,
    BK_DRAG_ITEM = 5,
    BK_ACCEPT = 3,
};

// The current book: one record while the host lives.
struct BkContext {
    u32 bookItem;
    u32 bookId;
    u32 bookFlags;
    u32 pictureFileId;
    u32 subtitleTextId;
    u32 kind;
    u32 pageCount;  // page entries + 1 (the contents)
    u32 pageBits;   // bit p - 1: page p is in the player's copy
};
// The text record of one page (all null when the item client has none).
struct BookPageText {
    const CodedString* title;
    const CodedString* missingTitle;
    const CodedString* body;
    const CodedString* contentsText;
};
struct BookPageInfo {
    u32 pageIndex;
    u32 heldItem;
    u32 available;
    BookPageText text;
    const ConstItemSubEntry* entry;  // null for the contents
};
// The fields of a page entry (ConstItemSubEntry words).
enum : u32 { BK_ENTRY_KIND = 0, BK_ENTRY_PAGE = 1, BK_ENTRY_FLAGS = 2, BK_ENTRY_PICTURE = 3 };
enum : u32 { BK_ENTRY_MODEL = 0x1, BK_ENTRY_ICON = 0x2, BK_ENTRY_TAKE_OUT = 0x4, BK_PAGE_NO_ITEM = 0xFFFFFFFF };

// ---- the page model (every one asserts a host) ----
BkContext* BkContextGet();
u32 BkContextExists();
u32 BkIsPageAvailable(u32 index);
const ConstItemSubEntry* BkGetPageEntry(u32 index);
u32 BkGetPageEntryCount();
void BkGetPageText(u32 index, BookPageText* out);
void BkGetPageInfo(u32 index, BookPageInfo* out);
u32 BkHeldItemOfPage(u32 index);
// The player's carried item of a page kind after another (0: the first); 0 when there is none,
// or while the player's inventory has not arrived (a book may open before it).
u32 BkFindHeldItem(u32 reference, u32 after);
i32 BkPageOfItem(u32 item);
// Whether the item's page exists in the book and is missing.
bool BkItemPageMissing(u32 item);
const CodedString* BkGetBookTitle();
u32 BkPageSlot(u32 index);
// Text 71972 for the contents, the missing title of a missing page that has one, else the title.
const CodedString* BkDisplayTitle(const BookPageInfo* info);
// Whether a book row and the page bits of a copy can be shown; why not, for the log.
bool BkRowUsable(u32 bookId, const char** why);
bool BkBitsUsable(u32 bits, u32 pageCount);

// ---- the turning model ----
struct BookTurnModel {
    float smoothing = 0.15f;
    float edge = 0, edgeTarget = 0, velocity = 0;
    u32 flags = 0;       // bit 0: the turn sound at every automatic step
    u32 direction = 2;   // 1 the next spread from the right, 0 the previous from the left, 2 none
    u32 dragRegion = 6;  // 6: no drag
    u32 dragTime = 0;
    i32 turning = -1;
    u32 pageCount = 0;
    i32 current = -1, target = -1;
};
enum : u32 { BK_SOUND_LET_GO = 332785, BK_SOUND_TURN = 332789, BK_SOUND_RIFFLE = 332791 };
// Critically damped smoothing of x toward target with time constant T; snap: within 1 of the
// target it lands on it.
void BkSmooth(float T, float dt, float* x, float target, float* velocity, bool snap);
u32 BkTurnRegion(float x, float y);
void BkTurnStep(BookTurnModel* m, float dt);
void BkTurnJump(BookTurnModel* m, u32 page, bool atOnce);
void BkTurnGoTo(BookTurnModel* m, u32 page);
void BkTurnPress(BookTurnModel* m, float x, float y, u32 now);
void BkTurnDrag(BookTurnModel* m, float x, float y);
void BkTurnRelease(BookTurnModel* m, float x, float y, u32 now);
// The sounds the model plays go here (by file id); null: the shell's sound.
void BkSetTurnSoundHook(void (*hook)(u32 fileId));

// Where a page frame puts its halves and strips for an edge, mode and direction.
struct BkHalfPlace {
    bool shown;
    float x, width, offset;
};
struct BkFrameGeometry {
    BkHalfPlace left, right;
    bool strips;
    float stripX[2], stripWidth, opacity;
    u32 mirror;
};
BkFrameGeometry BkPageFrameGeometry(float edge, u32 mode, u32 direction);

// ---- procedures ----
u32 BkTurningBookProc(const FrMsgRecord* record, void* in, void* out);
u32 BkPageFrameProc(const FrMsgRecord* record, void* in, void* out);
u32 BkPageViewProc(const FrMsgRecord* record, void* in, void* out);
u32 BkTocPageProc(const FrMsgRecord* record, void* in, void* out);
u32 BkTocEntryProc(const FrMsgRecord* record, void* in, void* out);
u32 BkPageDetailProc(const FrMsgRecord* record, void* in, void* out);
u32 BkPageTextProc(const FrMsgRecord* record, void* in, void* out);
u32 BkCipherBookProc(const FrMsgRecord* record, void* in, void* out);
u32 BkCipherContentsProc(const FrMsgRecord* record, void* in, void* out);
u32 BkCipherItemSlotProc(const FrMsgRecord* record, void* in, void* out);
u32 BkCipherPageProc(const FrMsgRecord* record, void* in, void* out);
u32 BkAlbumBookProc(const FrMsgRecord* record, void* in, void* out);
u32 BkAlbumGridProc(const FrMsgRecord* record, void* in, void* out);
u32 BkAlbumSlotProc(const FrMsgRecord* record, void* in, void* out);
u32 BkSheetBookProc(const FrMsgRecord* record, void* in, void* out);
u32 BkSheetViewProc(const FrMsgRecord* record, void* in, void* out);
// The presentation of a kind 0-3 (null above).
FrProc BkKindProc(u32 kind);
// The kind frame's request that (re)opens it: 70 a fresh open, 71 in place, 72 a refresh.
enum : u32 { BK_OPEN = 70, BK_REOPEN = 71, BK_REFRESH = 72 };

// ---- art ----
enum : u32 { BK_ART_ROWS = 11 };
void BkArtLoadSet(u32 set);
void BkArtFree();
// The loaded set, 4 when none.
u32 BkArtLoadedSet();
// Whether the loaded set has a material in a row.
bool BkArtHasRow(u32 row);
HGrMaterial BkArtGetMaterial(u32 row);
FrSize BkArtGetSize(u32 row);
void BkArtDrawCorner(HFrame frame, u32 left, const float rect[4]);
// A quad of a row's material over a rectangle with the row's texture scaled to (w, h) texels.
void BkArtDrawRow(HFrame frame, u32 row, const float rect[4], float w, float h, u32 layer);

// ---- controls ----
// Corner button: 81 the state (3 automatic), 82 the variant. The cell it draws of a variant
// and state; 15 draws nothing.
u32 BkCornerCell(u32 variant, u32 state);
u32 BkCornerButtonProc(const FrMsgRecord* record, void* in, void* out);
u32 BkCornerButtonGet(HFrame button, u32* state);  // the variant
u32 BkTabButtonProc(const FrMsgRecord* record, void* in, void* out);
// Picture slot: 70 {texture file, id, preset, greyed}.
struct BkPictureRequest {
    u32 textureFile, id, preset, greyed;
};
struct BkPictureLook {
    u32 loaded;        // a texture was asked for
    u32 textureFlags;  // the load flags
    u32 greyed;
    FrSize size;
    float scale[2];
};
u32 BkPictureSlotProc(const FrMsgRecord* record, void* in, void* out);
BkPictureLook BkPictureSlotLook(HFrame slot);
// Page background (the base of the page halves and contents pages): 70 variant, 71 side.
struct BkBackground {
    u32 variant = 0, side = 2;
};
u32 BkBackgroundMsg(const FrMsgRecord* record, BkBackground* bg, void* in, void* out);
u32 BkScrollViewProc(const FrMsgRecord* record, void* in, void* out);
u32 BkScrollBarProc(const FrMsgRecord* record, void* in, void* out);
u32 BkTextStyle12Proc(const FrMsgRecord* record, void* in, void* out);
u32 BkTextStyle13Proc(const FrMsgRecord* record, void* in, void* out);
u32 BkTextStyle14Proc(const FrMsgRecord* record, void* in, void* out);
u32 BkMarkupTextProc(const FrMsgRecord* record, void* in, void* out);
u32 BkTurnShadeLeftProc(const FrMsgRecord* record, void* in, void* out);
u32 BkTurnShadeRightProc(const FrMsgRecord* record, void* in, void* out);
// A scrolling view of a content procedure (the markup text or a frame list), never taking the
// mouse when asked; its content.
HFrame BkScrollViewCreate(HFrame parent, u32 style, u32 childId, FrProc content, bool noMouse);
HFrame BkScrollContent(HFrame view);

// The cursor over a drag of a kind: the accepted or refused picture; 0 for another kind.
u32 BkDragCursor(HFrame frame, const FrDragMsg* drag, u32 kind);
// The album's slot k of a grid whose cells are w x h, in an area h_area high: rows of three
// from the top.
FrPoint BkAlbumCell(u32 k, float w, float h, float areaHeight);

// Where the cipher book puts its page edge, page area and close button at an openness.
struct BkCipherGeometry {
    bool edgeShown;
    float edgeWidth, edgeOffset;
    float areaX, areaWidth, areaOffset;
    float closeX;
};
BkCipherGeometry BkCipherPlace(float openness);

// ---- small helpers ----
template <class T>
T* BkObj(const FrMsgRecord* r) {
    return (T*)*r->param;
}
template <class T>
T* BkCreateObj(const FrMsgRecord* r) {
    T* o = new T();
    *r->param = (uintptr_t)o;
    return o;
}
template <class T>
void BkDestroyObj(const FrMsgRecord* r) {
    delete (T*)*r->param;
    *r->param = 0;
}
void BkPlace(HFrame frame, float x, float y, float w, float h);
// Places a shown child by placement flags in the area, cutting the area as the flags say (the
// size record, when given, bounds the size and answers the place); false for a child that is
// absent or hidden, which takes no room.
bool BkLay(HFrame child, u32 flags, FrRect* area, FrPlaceSize* size = nullptr);
// A page's heading: its title and the divider under it, across the top of the area.
void BkLayHeading(HFrame title, HFrame divider, FrRect* area);
// The space of a text line in a frame.
float BkLineHeight(HFrame frame);
FrSize BkMeasure(HFrame frame, float w, float h);
void BkSetText(HFrame frame, const CodedString* text);
void BkShowIf(HFrame frame, bool shown);
