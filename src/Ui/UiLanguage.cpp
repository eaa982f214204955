// The interface's two languages (text and audio): the stored value, a temporary one that a
// screen may show for a while, and the rules of which codes a screen and territory allow.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Url.h"
#include "Exe/In.h"
#include "Exe/OsSysInfo.h"
#include "Fr/Fr.h"
#include "MsCli/MsCli.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Text/Lang.h"
#include "Text/Text.h"
#include "Ui/Ui.h"

namespace {

// Holds a stored and a temporary language for text and for audio, and decides which codes may be
// used. UiLanguageSet passes a new stored value on to the preferences, and the text kind also to
// the text system, the network clients and the frames. A temporary text language changes only what
// is displayed, until a revert or a newly stored value ends it. The checked and temporary setters
// and the text default go through UiLanguageIsAllowed, so their results depend on the current
// screen and territory.
const char kUiLanguageSrc[] = "UiLanguage";
const u32 kNone = 0xFFFFFFFFu;

// Both arrays are indexed by the kind; kNone in temporary means that the stored value applies.
struct LanguageState {
    u32 current[2] = {kNone, kNone};
    u32 temporary[2] = {kNone, kNone};
};
LanguageState g_lang;

void CheckKind(u32 kind, u32 line) {
    if (kind > 1) EdAssertFail("kind <= 1", kUiLanguageSrc, line);
}

// Whether the value is a language of the kind at all.
bool OfKind(u32 value, u32 kind) {
    if (!UiLanguageIsValid(value)) return false;
    return kind == UI_LANGUAGE_TEXT ? LangIsTextLanguage(value) : LangIsAudioLanguage(value);
}

// The text system switches first, so that frames told of the change find the new language in
// place.
void ShowText(u32 value, u32 flags) {
    TextSetLanguage(value);
    FrDisplayChanged(value, flags);
}

}  // namespace

u32 UiLanguageGet(u32 kind) {
    CheckKind(kind, ED_LINE(40));
    return g_lang.current[kind];
}

u32 UiLanguageGetEffective(u32 kind) {
    CheckKind(kind, ED_LINE(45));
    return g_lang.temporary[kind] != kNone ? g_lang.temporary[kind] : g_lang.current[kind];
}

// Callers must go by the return value: a refusal on the login screen, or with no screen, leaves
// the reason at 0.
u32 UiLanguageIsAllowed(u32 value, u32 kind, u32* reason) {
    u32 none = 0;
    // A local target lets the code below write a reason without testing for null.
    if (!reason) reason = &none;
    *reason = 0;
    if (kind > 1 || !OfKind(value, kind)) {
        *reason = 2;
        return 0;
    }
    u32 screen = UiGetScreenKind();
    if (screen == UI_SCREEN_LOGIN || screen == UI_SCREEN_NONE) {
        i32 territory = InGetTerritory();
        if (territory == 5 || territory == 6) {
            if (kind == UI_LANGUAGE_TEXT) return value == UI_LANGUAGE_RESTRICTED ? 1 : 0;
            return (value == UI_LANGUAGE_RESTRICTED || value == 0) ? 1 : 0;
        }
        return 1;
    }
    if (MsCliIsDevMode()) return 1;
    // The store takes codes 0 to 5 and 7 to 10.
    if (screen == UI_SCREEN_STORE && (value >= 11 || value == 6)) {
        *reason = 3;
        return 0;
    }
    // Past login the account's territory decides, not the one from InGetTerritory. In 5 and 6 the
    // restricted language is the only text choice, and audio may also be 0; elsewhere that
    // language is refused.
    i32 account = GcGetAccountTerritory();
    if (account == 5 || account == 6) {
        if (value == UI_LANGUAGE_RESTRICTED || (value == 0 && kind == UI_LANGUAGE_AUDIO)) return 1;
        *reason = 4;
        return 0;
    }
    if (value == UI_LANGUAGE_RESTRICTED) {
        *reason = 1;
        return 0;
    }
    return 1;
}

