// The handlers of the character service's messages. Each takes the fields of its message as
// the message's stub hands them over (a position as a MapPoint, a list as its count and
// elements, texts zero-terminated inside the decoded record, valid only during the call).
#pragma once
#include "Base/Rtl/Types.h"
#include "Engine/Map/Map.h"

void ChCliMsgOnCharacterInfo(const wchar* text, u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6);
void ChCliMsgOnCharacterRename(const wchar* text);
void ChCliMsgOnCharacterValues(u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6);
void ChCliMsgOnServerText64(const wchar* text);
void ChCliMsgOnPartyPlayerAgent(u32 value, u32 agent);
void ChCliMsgOnAttributeCommit(u32 agent, u32 value);
void ChCliMsgOnAttributeCreate(u32 agent, u32 value1, u32 value2);
void ChCliMsgOnAttributeSetByte1(u32 agent, u32 value);
void ChCliMsgOnAttributeSetByte2(u32 agent, u32 value);
void ChCliMsgOnAttributeSetBytes(u32 agent, u32 value1, u32 value2, u32 value3);
void ChCliMsgOnServerTextPair(const wchar* text1, const wchar* text2, u32 value1, u32 value2);
void ChCliMsgOnBuffSourceAdd(u32 agent1, u32 agent2, u32 value1, u32 value2, u32 value3);
void ChCliMsgOnBuffSourceRemove(u32 agent, u32 value);
void ChCliMsgOnBuffTargetAdd(u32 agent1, u32 agent2, u32 value1, u32 value2, u32 value3);
void ChCliMsgOnBuffTargetAddTimed(u32 agent, u32 value1, u32 value2, u32 value3, u32 value4);
void ChCliMsgOnBuffTargetExtendTimed(u32 agent, u32 value1, u32 value2, u32 value3);
void ChCliMsgOnBuffTargetRemove(u32 agent, u32 value);
void ChCliMsgOnNotice70(u32 value1, u32 value2);
void ChCliMsgOnQuestAdd(u32 value1, const MapPoint* position, u32 value2, u32 value3, const wchar* text1, const wchar* text2, const wchar* text3, u32 value4);
void ChCliMsgOnQuestComplete(u32 value);
void ChCliMsgOnQuestSetTexts(u32 value, const wchar* text1, const wchar* text2);
void ChCliMsgOnQuestSetMarker(u32 value1, const MapPoint* position, u32 value2);
void ChCliMsgOnNotice14F(u32 value1, u32 value2, u32 value3);
void ChCliMsgOnQuestAddFlagged(u32 value1, u32 value2, const wchar* text1, const wchar* text2, const wchar* text3, u32 value3);
void ChCliMsgOnQuestMoveMarker(u32 value1, const MapPoint* position, u32 value2);
void ChCliMsgOnQuestRemove(u32 value);
void ChCliMsgOnQuestSetActive(u32 value1, const MapPoint* position, u32 value2);
void ChCliMsgOnQuestSetLog(u32 value, const wchar* text);
void ChCliMsgOnPlayerName(u32 value, const wchar* text);
void ChCliMsgOnPlayerLeave(u32 value);
void ChCliMsgOnClientFlags(u32 value);
void ChCliMsgOnChatText(const wchar* text);
void ChCliMsgOnChatFromPlayer(u32 value1, u32 value2);
void ChCliMsgOnChatFromPlayer2(u32 value1, u32 value2);
void ChCliMsgOnHeroBehaviour(u32 agent, u32 value);
void ChCliMsgOnHeroTarget(u32 agent1, u32 agent2);
void ChCliMsgOnSkillSlotDisable(u32 agent, u32 value1, u32 value2);
void ChCliMsgOnSkillSlotMask(u32 agent, u32 value);
void ChCliMsgOnCommandMoveToPoint(u32 agent, const MapPoint* position);
void ChCliMsgOnMapPing(const MapPoint* position);
void ChCliMsgOnSkillActivate(u32 agent, u32 value1, u32 value2);
void ChCliMsgOnSkillEnd(u32 agent);
void ChCliMsgOnNotice34(u32 value1, u32 value2);
void ChCliMsgOnNotice150(u32 value1, u32 value2, u32 value3);
void ChCliMsgOnByte35(u32 value);
void ChCliMsgOnHeroActivate(u32 value1, u32 agent, u32 value2, u32 value3);
void ChCliMsgOnHeroDeactivate(u32 agent);
void ChCliMsgOnHeroDisable(u32 value);
void ChCliMsgOnHeroEnable(u32 value);
void ChCliMsgOnHeroSetValue(u32 value1, u32 value2);
void ChCliMsgOnTimedMessage(u32 value1, const wchar* text, u32 value2, u32 value3, u32 value4);
void ChCliMsgOnTimedMessageEnd(u32 value);
void ChCliMsgOnOwnValue(u32 value);
void ChCliMsgOnContextValue(u32 value);
void ChCliMsgOnDialogTextA(u32 count, const u32* elements);
void ChCliMsgOnDialogShowB5(u32 value);
void ChCliMsgOnDialogShowB6(u32 value);
void ChCliMsgOnDataChunk(u32 count, const u32* elements);
void ChCliMsgOnMarkerAdd(u32 value1, const MapPoint* position, u32 value2, u32 value3, u32 value4, const wchar* text);
void ChCliMsgOnMarkerRemove(u32 value);
void ChCliMsgOnMarkerSetByte(u32 value1, u32 value2);
void ChCliMsgOnMarkerSetValue(u32 value1, u32 value2);
void ChCliMsgOnProgressBit(u32 value1, u32 value2);
void ChCliMsgOnNotice152(u32 value1, u32 value2, u32 value3, u32 value4, u32 value5);
void ChCliMsgOnDialogOptions(u32 value, const wchar* text);
void ChCliMsgOnDialogOptionAdd(u32 value1, u32 value2, u32 value3, u32 value4);
void ChCliMsgOnBitNoticeBF(u32 value1, u32 value2);
void ChCliMsgOnMorale(u32 agent, u32 value);
void ChCliMsgOnClearList13();
void ChCliMsgOnString32(const wchar* text);
void ChCliMsgOnPlayerGroupValue(u32 value1, u32 value2);
void ChCliMsgOnPlayerGroupLink(u32 value1, u32 value2);
void ChCliMsgOnPetAdd(u32 agent1, u32 agent2, const wchar* text, u32 value1, u32 value2, u32 value3);
void ChCliMsgOnPetRemove(u32 agent);
void ChCliMsgOnPetRename(u32 agent, const wchar* text);
void ChCliMsgOnProfessionSecondaryBits(u32 agent, u32 value);
void ChCliMsgOnProfessions(u32 agent, u32 value1, u32 value2, u32 value3);
void ChCliMsgOnListClearNotice();
void ChCliMsgOnListAddText(const wchar* text, u32 value);
void ChCliMsgOnListNotice();
void ChCliMsgOnTitledEntryAdd(u32 value1, u32 value2, const wchar* text);
void ChCliMsgOnTitledEntryRemove(u32 value);
void ChCliMsgOnTitledEntryText(u32 value, const wchar* text);
void ChCliMsgOnServiceWindow(u32 value1, u32 value2);
void ChCliMsgOnDialogAgent(u32 agent);
void ChCliMsgOnServiceWindowText(u32 value, const wchar* text);
void ChCliMsgOnServiceWindowValue(u32 value1, u32 value2);
void ChCliMsgOnServiceWindowPair(u32 value1, u32 value2, u32 value3);
void ChCliMsgOnServiceWindowByte(u32 value1, u32 value2);
void ChCliMsgOnServiceWindowItems(u32 value1, u32 value2);
void ChCliMsgOnServiceWindowKind(u32 value);
void ChCliMsgOnNoticeB8(u32 value);
void ChCliMsgOnServiceWindowKind12(u32 value1, u32 value2, u32 value3, u32 value4);
void ChCliMsgOnNoticeB9(u32 value1, u32 value2);
void ChCliMsgOnSkillChargesClear(u32 agent);
// 0xD0: charge for every ready slot of the bar, up to each skill's maximum.
void ChCliMsgOnSkillChargeAdd(u32 agent, u32 amount);
// 0xD7: an unlocked skill copy turns into another skill, on the own bar too.
void ChCliMsgOnSkillReplace(u32 skill, u32 old, u32 copy);
void ChCliMsgOnSkillChargeSet(u32 agent, u32 value1, u32 value2, u32 value3);
void ChCliMsgOnSkillChargeSpend(u32 agent, u32 value1, u32 value2);
void ChCliMsgOnDialogShow52();
void ChCliMsgOnNotice53();
void ChCliMsgOnDialogTextB(u32 count, const u32* elements);
void ChCliMsgOnSkillbarSlot(u32 agent, u32 value1, u32 value2, u32 value3);
void ChCliMsgOnSkillArray(u32 count, const u32* elements);
void ChCliMsgOnSkillUnlockAdd(u32 value1, u32 value2);
void ChCliMsgOnSkillUnlockSet(u32 value1, u32 value2);
void ChCliMsgOnSkillUnlockRemove(u32 value);
void ChCliMsgOnDialogShowB7(u32 value);
void ChCliMsgOnSkillPendingDone(u32 agent, u32 value1, u32 value2);
void ChCliMsgOnSkillPendingAdd(u32 agent, u32 value1, u32 value2);
void ChCliMsgOnSkillRechargeTimed(u32 agent, u32 value1, u32 value2, u32 value3);
void ChCliMsgOnSkillRechargeEnd(u32 agent, u32 value1, u32 value2);
void ChCliMsgOnSkillDisabled(u32 agent, u32 value1, u32 value2);
void ChCliMsgOnSkillRechargeFloat(u32 agent, u32 value1, u32 value2, u32 value3, u32 value4);
void ChCliMsgOnStatValue67(u32 value);
void ChCliMsgOnStatValue68(u32 value);
void ChCliMsgOnStatValue69(u32 value);
void ChCliMsgOnStatValue6A(u32 value);
void ChCliMsgOnStatAdd(u32 value1, u32 value2);
void ChCliMsgOnModeBits(u32 value1, u32 value2);
void ChCliMsgOnOwnTeamCode(u32 value);
void ChCliMsgOnPlayerValue(u32 value1, u32 value2);
void ChCliMsgOnRecordValue65(u32 value1, u32 value2);
void ChCliMsgOnNoticeBA(u32 value1, u32 value2);
void ChCliMsgOnTableValue(u32 value1, u32 value2, u32 value3);
void ChCliMsgOnNotice6C(u32 value1, u32 value2);
void ChCliMsgOnNotice6D(const wchar* text, u32 value);
// 0x3B: three lists of n values each (attribute ids, ranks, values).
void ChCliMsgOnAttributeValues(u32 agent, u32 n, const u32* ids, const u32* ranks, const u32* values);
void ChCliMsgOnNotice72(u32 agent, u32 a, u32 b);
void ChCliMsgOnNotice73(const MapPoint* position, u32 a, u32 b);
// 0x59: block = {0, 0, 0, packed character word, value, primary profession, byte, 0}.
void ChCliMsgOnPlayerJoin(u32 player, u32 agent, const u32* block, const wchar* name);
struct ChCliServerMessage {
    u32 value;
    const wchar* text;
    u32 a;
    u32 b;
};
void ChCliMsgOnServerMessage(const ChCliServerMessage* message);
// 0x92: count pairs {low half, high half}, each sign-extended.
void ChCliMsgOnNotice9B(u32 a, u32 b, u32 count, const i32 (*pairs)[2]);
void ChCliMsgOnNotice9C(const i32* pair, u32 b);
void ChCliMsgOnScoreText(u32 a, const wchar* text1, u32 b, const wchar* text2, u32 c);
// 0xC8: the elements copied into 16 words.
void ChCliMsgOnServiceWindowList(u32 kind, u32 value, u32 count, const u32* elements);
// 0xE1: toB is 1 when the list goes to value list B.
void ChCliMsgOnValueList(u32 toB, u32 count, const u32* elements);
void ChCliMsgOnStats(const u32* values);
void ChCliMsgOnNamedEntry(u32 n, const u32* rank, const wchar* name);
void ChCliMsgOnRecord65(u32 n, const u32* words, const wchar* text1, const wchar* text2);
// 0x73 and 0x74: the short form passes zeros and no name.
void ChCliMsgOnHeroDataAdd(u32 hero, u32 level, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, u32 disabled,
                           u32 hasAppearance, const u32* models, const u32* colours, const wchar* name);
