// The interface's start and shut-down on the game thread, the frame-rate limit, and the
// small services every screen uses.
#include <string.h>

#include "Act/UiChModel.h"
#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstTxtEmb.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/PostProc.h"
#include "Evt/Evt.h"
#include "Fr/Fr.h"
#include "Gm/Gm.h"
#include "Gr/GrDev.h"
#include "Mdl/Mdl.h"
#include "MsCli/MsCli.h"
#include "Net/Dn/Alert.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GmLogin.h"
#include "Pr/Pr.h"
#include "Snd/Snd.h"
#include "Text/ConstKey.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiCharModelPreview.h"
#include "Ui/UiIcon.h"
#include "Ui/UiInt.h"
#include "Ui/UiOptions.h"
#include "Ui/UiTip.h"

namespace {

// UiStart copies the start record, creates and checks the graphics device, and then brings up
// frames, languages, settings, fonts and the call tables the controls use; either device failure
// stops the event context and returns 0. UiShutdown takes this down again, with the context last
// because it was made first. The remaining functions are small services over other modules: they
// post notices, look up constant records or read preferences. Opening an address ends in
// UiOpenUrl, which hands it on as a frame notice.
const char kUiApiSrc[] = "UiApi";

// UiStart's own copy, so the caller's record need not outlive the call. UiGetStartRecord hands out
// its address, and it holds zeros until UiStart has run.
MainStartRecord g_record;
u32 g_markupIcon;  // the marked-up text control holds the inline icon

// Tries the value, then the codes 0-10 in order; none accepted leaves the language as it was.
void SettleLanguage(u32 value, u32 kind) {
    if (UiLanguageSetChecked(value, kind, nullptr)) return;
    // The codes may include the value just refused; trying it once more changes nothing.
    for (u32 code = 0; code <= 10; code++)
        if (UiLanguageSetChecked(code, kind, nullptr)) return;
}

// Text is settled before audio because audio may follow it. The match case reads back the language
// that was accepted, not the stored preference, which may have been refused.
void UiStartLanguages() {
    SettleLanguage(PrGetNumber(PR_NUMBER_LANGUAGE), UI_LANGUAGE_TEXT);
    u32 audio = PrGetFlag(PR_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) ? UiLanguageGet(UI_LANGUAGE_TEXT)
                                                             : PrGetNumber(PR_NUMBER_LANGUAGE_AUDIO);
    SettleLanguage(audio, UI_LANGUAGE_AUDIO);
}

// The text cache's missing-file callback and the string-file rows of the text constant
// table, in the table's order.
void UiLanguageInitText() {
    static const u32 kRows[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};
    TextCacheSetCallback(UiLanguageOnMissingText, 1024);
    for (u32 row : kRows) TextCacheSetFiles(row, CONST_TEXT_FILES, ConstTextGetFiles(row));
}

// The font table of the interface. Fonts whose records name no source file are drawn with
// the graphics core's built-in font at the record's line height.
void UiInitFonts() {
    const ConstGlyphRange* glyphs = ConstFontGetRanges();
    // The glyph ranges are copied once into plain first/end pairs and shared by all fonts in the
    // loop below.
    u32 ranges[CONST_FONT_RANGES][2];
    for (u32 i = 0; i < CONST_FONT_RANGES; i++) {
        ranges[i][0] = glyphs[i].first;
        ranges[i][1] = glyphs[i].end;
    }
    for (u32 row = 0; row < CONST_FONT_COUNT; row++) {
        const ConstFontRec* font = ConstFontGet(row);
        // A record whose second size is 0 is not registered.
        if (font->sizes[1] == 0) continue;
        // The count only decides between source files and the built-in font. With even one file
        // present the full list of CONST_FONT_RANGES entries is passed, null entries included, so
        // that file i still lines up with range i.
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
        // The record holds the colour bytes in the opposite order, so values 4, 3 and 2 become
        // bytes 0, 1 and 2. Alpha is fixed at 255.
        const u8 colour[4] = {(u8)style->values[4], (u8)style->values[3], (u8)style->values[2], 255};
        FrTextStyleRegister(i, style->values[0], style->values[1], colour, nullptr);
    }
}

// The marked-up text control's inline icon: 16 x 16 of archive file 192402, 3 units up.
void UiInitMarkupIcon() {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(192402, name);
    const float size[2] = {16, 16}, origin[2] = {0, 0}, offset[2] = {0, 3};
    CtlTextMlSetBullet(name, size, origin, size, offset);
    // Tells UiShutdown that there is an icon to take back.
    g_markupIcon = 1;
}

// Graphics driver's internal error: tell the user and stop.
void UiOnDriverError(const EvtDispatchInfo*, const void*) {
    AlertShow(ConstTxtEmbGet(58), 6);
    LogPrintf(2, "Driver internal error encountered.");
    EvtContextStop();
}

// The start settings the interface applies from the start record.
void UiApplyStartSettings(HGrDevice device, const MainStartRecord& r) {
    // UiStart passes a null device here, having made its device the default and closed its own
    // handle.
    MapSetPref(MAP_PREF_REFLECTION, r.reflections);
    MapSetPref(MAP_PREF_TERRAIN, r.terrainQuality);
    MapSetPref(MAP_PREF_HIGH_DETAIL, r.noLod != 0);
    GmCamSetFov((float)PrGetNumber(PR_NUMBER_CAMERA_FOV));
    // The preference is a whole number of hundredths: 150 becomes 1.5.
    GmCamSetRotationSpeed((float)PrGetNumber(PR_NUMBER_CAMERA_ROTATION_SPEED) * 0.01f);
    AvPrefsSetShadowLevel(nullptr, r.shadowQuality);
    // Volumes in the record are percentages, so 50 becomes 0.5. The category numbers do not follow
    // the order of the record's fields.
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
    SndSetBackgroundSound(r.soundGlobalFocus != 0);
    // The texture level is set for windowed and full-screen mode alike, so that it is the same in
    // both.
    GrDeviceSetSetting(device, UI_MODE_WINDOWED, UI_SETTING_TEXTURE_LOD, r.textureLod);
    GrDeviceSetSetting(device, UI_MODE_FULLSCREEN, UI_SETTING_TEXTURE_LOD, r.textureLod);
}

// Carries a borrowed pointer. UiOpenUrlW frees its text as soon as the notice has been posted, so
// a receiver that needs the address later must copy it.
struct UrlNotice {
    const char* address;
};

}  // namespace

