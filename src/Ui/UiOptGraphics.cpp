// The graphics page of the options window: display mode and size, refresh rate, multisample
// level, interface scale and the overall quality preset. A change of screen mode waits for
// the player's confirmation in the time-out dialog, which reverts it after 15 seconds.
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstTxtEmb.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/PostProc.h"
#include "Evt/Evt.h"
#include "Gr/GrDev.h"
#include "Net/Dn/Alert.h"
#include "Pr/Pr.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiInt.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiOptions.h"

namespace {

// Runs the graphics page from a frame procedure whose Page holds the tables behind the mode and
// refresh lists. A choice in a display list goes through ApplyDisplay, which compares the selected
// rows with the device, sends the differences and returns result bits. Those bits lead to a
// revert, a confirmation dialog or an immediate KeepSelection. The last accepted rows are kept as
// user data on the resolution and refresh lists and are the target of a revert, so KeepSelection
// belongs only after an accepted state. The quality slider takes a separate path that writes a
// whole preset to the running systems and the preferences.
const char kUiOptGraphicsSrc[] = "DlgOptGr";

// Ids 0 to 7 are the advanced panel and the text labels, the range whose resize reports cause a
// relayout. The RESULT values are bits, and ApplyDisplay can return both together.
enum : u32 {
    ID_ADVANCED = 0,
    ID_TXT_RESOLUTION = 1,
    ID_TXT_REFRESH = 2,
    ID_TXT_MULTISAMPLE = 3,
    ID_TXT_QUALITY = 4,
    ID_TXT_LOW = 5,
    ID_TXT_HIGH = 6,
    ID_TXT_SCALE = 7,
    ID_TIMEOUT = 8,
    ID_MSGBOX = 9,
    ID_HEADER = 10,
    ID_RESOLUTION = 11,
    ID_REFRESH = 12,
    ID_MULTISAMPLE = 13,
    ID_QUALITY = 14,
    ID_SCALE = 15,
    SETTING_FIXED_MULTISAMPLE = 2,
    RESULT_REFUSED = 1,
    RESULT_CONFIRM = 2,
    ADVANCED_REREAD = 70,
};

// One row of the resolution list. Its rates are the refreshCount entries of Page::refresh from
// firstRefresh on. Windowed rows are told apart by variant and have a width and height of 0.
struct ModeEntry {
    u32 mode;
    u32 variant;
    u32 width, height;
    u32 firstRefresh, refreshCount;
};

// State of one page, alive from the create to the destroy message. multisampleRow gives the list
// row of each level from 0 to 4, and an index into modes is also a row of the resolution list.
struct Page {
    HFrame frame;
    u32 multisampleRow[5];
    bool relayoutPending;
    std::vector<u32> refresh;
    std::vector<ModeEntry> modes;
};

HFrame Child(const Page* p, u32 id) { return FrGetChild(p->frame, id); }

// Reads the full-screen value of a setting, whichever mode is active.
u32 FullSetting(u32 index) { return GrDeviceGetModeSetting(nullptr, UI_MODE_FULLSCREEN, index); }

// The device keeps settings for each mode, so writing both lets a quality setting survive a switch
// between window and full screen.
void SetBoth(u32 index, u32 value) {
    GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, index, value);
    GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, index, value);
}

// Offers the levels whose capability bit is set, and level 0 always, since its mask is 0. With
// bits 1024 and 4096 but not 2048, levels 0, 1 and 3 take rows 0, 1 and 2.
void BuildMultiSampleList(Page* p) {
    static const u32 kMask[5] = {0, 1024, 2048, 4096, 8192};
    static const u32 kText[5] = {1360, 1361, 1362, 1363, 100268};
    HFrame list = Child(p, ID_MULTISAMPLE);
    u32 caps = GrDeviceGetSetting(nullptr, UI_SETTING_CAPS);
    u32 row = 0;
    for (u32 level = 0; level < 5; level++) {
        // A level that is not offered keeps row 0, so selecting by level still finds a valid row.
        p->multisampleRow[level] = 0;
        if (kMask[level] && !(caps & kMask[level])) continue;
        UiOptDropAdd(list, TextFromId(kText[level]), level);
        p->multisampleRow[level] = row++;
    }
}

