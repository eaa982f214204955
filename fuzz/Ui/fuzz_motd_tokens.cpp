// The message-of-the-day file (downloaded) as the login screen's news panel reads it: the
// input is the file, read as a profile; each section's "exact" and "partial" token lists give
// its flags, and the flags decide for every player's language and territory whether the
// section shows. A list reads the same whatever the case of its letters; a list that does not
// read names the unknown token, inside the list. Nothing in the file may end the process.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "../FuzzFiles.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"
#include "Ui/UiMotd.h"

namespace {

std::u16string s_path;

void Fail() { __builtin_trap(); }

// Every flag a token names: the languages 0-10 and the territories 16-22.
const u32 kKnownFlags = 0x7FF | 0x7F0000;

u32 Flags(const wchar* list) {
    u32 mask = 0xDEADBEEF;
    const wchar* unknown = nullptr;
    if (!UiMotdParseTokens(list, &mask, &unknown)) {
        // The unknown token lies inside the list, at a character that is no separator.
        if (!list || !unknown || unknown < list || unknown >= list + StrLenW(list)) Fail();
        if (*unknown == u' ' || *unknown == u'\t') Fail();
        return 0xFFFFFFFF;
    }
    if (mask & ~kKnownFlags) Fail();
    return mask;
}

// The list with the case of its ASCII letters turned over.
std::u16string Flipped(const wchar* list) {
    std::u16string s = list;
    for (char16_t& c : s)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) c ^= 0x20;
    return s;
}

void Section(HProfile profile, const wchar* section) {
    const wchar* exactList = ProfileGetString(profile, section, u"exact", nullptr, 0);
    const wchar* partialList = ProfileGetString(profile, section, u"partial", nullptr, 0);
    u32 exact = Flags(exactList), partial = Flags(partialList);
    if (exactList && Flags(Flipped(exactList).c_str()) != exact) Fail();
    if (partialList && Flags(Flipped(partialList).c_str()) != partial) Fail();
    if (exact == 0xFFFFFFFF || partial == 0xFFFFFFFF) return;
    for (u32 language = 0; language < 12; language++)
        for (i32 territory = -1; territory < 8; territory++) {
            u32 player = UiMotdPlayerMask(language, territory);
            bool shows = UiMotdAccepts(player, exact, partial);
            // Every exact flag is the player's, and some partial one when any are given.
            bool want = (exact & player) == exact && (!partial || (partial & player));
            if (shows != want) Fail();
        }
    UiMotdLinkAllowed(ProfileGetString(profile, section, u"header", u"", 0));
    UiMotdLinkAllowed(ProfileGetString(profile, section, u"text", u"", 0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    s_path = FuzzScratchPath("dm_fuzz_motd", ".ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    FuzzPut(s_path, data, size);
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, s_path.c_str())) {
        HProfSectionEnum sections = ProfileEnumSections(profile);
        while (const wchar* section = ProfileNextSection(sections)) Section(profile, section);
        HandleClose(sections);
    }
    HandleClose(profile);
    return 0;
}
