// The interface's start and shut-down, its context record and the frame-rate limit.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Const/ConstTxtEmb.h"
#include "Evt/Evt.h"
#include "Fr/Fr.h"
#include "Gr/GrDev.h"
#include "Mdl/Mdl.h"
#include "Net/Dn/Alert.h"
#include "Net/Dn/Dn.h"
#include "Pr/Pr.h"
#include "Snd/Snd.h"
#include "Text/ConstKey.h"
#include "Text/Lang.h"
#include "Text/Text.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"

namespace {

MainStartRecord g_record;
UiContext* g_context;

// Asks the downloader for a string file the text cache misses.
void UiLanguageOnMissingText(u32 fileId) { DnRequest(1, &fileId, 16); }

// The first text language the store accepts, starting with the preference.
void UiStartLanguages() {
    u32 text = PrGetNumber(PR_NUMBER_LANGUAGE);
    if (!LangIsTextLanguage(text)) {
        text = 0xFFFFFFFFu;
        for (u32 code = 0; code <= 10 && text == 0xFFFFFFFFu; code++)
            if (LangIsTextLanguage(code)) text = code;
    }
    if (text != 0xFFFFFFFFu) {
        TextSetLanguage(text);
        FrFontSetLanguage(text);
    }
}

// Gives the text cache its missing-file callback and the string-file rows of the text
// constant table, in the table's order.
void UiLanguageInitText() {
    static const u32 kRows[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};
    TextCacheSetCallback(UiLanguageOnMissingText, 1024);
    for (u32 row : kRows) TextCacheSetFiles(row, CONST_TEXT_FILES, ConstTextGetFiles(row));
}

// The font table of the interface. Fonts whose records name no source file are drawn with
// the graphics core's built-in font at the record's line height.
void UiInitFonts() {
    const ConstGlyphRange* glyphs = ConstFontGetRanges();
    u32 ranges[CONST_FONT_RANGES][2];
    for (u32 i = 0; i < CONST_FONT_RANGES; i++) {
        ranges[i][0] = glyphs[i].first;
        ranges[i][1] = glyphs[i].end;
    }
    for (u32 row = 0; row < CONST_FONT_COUNT; row++) {
        const ConstFontRec* font = ConstFontGet(row);
        if (font->sizes[1] == 0) continue;
        u32 sources = 0;
        for (u32 i = 0; i < CONST_FONT_RANGES; i++)
            if (font->files[i]) sources++;
        FrFontRegister(font->values[0], font->values[1], font->values[2], font->values[3], font->sizes,
                       sources ? (u32)CONST_FONT_RANGES : 0, sources ? font->files : nullptr,
                       sources ? ranges : nullptr);
    }
}

void UiInitTextStyles() {
    for (u32 i = 0; i < 15; i++) {
        const ConstTxtStyleRec* style = ConstTxtStyleGet(i);
        const u8 colour[4] = {(u8)style->values[4], (u8)style->values[3], (u8)style->values[2], 255};
        FrTextStyleRegister(i, style->values[0], style->values[1], colour, nullptr);
    }
}

// Graphics driver's internal error: tell the user and stop.
void UiOnDriverError(const EvtDispatchInfo*, const void*) {
    AlertShow(ConstTxtEmbGet(58), 6);
    LogPrintf(2, "Driver internal error encountered.");
    EvtLoopQuit();
}

// The start settings the interface applies from the start record.
void UiApplyStartSettings(HGrDevice device, const MainStartRecord& r) {
    SndSetMasterVolume((float)r.volMaster * 0.01f);
    SndSetCategoryVolume(3, (float)r.volMusic * 0.01f);
    SndSetCategoryVolume(0, (float)r.volBackground * 0.01f);
    SndSetCategoryVolume(1, (float)r.volEffect * 0.01f);
    SndSetCategoryVolume(4, (float)r.volDialog * 0.01f);
    SndSetCategoryVolume(2, (float)r.volUi * 0.01f);
    SndSetQualityLevel((i32)r.soundQuality);
    SndSetSpeakerOverride(r.soundOptimizeStereo);
    SndSetHardwareMixing(r.soundHardware3d != 0);
    SndSetEnvironmentEffects(r.soundEax != 0);
    GrDeviceSetSetting(device, 2, UI_SETTING_TEXTURE_LOD, r.textureLod);
    GrDeviceSetSetting(device, 0, UI_SETTING_TEXTURE_LOD, r.textureLod);
}

}  // namespace