// Each item's value is the scale itself, from -1 to 2, cast to unsigned here and back to signed in
// OnNotify. The list is enabled only if the screen is larger than 800 by 600 in both directions.
void BuildScaleList(Page* p) {
    static const u32 kText[4] = {1397, 1396, 1398, 1399};
    static const i32 kValue[4] = {-1, 0, 1, 2};
    HFrame list = Child(p, ID_SCALE);
    UiOptDropClear(list);
    u32 width = GrDeviceGetSetting(nullptr, UI_SETTING_WIDTH), height = GrDeviceGetSetting(nullptr, UI_SETTING_HEIGHT);
    // The framework has no automatic scale of its own: the player's choice always applies.
    FrEnable(list, width > 800 && height > 600);
    for (u32 r = 0; r < 4; r++) UiOptDropAdd(list, TextFromId(kText[r]), (u32)kValue[r]);
    UiOptDropSelectValue(list, (u32)FrGetUiScaleSetting());
}

// Rebuilds the mode and refresh tables, then the list from them. The three windowed rows come
// first, followed by one row for each full-screen size, in order of width and then height.
void BuildModeList(Page* p) {
    static const u32 kWindowed[3] = {1351, 78864, 100267};
    HFrame list = Child(p, ID_RESOLUTION);
    p->modes.clear();
    p->refresh.clear();
    for (u32 v = 0; v < 3; v++) {
        // A windowed row gets a single rate of 0, so its refresh list shows the default entry
        // instead of being empty.
        p->modes.push_back(ModeEntry{UI_MODE_WINDOWED, v, 0, 0, (u32)p->refresh.size(), 1});
        p->refresh.push_back(0);
    }
    struct Group {
        u32 width, height;
        std::vector<u32> rates;
    };
    std::vector<Group> groups;
    u32 kind = GrDeviceGetKind(nullptr);
    u32 w = 0, h = 0, bits = 0, rate = 0;
    for (u32 i = 0; GrDeviceEnumMode(kind, 0, i, &w, &h, &bits, &rate); i++) {
        // Modes with fewer than 24 bits, or smaller than 800 by 600, are not offered.
        if (bits <= 23 || w <= 799 || h <= 599) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.width == w && x.height == h; });
        if (g == groups.end()) {
            // Each size starts with rate 0, the default entry. Sorting keeps it in front, which
            // makes it the first choice in FillRefreshList.
            groups.push_back(Group{w, h, {0}});
            g = groups.end() - 1;
        }
        g->rates.push_back(rate);
    }
    // A full-screen mode the list would not offer (a 16-bit fallback, say) stays selectable as
    // the current one, so that the page neither shows nor reverts to another mode.
    if (GrDeviceGetMode(nullptr) == UI_MODE_FULLSCREEN) {
        u32 cw = FullSetting(UI_SETTING_WIDTH), ch = FullSetting(UI_SETTING_HEIGHT);
        if (cw && ch && std::none_of(groups.begin(), groups.end(),
                                     [&](const Group& x) { return x.width == cw && x.height == ch; })) {
            groups.push_back(Group{cw, ch, {0}});
            // A current rate of 0 needs no entry of its own, as the group already starts with one.
            if (u32 current = FullSetting(UI_SETTING_REFRESH)) groups.back().rates.push_back(current);
        }
    }
    for (Group& g : groups) {
        std::sort(g.rates.begin(), g.rates.end());
        // The windowed rows use refresh entries 0 to 2. A first group with rates 0, 60 and 75
        // therefore gets firstRefresh 3 and refreshCount 3, and the next group starts at 6.
        p->modes.push_back(ModeEntry{UI_MODE_FULLSCREEN, 0, g.width, g.height, (u32)p->refresh.size(), (u32)g.rates.size()});
        p->refresh.insert(p->refresh.end(), g.rates.begin(), g.rates.end());
    }
    // The sort leaves out the first three rows, because ApplyDisplay reads rows 0 to 2 as the
    // windowed variants. Only the entries move; each firstRefresh still points at its own rates.
    std::stable_sort(p->modes.begin() + 3, p->modes.end(), [](const ModeEntry& a, const ModeEntry& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    UiOptDropClear(list);
    for (u32 r = 0; r < p->modes.size(); r++) {
        const ModeEntry& e = p->modes[r];
        if (e.mode == UI_MODE_WINDOWED) {
            UiOptDropAdd(list, TextFromId(kWindowed[e.variant]), r);
            continue;
        }
        wchar size[16];
        char ascii[16];
        // Two five-digit sizes need 13 characters, which fits the 16 with the terminator.
        snprintf(ascii, sizeof ascii, "%u x %u", e.width, e.height);
        for (u32 k = 0; k < 16; k++) size[k] = (wchar)(u8)ascii[k];
        UiOptDropAdd(list, TextFormat(1352, 7u, size, 0u), r);
    }
}

// Shows the rates of one mode row and selects the first. A missing selection of -1 arrives as a
// huge unsigned row, fails the range check and leaves the list empty.
void FillRefreshList(Page* p, u32 row) {
    HFrame list = Child(p, ID_REFRESH);
    UiOptDropClear(list);
    if (row >= p->modes.size()) return;
    const ModeEntry& e = p->modes[row];
    for (u32 k = 0; k < e.refreshCount; k++) {
        u32 rate = p->refresh[e.firstRefresh + k];
        // The rate is also the item's value, which ApplyDisplay reads back; 0 is shown with a text
        // of its own.
        UiOptDropAdd(list, rate ? TextFormat(1354, 1u, rate, 0u) : TextFromId(1355), rate);
    }
    UiOptDropSelect(list, 0);
    FrEnable(list, e.mode == UI_MODE_FULLSCREEN);
}

// Selects the row of the level in use, taking level 0 for a value above 4. The list is locked in
// full screen while the fixed setting is non-zero, the same setting that keeps ApplyDisplay from
// writing a full-screen level.
void SyncMultiSample(Page* p) {
    HFrame list = Child(p, ID_MULTISAMPLE);
    u32 level = GrDeviceGetSetting(nullptr, UI_SETTING_MULTISAMPLE);
    UiOptDropSelect(list, (i32)p->multisampleRow[level < 5 ? level : 0]);
    bool fixed = GrDeviceGetMode(nullptr) == UI_MODE_FULLSCREEN && FullSetting(SETTING_FIXED_MULTISAMPLE) != 0;
    FrEnable(list, !fixed);
}

// Brings the lists and the quality slider in line with what the device and the detail settings
// report. It needs the tables of BuildModeList and BuildMultiSampleList to be filled already.
void SyncFromDevice(Page* p) {
    u32 mode = GrDeviceGetMode(nullptr);
    u32 width = GrDeviceGetSetting(nullptr, UI_SETTING_WIDTH), height = GrDeviceGetSetting(nullptr, UI_SETTING_HEIGHT);
    u32 variant = GrDeviceGetSetting(nullptr, UI_SETTING_BORDERLESS);
    // With no matching entry the first windowed row is selected.
    u32 row = 0;
    for (u32 r = 0; r < p->modes.size(); r++) {
        const ModeEntry& e = p->modes[r];
        // Windowed rows match by variant alone, since their stored size is 0.
        if (e.mode == mode && e.variant == variant &&
            (mode == UI_MODE_WINDOWED || (e.width == width && e.height == height))) {
            row = r;
            break;
        }
    }
    UiOptDropSelect(Child(p, ID_RESOLUTION), (i32)row);
    // The refresh list depends on the mode row, so it is refilled before the current rate is
    // looked up in it.
    FillRefreshList(p, row);
    if (!UiOptDropSelectValue(Child(p, ID_REFRESH), GrDeviceGetSetting(nullptr, UI_SETTING_REFRESH)))
        UiOptDropSelect(Child(p, ID_REFRESH), 0);
    SyncMultiSample(p);
    // The quality position from the detail levels in use.
    u32 terrain = MapGetPref(MAP_PREF_TERRAIN);
    i32 position = terrain <= 1 ? 0 : terrain == 2 ? 1 : 2;
    if (terrain < 1 || terrain > 3) LogPrintf(1, "DlgOptGr: terrain detail %u outside 1-3", terrain);
    // Post-processing runs only in presets 2 and 3, so it lifts the position to at least 2:
    // terrain 1 with it running shows as 2, not 0.
    if (PostProcIsReady() && position < 2) position = 2;
    // Preset 2 sets reflections to 2 and shadows to 3, so these two values together tell the top
    // preset from the one below.
    if (PrGetEnum(PR_ENUM_REFLECTIONS) == 3 && AvPrefsGetShadowLevel(nullptr) == 4) position = 3;
    UiOptSliderSet(Child(p, ID_QUALITY), position);
}

// Makes the rows now selected the target of a later revert.
void KeepSelection(Page* p) {
    for (u32 id : {(u32)ID_RESOLUTION, (u32)ID_REFRESH}) {
        HFrame list = Child(p, id);
        // The row passes through u32 so that RestoreSelection, casting the same way back, gets -1
        // again if nothing was selected.
        FrSetUserData(list, (uintptr_t)(u32)UiOptDropSelected(list));
    }
    // The confirmed choice is the one the next start comes up with, also when the screen's
    // size did not change (the root frame stores the display only when it is re-arranged).
    if (GrDeviceGetMode(nullptr) == UI_MODE_FULLSCREEN) {
        PrSetFlag(PR_FLAG_WINDOWED, 0);
        PrSetNumber(PR_NUMBER_SCREEN_SIZE_X, FullSetting(UI_SETTING_WIDTH));
        PrSetNumber(PR_NUMBER_SCREEN_SIZE_Y, FullSetting(UI_SETTING_HEIGHT));
    }
}

// Sends the selected rows to the device where they differ from its settings. A result of 0 means
// the change is applied and needs no confirmation.
u32 ApplyDisplay(Page* p) {
    u32 result = 0;
    i32 row = UiOptDropSelected(Child(p, ID_RESOLUTION));
    if (row < 0 || (u32)row >= p->modes.size()) {
        EdAssertFail("resolution", kUiOptGraphicsSrc, ED_LINE(210));
        return RESULT_REFUSED;
    }
    const ModeEntry& e = p->modes[(u32)row];
    if (e.mode == UI_MODE_FULLSCREEN) {
        // The comparison is with the stored full-screen size, not the active one. Going from a
        // window to that same size sets no bit here; the mode check further down adds it.
        if (FullSetting(UI_SETTING_WIDTH) != e.width) {
            GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_WIDTH, e.width);
            result |= RESULT_CONFIRM;
        }
        if (FullSetting(UI_SETTING_HEIGHT) != e.height) {
            GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_HEIGHT, e.height);
            result |= RESULT_CONFIRM;
        }
        i32 refreshRow = UiOptDropSelected(Child(p, ID_REFRESH));
        if (refreshRow < 0) {
            EdAssertFail("refresh", kUiOptGraphicsSrc, ED_LINE(225));
            return RESULT_REFUSED;
        }
        u32 rate = CtlDropListGetItemValue(Child(p, ID_REFRESH), (u32)refreshRow);
        if (rate != FullSetting(UI_SETTING_REFRESH)) {
            GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_REFRESH, rate);
            // The rate is stored at once, while the size waits for KeepSelection.
            PrSetNumber(PR_NUMBER_REFRESH, rate);
            result |= RESULT_CONFIRM;
        }
    } else {
        // For a windowed row the row number is the variant, thanks to the order kept by
        // BuildModeList.
        u32 variant = (u32)row < 3 ? (u32)row : 0;
        if (variant != GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_BORDERLESS)) {
            GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_BORDERLESS, variant);
            PrSetNumber(PR_NUMBER_SCREEN_BORDERLESS, variant);
        }
    }
    if (e.mode != GrDeviceGetMode(nullptr)) {
        // Every setting of the new mode is sent, not only those changed while it was idle.
        GrDeviceSetMode(nullptr, e.mode, 1);
        // A switch to a window is stored at once and asks for no confirmation. A switch to full
        // screen does ask, and its flag is stored by KeepSelection.
        if (e.mode == UI_MODE_WINDOWED) PrSetFlag(PR_FLAG_WINDOWED, 1);
        else result |= RESULT_CONFIRM;
    }
    i32 msRow = UiOptDropSelected(Child(p, ID_MULTISAMPLE));
    if (msRow < 0) {
        EdAssertFail("multisample", kUiOptGraphicsSrc, ED_LINE(248));
        return RESULT_REFUSED;
    }
    u32 level = CtlDropListGetItemValue(Child(p, ID_MULTISAMPLE), (u32)msRow);
    if (level != GrDeviceGetModeSetting(nullptr, e.mode, UI_SETTING_MULTISAMPLE)) {
        GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, UI_SETTING_MULTISAMPLE, level);
        if (!FullSetting(SETTING_FIXED_MULTISAMPLE))
            GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_MULTISAMPLE, level);
        PrSetEnum(PR_ENUM_MULTI_SAMPLE, level);
    }
    // A refusal can come together with the confirm bit, so callers must test for refusal first.
    if (!GrDeviceApplySettings(nullptr)) result |= RESULT_REFUSED;
    return result;
}