struct ChCliHeroData;
// 0x78: the hero records the stub builds from the message's groups.
void ChCliMsgOnNoticeB4(u32 value, u32 count, const ChCliHeroData* records);
// 0x4B, 0xFB and 0x95: word lists as their byte sizes and words.
void ChCliMsgOnQuestCompletedBits(u32 bytes, const u32* words);
void ChCliMsgOnValueArray(u32 bytes, const u32* words);
void ChCliMsgOnProgressBits(u32 b0, const u32* w0, u32 b1, const u32* w1, u32 b2, const u32* w2, u32 b3,
                            const u32* w3, u32 b4, const u32* w4);
// 0x8B: size = {width, height}; 0x8C: position = {column, row}.
void ChCliMsgOnDataBegin(const u32* size, u32 bytes);
void ChCliMsgOnDataProgress(const u32* position);
void ChCliMsgOnKnownSkills(u32 bytes, const u32* words);
void ChCliMsgOnSkillbar(u32 agent, u32 count, const u32* skills, const u32* copies, u32 newBar);
// 0x56: block = the character type record {model, texture, tint, packed word, flags, primary,
// 0, level}.
void ChCliMsgOnNpcRecord(u32 index, const u32* block, const wchar* name);
void ChCliMsgOnNpcComposite(u32 index, u32 count, const u32* ids);
void ChCliMsgOnChatFromAgent(u32 agent, u32 channel, const wchar* tag);
void ChCliMsgOnChatFromName(u32 channel, const wchar* name, const wchar* tag);

