// The creation context: the choices of the character being created, their random start, the
// conversion between the pickers' choices and the stored appearance values, and the paced
// preview requests to the game server.
#include "Ui/CrContext.h"

#include <string.h>

#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Const/ConstColor.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Snd/Snd.h"
#include "Text/Text.h"
#include "Ui/UiIcon.h"

namespace {

const char kCrContextSrc[] = "CrContext";

enum : u32 {
    // The inventory's equipment-set check boxes, and the PvP character's flag.
    PR_FLAG_EQUIP_SET_A = 13,
    // CrContextSetPvp raises this flag together with CR_FLAG_PVP and CrContextClearPvp lowers
    // both, so the two must be changed as a pair.
    PR_FLAG_CREATE_PVP = 14,
    PR_FLAG_EQUIP_SET_B = 15,
    PR_FLAG_EQUIP_SET_C = 16,
    MUSIC_MODE_THEME = 4,
    SLOT_FLAG_CHANGED = 0x1,
    DYE_CHOICES = 8,
};

// Indexed by creation slot, giving the equipment slot: creation slot 0 is equipment slot 4, the
// head, and creation slot 3 is equipment slot 6. Masks such as waitingSlots use the creation
// number, while the doll's own waiting mask uses the equipment number.
const u32 kEquipSlot[CR_SLOTS] = {4, 2, 3, 6, 5, 0, 1, CR_NO_EQUIP_SLOT, CR_NO_EQUIP_SLOT};

// The music theme of the profession step, by profession: the values the music scripts compare.
const u32 kProfessionMusic[CR_PROFESSIONS] = {
    0,          0x5E6C8A21, 0x1B3F7D04, 0x7A2C9E55, 0x3D8B1F62, 0x6F0E4A37,
    0x24D97C18, 0x59A3E60B, 0x0C7F52B9, 0x48E1AD73, 0x71B6032E,
};

u32 Field(u32 field, u32 word) { return ChCliUnpackCharField(field, word); }
u32 Pack(u32 field, u32 value) { return ChCliPackCharField(field, value); }
// Packing all ones gives the mask of the field, so the old value is cleared before the new one is
// merged in. Without the clearing, bits of the old value would survive in the result.
u32 Replace(u32 word, u32 field, u32 value) { return (word & ~Pack(field, 0xFFFFFFFFu)) | Pack(field, value); }

void Post(u32 code, u32 word) { FrPostNotice(code, (void*)(uintptr_t)word, nullptr); }

// The word is picked by campaign, sex and profession together, so the pointer must be taken again
// after any of the three changes.
u32* Current(CrContext* c) { return &c->words[c->campaign][c->sex][c->profession]; }
u32 CurrentWord(const CrContext* c) { return c->words[c->campaign][c->sex][c->profession]; }

// Callers that go on to index an array test the range again themselves and do not rely on the
// assertion to stop them.
void CheckSlot(u32 slot) {
    if (slot > 8) EdAssertFail("slot <= 8", kCrContextSrc, ED_LINE(60));
}

// Called both when the step changes and when the server confirms a profession, so the theme is
// right whichever comes last. In the other steps the music is left alone.
void UpdateMusic(const CrContext* c) {
    if (c->state == CR_STATE_PROFESSION && c->profession < CR_PROFESSIONS)
        SndSetMusicState(MUSIC_MODE_THEME, kProfessionMusic[c->profession]);
}

// The counts of the appearance tables exist for professions 1-10 only; profession 0 keeps the
// plain choices.
bool Tables(u32 profession) { return profession >= 1 && profession <= 10; }

// The choices of a list that a picker offers: no more than its cells, and, where the value
// tables number the kind's choices, no more than they do whenever a choice past them would not
// read back from its stored value as itself: faces are numbered across the campaigns in every
// campaign, the other features in the later campaigns only (a longer list would also ask the
// tables for values they do not have).
u32 Offered(u32 feature, u32 campaign, u32 sex, u32 profession, u32 n) {
    // With a list of 20 faces and 12 numbered in the tables, 12 are offered. In campaign 0 a list
    // of 20 hair styles skips this test and is cut to 16 by the cell limit below.
    if (Tables(profession) && campaign < CR_CAMPAIGNS && (campaign > 0 || feature == CR_FIELD_FACE)) {
        const u32 mapped = ConstCharGetAppearanceCount(feature, campaign, profession, sex);
        if (n > mapped) n = mapped;
    }
    // CrContextRandomAppearance sizes its arrays by CR_PICKER_CELLS and fills them up to this
    // count, so the limit also keeps it within its arrays.
    return n < CR_PICKER_CELLS ? n : (u32)CR_PICKER_CELLS;
}
u32 FaceCount(u32 campaign, u32 sex, u32 profession) {
    u32 n = 0;
    // Only the count is wanted here. Faces are list 11 for sex 0 and list 10 for sex 1; hair
    // styles below follow the same pattern with 13 and 12.
    CpsGetCompositeList(sex == 0 ? 11 : 10, campaign, profession, &n);
    return Offered(CR_FIELD_FACE, campaign, sex, profession, n);
}
u32 HairStyleCount(u32 campaign, u32 sex, u32 profession) {
    u32 n = 0;
    CpsGetCompositeList(sex == 0 ? 13 : 12, campaign, profession, &n);
    return Offered(CR_FIELD_HAIR_STYLE, campaign, sex, profession, n);
}
u32 HairColourCount(u32 campaign, u32 sex, u32 profession) {
    u32 n = 0;
    ConstColorHairGet(campaign, sex, profession, &n);
    return Offered(CR_FIELD_HAIR_COLOR, campaign, sex, profession, n);
}
u32 SkinColourCount(u32 campaign, u32 sex, u32 profession) {
    u32 n = 0;
    ConstColorSkinGet(campaign, sex, profession, &n);
    return Offered(CR_FIELD_SKIN_COLOR, campaign, sex, profession, n);
}

// One flag stands for any request in flight, profession or colour, so callers must have checked
// that it is clear. The answer of CrContextCanCreate is compared before and after, so that the
// notice goes out only when it really flips.
void SetBusy(CrContext* c) {
    if (c->busy) EdAssertFail("!busy", kCrContextSrc, ED_LINE(400));
    u32 could = CrContextCanCreate(c);
    c->busy = 1;
    if (could != CrContextCanCreate(c)) Post(CR_NOTICE_CAN_CREATE_CHANGED, 0);
}

// Run on every answer from the server. When nothing was in flight the comparison finds no
// difference and no notice is posted.
void ClearBusy(CrContext* c) {
    u32 could = CrContextCanCreate(c);
    c->busy = 0;
    if (could != CrContextCanCreate(c)) Post(CR_NOTICE_CAN_CREATE_CHANGED, 0);
}

// Deferred requests also change whether the character may be created.
template <class F>
void Changing(CrContext* c, F change) {
    // The change is made between two readings of CrContextCanCreate. Edits of pendingProfession,
    // waitingSlots or nameValid must go through here, or the pages would miss that creation became
    // possible or impossible.
    u32 could = CrContextCanCreate(c);
    change();
    if (could != CrContextCanCreate(c)) Post(CR_NOTICE_CAN_CREATE_CHANGED, 0);
}

void SendColour(u32 slot, const CrContext* c) { ItCliSetEquipColor(kEquipSlot[slot], c->slots[slot].colour); }

// Sends the request at once and drops any deferred one, since the new request replaces it. The dye
// colours of the seven slots that have an equipment slot follow it, all under the one busy flag. A
// PvP character sends 0 in place of the chapter.
void SendProfession(CrContext* c, u32 profession) {
    Changing(c, [&] { c->pendingProfession = CR_NO_PROFESSION; });
    c->lastProfessionRequest = TimeGetMs();
    SetBusy(c);
    ChCliSend66(CrContextIsPvp(c) ? 0 : c->chapter, profession);
    for (u32 slot = 0; slot < CR_SLOTS; slot++)
        if (kEquipSlot[slot] != CR_NO_EQUIP_SLOT) SendColour(slot, c);
}

// Only the latest pick is kept, and the delay starts again with each one. After a request at 0 ms,
// picks at 30 and 60 ms are both deferred, and CrContextPump sends the second no earlier than 110
// ms.
void Defer(CrContext* c, u32 profession) {
    Changing(c, [&] { c->pendingProfession = profession; });
    c->lastProfessionRequest = TimeGetMs();
}

// Unlike CrContextRequestProfession this does not wait for the 50 ms to pass, because a change of
// chapter needs its preview straight away. A frozen context or a request in flight still defers
// it.
void RequestProfessionNow(CrContext* c, u32 profession) {
    if (!c->frozen && !c->busy) SendProfession(c, profession);
    else Defer(c, profession);
}

// The in-flight bit stays set until an item for this slot is added or removed. SetBusy asserts if
// another request is out, so the caller tests busy first.
void SendSlot(CrContext* c, u32 slot) {
    c->inFlightSlots |= 1u << slot;
    c->lastSlotRequest = TimeGetMs();
    SetBusy(c);
    SendColour(slot, c);
    c->slots[slot].flags = 0;
}

void QueueSlot(CrContext* c, u32 slot) {
    c->changedSlots |= 1u << slot;
    // A PvP character with nothing in the slot has no item to dye, so no request is made or left
    // waiting. The colour stays in the record and goes out with the next profession request.
    if (!c->slotItems[slot] && CrContextIsPvp(c)) {
        Changing(c, [&] { c->waitingSlots &= ~(1u << slot); });
        return;
    }
    // The unsigned subtraction gives the right elapsed time even when the millisecond clock wraps
    // past zero.
    if (!c->frozen && !c->busy && TimeGetMs() - c->lastSlotRequest >= CR_SLOT_DELAY_MS) {
        SendSlot(c, slot);
        return;
    }
    // The colour itself is not queued, only the slot's bit: several changes while waiting end in
    // one request with the last colour. Stamping the time restarts the 500 ms for every waiting
    // slot.
    Changing(c, [&] { c->waitingSlots |= 1u << slot; });
    c->lastSlotRequest = TimeGetMs();
}

}  // namespace