void RestoreSelection(Page* p) {
    HFrame modes = Child(p, ID_RESOLUTION), rates = Child(p, ID_REFRESH);
    i32 row = (i32)(u32)FrGetUserData(modes);
    UiOptDropSelect(modes, row);
    // This must come before the rate is selected: it refills the list for the old mode and puts
    // the selection on row 0.
    FillRefreshList(p, (u32)row);
    UiOptDropSelect(rates, (i32)(u32)FrGetUserData(rates));
    SyncMultiSample(p);
}

// Goes back to the kept rows and applies them by the usual path. A confirm bit is ignored here,
// since those rows were accepted before.
void RevertSelection(Page* p) {
    RestoreSelection(p);
    if (ApplyDisplay(p) & RESULT_REFUSED) {
        // Neither the new nor the previous mode can be shown: nothing more can be drawn.
        LogPrintf(2, "DlgOptGr: the previous display mode cannot be restored");
        AlertShow(ConstTxtEmbGet(60), 6);
        EvtContextStop();
    }
}

// Applies the selected rows and acts on the result: a refusal reverts and shows a message, a
// screen change opens the time-out dialog, and anything else is kept at once.
void ApplyAndConfirm(Page* p) {
    u32 r = ApplyDisplay(p);
    if (r & RESULT_REFUSED) {
        RevertSelection(p);
        if (!FrIsValid(p->frame)) return;
        if (HFrame old = Child(p, ID_MSGBOX)) FrDestroy(old);
        HFrame box = FrCreate(p->frame, 0x88020, ID_MSGBOX, DlgMsgProc, (uintptr_t)TextFromId(1356), nullptr);
        FrPushProc(box, UiCtlDlgProc, 0);
        FrSendMsg(box, 77, (void*)TextFromId(23), nullptr);
    } else if (r & RESULT_CONFIRM) {
        // A further change replaces an open dialog but leaves the kept rows alone. If A is
        // confirmed, B is waiting and C is chosen, a revert returns to A.
        if (HFrame old = Child(p, ID_TIMEOUT)) FrDestroy(old);
        HFrame dlg = FrCreate(p->frame, 32, ID_TIMEOUT, DlgTimeoutProc, (uintptr_t)TextFromId(1373), nullptr);
        FrPushProc(dlg, UiCtlDlgProc, 0);
        FrSendMsg(dlg, 76, (void*)TextFromId(30), nullptr);
        FrSendMsg(dlg, 78, (void*)TextFromId(1374), nullptr);
        // The countdown starts last, after the dialog has been given its texts. The old rows stay
        // the revert target until the dialog reports its outcome to OnNotify.
        DlgTimeoutStart(dlg, 15);
    } else {
        KeepSelection(p);
    }
}