// ---- start and shut-down ----

u32 UiStart(const MainStartRecord* record) {
    UiContextCreate();
    memcpy(&g_record, record, sizeof g_record);
    HGrDevice device = UiCreateDevice(g_record.modifiersHeld);
    if (!device) {
        AlertShow(ConstTxtEmbGet(59), 1);
        EvtContextStop();
        return 0;
    }
    if (!UiCheckVideoCard(device)) {
        // Both failure exits come before the subscription and FrStartup, so only the device handle
        // has to be released.
        HandleClose(device);
        EvtContextStop();
        return 0;
    }
    EvtSubscribe(EVT_DRIVER_ERROR, UiOnDriverError, 0);
    // The default has to be set before the local handle is closed further down, as later calls
    // name no device.
    GrDeviceSetDefault(device);
    // Shader capabilities are switched off before the frames start on the device.
    if (ParamGetFlag(PARAM_NOSHADERS)) GrDeviceDisableCaps(device, 0xC08000);
    FrStartup(device);
    UiStartLanguages();
    UiLanguageInitText();
    FrSetUiScaleSetting((i32)PrGetEnum(PR_ENUM_UI_SCALE));
    // The window is read from the device while the local handle is still open.
    SndSetWindow(GrDeviceGetWindow(device));
    HandleClose(device);
    if (ParamGetFlag(PARAM_NOUI)) {
        FrCacheEnable(0);
        AvHideAll();
    }
    FrKeyMapSet(PR_KEY_MAP_WORDS, ConstKeyGetTable());
    if (g_record.postProcess) PostProcInit();
    UiApplyStartSettings(nullptr, g_record);
    ModelImpostorsInit();
    ModelLoadEffectData(206255, nullptr);
    UiInitFonts();
    UiInitTextStyles();
    UiInitMarkupIcon();
    const UiCtlLinkCalls links = {UiOpenUrlById, UiOpenUrl, UiUrlIsWiki, UiTipTextProc};
    UiCtlSetLinkCalls(&links);
    // The controls declare these notice numbers on their own. The asserts stop the build if the
    // two sets drift apart, since a notice posted under one number would not be seen under the
    // other.
    static_assert((u32)UI_CTL_NOTICE_DISTRICT_COUNTS == (u32)UI_NOTICE_DISTRICT_COUNTS);
    static_assert((u32)UI_CTL_NOTICE_TRAVEL == (u32)UI_NOTICE_TRAVEL_DISTRICT);
    const UiCtlDistrictCalls districts = {UiDistrictCountsState, UiDistrictCountsGet, UiDistrictCountsRequest,
                                          UiLanguageGet,         MsCliGetMapId,       MsCliGetDistrictLanguage,
                                          MsCliGetDistrictNumber};
    UiCtlSetDistrictCalls(&districts);
    const FrProc pages[5] = {DlgOptGeneralProc, DlgOptGrProc, DlgOptSoundProc, DlgKeyProc, DlgCustomizeProc};
    UiCtlOptionsSetPages(pages);
    UiInstallGameFamilies();
    UiChModelSetEquipCall(UiCharModelSetSlot);
    wchar forms[FILE_ID_NAME_CHARS];
    FileMakeIdName(96337, forms);
    FrLoadForms(forms);
    return 1;
}

