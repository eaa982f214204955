// Small shared routines of the login path and the account model: the credential and
// challenge digests, the campaign masks' adjustment by account type, the district rules
// and the length rule of the account screens. The entropy pool they draw from lives with
// the cryptography (Base/Crypt/GmEntropy.h).
#pragma once
#include "Base/Crypt/GmEntropy.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    GM_DIGEST_BYTES = 20,
    GM_PASSWORD_MAX_CHARS = 100,  // password characters that enter the credential digest
    GM_ACCOUNT_MAX_CHARS = 63,    // account name characters that enter it
};

// The region code of the international districts.
enum : i32 { GM_REGION_INTERNATIONAL = -2 };

// SHA-1 (library byte order) over the UTF-16LE code units of the password cut to 100
// characters, followed by the account name cut to 63 characters with A-Z lower-cased.
void GmCredentialDigest(const wchar* accountName, const wchar* password, u8 digest[GM_DIGEST_BYTES]);

// SHA-1 over the 28-byte block {u32 client value, u32 server salt, 20-byte credential
// digest}, words little-endian.
void GmChallengeDigest(u32 clientValue, u32 serverSalt, const u8 credential[GM_DIGEST_BYTES],
                       u8 digest[GM_DIGEST_BYTES]);

// Adjusts the account's two campaign masks by account type; nothing happens unless bit 30
// of mask 1's high word (bit 62) is set.
void GmCampaignMasksAdjust(u64* mask1, u64* mask2, u32 accountType);

// Whether districts of the other region are open from the region.
bool GmDistrictRegionMatch(i32 region, i32 other);
// The district language codes of a region.
const u32* GmDistrictLanguageList(i32 region, u32* count);
// The district language to use for a region and a language.
u32 GmDistrictLanguage(i32 region, u32 language);

// True when the text has more than 6 characters.
bool GmTextLongEnough(const wchar* text);