// Applies one of four presets, writing each value to the running system and to its preference so
// that the next start agrees. Position 1, for example, sets terrain 2, reflections 1, shaders 2
// and shadows 2, with post-processing off.
void ApplyQualityPreset(Page* p, i32 position) {
    if (position < 0 || position > 3) {
        EdAssertFail("position", kUiOptGraphicsSrc, ED_LINE(303));
        return;
    }
    // Each table is indexed by slider position. SyncFromDevice works the position back from the
    // terrain, reflection and shadow values, so a change to those columns must be matched there.
    static const u32 kTerrain[4] = {1, 2, 3, 3}, kReflect[4] = {0, 1, 2, 3}, kShader[4] = {1, 2, 3, 3};
    static const u32 kFilter[4] = {0, 0, 0, 1}, kShadow[4] = {1, 2, 3, 4}, kTexture[4] = {1, 0, 0, 0};
    u32 k = (u32)position;
    MapSetPref(MAP_PREF_TERRAIN, kTerrain[k]);
    PrSetEnum(PR_ENUM_TERRAIN_QUALITY, kTerrain[k]);
    MapSetPref(MAP_PREF_REFLECTION, kReflect[k]);
    PrSetEnum(PR_ENUM_REFLECTIONS, kReflect[k]);
    SetBoth(UI_SETTING_SHADER_QUALITY, kShader[k]);
    PrSetEnum(PR_ENUM_SHADER_QUALITY, kShader[k]);
    SetBoth(UI_SETTING_TEX_FILTER, kFilter[k]);
    PrSetNumber(PR_NUMBER_TEX_FILTER_MODE, kFilter[k]);
    AvPrefsSetShadowLevel(nullptr, kShadow[k]);
    PrSetEnum(PR_ENUM_SHADOW_QUALITY, kShadow[k]);
    SetBoth(UI_SETTING_TEXTURE_LOD, kTexture[k]);
    PrSetNumber(PR_NUMBER_TEXTURE_LOD, kTexture[k]);
    bool post = k >= 2;
    // Post-processing is started or stopped only if its state differs from what the preset wants.
    if (post && !PostProcIsReady()) PostProcInit();
    else if (!post && PostProcIsReady()) PostProcShutdown();
    PrSetFlag(PR_FLAG_POST_PROCESS, post);
    PrSetFlag(PR_FLAG_PLAYER_RESOLUTION, k == 3);
    // Called once, after both map settings are in place.
    MapApplyPrefs();
    // The advanced panel is asked to read the values again, as the preset has changed them behind
    // its back.
    if (HFrame advanced = Child(p, ID_ADVANCED)) FrSendMsg(advanced, ADVANCED_REREAD, nullptr, nullptr);
}