void UiLanguageSet(u32 value, u32 kind) {
    CheckKind(kind, ED_LINE(90));
    if (!UiLanguageIsValid(value)) EdAssertFail("UiLanguageIsValid(value)", kUiLanguageSrc, ED_LINE(91));
    // Storing the same value again does nothing at all, so a temporary language stays in force.
    if (g_lang.current[kind] == value) return;
    g_lang.current[kind] = value;
    g_lang.temporary[kind] = kNone;
    if (kind == UI_LANGUAGE_TEXT) {
        PrSetNumber(PR_NUMBER_LANGUAGE, value);
        TextSetLanguage(value);
        GcSetLanguage(value);
        UrlSetLanguage(value);
        MsCliSetTextLanguage(value);
        FrDisplayChanged(value, 0);
    } else {
        MsCliSetAudioLanguage(value);
        PrSetNumber(PR_NUMBER_LANGUAGE_AUDIO, value);
    }
}

u32 UiLanguageSetChecked(u32 value, u32 kind, u32* reason) {
    if (!UiLanguageIsAllowed(value, kind, reason)) return 0;
    UiLanguageSet(value, kind);
    return 1;
}

u32 UiLanguageSetTemporary(u32 value, u32 alternative, u32 kind) {
    CheckKind(kind, ED_LINE(115));
    // Asking for the language already in effect switches to the alternative, which makes a toggle.
    // With a default of 3, UiLanguageToggleEnglish goes from 3 to 0, and the next call from 0 to
    // 3.
    if (value == UiLanguageGetEffective(kind)) {
        if (alternative == value) return 0;
        value = alternative;
    }
    if (!UiLanguageIsValid(value)) EdAssertFail("UiLanguageIsValid(value)", kUiLanguageSrc, ED_LINE(120));
    if (!UiLanguageIsAllowed(value, kind, nullptr)) return 0;
    g_lang.temporary[kind] = value;
    if (kind == UI_LANGUAGE_TEXT) ShowText(value, value == 0 ? 3 : 2);
    return 1;
}

void UiLanguageRevert(u32 kind) {
    CheckKind(kind, ED_LINE(130));
    if (g_lang.temporary[kind] == kNone) return;
    u32 current = g_lang.current[kind];
    // The temporary language stays while the stored one may not be shown on the present screen.
    if (!UiLanguageIsValid(current) || !UiLanguageIsAllowed(current, kind, nullptr)) return;
    g_lang.temporary[kind] = kNone;
    if (kind == UI_LANGUAGE_TEXT) ShowText(current, 2);
}

void UiLanguageRevertAll() {
    UiLanguageRevert(UI_LANGUAGE_TEXT);
    UiLanguageRevert(UI_LANGUAGE_AUDIO);
}

void UiLanguageToggleEnglish() { UiLanguageSetTemporary(0, UiLanguageDefault(), UI_LANGUAGE_TEXT); }

void UiLanguageUseDefault() {
    u32 d = UiLanguageDefault();
    // With the default as both arguments the call does nothing when it is already in effect,
    // instead of toggling.
    UiLanguageSetTemporary(d, d, UI_LANGUAGE_TEXT);
}

// Tries the system's language, then the lowest allowed code from 0 to 10. If all are refused it
// still returns the system's, so the result is not always an allowed one.
u32 UiLanguageDefault() {
    u32 system = OsGetDefaultLanguage();
    if (UiLanguageIsAllowed(system, UI_LANGUAGE_TEXT, nullptr)) return system;
    for (u32 code = 0; code <= 10; code++)
        if (UiLanguageIsAllowed(code, UI_LANGUAGE_TEXT, nullptr)) return code;
    return system;
}

u32 UiLanguageDefaultAudio() {
    u32 text = g_lang.current[UI_LANGUAGE_TEXT];
    if (text != kNone && LangIsAudioLanguage(text)) return text;
    u32 system = OsGetDefaultLanguage();
    if (LangIsAudioLanguage(system)) return system;
    return 0;
}

void UiLanguageResetDefaults() {
    // Text goes first because the audio default follows the stored text language where that one
    // has audio.
    UiLanguageSet(UiLanguageDefault(), UI_LANGUAGE_TEXT);
    UiLanguageSet(UiLanguageDefaultAudio(), UI_LANGUAGE_AUDIO);
}

void UiLanguageOnMissingText(u32 fileId) { DnApiQueueFiles(1, &fileId, 16); }

void UiLanguageTestReset() { g_lang = LanguageState{}; }