// ---- the tables ----

u32 CrCreationToEquipSlot(u32 slot) { return slot < CR_SLOTS ? kEquipSlot[slot] : CR_NO_EQUIP_SLOT; }

u32 CrEquipToCreationSlot(u32 equipSlot) {
    // The second test matters for CR_NO_EQUIP_SLOT itself, which would otherwise match creation
    // slot 7 in the table.
    for (u32 slot = 0; slot < CR_SLOTS; slot++)
        if (kEquipSlot[slot] == equipSlot && equipSlot != CR_NO_EQUIP_SLOT) return slot;
    return CR_SLOTS;
}

u32 CrChapterToCampaign(u32 pvp, i32 chapter) {
    if (chapter >= 1 && chapter <= 3) return (u32)chapter - 1;
    // Bit n of the mask stands for chapter n, and the lowest set bit wins. A mask of 0x0C has bits
    // 2 and 3, so n is 2 and the campaign is 1. Bits 4 and 5 are clamped to the last campaign, 2,
    // and a mask without any of these bits gives 0.
    if (chapter == 0 || chapter == -1) {
        u32 mask = pvp ? MsCliGetPvpCampaignMask() : MsCliGetCampaignMask();
        for (u32 n = 1; n <= 5; n++)
            if (mask & (1u << n)) return n - 1 < CR_CAMPAIGNS ? n - 1 : CR_CAMPAIGNS - 1;
        return 0;
    }
    EdAssertFail("chapter <= 3", kCrContextSrc, ED_LINE(250));
    return 0;
}