// Must run on the same interface that UiStart brought up. Icons and textures are released while
// the frame system still exists, and FrShutdown follows them.
void UiShutdown() {
    if (g_markupIcon) {
        const float zero[2] = {0, 0};
        CtlTextMlSetBullet(nullptr, zero, zero, zero, zero);
        g_markupIcon = 0;
    }
    EvtUnsubscribe(EVT_DRIVER_ERROR, UiOnDriverError);
    // The cached icons go with the device that made them.
    for (u32 cache = UI_ICON_CACHE_ITEM; cache <= UI_ICON_CACHE_SKILL; cache++) UiIconCacheClear(UiIconGetCache(cache));
    UiIconFreeOverlays();
    SndSetWindow(nullptr);
    PostProcShutdown();
    ModelImpostorsShutdown();
    // The textures the frames loaded by name go with the interface: the next one reads the
    // archive's art afresh (frames still drawing hold their own references until FrShutdown).
    FrReleaseTextures();
    FrShutdown();
    UiContextDestroy();
}

const MainStartRecord* UiGetStartRecord() { return &g_record; }

// Starts from the requested rate, or 400 for 0, lowers it by the command-line value or else by the
// player's option, and clamps the result to 15 to 400. A request of 144 with option 2 gives 60; a
// request of 10 gives 15.
void UiSetFrameRateLimit(u32 requested) {
    u32 rate = requested ? requested : 400;
    u32 fps = ParamGetNumber(PARAM_FPS);
    if (fps) {
        // A command-line value can only lower the rate, and while it is set the player's option is
        // not consulted.
        if (fps < rate) rate = fps;
    } else {
        switch (PrGetEnum(PR_ENUM_FPS_LIMIT)) {
        case 1: rate = rate < 30 ? rate : 30; break;
        case 2: rate = rate < 60 ? rate : 60; break;
        case 3: {
            // Without a default device, or with a reported rate of 0, the refresh rate sets no
            // cap.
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

// ---- small services ----

u32 UiGetScreenKind() {
    // The notice's receivers write their answer into kind. If none does, the preset UI_SCREEN_NONE
    // is returned.
    u32 kind = UI_SCREEN_NONE;
    FrPostNotice(UI_NOTICE_SCREEN_KIND, nullptr, &kind);
    return kind;
}

// The two flag words differ only in bit 0x20.
Handle UiPlaySound(const wchar* name, u32 alternate) { return SndPlay(name, alternate ? 0x2062 : 0x2042); }

void UiOpenUrlById(u32 linkId) {
    // Link ids run from 1 to 51, so a new link beyond that needs this bound raised.
    if (linkId < 1 || linkId > 51) EdAssertFail("linkId >= 1 && linkId <= 51", kUiApiSrc, ED_LINE(230));
    char address[256];
    UrlBuildId(linkId, sizeof address, address);
    UiOpenUrl(address);
}

void UiOpenUrl(const char* address) {
    if (!address || !address[0]) EdAssertFail("url && *url", kUiApiSrc, ED_LINE(237));
    UrlNotice notice{address};
    FrPostNotice(UI_NOTICE_OPEN_URL, &notice, nullptr);
}

// Converts to UTF-8 in a temporary buffer sized by StrUtf8Size, passes it to UiOpenUrl and frees
// it at once. This works because the notice is delivered before UiOpenUrl returns.
void UiOpenUrlW(const wchar* address) {
    if (!address || !address[0]) EdAssertFail("url && *url", kUiApiSrc, ED_LINE(243));
    u32 bytes = StrUtf8Size(address);
    char* utf8 = (char*)MemAlloc(bytes, 0, kUiApiSrc, ED_LINE(245));
    StrUtf8FromW(utf8, address, bytes);
    UiOpenUrl(utf8);
    MemFree(utf8);
}

// A plain substring search: "wiki." counts wherever it stands in the address, in the path as well
// as the host.
u32 UiUrlIsWiki(const char* address) {
    if (!address) EdAssertFail("url", kUiApiSrc, ED_LINE(252));
    return StrStrA(address, "wiki.") ? 1 : 0;
}

// Territories 5 and 6 share one text. A number without a case, such as -1, gives TEXT_ID_NONE.
u32 UiTerritoryTextId(i32 territory) {
    switch (territory) {
    case 0: return 2576;
    case 1: return 2580;
    case 2: return 2578;
    case 3: return 2581;
    case 4: return 2579;
    case 5:
    case 6: return 2577;
    case -2: return 2575;
    default: return TEXT_ID_NONE;
    }
}

// Returns one of the skill record's icon file ids. Territories 5 and 6 get the regional one, but
// only if the record has it; 0 falls back to the common icon.
u32 UiSkillTextIdRegional(u32 skillId) {
    const ConstSkillRec* skill = ConstSkillGet(skillId);
    i32 territory = GcGetAccountTerritory();
    if ((territory == 5 || territory == 6) && skill->regionalIconFileId) return skill->regionalIconFileId;
    return skill->iconFileId;
}

// An id of 0 in the record is turned into TEXT_ID_NONE before the text is looked up.
const CodedString* SkillDescriptionText(u32 skillId, u32 concise) {
    const ConstSkillRec* skill = ConstSkillGet(skillId);
    const u32 id = concise ? skill->descConciseId : skill->descId;
    return TextFromId(id ? id : TEXT_ID_NONE);
}

// Returns the map's type from its record, or 10 while the character's progress does not yet open
// it. Ids past the table give 0.
u32 UiMapCategory(u32 mapId) {
    if (mapId >= CONST_MAP_COUNT) return 0;
    const ConstMissionRec* rec = ConstMissionGet(mapId);
    const u32 type = rec->values[3], unlock = rec->values[14];
    // Map 38 ignores its record's type: it is 5 once its bit is set in progress lists 0, 1 and 2,
    // and 10 until then.
    if (mapId == 38) {
        const bool done = ChCliTestProgressBit(0, 38) && ChCliTestProgressBit(1, 38) && ChCliTestProgressBit(2, 38);
        return done ? 5 : 10;
    }
    // All the conditions must hold for 10. A type 4 map with flag 0x100 stays 4 if its own
    // progress bit is set, if its unlock value is 1440, or if list 4 has the unlock bit.
    if ((type == 4 || type == 5) && (rec->values[4] & 0x100) && ChCliTestProgressBitP01(mapId) == 0 && unlock != 1440 &&
        !ChCliTestProgressBit(4, unlock))
        return 10;
    return type;
}

// Starts from the player's stored region and language and replaces whichever is not valid. Both
// outputs are always written together at the end.
void UiDistrictDefaults(u32 mapId, i32* region, i32* language) {
    if (mapId == MSCLI_MAP_NONE) EdAssertFail("map != 877", kUiApiSrc, ED_LINE(278));
    if (!region || !language) EdAssertFail("region && language", kUiApiSrc, ED_LINE(279));
    i32 r = (i32)PrGetNumber(PR_NUMBER_DISTRICT_REGION);
    i32 l = (i32)PrGetNumber(PR_NUMBER_DISTRICT_LANGUAGE);
    i32 account = GcGetAccountTerritory();
    // The region falls back to the current territory and then to the account's, which is taken
    // without a further check.
    if (!PrDistrictRegionValid(r)) {
        r = GcGetTerritory();
        if (!PrDistrictRegionValid(r)) r = account;
    }
    // The language is tested against the region settled above, so the region must come first. The
    // last resort lets GmDistrictLanguage derive one for that region.
    if (!PrDistrictLanguageValid((u32)l, r)) {
        l = (i32)MsCliGetDistrictLanguage();
        if (!PrDistrictLanguageValid((u32)l, r)) l = (i32)GmDistrictLanguage(r, (u32)l);
    }
    // For maps of type 19 a matching account territory overrides the region with -2. The language
    // is derived again because the earlier one was chosen for another region.
    if (ConstMissionGet(mapId)->values[3] == 19 && GmDistrictRegionMatch(account, -2)) {
        r = -2;
        l = (i32)GmDistrictLanguage(-2, (u32)l);
    }
    *region = r;
    *language = l;
}
