// Login digests, campaign masks and district rules.
#include "Net/Gc/GmLogin.h"

#include <string.h>

#include "Base/Crypt/CptHash.h"
#include "Base/Rtl/Str.h"

// Computes login digests and answers small rule questions about accounts and districts. The
// functions keep no state and work only on their arguments and constant tables.
// GmCredentialDigest's output is the credential that GmChallengeDigest mixes with the two values
// of a login.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "digests hash UTF-16 text as stored");

void GmCredentialDigest(const wchar* accountName, const wchar* password, u8 digest[GM_DIGEST_BYTES]) {
    u32 passwordChars = 0;
    while (passwordChars < GM_PASSWORD_MAX_CHARS && password[passwordChars]) ++passwordChars;

    wchar name[GM_ACCOUNT_MAX_CHARS + 1];
    StrCopyW(name, accountName, GM_ACCOUNT_MAX_CHARS + 1);
    // Only the name is lower-cased; the password keeps its case.
    StrLowerInPlaceW(name, GM_ACCOUNT_MAX_CHARS + 1);

    // The password comes first, with no separator or terminator between the parts.
    const void* parts[2] = {password, name};
    const u32 lengths[2] = {passwordChars * 2, StrLenW(name) * 2};
    CptHash(CPT_HASH_SHA1, digest, 2, lengths, parts);
}

void GmChallengeDigest(u32 clientValue, u32 serverSalt, const u8 credential[GM_DIGEST_BYTES],
                       u8 digest[GM_DIGEST_BYTES]) {
    u8 block[28];
    for (int i = 0; i < 4; ++i) {
        // Shifting fixes the byte order: 0x11223344 is stored as 44 33 22 11.
        block[i] = (u8)(clientValue >> (8 * i));
        block[4 + i] = (u8)(serverSalt >> (8 * i));
    }
    memcpy(block + 8, credential, GM_DIGEST_BYTES);
    CptHashBuffer(CPT_HASH_SHA1, digest, block, sizeof block);
}

void GmCampaignMasksAdjust(u64* mask1, u64* mask2, u32 accountType) {
    if (!(*mask1 & (1ull << 62))) return;
    // 0x2D is 0x3F without bits 1 and 4.
    if (accountType == 10 || accountType == 12) {
        *mask1 |= 0x2D;
    } else {
        *mask1 |= 0x3F;
        *mask2 |= 0x20000;
        *mask2 |= 1ull << 32;
    }
}

namespace {

const u32 kRegion2Languages[7] = {0, 2, 3, 4, 5, 9, 10};
const u32 kDefaultLanguages[1] = {0};

// Regions 0 to 4 count as one group, so 1 matches 3, while 5 and 6 match only themselves.
int RegionGroup(i32 region) { return region <= 4 ? 0 : region; }

}  // namespace

bool GmDistrictRegionMatch(i32 region, i32 other) {
    if (region < 0 || region > 6) return false;
    if (other == GM_REGION_INTERNATIONAL) return region <= 4;
    if (other < 0 || other > 6) return false;
    return RegionGroup(region) == RegionGroup(other);
}

const u32* GmDistrictLanguageList(i32 region, u32* count) {
    if (region == 2) {
        *count = 7;
        return kRegion2Languages;
    }
    *count = 1;
    return kDefaultLanguages;
}

u32 GmDistrictLanguage(i32 region, u32 language) {
    if (region != 2) return 0;
    // A language outside the region's list falls back to 0.
    for (u32 code : kRegion2Languages)
        if (code == language) return language;
    return 0;
}

bool GmTextLongEnough(const wchar* text) {
    // Counting stops at 7, enough to decide.
    u32 n = 0;
    while (n < 7 && text[n]) ++n;
    return n > 6;
}