u32 CrChoiceToValue(u32 feature, u32 choice, u32 campaign, u32 sex, u32 profession) {
    // In campaign 0, and for profession 0, the stored value is the choice itself.
    if (campaign == 0 || !Tables(profession)) return choice;
    switch (feature) {
    case CR_FIELD_FACE: {
        // Faces of later campaigns are numbered after those of the earlier ones. With 10 faces in
        // campaign 0 and 6 in campaign 1, choice 3 of campaign 2 is stored as 3 + 10 + 6 = 19.
        u32 value = choice + ConstCharGetAppearanceCount(0, 0, profession, sex);
        if (campaign >= 2) value += ConstCharGetAppearanceCount(0, 1, profession, sex);
        return value;
    }
    case CR_FIELD_HAIR_COLOR: return ConstCharJoinHairColor(choice, campaign, profession);
    case CR_FIELD_HAIR_STYLE: return ConstCharJoinField2(choice, campaign, profession, sex);
    case CR_FIELD_SKIN_COLOR: return ConstCharJoinSkinColor(choice, campaign, profession);
    default: return choice;
    }
}

u32 CrValueToChoice(u32 feature, u32 value, u32 campaign, u32 sex, u32 profession) {
    if (!Tables(profession)) return value;
    if (feature == CR_FIELD_FACE) {
        u32 e = ConstCharGetAppearanceCount(0, 0, profession, sex),
            f = ConstCharGetAppearanceCount(0, 1, profession, sex),
            g = ConstCharGetAppearanceCount(0, 2, profession, sex);
        // The range the value falls in tells its campaign, so the campaign argument is not used
        // for faces. With counts 10, 6 and 8, value 19 lies past the first 16 and gives choice 3.
        // A value past all three ranges is returned unchanged.
        if (value < e) return value;
        if (value < e + f) return value - e;
        if (value < e + f + g) return value - e - f;
        return value;
    }
    if (campaign == 0 || campaign >= CR_CAMPAIGNS) return value;
    if (feature != CR_FIELD_HAIR_COLOR && feature != CR_FIELD_HAIR_STYLE && feature != CR_FIELD_SKIN_COLOR)
        return value;
    // There is no inverse table for colours and styles, so each choice is converted forward until
    // one gives the value. When none does, the value itself comes back, which a caller cannot tell
    // from a real choice.
    u32 n = ConstCharGetAppearanceCount(feature, campaign, profession, sex);
    for (u32 i = 0; i < n; i++)
        if (CrChoiceToValue(feature, i, campaign, sex, profession) == value) return i;
    return value;
}

