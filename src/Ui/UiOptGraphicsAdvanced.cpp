// The advanced panel of the graphics page: each quality setting on its own, the gamma
// slider and auto-detection. Every change applies at once and tells the page.
#include <new>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Param.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/PostProc.h"
#include "Gr/GrDdi.h"
#include "Gr/GrDev.h"
#include "Pr/Pr.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiOptions.h"

namespace {

// Shows graphics settings in drop lists, checkboxes and a slider, and writes them back when the
// player changes one. DlgOptGrAdvancedProc keeps a Panel in the frame's parameter word; Build
// makes the controls and SyncFromSettings fills them from the device, the map and the preferences.
// A change reaches OnNotify, which marks shader, texture, vsync or gamma in the dirty bits and
// calls Apply. Apply takes its values from the controls, stores them and tells the parent;
// AutoDetect fills the controls from a suggestion and ends in the same Apply.
const char kUiOptGraphicsAdvancedSrc[] = "DlgOptGrAdvanced";

// Ids 1 to 7 belong to the row labels and appear as plain numbers in kLists, Build and
// kAdvancedRows. The split at 15 matters: OnNotify lets a resized child below it ask for a new
// layout, but not the lists and the slider from 15 up.
enum : u32 {
    ID_HEADER = 0,
    ID_FORCE_FILTERING = 8,
    ID_POST_PROCESS = 9,
    ID_VSYNC = 10,
    ID_PLAYER_RESOLUTION = 11,
    ID_NO_LOD = 12,
    ID_INTERFACE = 13,
    ID_AUTO_DETECT = 14,
    ID_TERRAIN = 15,
    ID_REFLECTION = 16,
    ID_TEXTURE = 17,
    ID_SHADOW = 18,
    ID_SHADER = 19,
    ID_FPS = 20,
    ID_GAMMA = 21,
    // Bits of Panel::dirty, not child ids, so they must stay separate powers of two.
    DIRTY_GAMMA = 1,
    DIRTY_SHADER = 2,
    DIRTY_TEXTURE = 4,
    DIRTY_VSYNC = 8,
};

struct ListDef {
    u32 labelId, listId, labelText;
    u32 count;
    u32 texts[5];
    // values[k] belongs to texts[k], and only the first count entries become rows. The texture
    // list holds 2, 1, 0, so its first row yields 2.
    u32 values[5];
};
const ListDef kLists[6] = {
    {1, ID_TERRAIN, 1388, 3, {1389, 1390, 1391}, {1, 2, 3}},
    {2, ID_REFLECTION, 1383, 4, {1384, 1385, 1386, 1387}, {0, 1, 2, 3}},
    {3, ID_TEXTURE, 1406, 3, {1407, 1408, 1409}, {2, 1, 0}},
    {4, ID_SHADOW, 1400, 5, {1401, 1402, 1403, 1404, 100274}, {0, 1, 2, 3, 4}},
    {5, ID_SHADER, 44168, 3, {44169, 44170, 44171}, {1, 2, 3}},
    {6, ID_FPS, 78865, 4, {1360, 78866, 78867, 78868}, {0, 1, 2, 3}},
};

struct Panel {
    HFrame frame;
    u32 dirty;
    // True from the first resize until the timer message, so that further resizes start no second
    // timer.
    bool relayoutPending;
};

bool IsDx9() { return GrDeviceGetKind(nullptr) == GR_BACKEND_DX9; }

// Gives the value stored with the chosen row, not the row number. With no selection the row is -1
// and the caller's fallback counts.
u32 ListValue(Panel* p, u32 id, u32 fallback) {
    HFrame list = FrGetChild(p->frame, id);
    i32 row = UiOptDropSelected(list);
    return row < 0 ? fallback : CtlDropListGetItemValue(list, (u32)row);
}

// A value without a row selects the first row, which need not hold 0: a texture value of 5 would
// land on the row that holds 2.
void SelectValue(Panel* p, u32 id, u32 value) {
    HFrame list = FrGetChild(p->frame, id);
    if (!UiOptDropSelectValue(list, value)) UiOptDropSelect(list, 0);
}

void SyncFromSettings(Panel* p) {
    u32 fps = PrGetEnum(PR_ENUM_FPS_LIMIT);
    // Larger values are held at 3, so 7 selects the last row instead of falling back to the first.
    SelectValue(p, ID_FPS, fps < 3 ? fps : 3);
    SelectValue(p, ID_SHADER, GrDeviceGetSetting(nullptr, UI_SETTING_SHADER_QUALITY));
    SelectValue(p, ID_SHADOW, AvPrefsGetShadowLevel(nullptr));
    SelectValue(p, ID_TERRAIN, MapGetPref(MAP_PREF_TERRAIN));
    SelectValue(p, ID_REFLECTION, PrGetEnum(PR_ENUM_REFLECTIONS));
    SelectValue(p, ID_TEXTURE, GrDeviceGetSetting(nullptr, UI_SETTING_TEXTURE_LOD));
    HFrame f = p->frame;
    UiOptCheckSet(FrGetChild(f, ID_FORCE_FILTERING), GrDeviceGetSetting(nullptr, UI_SETTING_TEX_FILTER));
    // Reflects whether post-processing is ready now, not the stored flag, which Apply leaves alone
    // under other backends.
    UiOptCheckSet(FrGetChild(f, ID_POST_PROCESS), IsDx9() && PostProcIsReady());
    UiOptCheckSet(FrGetChild(f, ID_PLAYER_RESOLUTION), PrGetFlag(PR_FLAG_PLAYER_RESOLUTION));
    UiOptCheckSet(FrGetChild(f, ID_VSYNC), GrDeviceGetSetting(nullptr, UI_SETTING_VSYNC) != 0);
    UiOptCheckSet(FrGetChild(f, ID_NO_LOD), PrGetFlag(PR_FLAG_NO_LOD));
    u32 gamma = GrDeviceGetModeSetting(nullptr, UI_MODE_FULLSCREEN, UI_SETTING_GAMMA);
    UiOptSliderSet(FrGetChild(f, ID_GAMMA), DlgOptGrSliderFromGamma(gamma));
}

void SetBoth(u32 index, u32 value) {
    GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, index, value);
    GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, index, value);
}