// ---- observer and score ----
// 0xAD: the observer follows the agent (and selects it when select is non-zero); 0xAE: it
// follows the map marker and the selection is cleared.
void ChCliMsgOnObserveAgent(u32 agent, u32 select);
void ChCliMsgOnSelectTarget(u32 marker, u32 value);
// 0xC0 collects score values; 0xC2 commits them as whole series, 0xC3 as one more sample.
void ChCliMsgOnScoreData(u32 count, const u32* values);
void ChCliMsgOnScoreCommit(u32 samples, u32 mask);
void ChCliMsgOnScoreUpdate(u32 index, u32 mask);

// 0xB6: the character's preference block; 0xE0: the preferences of a new character; 0x6A: a
// file the downloader fetches ahead (once).
void ChCliMsgOnPreferences(u32 bytes, const u8* block);
void ChCliMsgOnCharacterPrefs(u32 agent, u32 value);
void ChCliMsgOnPreloadFile(u32 fileId);

// ---- agents without avatar work ----
void ChCliMsgOnAgentListAdd(u32 agent);
void ChCliMsgOnAgentValuePair(u32 agent, u32 value);
// 0x80 collects the alert text in pieces; 0x81 delivers it, the own character turned toward
// the agent.
void ChCliMsgOnText2(const wchar* piece);
void ChCliMsgOnAgentAlert(u32 agent);
void ChCliMsgOnAgentBitNotice(u32 agent, u32 skill);
void ChCliMsgOnAgentEvent(u32 agent, u32 kind, u32 flags);
void ChCliMsgOnAgentSpeech(u32 agent, const wchar* name, u32 value, const wchar* text);
void ChCliMsgOnAgentText(u32 agent, const wchar* text);
void ChCliMsgOnPositionSound(const MapPoint* position, u32 fileId);
// 0xF9: the agent's data leaves every model table.
void ChCliMsgOnAgentReset(u32 agent);