u32 CrFeatureChoiceCount(u32 campaign, u32 sex, u32 profession, u32 feature) {
    switch (feature) {
    case CR_FIELD_FACE: return FaceCount(campaign, sex, profession);
    case CR_FIELD_HAIR_STYLE: return HairStyleCount(campaign, sex, profession);
    case CR_FIELD_HAIR_COLOR: return HairColourCount(campaign, sex, profession);
    case CR_FIELD_SKIN_COLOR: return SkinColourCount(campaign, sex, profession);
    default: return 0;
    }
}

u32 CrContextRandomAppearance(u32 campaign, u32 profession, u32 sex) {
    u32 faces = FaceCount(campaign, sex, profession), styles = HairStyleCount(campaign, sex, profession);
    u32 hairOffered[CR_PICKER_CELLS], skinOffered[CR_PICKER_CELLS], hairCount = 0, skinCount = 0;
    u32 n = HairColourCount(campaign, sex, profession);
    // Bit 0 of a colour's value marks it as offered. The index is collected, not the value,
    // because CrChoiceToValue takes the picker's index.
    for (u32 j = 0; j < n; j++)
        if (ConstColorHairGetValue(j) & 1) hairOffered[hairCount++] = j;
    n = SkinColourCount(campaign, sex, profession);
    for (u32 j = 0; j < n; j++)
        if (ConstColorSkinGetValue(j) & 1) skinOffered[skinCount++] = j;
    // This must come before the draws, since each count is a divisor below. Returning here also
    // uses up no random numbers.
    if (!faces || !styles || !hairCount || !skinCount) return 0;
    u32 face = RandomU32() % faces;
    u32 style = RandomU32() % styles;
    u32 hair = hairOffered[RandomU32() % hairCount];
    u32 skin = skinOffered[RandomU32() % skinCount];
    // Gives -8 to 7. A draw of 3 becomes -5, held as a wrapped unsigned number, of which Pack must
    // keep just the bits of the height field.
    u32 height = (RandomU32() & 15) - 8;
    // The plain numbers 7, 1, 2 and 0 are the CR_FIELD numbers of skin colour, hair colour, hair
    // style and face. Height, campaign, profession and sex are stored without conversion.
    return Pack(CR_FIELD_HEIGHT, height) |
           Pack(CR_FIELD_SKIN_COLOR, CrChoiceToValue(7, skin, campaign, sex, profession)) |
           Pack(CR_FIELD_HAIR_COLOR, CrChoiceToValue(1, hair, campaign, sex, profession)) |
           Pack(CR_FIELD_HAIR_STYLE, CrChoiceToValue(2, style, campaign, sex, profession)) |
           Pack(CR_FIELD_FACE, CrChoiceToValue(0, face, campaign, sex, profession)) |
           Pack(CR_FIELD_CAMPAIGN, campaign) | Pack(CR_FIELD_PROFESSION, profession) | Pack(CR_FIELD_SEX, sex);
}