// Works from the controls, whichever of them changed, so they must be filled before it runs.
// Shader, texture, vsync and gamma are written only when marked dirty; the other settings are
// written on each call, apart from post-processing, which needs DX9.
void Apply(Panel* p) {
    HFrame f = p->frame;
    PrSetEnum(PR_ENUM_FPS_LIMIT, ListValue(p, ID_FPS, 0));
    UiSetFrameRateLimit(0);
    if (p->dirty & DIRTY_SHADER) {
        u32 shader = ListValue(p, ID_SHADER, 3);
        SetBoth(UI_SETTING_SHADER_QUALITY, shader);
        PrSetEnum(PR_ENUM_SHADER_QUALITY, shader);
    }
    u32 shadow = ListValue(p, ID_SHADOW, 0);
    AvPrefsSetShadowLevel(nullptr, shadow);
    PrSetEnum(PR_ENUM_SHADOW_QUALITY, shadow);
    u32 terrain = ListValue(p, ID_TERRAIN, 1), reflection = ListValue(p, ID_REFLECTION, 0);
    MapSetPref(MAP_PREF_TERRAIN, terrain);
    PrSetEnum(PR_ENUM_TERRAIN_QUALITY, terrain);
    MapSetPref(MAP_PREF_REFLECTION, reflection);
    PrSetEnum(PR_ENUM_REFLECTIONS, reflection);
    u32 noLod = UiOptCheckGet(FrGetChild(f, ID_NO_LOD));
    MapSetPref(MAP_PREF_HIGH_DETAIL, noLod);
    PrSetFlag(PR_FLAG_NO_LOD, noLod);
    if (p->dirty & DIRTY_TEXTURE) {
        u32 texture = ListValue(p, ID_TEXTURE, 0);
        SetBoth(UI_SETTING_TEXTURE_LOD, texture);
        PrSetNumber(PR_NUMBER_TEXTURE_LOD, texture);
    }
    u32 filter = UiOptCheckGet(FrGetChild(f, ID_FORCE_FILTERING));
    SetBoth(UI_SETTING_TEX_FILTER, filter);
    PrSetNumber(PR_NUMBER_TEX_FILTER_MODE, filter);
    // Under another backend the checkbox is off and disabled, so storing it would wipe the
    // player's choice for DX9.
    if (IsDx9()) {
        u32 post = UiOptCheckGet(FrGetChild(f, ID_POST_PROCESS));
        // Starts or stops only on a real change. Without the ready tests, a new choice in the
        // shadow list would initialise post-processing again.
        if (post && !PostProcIsReady()) PostProcInit();
        else if (!post && PostProcIsReady()) PostProcShutdown();
        PrSetFlag(PR_FLAG_POST_PROCESS, post);
    }
    // Comes after the terrain, reflection and detail preferences are set, so that all three are in
    // place when it runs.
    MapApplyPrefs();
    if (p->dirty & DIRTY_VSYNC) {
        u32 vsync = UiOptCheckGet(FrGetChild(f, ID_VSYNC));
        SetBoth(UI_SETTING_VSYNC, vsync);
        PrSetFlag(PR_FLAG_VERTICAL_SYNC, vsync);
    }
    if (p->dirty & DIRTY_GAMMA) {
        u32 gamma = DlgOptGrGammaFromSlider(UiOptSliderGet(FrGetChild(f, ID_GAMMA)));
        SetBoth(UI_SETTING_GAMMA, gamma);
        PrSetNumber(PR_NUMBER_FULLSCREEN_GAMMA, gamma);
    }
    PrSetFlag(PR_FLAG_PLAYER_RESOLUTION, UiOptCheckGet(FrGetChild(f, ID_PLAYER_RESOLUTION)));
    // Cleared before the parent is told, so that if its answer leads back here the marked settings
    // are not written twice.
    p->dirty = 0;
    FrNotifyParent(f, 6, nullptr, nullptr);
}

