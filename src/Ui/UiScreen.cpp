// Screenshots into the user data folder's "Screens" folder.
#include <string.h>

#include "Av/Av.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "CommCli/CommCli.h"
#include "Engine/Map/Map.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Fr/Fr.h"
#include "Gr/GrDev.h"
#include "Gr/GrImage.h"
#include "Img/Img.h"
#include "Mdl/Mdl.h"
#include "Pr/Pr.h"
#include "Text/Text.h"
#include "Ui/UiInt.h"
#include "Ui/UiScreen.h"

namespace {

const char kUiScreenSrc[] = "UiScreen";
const u32 kChatChannel = 10;

// The player's own settings, put aside by UiScreenBegin and given back by UiScreenSaveScreenshot.
// The values mean something just while prepared is 1.
struct ScreenState {
    u32 prepared;
    u32 hidden;
    u32 reflection;
    u32 terrain;
    u32 shadow;
    u32 textureLod[2];  // full screen, windowed
};
ScreenState g_screen;

// The number in a name "dmNNN.ext": the three characters before the extension, read as a
// decimal number; -1 when the name has no such part.
i32 NumberOf(const wchar* path) {
    wchar name[OS_PATH_CHARS];
    PathGetFileName(name, path, OS_PATH_CHARS);
    wchar stem[OS_PATH_CHARS];
    PathStripExt(stem, name, OS_PATH_CHARS);
    u32 length = StrLenW(stem);
    // Checked before the subtraction below, which on a shorter unsigned length would wrap to a
    // huge index.
    if (length <= 2) return -1;
    u32 value = 0;
    for (u32 i = length - 3; i < length; i++) {
        wchar c = stem[i];
        if (c < '0' || c > '9') return -1;
        // For "dm042.jpg" the stem is "dm042" and the value goes 0, 4, 42. A stem such as "dm04a"
        // returns -1 above.
        value = value * 10 + (u32)(c - '0');
    }
    return (i32)value;
}

void SetTextureLod(u32 fullScreen, u32 windowed) {
    GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_TEXTURE_LOD, fullScreen);
    GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_TEXTURE_LOD, windowed);
}

}  // namespace

void UiScreenBegin(u32 keepInterface) {
    // A second press before the picture is saved must stop here. Going on would save the raised
    // settings as if they were the player's own.
    if (g_screen.prepared) return;
    if (!keepInterface) {
        g_screen.hidden = 1;
        FrCacheEnable(0);
        AvHideAll();
    }
    FrShowCursor(0);
    ModelSuppressImpostors(true);
    g_screen.reflection = PrGetEnum(PR_ENUM_REFLECTIONS);
    g_screen.terrain = MapGetPref(MAP_PREF_TERRAIN);
    g_screen.shadow = AvPrefsGetShadowLevel(nullptr);
    g_screen.textureLod[0] = GrDeviceGetModeSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_TEXTURE_LOD);
    g_screen.textureLod[1] = GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_TEXTURE_LOD);
    MapSetPref(MAP_PREF_REFLECTION, 3);
    MapSetPref(MAP_PREF_TERRAIN, 3);
    // Raises a lower level to 3 and leaves a higher one as it is.
    if (g_screen.shadow < 3) AvPrefsSetShadowLevel(nullptr, 3);
    SetTextureLod(0, 0);
    // Set last, once the values needed for restoring are in place.
    g_screen.prepared = 1;
}

void UiScreenSaveScreenshot() {
    // Without the preparation there are no saved settings, and the restoring below would write
    // stale or zero values.
    if (!g_screen.prepared) EdAssertFail("s_prepared", kUiScreenSrc, ED_LINE(86));
    wchar path[260];
    // A picture that did not reach the disk whole is reported as not taken, as is one without
    // a path.
    if (UiScreenMakeScreenshotPath(260, path) && UiScreenWriteImage(260, path))
        CommCliPostText(kChatChannel, TextFormat(1862, 7u, path, 0u));
    else CommCliPostText(kChatChannel, TextFromId(1863));
    // Brings the interface back if UiScreenBegin hid it; a picture taken with the interface leaves
    // it untouched.
    if (g_screen.hidden) {
        g_screen.hidden = 0;
        FrCacheEnable(1);
        AvShowAll();
    }
    FrShowCursor(1);
    ModelSuppressImpostors(false);
    MapSetPref(MAP_PREF_TERRAIN, g_screen.terrain);
    MapSetPref(MAP_PREF_REFLECTION, g_screen.reflection);
    AvPrefsSetShadowLevel(nullptr, g_screen.shadow);
    SetTextureLod(g_screen.textureLod[0], g_screen.textureLod[1]);
    g_screen.prepared = 0;
}