u32 CrDefaultDyeColor() {
    // The offered colours stand at the front of the table, and the first zero, or the eighth
    // entry, ends them. The result is the colour, not its index, and is 0 when the table offers
    // none.
    u32 offered = 0;
    while (offered < DYE_CHOICES && ConstDyeCreationColor(offered)) offered++;
    return offered ? ConstDyeCreationColor(RandomU32() % offered) : 0;
}

// ---- life ----

CrContext* CrContextCreate(HFrame pregame) {
    CrContext* c = (CrContext*)MemAlloc(sizeof(CrContext), 0, kCrContextSrc, ED_LINE(300));
    // The zero fill also gives the starting chapter 0 and campaign 0, so the fields whose neutral
    // value is not zero have to be set after it.
    memset(c, 0, sizeof *c);
    c->pregame = pregame;
    // No step has this value, so the first CrContextSetState counts as a change and posts its
    // notice.
    c->state = CR_STATES;
    c->profession = 1;
    // Zero would read as a deferred request for profession 0, which would keep the context from
    // being idle.
    c->pendingProfession = CR_NO_PROFESSION;
    PrSetFlag(PR_FLAG_EQUIP_SET_A, 1);
    PrSetFlag(PR_FLAG_EQUIP_SET_B, 0);
    PrSetFlag(PR_FLAG_EQUIP_SET_C, 0);
    c->sex = RandomU32() & 1;
    // Needed here because CrContextSetSex returns early when the sex is the one already drawn.
    TextSetPlayerFemale(c->sex == 1);
    // All 3 x 2 x 11 = 66 words are filled up front, so that a switch of campaign, sex or
    // profession needs no draw of its own.
    for (u32 campaign = 0; campaign < CR_CAMPAIGNS; campaign++)
        for (u32 sex = 0; sex < 2; sex++)
            for (u32 profession = 0; profession < CR_PROFESSIONS; profession++)
                c->words[campaign][sex][profession] = CrContextRandomAppearance(campaign, profession, sex);
    // Drawn once, outside the loop, so that all slots start in the same colour.
    u32 colour = CrDefaultDyeColor();
    for (CrSlotRecord& s : c->slots) s.colour = colour;
    return c;
}

// Frees only the context's own memory; the pre-game frame it points to is left to its owner.
void CrContextDestroy(CrContext* c) { MemFree(c); }

// ---- queries ----

u32 CrContextGetAppearance(const CrContext* c) { return CurrentWord(c); }

u32 CrContextGetAppearanceForSex(const CrContext* c, u32 sex) { return c->words[c->campaign][sex & 1][c->profession]; }

u32 CrContextGetFeature(const CrContext* c, u32 field) { return Field(field, CurrentWord(c)); }

u32 CrContextProfessionAllowed(const CrContext* c, u32 profession) {
    if (profession > 10) return 0;
    // This is a chapter number, with 0 meaning any chapter, so it is compared with chapter and not
    // with the zero-based campaign field. While the chapter is still 0, only professions without a
    // home chapter pass.
    u32 campaign = ConstCharProfessionCampaign(profession);
    return campaign == 0 || campaign == c->chapter;
}

u32 CrContextIsIdle(const CrContext* c) {
    // inFlightSlots is not tested: busy is what tells that an answer is still due.
    return !c->busy && !c->waitingSlots && c->pendingProfession == CR_NO_PROFESSION;
}

u32 CrContextCanCreate(const CrContext* c) { return c->nameValid && CrContextIsIdle(c); }

u32 CrContextGetSlotItem(const CrContext* c, u32 slot) {
    (void)c;
    CheckSlot(slot);
    // Creation slots 7 and 8 have no equipment slot, so they are always empty here. For the others
    // the item client is asked directly, and slotItems is not used.
    if (slot >= CR_SLOTS || kEquipSlot[slot] == CR_NO_EQUIP_SLOT) return 0;
    if (!ItCliHasPlayerInventory()) return 0;
    const ItCliInvId inventory = ItCliGetInventoryAgent();
    u32 shown = 0;
    u32 item = ItCliGetEquippedItem(inventory, kEquipSlot[slot], &shown);
    return shown ? item : 0;
}