void AutoDetect(Panel* p) {
    PrGraphicsSuggestion s{};
    PrSuggestGraphics(1, &s);
    HFrame f = p->frame;
    SelectValue(p, ID_SHADOW, s.shadowQuality);
    SelectValue(p, ID_TERRAIN, s.terrainQuality);
    SelectValue(p, ID_REFLECTION, s.reflections);
    SelectValue(p, ID_TEXTURE, s.textureLod);
    UiOptCheckSet(FrGetChild(f, ID_FORCE_FILTERING), s.sixth);
    UiOptCheckSet(FrGetChild(f, ID_POST_PROCESS), IsDx9() && s.postProcess);
    // From here the values are fixed and do not come from the suggestion. The frame limit list is
    // not touched.
    UiOptCheckSet(FrGetChild(f, ID_VSYNC), 1);
    UiOptCheckSet(FrGetChild(f, ID_PLAYER_RESOLUTION), 0);
    UiOptCheckSet(FrGetChild(f, ID_NO_LOD), 0);
    UiOptSliderSet(FrGetChild(f, ID_GAMMA), DlgOptGrSliderFromGamma(65536));
    // Set by hand, since Apply would otherwise pass over these settings although their controls
    // have just been filled.
    p->dirty = DIRTY_GAMMA | DIRTY_SHADER | DIRTY_TEXTURE | DIRTY_VSYNC;
    Apply(p);
}

void Build(Panel* p) {
    HFrame f = p->frame;
    FrSetTitle(f, TextFromId(1349));
    UiOptHeader(f, ID_HEADER, TextFromId(1366));
    for (const ListDef& d : kLists) {
        UiOptText(f, d.labelId, 0, TextFromId(d.labelText));
        HFrame list = UiOptDrop(f, d.listId);
        for (u32 k = 0; k < d.count; k++) UiOptDropAdd(list, TextFromId(d.texts[k]), d.values[k]);
    }
    // Only the player's access is blocked: Apply still reads the list's selection and stores it.
    if (ParamGetNumber(PARAM_FPS)) FrEnable(FrGetChild(f, ID_FPS), 0);
    UiOptText(f, 7, 0, TextFromId(1368));
    UiOptSlider(f, ID_GAMMA, 0, 1000);
    UiOptCheck(f, ID_FORCE_FILTERING, 0x8000, 73189);
    HFrame post = UiOptCheck(f, ID_POST_PROCESS, 0x8000, 1365);
    if (!IsDx9()) FrEnable(post, 0);
    UiOptCheck(f, ID_VSYNC, 0x8000, 1369);
    UiOptCheck(f, ID_PLAYER_RESOLUTION, 0x8000, 94122);
    UiOptCheck(f, ID_NO_LOD, 0x8000, 78869);
    // Made by the checkbox helper but with another style; OnNotify expects code 6 from it, as from
    // the lists, and not 7 or 8.
    UiOptCheck(f, ID_AUTO_DETECT, 0x220000, 1367);
    // For other backends the text is not created, and its row in kAdvancedRows then takes no room.
    u32 kind = GrDeviceGetKind(nullptr);
    if (kind == GR_BACKEND_DX8 || kind == GR_BACKEND_DX9)
        UiOptText(f, ID_INTERFACE, 0, TextFormat(1370, 10u, TextFromId(kind == GR_BACKEND_DX8 ? 1371 : 1372), 0u));
    // Must run last, because SelectValue can only find values in lists that already have their
    // rows.
    SyncFromSettings(p);
}

