// The account client: what the game server reports about the logged-in account (feature
// counts and the hero, PvP item and skill unlocks) and the player's saved build templates,
// kept as text files under the user data folder. It only receives: the account channel has
// no requests. The HUD, inventory, skill and template windows read it through the queries
// below and learn of changes through its notices. Game thread only.
#pragma once
#include "AcctCli/AcctTemplate.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Text/Text.h"

enum : u32 {
    ACCT_HERO_IDS = 256,
    ACCT_SKILL_IDS = 4096,
    ACCT_PVP_WORDS = 64,  // modifier words of one PvP item
    ACCT_TEMPLATE_NAME_CHARS = 260,

    // Notices of the account channel.
    ACCTCLI_NOTICE_FEATURE = 0x10000001,         // {u32 id, u32 count, u32 used}
    ACCTCLI_NOTICE_HERO_CLEARED = 0x100000A4,    // {u32 hero id}
    ACCTCLI_NOTICE_PVP_REMOVED = 0x100000A5,     // {u32 PvP item id}
    ACCTCLI_NOTICE_SKILL_CLEARED = 0x100000A6,   // {u32 skill id}
    ACCTCLI_NOTICE_HERO_UNLOCKED = 0x100000BB,   // {u32 hero id, u32 value, u32 word 1, u32 word 2}
    ACCTCLI_NOTICE_HEROES = 0x100000BC,          // none: the hero bits were replaced
    ACCTCLI_NOTICE_PVP_UNLOCKED = 0x100000BD,    // AcctCliPvpNotice
    ACCTCLI_NOTICE_SKILL_UNLOCKED = 0x100000C0,  // {u32 skill id}
    ACCTCLI_NOTICE_SKILLS = 0x100000C1,          // none: the skill bits were replaced
    ACCTCLI_NOTICE_TEXT = 0x100000C3,            // {const wchar* text}
    ACCTCLI_NOTICE_PVP_LIST = 0x100000F9,        // none: a full PvP item list was committed

    // Notices of the template store (the notice value is the number itself).
    ACCTCLI_NOTICE_TEMPLATE_ADDED = 0x10000002,
    ACCTCLI_NOTICE_TEMPLATE_REMOVED = 0x10000003,
    ACCTCLI_NOTICE_TEMPLATES_SCANNED = 0x10000004,
    ACCTCLI_NOTICE_TEMPLATE_CHANGED = 0x10000005,
};

struct AcctCliPvpNotice {
    u32 itemId;
    const CodedString* name;
    const CodedString* description;
    u32 icon;  // the first word of the item's PvP upgrade record
};

// ---- module operations ----
void AcctCliStart();  // the instance start: nothing to do
// The end of a game-server session: the feature counts and an unfinished PvP item list go;
// unlocks and templates stay.
void AcctCliReset();

// ---- queries ----
u32 AcctCliGetFeatureCount(u32 id);
u32 AcctCliGetFeatureAvailable(u32 id);
// The special offer the account is being made (an index 0-9 of the offer table), 10 when none:
// the account channel reports no offer, so there is none.
enum : u32 { ACCTCLI_NO_OFFER = 10 };
u32 AcctCliGetCurrentOffer();
const Array<u32>* AcctCliGetPvpUnlockBits();
u32 AcctCliPvpUnlocksReceived();
// The name and description of a PvP item (0-389) with the modifier words it was unlocked with,
// or without modifiers when it is not unlocked. The texts last until the next text is built.
void AcctCliGetPvpItemText(u32 itemId, u32 flags, const CodedString** name, const CodedString** description);
const Array<u32>* AcctCliGetSkillUnlockBits();
// 1 when bit n of a bit array is set.
u32 AcctCliBitIsSet(const Array<u32>* bits, u32 n);

// ---- the template store ----
void AcctCliTemplateScan(u32 type);
u32 AcctCliTemplateIsScanned(u32 type);
void AcctCliTemplateForget(u32 type);
u32 AcctCliTemplateNextFolder(u32 type, const wchar* prefix, u32* cursor);
u32 AcctCliTemplateNextInFolder(u32 type, const wchar* prefix, u32* cursor);
const wchar* AcctCliTemplateFolderName(u32 folderId);
const wchar* AcctCliTemplateDisplayName(u32 templateId);
u32 AcctCliTemplateGetType(u32 templateId);
u32 AcctCliTemplateGetFlag(u32 templateId);
void AcctCliTemplateTypeFolder(u32 type, wchar out[ACCT_TEMPLATE_NAME_CHARS]);
// The type's folder as it stands under the user data folder ("Templates\Skills", "Templates\Equipment").
const wchar* AcctCliTemplateTypeName(u32 type);
u32 AcctCliTemplateLoadSkill(u32 templateId, AcctSkillTemplate* out, u32* status);
u32 AcctCliTemplateLoadEquip(u32 templateId, AcctEquipTemplate* out, u32* status);
u32 AcctCliTemplateSaveSkill(const wchar* name, const AcctSkillTemplate* t, u32* status);
u32 AcctCliTemplateSaveEquip(const wchar* name, const AcctEquipTemplate* t, u32* status);
u32 AcctCliTemplateRename(u32 templateId, const wchar* newName, u32* status);
u32 AcctCliTemplateDelete(u32 templateId, u32* status);
u32 AcctCliTemplateCodeType(const wchar* code);
// The name rule of saved and found names: out holds the cleaned name (empty: invalid).
void AcctCliTemplateCleanName(const wchar* name, wchar out[ACCT_TEMPLATE_NAME_CHARS]);

// Context of property slot 10 and the formats of the game channel; a static initialiser
// calls both before start-up (a channel made again after the session dropped it needs
// AcctCliRegister once more).
void AcctCliRegisterContext();
void AcctCliRegister();
