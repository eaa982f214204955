// The languages the client knows: their name texts, which can be the text or the audio
// language, and the order the language pickers show them in (the system's own first).
#pragma once
#include "Base/Rtl/Types.h"

// LanguageCode: 0 English, 1 Korean, 2 French, 3 German, 4 Italian, 5 Spanish,
// 6 Chinese (traditional), 7 Chinese (PRC and Singapore), 8 Japanese, 9 Polish,
// 10 Russian, 17 the twelfth text language.
typedef u32 LanguageCode;

#define LANG_COUNT 12u

u32 LangGetCount();
LanguageCode LangGetCodeAt(u32 index);
u32 LangGetNameId(LanguageCode code);
u32 LangGetAltNameId(LanguageCode code);
bool LangIsTextLanguage(LanguageCode code);
bool LangIsAudioLanguage(LanguageCode code);
LanguageCode LangValidAudio(LanguageCode code);

// Builds the ordered list from the system's language (run once at start; running it
// again with another system language rebuilds the list).
void LangApiInit();
void LangApiInitWith(LanguageCode systemLanguage);
