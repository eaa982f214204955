// Names shared by the interface shell's files.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Display modes and the indices of the device's per-mode settings that the shell uses.
enum : u32 {
    UI_MODE_FULLSCREEN = 0,
    UI_MODE_WINDOWED = 2,
    UI_SETTING_DEPTH = 0,
    UI_SETTING_GAMMA = 4,
    UI_SETTING_MULTISAMPLE = 5,
    UI_SETTING_POS_X = 6,
    UI_SETTING_POS_Y = 7,
    UI_SETTING_REFRESH = 8,
    UI_SETTING_SHADER_QUALITY = 9,
    UI_SETTING_WIDTH = 10,
    UI_SETTING_HEIGHT = 11,
    UI_SETTING_TEX_FILTER = 12,
    UI_SETTING_TEXTURE_LOD = 13,
    UI_SETTING_VSYNC = 15,
    UI_SETTING_BORDERLESS = 16,
    UI_SETTING_DEVICE_ID = 17,
    UI_SETTING_VENDOR_ID = 18,
    UI_SETTING_CAPS = 19,
    UI_SETTING_CURRENT_REFRESH = 22,
};

// Child ids of the root frame.
enum : u32 {
    UI_ROOT_OPTIONS = 0,
    UI_ROOT_QUIT = 1,
    UI_ROOT_GAME = 2,
    UI_ROOT_BTN_EXIT = 3,
    UI_ROOT_BTN_RESTORE = 4,
    UI_ROOT_BTN_MIN = 5,
    UI_ROOT_RATING = 6,
    UI_ROOT_URL_BOX = 8,
    UI_ROOT_LEAVE_BOX = 9,
    UI_ROOT_LANGUAGE_BOX = 11,  // a language the options refused (child 0 is the options window)
    UI_ROOT_DISK_FULL_BOX = 12,  // the disk is full
};

// The procedures of the root frame, the game screen state and the options entry.
u32 UiRootProc(const FrMsgRecord* record, void* in, void* out);
// Whether Ctrl+Shift+H hides the interface now, and how many traffic graphs are open (tests).
u32 UiRootIsHidingInterface();
u32 UiRootTrafficGraphs();
u32 UiGameProc(const FrMsgRecord* record, void* in, void* out);
u32 UiOptionsEntryProc(const FrMsgRecord* record, void* in, void* out);
u32 UiPregameProc(const FrMsgRecord* record, void* in, void* out);

// The archive file id's name in a buffer of the framework's size.
struct UiIdName {
    wchar text[16];
    explicit UiIdName(u32 fileId);
    operator const wchar*() const { return text; }
};