// ---- the context ----

void UiContextCreate() {
    if (g_context) EdAssertFail("!s_context", "UiApi", 1);
    g_context = (UiContext*)MemAlloc(sizeof(UiContext), 0, "UiApi", 1);
    memset(g_context, 0, sizeof(UiContext));
    g_context->sessionStart = g_context->lastPlayTimeNotice = TimeGetMinutes2001();
}

void UiContextDestroy() {
    if (!g_context) return;
    MemFree(g_context);
    g_context = nullptr;
}

UiContext* UiContextGet() {
    if (!g_context) EdAssertFail("s_context", "UiApi", 2);
    return g_context;
}

void UiContextSetAccount(const u32 identity[4]) {
    UiContext* c = UiContextGet();
    if (memcmp(c->account, identity, sizeof c->account) == 0) return;
    memcpy(c->account, identity, sizeof c->account);
    c->sessionStart = c->lastPlayTimeNotice = TimeGetMinutes2001();
}

// ---- start and shut-down ----

u32 UiStart(const MainStartRecord* record) {
    UiContextCreate();
    memcpy(&g_record, record, sizeof g_record);
    HGrDevice device = UiCreateDevice(g_record.modifiersHeld);
    if (!device) {
        AlertShow(ConstTxtEmbGet(59), 1);
        EvtLoopQuit();
        return 0;
    }
    if (!UiCheckVideoCard(device)) {
        HandleClose(device);
        EvtLoopQuit();
        return 0;
    }
    EvtSubscribe(EVT_DRIVER_ERROR, UiOnDriverError, 0);
    GrDeviceSetDefault(device);
    if (ParamGetFlag(PARAM_NOSHADERS)) GrDeviceDisableCaps(device, 0xC08000);
    FrStartup(device);
    UiStartLanguages();
    UiLanguageInitText();
    FrSetUiScaleSetting((i32)PrGetEnum(PR_ENUM_UI_SCALE));
    SndSetWindow(GrDeviceGetWindow(device));
    if (ParamGetFlag(PARAM_NOUI)) FrCacheEnable(0);
    FrKeyMapSet(PR_KEY_MAP_WORDS, ConstKeyGetTable());
    UiApplyStartSettings(device, g_record);
    HandleClose(device);
    ModelImpostorsInit();
    ModelLoadEffectData(206255, nullptr);
    UiInitFonts();
    UiInitTextStyles();
    wchar forms[FILE_ID_NAME_CHARS];
    FileMakeIdName(96337, forms);
    FrLoadForms(forms);
    return 1;
}

void UiShutdown() {
    EvtUnsubscribe(EVT_DRIVER_ERROR, UiOnDriverError);
    SndSetWindow(nullptr);
    ModelImpostorsShutdown();
    FrShutdown();
    UiContextDestroy();
}

const MainStartRecord* UiGetStartRecord() { return &g_record; }

void UiSetFrameRateLimit(u32 requested) {
    u32 rate = requested ? requested : 400;
    u32 fps = ParamGetNumber(PARAM_FPS);
    if (fps) {
        if (fps < rate) rate = fps;
    } else {
        switch (PrGetEnum(PR_ENUM_FPS_LIMIT)) {
        case 1: rate = rate < 30 ? rate : 30; break;
        case 2: rate = rate < 60 ? rate : 60; break;
        case 3: {
            u32 refresh = GrDeviceHasDefault() ? GrDeviceGetSetting(nullptr, UI_SETTING_CURRENT_REFRESH) : 0;
            if (refresh && refresh < rate) rate = refresh;
            break;
        }
        default: break;
        }
    }
    if (rate == 0 || rate > 400) rate = 400;
    if (rate < 15) rate = 15;
    EvtSetFpsLimit(rate);
}
