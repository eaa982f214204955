// The card-select control: a few choices shown as three-dimensional cards standing on an
// arc. The player highlights a card by pointing at it, selects it by clicking it or with the
// cursor keys and confirms it by double-clicking. Disabled cards are greyed and cannot be
// selected; the cards fly in one after another, grow when highlighted or selected, and the
// row scrolls when there are more cards than places.
//
// Requests (FrSendMsg): 70 add a card (UiCardSelectAdd), 71 remove all, 72 disable and 73
// enable a card (u32 index), 74 the current card (out i32, -1 none), 75 whether a card is in
// view (u32 index, out u32), 76 restart the entry animation, 77 make a card current without
// notifying (i32 index), 78 replace a picture (UiCardSelectPicture), 79 set a caption
// (UiCardSelectCaption). Notifications to the owner: 6 {u32 pointed, u32 index} the
// highlight changed, 7 {u32 confirmed, u32 index} a card was chosen, 8 (the index itself) a
// disabled card was clicked.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gr/Gr.h"

// The creation parameter (a pointer to it; copied).
struct UiCardSelectParam {
    float cardWidth;
    float cardHeight;
    float arcFrontZ;
    float arcBackZ;
    float captionScale;
    u32 slots;  // places visible at once, at least 2
};

struct UiCardSelectAdd {
    u32 enabled;
    HGrMaterial picture;
    float uMin, vMin, uMax, vMax;
};
struct UiCardSelectPicture {
    u32 index;
    HGrMaterial material;
};
struct UiCardSelectCaption {
    u32 index;
    u32 flags;  // 1: vertical
    u32 ignored;
    const wchar* text;  // coded
};
struct UiCardSelectNotice {
    u32 value;  // pointed (6) or confirmed (7)
    u32 index;
};

u32 UiCardSelectProc(const FrMsgRecord* record, void* in, void* out);

// A perspective projection pushed on the projection stack for a frame of that size: the
// horizontal field of view over 100 units.
void UiCamPushProjection(const float frameSize[2], float fov, float farPlane);

// What the control holds, for the tests.
struct UiCardSelectState {
    u32 cards;
    i32 current;
    float scroll;
    float scrollTarget;
    u32 entryPhase;
    float fov;
    float visibleWidth;
};
u32 UiCardSelectGetState(HFrame frame, UiCardSelectState* out);
// The path position of a card (outside 0..1 when out of view).
float UiCardSelectPathPosition(HFrame frame, u32 index);
u32 UiCardSelectCardFlags(HFrame frame, u32 index);
// The words the captions of the cards in view show, in card order (a caption not laid out yet
// shows none); each valid until its card's caption changes.
void UiCardSelectGetCaptions(HFrame frame, Array<const wchar*>* out);