// Folds several resize reports into one zero-delay timer; the timer message clears the flag again.
void ScheduleRelayout(Page* p) {
    if (p->relayoutPending) return;
    p->relayoutPending = true;
    FrSetTimer(p->frame, 0, 0.0f);
}

void Build(Page* p) {
    HFrame f = p->frame;
    UiOptHeader(f, ID_HEADER, TextFromId(1349));
    UiOptText(f, ID_TXT_RESOLUTION, 0, TextFromId(1350));
    UiOptDrop(f, ID_RESOLUTION);
    UiOptText(f, ID_TXT_REFRESH, 0, TextFromId(1353));
    UiOptDrop(f, ID_REFRESH);
    UiOptText(f, ID_TXT_MULTISAMPLE, 0, TextFromId(1364));
    UiOptDrop(f, ID_MULTISAMPLE);
    UiOptText(f, ID_TXT_SCALE, 0, TextFromId(1395));
    UiOptDrop(f, ID_SCALE);
    UiOptText(f, ID_TXT_QUALITY, 0, TextFromId(1357));
    UiOptText(f, ID_TXT_LOW, 0, TextFromId(1358));
    UiOptText(f, ID_TXT_HIGH, 0x8000, TextFromId(1359));
    UiOptSlider(f, ID_QUALITY, 0, 3);
    FrCreate(f, 0, ID_ADVANCED, DlgOptGrAdvancedProc, 0, u"Advanced");
    // The lists are filled before SyncFromDevice, which searches the mode table and uses the
    // multisample row map.
    BuildMultiSampleList(p);
    BuildScaleList(p);
    BuildModeList(p);
    SyncFromDevice(p);
    // The mode found at creation becomes the first revert target, so even the first change has
    // something to return to.
    KeepSelection(p);
    FrRegisterNotice(f, FR_NOTICE_LANGUAGE);
    FrRegisterNotice(f, FR_NOTICE_IME_KIND);
    FrRegisterNotice(f, FR_NOTICE_SCREEN_SIZE);
}

