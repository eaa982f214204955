// The creation context: every choice of a character being created, shared by the creation
// screen's pages. It keeps one packed appearance word per campaign, sex and profession (so that
// switching back restores what the player chose), the step, the chapter, the profession, the
// starting clothes' dye colours and the items the server put on the preview character; and it
// paces the preview requests to the game server (one in flight; a profession request 50 ms, a
// colour request 500 ms after the previous one). Every change is posted as a private notice
// whose in pointer carries the notice's word itself.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// The steps of creation.
enum : u32 {
    CR_STATE_CHAPTER = 0,
    CR_STATE_PROFESSION = 1,
    CR_STATE_SEX = 2,
    CR_STATE_APPEARANCE = 3,
    CR_STATE_BODY = 4,
    CR_STATE_NAME = 5,
    CR_STATES = 6,  // also "no state yet"
};

// The fields of the appearance word (the character client's field numbers).
enum : u32 {
    CR_FIELD_FACE = 0,
    CR_FIELD_HAIR_COLOR = 1,
    CR_FIELD_HAIR_STYLE = 2,
    CR_FIELD_PROFESSION = 3,
    CR_FIELD_CAMPAIGN = 4,
    CR_FIELD_HEIGHT = 5,
    CR_FIELD_SEX = 6,
    CR_FIELD_SKIN_COLOR = 7,
};

// The private notices of the creation pages.
enum : u32 {
    CR_NOTICE_FEATURE_CHANGED = 0x20000000,  // the feature number (3 for a profession change)
    CR_NOTICE_SEX_CHANGED = 0x20000001,
    CR_NOTICE_CHAPTER_CHANGED = 0x20000002,  // the chapter
    CR_NOTICE_CAN_CREATE_CHANGED = 0x20000003,
    CR_NOTICE_SLOT_ITEM_CHANGED = 0x20000004,  // the creation slot
    CR_NOTICE_FLAGS_CHANGED = 0x20000005,
    CR_NOTICE_PROFESSION_CHANGED = 0x20000006,
    CR_NOTICE_STATE_CHANGED = 0x20000008,
};

enum : u32 {
    CR_FLAG_SHOW_HEAD = 0x1,  // the head gear shows on the preview
    CR_FLAG_PVP = 0x2,        // a player-versus-player character
    CR_SLOTS = 9,             // creation slots 0-8
    CR_NO_EQUIP_SLOT = 9,
    CR_NO_PROFESSION = 11,  // no pending profession request
    CR_CAMPAIGNS = 3,
    CR_PROFESSIONS = 11,  // professions 0-10
    CR_PROFESSION_DELAY_MS = 50,
    CR_SLOT_DELAY_MS = 500,
    CR_PICKER_CELLS = 16,  // the cells of an appearance picker
};

// A creation slot's colour record: the dye colour (0-13) and bit 0 of flags, changed since it
// was last sent.
struct CrSlotRecord {
    u32 colour;
    u32 reserved[4];
    u32 flags;
};

struct CrContext {
    u32 words[CR_CAMPAIGNS][2][CR_PROFESSIONS];  // [campaign][sex][profession]
    u32 nameValid;
    u32 frozen;
    u32 busy;
    u32 flags;
    u32 campaign;
    HFrame pregame;
    u32 sex;
    u32 state;
    u32 slotItems[CR_SLOTS];
    CrSlotRecord slots[CR_SLOTS];
    u32 changedSlots;
    u32 inFlightSlots;
    u32 waitingSlots;
    u32 lastSlotRequest;
    u32 chapter;
    u32 profession;
    u32 lastProfessionRequest;
    u32 pendingProfession;
};