// The panel's rows from the top.
const UiOptRow kAdvancedRows[] = {
    {ID_HEADER, UI_OPT_NONE, 32},  {1, ID_TERRAIN, 22},
    {2, ID_REFLECTION, 22},        {3, ID_TEXTURE, 22},
    {4, ID_SHADOW, 22},            {5, ID_SHADER, 22},
    {6, ID_FPS, 22},               {7, ID_GAMMA, 22},
    {ID_VSYNC, UI_OPT_NONE, 22},   {ID_POST_PROCESS, UI_OPT_NONE, 22},
    {ID_FORCE_FILTERING, UI_OPT_NONE, 22}, {ID_NO_LOD, UI_OPT_NONE, 22},
    {ID_PLAYER_RESOLUTION, UI_OPT_NONE, 22}, {ID_AUTO_DETECT, UI_OPT_NONE, 24},
    {ID_INTERFACE, UI_OPT_NONE, 20},
};
// Arranging and measuring share this table. With all 15 rows shown and a slider no taller than 22,
// the heights add up to 340 and the 14 gaps of 4 to 56, so the panel is 396 high.
const u32 kAdvancedRowCount = sizeof kAdvancedRows / sizeof kAdvancedRows[0];

void Arrange(Panel* p, const float* size) {
    static const u32 kLabels[7] = {1, 2, 3, 4, 5, 6, 7};
    float label = UiOptWidest(p->frame, kLabels, 7) + 25;
    // A widest label of 180 gives a column of 205; one of 290 would give 315 and is cut to 300.
    if (label > 300) label = 300;
    UiOptArrangeRows(p->frame, size, kAdvancedRows, kAdvancedRowCount, label);
}

void OnNotify(Panel* p, const FrNotifyRecord* n) {
    if (n->childId < 15 && n->code == FR_NOTIFY_RESIZED) {
        if (!p->relayoutPending) {
            p->relayoutPending = true;
            // The layout is renewed from the timer message and not inside the child's
            // notification, so a burst of resizes ends in one new layout.
            FrSetTimer(p->frame, 0, 0.0f);
        }
        return;
    }
    switch (n->childId) {
    case ID_FORCE_FILTERING:
    case ID_POST_PROCESS:
    case ID_VSYNC:
    case ID_PLAYER_RESOLUTION:
    case ID_NO_LOD:
        if (n->code != 7 && n->code != 8) break;
        if (n->childId == ID_VSYNC) p->dirty |= DIRTY_VSYNC;
        Apply(p);
        break;
    case ID_AUTO_DETECT:
        if (n->code == 6) AutoDetect(p);
        break;
    case ID_TERRAIN:
    case ID_REFLECTION:
    case ID_SHADOW:
    case ID_FPS:
        // These four need no dirty bit, as Apply writes them on each call.
        if (n->code == 6) Apply(p);
        break;
    case ID_TEXTURE:
        if (n->code != 6) break;
        p->dirty |= DIRTY_TEXTURE;
        Apply(p);
        break;
    case ID_SHADER:
        if (n->code != 6) break;
        p->dirty |= DIRTY_SHADER;
        Apply(p);
        break;
    case ID_GAMMA:
        if (n->code != 7) break;
        p->dirty |= DIRTY_GAMMA;
        Apply(p);
        break;
    default: break;
    }
}

}  // namespace

u32 DlgOptGrAdvancedProc(const FrMsgRecord* record, void* in, void* out) {
    Panel* p = record->param ? (Panel*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CREATE:
        p = new (MemAlloc(sizeof(Panel), 0, kUiOptGraphicsAdvancedSrc, ED_LINE(262))) Panel{record->frame, 0, false};
        *record->param = (uintptr_t)p;
        // The panel is already in the parameter word here, so a notification sent while the
        // children are made finds it instead of failing the assertion.
        Build(p);
        break;
    case FR_MSG_DESTROY:
        if (p) {
            // Panel has nothing to destruct, so freeing its memory is enough; the word is then
            // zeroed so that later messages find no panel.
            MemFree(p);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (!p) EdAssertFail("panel", kUiOptGraphicsAdvancedSrc, ED_LINE(273));
        else OnNotify(p, (const FrNotifyRecord*)in);
        break;
    case FR_MSG_ARRANGE:
        if (p) Arrange(p, (const float*)in);
        break;
    case FR_MSG_MEASURE:
        // As high as its rows: the graphics page stacks the panel under its own rows.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{m->w, UiOptRowsHeight(record->frame, kAdvancedRows, kAdvancedRowCount)};
            return 0;
        }
        break;
    case FR_MSG_TIMER:
        if (p && ((const FrTimerMsg*)in)->id == 0) {
            // Cleared before the layout is invalidated, so that a resize caused by the new layout
            // can start the timer again.
            p->relayoutPending = false;
            FrInvalidateLayout(record->frame);
        }
        break;
    case FR_MSG_FIRST_REQUEST:
        // Refreshes the controls from the current settings without applying or storing anything.
        if (p) SyncFromSettings(p);
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