u32 UiScreenIsPrepared() { return g_screen.prepared; }

// Picks the next free file name and makes the folder if needed. Returns 0, with path unset, when
// the folder cannot be made or no number is free.
u32 UiScreenMakeScreenshotPath(u32 chars, wchar* path) {
    wchar folder[OS_PATH_CHARS];
    InGetUserDataDir(folder, OS_PATH_CHARS);
    PathJoin(folder, folder, u"Screens", OS_PATH_CHARS);
    u32 error = PathCreateDirectory(folder, PATH_CREATE_ALL);
    if (error) {
        LogPrintf(0, "PathCreateDirectory() failed: %u", error);
        return 0;
    }
    wchar pattern[OS_PATH_CHARS];
    // The extension is open, so a number used by a .bmp counts as taken for a .jpg too.
    PathJoin(pattern, folder, u"dm???.???", OS_PATH_CHARS);
    Array<PathFindEntry> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    static u8 used[1000];
    // The table is static and keeps the marks of the last call, so it is cleared each time.
    memset(used, 0, sizeof used);
    i32 largest = 0;
    for (u32 i = 0; i < found.count; i++) {
        i32 n = NumberOf(found.data[i].path);
        if (n < 0 || n >= 1000) continue;
        used[n] = 1;
        if (n > largest) largest = n;
    }
    // Gaps are left alone at first: with 001 and 007 present the next is 008, and an empty folder
    // gives 001. Once 999 exists, the loop below takes the lowest free number from 1 up. Number 0
    // is not given out, which lets 0 mean that none was found.
    u32 next = (u32)largest + 1;
    if (next >= 1000) {
        next = 0;
        for (u32 n = 1; n < 1000 && !next; n++)
            if (!used[n]) next = n;
        if (!next) return 0;
    }
    wchar name[16];
    StrPrintfW(name, 16, u"dm%03u.jpg", next);
    PathJoin(path, folder, name, chars);
    return 1;
}

// The path is both input and output: when the picture is saved as .bmp the extension is changed in
// place, so the caller's message names the file that was written.
u32 UiScreenWriteImage(u32 chars, wchar* path) {
    const u32 size[2] = {GrDeviceGetSetting(nullptr, UI_SETTING_WIDTH), GrDeviceGetSetting(nullptr, UI_SETTING_HEIGHT)};
    if (!size[0] || !size[1]) return 0;
    void* argb = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    void* argbLevels[16];
    ImgChainLevels(argb, argbLevels);
    GrDeviceCaptureScreen(nullptr, IMG_FORMAT_ARGB_8888, size, argbLevels[0]);
    u32 written = 0;
    // The bitmap parameter skips this save and leaves written at 0, so the branch below handles
    // both a requested bitmap and a first save that failed.
    if (!ParamGetFlag(PARAM_BMP)) written = GrImageSave(path, argbLevels, nullptr, IMG_FORMAT_XRGB_8888, size, 1);
    if (!written) {
        wchar bmp[OS_PATH_CHARS];
        PathSetExt(bmp, path, u".bmp", OS_PATH_CHARS);
        StrCopyW(path, bmp, chars);
        void* rgb = GrImageAllocate(IMG_FORMAT_RGB_888, size, 1, nullptr);
        void* rgbLevels[16];
        ImgChainLevels(rgb, rgbLevels);
        // The capture has four bytes per pixel, and the bitmap is saved from three, so the pixels
        // are converted into a second image that is freed right after the save.
        GrImageBlt(rgbLevels, nullptr, IMG_FORMAT_RGB_888, argbLevels, nullptr, IMG_FORMAT_ARGB_8888, size, 1, 0);
        written = GrImageSave(path, rgbLevels, nullptr, IMG_FORMAT_RGB_888, size, 1);
        GrImageFree(rgb);
    }
    GrImageFree(argb);
    return written ? 1 : 0;
}