// The header, a grid of two 300-unit columns, the quality row and the advanced panel.
// The quality slider's row: 24 units, or as high as the slider's knob if that is taller.
float QualityHeight(Page* p) {
    // Starting from zero, a missing slider still yields the 24-unit minimum.
    FrSize need{0, 0};
    if (HFrame slider = Child(p, ID_QUALITY)) FrGetPreferredSize(&need, slider);
    return need.h > 24 ? need.h : 24;
}

// The height of the rows above the advanced panel, as Arrange lays them out: the header, the
// four rows of the lists and their labels, the quality's label, its ends' labels and its slider.
float GraphicsRowsHeight(Page* p) { return 36 + 4 * 26 + 22 + 22 + QualityHeight(p) + 4; }

// Places the rows from the top down. Heights count upward from the bottom, so top falls with each
// row and a child's anchor is its lower edge. With a 24-unit slider the rows take 212 units; the
// steps here must add up to GraphicsRowsHeight, or the advanced panel gets the wrong height.
void Arrange(Page* p, const float* size) {
    HFrame f = p->frame;
    float w = size[0], top = size[1];
    // A child that does not exist is skipped, though its row keeps its space.
    auto at = [&](u32 id, float x, float width, float height) {
        if (HFrame c = Child(p, id)) FrSetRectAnchored(c, FrPoint{x, top - height}, FrSize{width, height});
    };
    at(ID_HEADER, 0, w, 32);
    top -= 36;
    const u32 grid[4][2] = {{ID_TXT_RESOLUTION, ID_TXT_REFRESH},
                            {ID_RESOLUTION, ID_REFRESH},
                            {ID_TXT_SCALE, ID_TXT_MULTISAMPLE},
                            {ID_SCALE, ID_MULTISAMPLE}};
    for (const auto& row : grid) {
        at(row[0], 0, 300, 22);
        // The second column starts at 310, leaving 10 units after the first; rows of 22 units in
        // steps of 26 leave 4 between them.
        at(row[1], 310, 300, 22);
        top -= 26;
    }
    at(ID_TXT_QUALITY, 0, w, 20);
    top -= 22;
    at(ID_TXT_LOW, 0, w / 2, 20);
    at(ID_TXT_HIGH, w / 2, w / 2, 20);
    top -= 22;
    const float quality = QualityHeight(p);
    at(ID_QUALITY, 0, w, quality);
    top -= quality + 4;
    // The advanced panel takes what is left down to the bottom edge, with a height of at least 0.
    if (HFrame adv = Child(p, ID_ADVANCED)) FrSetRectAnchored(adv, FrPoint{0, 0}, FrSize{w, top > 0 ? top : 0});
    (void)f;
}

