// The sound developer dialog: the three-dimensional sound settings edited live, and a slider
// for each of the 23 sound categories.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Snd/Snd.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/DlgDev.h"

namespace {

// Keeps the settings and category values in file-wide variables, so they outlast the dialog, and
// builds a row of label, slider and value text for each. A slider notice is traced back to its row
// by child id, the value is stored and its text rewritten. A changed distance or fall-off also
// goes to the sound system at once through SendSettings. The id arithmetic is shared by building,
// layout and notices, so the three must change together.
const char kDlgDevSoundSrc[] = "DlgDevSound";

enum : u32 {
    CATEGORIES = 23,
    FIRST_CATEGORY = 14,
    DERIVED_MIN = 12,
    DERIVED_MAX = 13,
    ROW = 24,
};

// A value lies between -4000 and 0, the range given to its slider; Build clamps it before use.
struct Category {
    const wchar* name;
    i32 value;
};
// The order fixes the child ids: entry k has its label at 14 + 3k, so the last one, k = 22, uses
// 80 to 82.
Category g_categories[CATEGORIES] = {
    {u"default", 0}, {u"fires", 0},   {u"watfall", 0}, {u"shrine", 0},  {u"skillb", 0}, {u"skills", 0},
    {u"skillw", 0},  {u"axehit", 0},  {u"hamhit", 0},  {u"swohit", 0},  {u"arrhit", 0}, {u"maghit", 0},
    {u"woosh", 0},   {u"plyvoc", 0},  {u"monvoc", 0},  {u"ambloop", 0}, {u"ambone", 0}, {u"feet", 0},
    {u"chamhit", 0}, {u"caxehit", 0}, {u"cmaghit", 0}, {u"carrhit", 0}, {u"speech", 0},
};

// The same numbers stand in DlgDevSoundResetSettings and have to be changed there too.
DlgDevSoundSettings g_settings = {100, 30, 1200, 90};
u32 g_dialogs;

// The four setting rows: label text, slider range.
struct SettingRow {
    const wchar* label;
    i32 minimum, maximum;
};
const SettingRow kRows[4] = {{u"FallOff", 0, 1000}, {u"MinDist", 0, 100}, {u"MaxDist", 1, 10000}, {u"DefDist", 1, 500}};

// Maps a row of kRows to its field; any row past 2 yields the default distance, so callers must
// stay within 0 to 3.
u32* SettingOf(u32 row) {
    switch (row) {
    case 0: return &g_settings.falloff;
    case 1: return &g_settings.minimum;
    case 2: return &g_settings.maximum;
    default: return &g_settings.defaultDistance;
    }
}

const CodedString* Literal(const wchar* text) { return TextFormat(8, 7u, text, 0u); }

void SetText(HFrame dialog, u32 id, const wchar* text) {
    if (HFrame f = FrGetChild(dialog, id)) CtlTextSetText(f, Literal(text));
}

// Percentages of the default distance: with 90 feet, 30 percent shows 27.00 and 1200 percent shows
// 1080.00.
void ShowDerived(HFrame dialog) {
    wchar line[64];
    StrPrintfW(line, 64, u"DefMinDist: %.2f'", (double)g_settings.defaultDistance * (double)g_settings.minimum * 0.01);
    SetText(dialog, DERIVED_MIN, line);
    StrPrintfW(line, 64, u"DefMaxDist: %.2f'", (double)g_settings.defaultDistance * (double)g_settings.maximum * 0.01);
    SetText(dialog, DERIVED_MAX, line);
}

void ShowSetting(HFrame dialog, u32 row) {
    wchar text[64];
    u32 v = *SettingOf(row);
    // Each row has its own notation: a fall-off of 100 reads 1.00, a default distance of 90 gets a
    // foot mark, and the two other distances get a percent sign.
    if (row == 0) StrPrintfW(text, 64, u"%.2f", (double)v * 0.01);
    else if (row == 3) StrPrintfW(text, 64, u"%u'", v);
    else StrPrintfW(text, 64, u"%u%%", v);
    SetText(dialog, 3 * row + 2, text);
    ShowDerived(dialog);
}

void ShowCategory(HFrame dialog, u32 k) {
    wchar text[64];
    StrPrintfW(text, 64, u"%d", g_categories[k].value);
    SetText(dialog, FIRST_CATEGORY + 3 * k + 2, text);
}

// Converts the stored units: hundredths and percent become factors, and feet become inches. The
// defaults go out as 1.0, 0.3, 12.0 and 1080.
void SendSettings() {
    SndSet3dSettings((float)g_settings.falloff * 0.01f, (float)g_settings.minimum * 0.01f,
                     (float)g_settings.maximum * 0.01f, (float)g_settings.defaultDistance * 12);
}

HFrame Slider(HFrame dialog, u32 id, i32 minimum, i32 maximum, i32 value) {
    HFrame s = FrCreate(dialog, 0, id, UiSliderProc, 0, nullptr);
    const i32 range[2] = {minimum, maximum};
    // The range goes first, so that the value arrives when the slider already has its limits.
    FrSendMsg(s, 70, (void*)range, nullptr);
    FrSendMsg(s, 71, (void*)(intptr_t)value, nullptr);
    return s;
}

// Child ids: 0 label, 1 slider, 2 value for the fall-off; the distances alike from 3; the
// derived lines 12 and 13; the categories from 14 (label, slider, value).
void Build(HFrame dialog) {
    FrSetTitle(dialog, Literal(u"DlgDevSound"));
    for (u32 row = 0; row < 4; row++) {
        FrCreate(dialog, 0xA0000, 3 * row, CtlTextProc, (uintptr_t)Literal(kRows[row].label), nullptr);
        Slider(dialog, 3 * row + 1, kRows[row].minimum, kRows[row].maximum, (i32)*SettingOf(row));
        FrCreate(dialog, 0x20000, 3 * row + 2, CtlTextProc, 0, nullptr);
    }
    FrCreate(dialog, 0x20000, DERIVED_MIN, CtlTextProc, 0, nullptr);
    FrCreate(dialog, 0x20000, DERIVED_MAX, CtlTextProc, 0, nullptr);
    for (u32 k = 0; k < CATEGORIES; k++) {
        u32 id = FIRST_CATEGORY + 3 * k;
        FrCreate(dialog, 0xA0000, id, CtlTextProc, (uintptr_t)Literal(g_categories[k].name), nullptr);
        i32 value = g_categories[k].value;
        // The clamped value is written back, so table, slider and text agree: -5000 becomes -4000
        // and 100 becomes 0.
        value = value < -4000 ? -4000 : value > 0 ? 0 : value;
        g_categories[k].value = value;
        Slider(dialog, id + 1, -4000, 0, value);
        FrCreate(dialog, 0x20000, id + 2, CtlTextProc, 0, nullptr);
        ShowCategory(dialog, k);
    }
    // Runs once the value texts and both derived lines exist, because SetText silently skips a
    // missing child.
    for (u32 row = 0; row < 4; row++) ShowSetting(dialog, row);
    // Rows of 24: label 64 wide at 20, slider 256 at 84, value 64 at 340; the derived lines
    // 192 wide at 20, each on a row of its own.
    u32 records[14 + 3 * CATEGORIES][8];
    u32 n = 0, r = 0;
    // Appends one record without a bounds check. The calls below make 12 + 2 + 69 = 83, exactly
    // the size of the array, so a new control needs a larger one.
    auto place = [&](u32 id, u32 x, u32 w, u32 row) {
        const u32 rec[8] = {id, x, row * ROW, w, ROW, 0, 0, 0};
        for (u32 i = 0; i < 8; i++) records[n][i] = rec[i];
        n++;
    };
    for (u32 row = 0; row < 4; row++, r++) {
        place(3 * row, 20, 64, r);
        place(3 * row + 1, 84, 256, r);
        place(3 * row + 2, 340, 64, r);
    }
    place(DERIVED_MIN, 20, 192, r++);
    place(DERIVED_MAX, 20, 192, r++);
    for (u32 k = 0; k < CATEGORIES; k++, r++) {
        place(FIRST_CATEGORY + 3 * k, 20, 64, r);
        place(FIRST_CATEGORY + 3 * k + 1, 84, 256, r);
        place(FIRST_CATEGORY + 3 * k + 2, 340, 64, r);
    }
    // The width is where the value column ends, 340 + 64. After 4 + 2 + 23 = 29 rows, the height
    // is 29 * 24 + 24 = 720.
    const FrIntSize design{404, (i32)(r * ROW + ROW)};
    FrDefineLayout(dialog, u"GmView-DlgDevSound", &design, n, records);
}

void OnSlider(HFrame dialog, const FrNotifyRecord* n) {
    if (n->code != 7) return;
    i32 value = (i32)(intptr_t)n->in;
    u32 id = n->childId;
    if (id >= FIRST_CATEGORY) {
        u32 k = (id - FIRST_CATEGORY) / 3;
        // Within a group of three the slider is the middle id: 15 is the slider of category 0,
        // while 14 and 16 are its label and value.
        if ((id - FIRST_CATEGORY) % 3 != 1 || k >= CATEGORIES) return;
        g_categories[k].value = value;
        ShowCategory(dialog, k);
        return;
    }
    if (id % 3 != 1 || id / 3 >= 4) return;
    u32 row = id / 3;
    *SettingOf(row) = (u32)value;
    ShowSetting(dialog, row);
    SendSettings();
}

}  // namespace

DlgDevSoundSettings DlgDevSoundGetSettings() { return g_settings; }

// Changes the stored values only; it neither moves the sliders of an open dialog nor calls
// SendSettings.
void DlgDevSoundResetSettings() {
    g_settings = DlgDevSoundSettings{100, 30, 1200, 90};
    for (Category& c : g_categories) c.value = 0;
}

// Handles its own part of a message and then passes it on to the default procedure, whatever the
// message was. The counter allows one dialog at a time, since the settings are shared.
u32 DlgDevSoundProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame dialog = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        UiCtlTipClassBase(info);
        *info->style |= 0x20;
        break;
    }
    case FR_MSG_CREATE:
        if (g_dialogs != 0) EdAssertFail("s_dialogs == 0", kDlgDevSoundSrc, ED_LINE(176));
        g_dialogs++;
        Build(dialog);
        break;
    case FR_MSG_DESTROY:
        if (g_dialogs == 0) EdAssertFail("s_dialogs", kDlgDevSoundSrc, ED_LINE(181));
        g_dialogs--;
        break;
    case FR_MSG_NOTIFY: OnSlider(dialog, (const FrNotifyRecord*)in); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
