// Character creation: the screen on which the player builds a new character in six steps
// (chapter, profession, sex, appearance, body, name) in front of the pre-game stage, whose new
// character is dressed as a real agent of the creation server; then creates it and plays it.
// The screen owns the creation context (Ui/CrContext.h) and fifteen pages, each shown in some
// of the steps; the pages share the context and hear its private notices.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gr/Gr.h"
#include "Ui/CrContext.h"

// The creation parameter the interface shell gives (a pointer to it).
struct CharCreateParam {
    uintptr_t pvp;      // nonzero: a player-versus-player character
    uintptr_t pregame;  // the pre-game screen (HFrame): stage, new character and camera
};

// The record of the created character as the mission client reports it.
struct CharCreatedRecord {
    u32 w[4];  // the character's id
    wchar name[20];
    u32 w4;  // the map it starts on
    u32 bytes;
    u8 data[64];
};

// The page children of the screen (the row of the page table), and its other children.
enum : u32 {
    CR_PAGE_APPEARANCE = 0,
    CR_PAGE_BODY_SCALE = 1,
    CR_PAGE_CAMERA_HELP = 2,
    CR_PAGE_CHAPTER = 3,
    CR_PAGE_DOLL = 4,
    CR_PAGE_ITEM_COLOR = 5,
    CR_PAGE_NAME = 6,
    CR_PAGE_PROFESSION = 7,
    CR_PAGE_SEX = 8,
    CR_PAGE_STATE = 9,
    CR_PAGE_CANCEL = 10,
    CR_PAGE_CREATE = 11,
    CR_PAGE_NEXT = 12,
    CR_PAGE_PREV = 13,
    CR_PAGE_TITLE = 14,
    CR_PAGES = 15,
    CR_CHILD_WAIT = 16,
    CR_CHILD_REFUSED = 17,
    CR_CHILD_PLAY_FAILED = 18,
};

// The screen (child 3 of "Game"). Notifies its parent 7 (cancelled), 8 (created and played,
// in = UiGameCreatedCharacter) and 6 (ended with an acknowledged error). Answers notice
// 0x10000166 with 1 once the player left it and 0x10000167 with 1 while a play request runs.
u32 CharCreateProc(const FrMsgRecord* record, void* in, void* out);

// The pages (each created with the context as its parameter).
u32 CrAppearanceProc(const FrMsgRecord* record, void* in, void* out);
u32 CrHeightProc(const FrMsgRecord* record, void* in, void* out);
u32 CrCameraHelpProc(const FrMsgRecord* record, void* in, void* out);
u32 CrChapterProc(const FrMsgRecord* record, void* in, void* out);
u32 CrDollProc(const FrMsgRecord* record, void* in, void* out);
u32 CrItemColorProc(const FrMsgRecord* record, void* in, void* out);
u32 CrNameProc(const FrMsgRecord* record, void* in, void* out);
u32 CrProfessionProc(const FrMsgRecord* record, void* in, void* out);
u32 CrSexProc(const FrMsgRecord* record, void* in, void* out);
u32 CrStateBarProc(const FrMsgRecord* record, void* in, void* out);

// The screen's context (null for a frame that is no creation screen).
CrContext* CharCreateGetContext(HFrame screen);
// The screen's flags: bit 0 left, bit 1 play request pending.
u32 CharCreateGetFlags(HFrame screen);
// The sex page's two portrait targets (null while the cards show the fixed pictures).
void CrSexGetTargets(HGrTexture out[2]);