u32 CrContextGetSlotColor(const CrContext* c, u32 slot) {
    CheckSlot(slot);
    return slot < CR_SLOTS ? c->slots[slot].colour : 0;
}

u32 CrContextIsSlotBusy(const CrContext* c, u32 slot) {
    CheckSlot(slot);
    // True while a colour is deferred or sent and not yet answered. The doll leaves such a slot as
    // it is until the bit clears.
    return ((c->waitingSlots | c->inFlightSlots) >> slot) & 1;
}

// ---- changes ----

void CrContextSetState(CrContext* c, u32 state) {
    if (state >= CR_STATES) {
        EdAssertFail("state < 6", kCrContextSrc, ED_LINE(350));
        return;
    }
    if (state == c->state) return;
    // Stored before the notice, because the doll reads the step again while handling it to decide
    // which items show.
    c->state = state;
    Post(CR_NOTICE_STATE_CHANGED, 0);
    UpdateMusic(c);
}

void CrContextSetPvp(CrContext* c) {
    CrContextSetFlags(c, CR_FLAG_PVP);
    PrSetFlag(PR_FLAG_CREATE_PVP, 1);
    CrContextSetState(c, CR_STATE_CHAPTER);
}

void CrContextClearPvp(CrContext* c) {
    CrContextClearFlags(c, CR_FLAG_PVP);
    PrSetFlag(PR_FLAG_CREATE_PVP, 0);
    CrContextSetState(c, CR_STATE_CHAPTER);
}

void CrContextSetSex(CrContext* c, u32 sex) {
    // The words of both sexes already carry their own sex field, so changing this index is enough;
    // no word is repacked and nothing is sent to the server.
    sex &= 1;
    if (sex == c->sex) return;
    c->sex = sex;
    TextSetPlayerFemale(sex == 1);
    Post(CR_NOTICE_SEX_CHANGED, 0);
}

void CrContextSetChapter(CrContext* c, u32 chapter) {
    c->chapter = chapter;
    if (chapter) {
        // The index must change before CrContextSetCampaign runs, as that call writes to the word
        // the index selects.
        c->campaign = CrChapterToCampaign(CrContextIsPvp(c), (i32)chapter);
        CrContextSetCampaign(c, c->campaign);
    }
    if (!chapter) {
        Changing(c, [&] { c->pendingProfession = CR_NO_PROFESSION; });
    } else {
        // The profession is kept only if its home chapter is exactly this one; any other,
        // including one with home chapter 0, becomes profession 1. c->profession itself changes
        // only when the server answers.
        u32 profession = ConstCharProfessionCampaign(c->profession) == chapter ? c->profession : 1;
        RequestProfessionNow(c, profession);
    }
    Post(CR_NOTICE_CHAPTER_CHANGED, chapter);
}

void CrContextSetFeature(CrContext* c, u32 feature, i32 choice) {
    // Profession, campaign and sex are refused because they also select the word: writing them
    // here would make the word disagree with its place in the array.
    if (feature > 7 || feature == CR_FIELD_PROFESSION || feature == CR_FIELD_CAMPAIGN || feature == CR_FIELD_SEX) {
        EdAssertFail("feature", kCrContextSrc, ED_LINE(380));
        return;
    }
    u32* word = Current(c);
    // The choice is signed because height can be negative; it passes through the conversion
    // unchanged. The campaign comes from the word itself, not from the context.
    u32 value = CrChoiceToValue(feature, (u32)choice, Field(CR_FIELD_CAMPAIGN, *word), c->sex, c->profession);
    u32 next = Replace(*word, feature, value);
    if (next == *word) return;
    *word = next;
    Post(CR_NOTICE_FEATURE_CHANGED, feature);
}

// Rewrites only the campaign field of the current word. It neither changes c->campaign nor posts a
// notice, so CrContextSetChapter sets the index first.
void CrContextSetCampaign(CrContext* c, u32 campaign) {
    u32* word = Current(c);
    *word = Replace(*word, CR_FIELD_CAMPAIGN, campaign);
}

void CrContextSetNameValid(CrContext* c, u32 valid) {
    Changing(c, [&] { c->nameValid = valid ? 1 : 0; });
}