void OnNotify(Page* p, const FrNotifyRecord* n) {
    if (n->childId < 8 && n->code == FR_NOTIFY_RESIZED) {
        ScheduleRelayout(p);
        return;
    }
    switch (n->childId) {
    case ID_ADVANCED:
        // A change in the advanced panel can move the quality position, so the controls are read
        // afresh.
        if (n->code == 6) SyncFromDevice(p);
        break;
    case ID_TIMEOUT:
        // Code 11 accepts the new mode and code 9 goes back to the kept one.
        if (n->code == 11) KeepSelection(p);
        else if (n->code == 9) RevertSelection(p);
        break;
    case ID_RESOLUTION:
        if (n->code == 6) {
            // The rates must fit the new mode before ApplyDisplay reads the refresh list. The
            // refill selects row 0, so a newly chosen size starts with the default rate.
            FillRefreshList(p, (u32)UiOptDropSelected(Child(p, ID_RESOLUTION)));
            ApplyAndConfirm(p);
        }
        break;
    case ID_REFRESH:
    case ID_MULTISAMPLE:
        if (n->code == 6) ApplyAndConfirm(p);
        break;
    case ID_QUALITY:
        // The new position is carried in the pointer value itself.
        if (n->code == 7) ApplyQualityPreset(p, (i32)(intptr_t)n->in);
        break;
    case ID_SCALE:
        if (n->code == 6) {
            i32 row = UiOptDropSelected(Child(p, ID_SCALE));
            if (row < 0) break;
            i32 scale = (i32)CtlDropListGetItemValue(Child(p, ID_SCALE), (u32)row);
            FrSetUiScaleSetting(scale);
            PrSetEnum(PR_ENUM_UI_SCALE, (u32)scale);
        }
        break;
    default: break;
    }
}

}  // namespace