// ---- the tables ----
// The equipment slot of a creation slot (CR_NO_EQUIP_SLOT for slots 7 and 8) and back
// (CR_SLOTS for an equipment slot no creation slot shows).
u32 CrCreationToEquipSlot(u32 slot);
u32 CrEquipToCreationSlot(u32 equipSlot);
// The campaign of a chapter (1-3); 0 or -1 ask for the lowest campaign the account owns.
u32 CrChapterToCampaign(u32 pvp, i32 chapter);
// A picker's choice as the stored value of the field, and back.
u32 CrChoiceToValue(u32 feature, u32 choice, u32 campaign, u32 sex, u32 profession);
u32 CrValueToChoice(u32 feature, u32 value, u32 campaign, u32 sex, u32 profession);
// The number of choices a picker offers for the feature (0 for the fields without a picker):
// no more than its cells, and only choices whose stored value reads back as the same choice.
u32 CrFeatureChoiceCount(u32 campaign, u32 sex, u32 profession, u32 feature);
// A random appearance drawn with RandomU32 among the choices the pickers offer (the offered
// colours among them); 0 when some feature offers none.
u32 CrContextRandomAppearance(u32 campaign, u32 profession, u32 sex);
// The colour every slot starts with: one of the colours creation offers, drawn at random.
u32 CrDefaultDyeColor();

// ---- life ----
CrContext* CrContextCreate(HFrame pregame);
void CrContextDestroy(CrContext* c);

// ---- queries ----
u32 CrContextGetAppearance(const CrContext* c);
u32 CrContextGetAppearanceForSex(const CrContext* c, u32 sex);
u32 CrContextGetFeature(const CrContext* c, u32 field);
inline u32 CrContextGetCampaign(const CrContext* c) { return c->campaign; }
inline u32 CrContextGetSex(const CrContext* c) { return c->sex; }
inline u32 CrContextGetProfession(const CrContext* c) { return c->profession; }
inline u32 CrContextGetChapter(const CrContext* c) { return c->chapter; }
inline u32 CrContextGetState(const CrContext* c) { return c->state; }
inline HFrame CrContextGetPregameFrame(const CrContext* c) { return c->pregame; }
inline u32 CrContextIsPvp(const CrContext* c) { return (c->flags & CR_FLAG_PVP) != 0; }
inline u32 CrContextTestFlags(const CrContext* c, u32 bits) { return c->flags & bits; }
u32 CrContextProfessionAllowed(const CrContext* c, u32 profession);
inline u32 CrContextSexAllowed(const CrContext*, u32) { return 1; }
u32 CrContextIsIdle(const CrContext* c);
u32 CrContextCanCreate(const CrContext* c);
// The item the server put on the preview in the slot's equipment slot (0 none or not shown).
u32 CrContextGetSlotItem(const CrContext* c, u32 slot);
u32 CrContextGetSlotColor(const CrContext* c, u32 slot);
u32 CrContextIsSlotBusy(const CrContext* c, u32 slot);

// ---- changes (each posts its notice only on a real change) ----
void CrContextSetState(CrContext* c, u32 state);
void CrContextSetPvp(CrContext* c);
void CrContextClearPvp(CrContext* c);
void CrContextSetSex(CrContext* c, u32 sex);
void CrContextSetChapter(CrContext* c, u32 chapter);
void CrContextSetFeature(CrContext* c, u32 feature, i32 choice);
void CrContextSetCampaign(CrContext* c, u32 campaign);
void CrContextSetNameValid(CrContext* c, u32 valid);
void CrContextSetFlags(CrContext* c, u32 bits);
void CrContextClearFlags(CrContext* c, u32 bits);
void CrContextSetSlotColor(CrContext* c, u32 slot, u32 colour);
// A profession picked by the player: sent now, or deferred while a request is out or the last
// one is less than 50 ms old.
void CrContextRequestProfession(CrContext* c, u32 profession);
// The server's answer: the preview is now of that profession (1-10); any answer ends the wait.
void CrContextSetProfession(CrContext* c, u32 profession);
void CrContextOnItemAdded(CrContext* c, u32 item);
void CrContextOnItemRemoved(CrContext* c, u32 item);
void CrContextFreeze(CrContext* c);
// Once per update: sends at most one deferred request that is due.
void CrContextPump(CrContext* c);