void CrContextSetFlags(CrContext* c, u32 bits) {
    // Setting is skipped only when all the bits are already set, whereas clearing below is skipped
    // when none of them is.
    if ((c->flags & bits) == bits) return;
    c->flags |= bits;
    Post(CR_NOTICE_FLAGS_CHANGED, 0);
}

void CrContextClearFlags(CrContext* c, u32 bits) {
    if (!(c->flags & bits)) return;
    c->flags &= ~bits;
    Post(CR_NOTICE_FLAGS_CHANGED, 0);
}

void CrContextSetSlotColor(CrContext* c, u32 slot, u32 colour) {
    CheckSlot(slot);
    if (slot >= CR_SLOTS || c->slots[slot].colour == colour) return;
    // The record must hold the new colour before QueueSlot, which may send it at once from there.
    c->slots[slot].colour = colour;
    c->slots[slot].flags |= SLOT_FLAG_CHANGED;
    QueueSlot(c, slot);
}

void CrContextRequestProfession(CrContext* c, u32 profession) {
    if (c->frozen || c->busy || TimeGetMs() - c->lastProfessionRequest < CR_PROFESSION_DELAY_MS) Defer(c, profession);
    else SendProfession(c, profession);
}

void CrContextSetProfession(CrContext* c, u32 profession) {
    // The server answered the preview request either way: the wait ends, and a profession the
    // preview cannot have leaves the choice as it was.
    if (profession < 1 || profession > 10) {
        LogPrintf(2, "CrContext: profession %u of the preview ignored", profession);
        ClearBusy(c);
        return;
    }
    // Set before the notices so that their listeners read the word of the new profession.
    c->profession = profession;
    Post(CR_NOTICE_PROFESSION_CHANGED, 0);
    // The doll listens for this notice and not for the profession one, so this is what makes it
    // redress the character.
    Post(CR_NOTICE_FEATURE_CHANGED, CR_FIELD_PROFESSION);
    ClearBusy(c);
    UpdateMusic(c);
}

void CrContextOnItemAdded(CrContext* c, u32 item) {
    UiIconForgetItem(item);
    // An item that no longer exists gets no slot, but its arrival still ends the wait below.
    u32 slot = ItCliItemExists(item) ? CrEquipToCreationSlot(ItCliItemGetEquippedSlot(item)) : CR_SLOTS;
    if (slot < CR_SLOTS) {
        c->slotItems[slot] = item;
        // The bit has to clear before the notice is posted, because the doll skips a slot that is
        // still busy and would not show the new item.
        c->inFlightSlots &= ~(1u << slot);
        Post(CR_NOTICE_SLOT_ITEM_CHANGED, slot);
    }
    ClearBusy(c);
}

void CrContextOnItemRemoved(CrContext* c, u32 item) {
    UiIconForgetItem(item);
    for (u32 slot = 0; slot < CR_SLOTS; slot++) {
        // Without the test for 0, an item number of 0 would match the first empty slot.
        if (!item || c->slotItems[slot] != item) continue;
        c->slotItems[slot] = 0;
        c->inFlightSlots &= ~(1u << slot);
        Post(CR_NOTICE_SLOT_ITEM_CHANGED, slot);
        break;
    }
    ClearBusy(c);
}

// From here on picks are only deferred, and CrContextPump returns before sending them.
void CrContextFreeze(CrContext* c) { c->frozen = 1; }

void CrContextPump(CrContext* c) {
    if (c->frozen || c->busy) return;
    u32 now = TimeGetMs();
    // A due profession goes first, since its request carries the colours of the slots as well.
    if (c->pendingProfession != CR_NO_PROFESSION && now - c->lastProfessionRequest >= CR_PROFESSION_DELAY_MS) {
        SendProfession(c, c->pendingProfession);
    } else if (c->waitingSlots && now - c->lastSlotRequest >= CR_SLOT_DELAY_MS) {
        // The lowest waiting slot goes first, one per call. The loop ends because the branch is
        // taken only with a bit set.
        u32 slot = 0;
        while (!(c->waitingSlots & (1u << slot))) slot++;
        Changing(c, [&] { c->waitingSlots &= ~(1u << slot); });
        SendSlot(c, slot);
    }
}
