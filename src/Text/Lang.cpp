// The language table and the pickers' order.
#include "Text/Lang.h"

#include "Base/Rtl/EdError.h"
#include "Exe/OsSysInfo.h"

#define LANG_NO_TEXT 100298u

struct LangRow {
    LanguageCode code;
    u32 nameId;
    u32 altNameId;
};

namespace {

const LangRow s_table[LANG_COUNT] = {
    {0, 2563, 57796},  {1, 2564, 57797},   {2, 2565, 57798},   {3, 2566, 57799},
    {4, 2567, 57800},  {5, 2568, 57801},   {6, 2569, 57802},   {7, 2570, 57803},
    {8, 57795, 57804}, {9, 44179, 57805},  {10, 58781, 58782}, {17, 2572, 57806},
};

LangRow s_ordered[LANG_COUNT];
LanguageCode s_system;
bool s_ready;

}  // namespace

void LangApiInitWith(LanguageCode systemLanguage) {
    u32 first = 0;
    for (u32 i = 0; i < LANG_COUNT; i++)
        if (s_table[i].code == systemLanguage) first = i;
    s_system = systemLanguage;
    u32 k = 0;
    s_ordered[k++] = s_table[first];
    for (u32 i = 0; i < LANG_COUNT; i++)
        if (i != first) s_ordered[k++] = s_table[i];
    s_ready = true;
}

void LangApiInit() { LangApiInitWith(OsGetDefaultLanguage()); }

namespace {
struct LangStartup {
    LangStartup() {
        if (!s_ready) LangApiInit();
    }
} s_langStartup;

void LangEnsure() {
    if (!s_ready) LangApiInit();
}

}  // namespace

u32 LangGetCount() { return LANG_COUNT; }

LanguageCode LangGetCodeAt(u32 index) {
    LangEnsure();
    if (index >= LANG_COUNT) EdAssertFail("", "Lang", ED_LINE(64));
    return s_ordered[index].code;
}

namespace {

const LangRow* LangFind(LanguageCode code) {
    for (u32 i = 0; i < LANG_COUNT; i++)
        if (s_table[i].code == code) return &s_table[i];
    return nullptr;
}

}  // namespace

u32 LangGetNameId(LanguageCode code) {
    const LangRow* r = LangFind(code);
    return r ? r->nameId : LANG_NO_TEXT;
}

u32 LangGetAltNameId(LanguageCode code) {
    const LangRow* r = LangFind(code);
    return r ? r->altNameId : LANG_NO_TEXT;
}

bool LangIsTextLanguage(LanguageCode code) { return code != 7; }

bool LangIsAudioLanguage(LanguageCode code) { return code <= 5 || code == 7; }

LanguageCode LangValidAudio(LanguageCode code) {
    LangEnsure();
    if (LangIsAudioLanguage(code)) return code;
    if (LangIsAudioLanguage(s_system)) return s_system;
    return 0;
}