// The Page pointer is kept in the frame's parameter from create to destroy. Handled messages
// normally go on to FrDefProc; an answered measure request returns 0 instead.
u32 DlgOptGrProc(const FrMsgRecord* record, void* in, void* out) {
    Page* p = record->param ? (Page*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CREATE:
        p = new (MemAlloc(sizeof(Page), 0, kUiOptGraphicsSrc, ED_LINE(424))) Page{record->frame, {}, false, {}, {}};
        *record->param = (uintptr_t)p;
        Build(p);
        break;
    case FR_MSG_DESTROY:
        if (p) {
            // The page was placed into MemAlloc memory, so its destructor runs by hand before
            // MemFree to release the two vectors.
            p->~Page();
            MemFree(p);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (p) OnNotify(p, (const FrNotifyRecord*)in);
        // Handling a notification may end with this frame gone, in which case the default handler
        // must not be given it.
        if (!FrIsValid(record->frame)) return 0;
        break;
    case FR_MSG_ARRANGE:
        if (p) Arrange(p, (const float*)in);
        break;
    case FR_MSG_MEASURE:
        // The page stands in its window's scrolling list, which gives it the height it asks
        // for: its rows and the advanced panel under them.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; p && m && m->wanted) {
            // The panel is asked for its height at the width on offer; without a panel the page
            // asks for its own rows only.
            FrSize advanced{0, 0};
            if (HFrame adv = Child(p, ID_ADVANCED)) FrGetLayoutSize(&advanced, adv, FrSize{m->w, 0});
            *m->wanted = FrSize{m->w, GraphicsRowsHeight(p) + advanced.h};
            return 0;
        }
        break;
    case FR_MSG_TIMER:
        if (p && ((const FrTimerMsg*)in)->id == 0) {
            p->relayoutPending = false;
            FrInvalidateLayout(record->frame);
        }
        break;
    case FR_NOTICE_LANGUAGE: FrInvalidateLayout(record->frame); break;
    case FR_NOTICE_IME_KIND:
        // Only the value 3 matters here: it rereads the multisample level and whether its list is
        // locked.
        if (p && in && *(const u32*)in == 3) SyncMultiSample(p);
        break;
    case FR_NOTICE_SCREEN_SIZE:
        // Whether the scale list is enabled depends on the screen size, so a new size means
        // rebuilding it.
        if (p) BuildScaleList(p);
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Maps 0 to 1000 onto a gamma of 0.5 to 3.5 in 16.16 fixed point. Position 0 gives 32768, 500
// gives 131072, which is 2.0, and 1000 gives 229376.
u32 DlgOptGrGammaFromSlider(i32 position) { return (u32)((3.0 * position * 0.001 + 0.5) * 65536.0); }

// The reverse mapping, held within 0 to 1000 and with the fraction dropped. A gamma of 0 counts as
// 1.0, which gives 0.5 / 3 * 1000 and so position 166.
i32 DlgOptGrSliderFromGamma(u32 gamma) {
    double g = gamma ? gamma / 65536.0 : 1.0;
    double v = (g - 0.5) / 3.0 * 1000.0;
    if (v < 0) v = 0;
    if (v > 1000) v = 1000;
    return (i32)v;
}