// ---- agent values ----
// The agent's status record (grown to it) and its agent object take the update or effect; the
// effect value is a float in its word.
void ChCliMsgOnAgentUpdate(u32 code, u32 agent, u32 second, u32 value);
void ChCliMsgOnAgentEffect(u32 code, u32 agent, u32 second, u32 value);
// Fractions of pool 1's maximum: its value and its rate, floats in their words.
void ChCliMsgOnAgentPair(u32 agent, u32 value, u32 rate);
// The agent's server flags word.
void ChCliMsgOnAgentValueF1(u32 agent, u32 flags);
void ChCliMsgOnAgentValueF2(u32 agent, u32 flags);
// The agent and avatar messages that reach the character avatars and the agent records.
void ChCliMsgOnAgentAnimation(u32 agent, u32 a, u32 b);
void ChCliMsgOnAgentAvatarByte(u32 agent, u32 on);
void ChCliMsgOnOwnAgentValue(u32 agent, u32 other, u32 activity);
void ChCliMsgOnAgentAvatarBytes(u32 agent, u32 primary, u32 secondary);
void ChCliMsgOnAgentTeamInfo(u32 agent, u32 teamKey, u32 typeCode);
void ChCliMsgOnAgentForget(u32 agent);
void ChCliMsgOnAgentRecordValue(u32 agent, u32 value);
void ChCliMsgOnAgentRename(u32 agent, const wchar* text);
void ChCliMsgOnEquipSlot(u32 agent, u32 slot, u32 item);
void ChCliMsgOnPositionEffect(const MapPoint* at, u32 agent, u32 row, u32 size, u32 extra);
void ChCliMsgOnAgentProjectile(u32 agent, const MapPoint* target, u32 a, u32 b, u32 c);
void ChCliMsgOnAgentAvatarValues(u32 agent, u32 a, u32 b);
void ChCliMsgOnAgentAvatarAttach(u32 agent, u32 type);
void ChCliMsgOnAvatarRefresh(u32 agent);
// 0xAA: the sound file the agent's character speaks.
void ChCliMsgOnAgentSound(u32 agent, u32 fileId);
// 0x87-0x89: still player figures by number 0-63 (mannequins): dressed in up to five items with
// their two colour words, released, placed at a position facing a direction.
void ChCliMsgOnAvatarScene(u32 n, u32 appearance, u32 count, const u32 items[5], const u32 colours1[5],
                           const u32 colours2[5]);
void ChCliMsgOnAvatarSceneEnd(u32 n);
void ChCliMsgOnAvatarSceneMove(u32 n, const Vec3* position, const Vec2* facing);
// An agent's model override (0 none), its display name override (null none), and whether it
// is in the listed agents.
u32 ChCliAgentGetModelOverride(u32 agent);
// Model part 0-4 of an agent's override (a composite kind in the low half, a dye in the high
// half; 0 none) and its colour.
u32 ChCliAgentGetModelPart(u32 agent, u32 part);
u32 ChCliAgentGetModelPartColor(u32 agent, u32 part);
const wchar* ChCliAgentGetNameOverride(u32 agent);
u32 ChCliIsAgentListed(u32 agent);
