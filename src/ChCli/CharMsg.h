// The character protocol: its registration on the game channel and the senders of the
// requests the client makes. A sender packs its arguments and sends one message on the game
// connection; nothing is sent without one. Strings are cut to their field (at most its
// maximum less one characters).
#pragma once
#include "Base/Rtl/Types.h"
#include "Engine/Map/Map.h"

// Registers the 85 request and 202 server message formats on channel (0, 0). Runs before
// start-up; a game channel made again after the session dropped it needs it once more.
void ChCliMsgRegister();

void CharMsgSend0E(u32 agent, u32 changeId, u32 attribute);
void CharMsgSend0F(u32 agent, u32 changeId, u32 attribute);
void CharMsgSend12(u32 questId);
void CharMsgSend13(u32 questId);
void CharMsgSend14();
void CharMsgSend17(u32 agent, u32 value);
void CharMsgSend18(u32 agent1, u32 agent2);
void CharMsgSend19(u32 agent);
void CharMsgSend1C(u32 agent, u32 value);
void CharMsgSend20(u32 agent, u32 skill, u32 copy, u32 targetAgent);
void CharMsgSend21(u32 agent, u32 skill, u32 copy);
void CharMsgSend23(u32 hero);
void CharMsgSend24(u32 hero);
void CharMsgSend25(u32 value);
void CharMsgSend26(u32 agent, u32 value);
void CharMsgSend27(u32 agent, u32 value);
void CharMsgSend28(u32 value, u32 agent);
void CharMsgSend2A(u32 agent, u32 value);
void CharMsgSend2B(u32 agent, u32 value1, u32 value2);
void CharMsgSend2C(u32 agent, u32 value);
void CharMsgSend2E();
void CharMsgSend2F(u32 value);
void CharMsgSend32(u32 value1, u32 value2);
void CharMsgSend34();
void CharMsgSend35(u32 value);
void CharMsgSend36(u32 value);
void CharMsgSend37(u32 agent, u32 value);
void CharMsgSend38(u32 value);
void CharMsgSend39(u32 agent);
void CharMsgSend3B(u32 value1, u32 value2, u32 value3);
void CharMsgSend3F(u32 agent, u32 value);
void CharMsgSend41(u32 value);
void CharMsgSend42(u32 value);
void CharMsgSend45(u32 agent, u32 value);
void CharMsgSend47(u32 agent, u32 value);
void CharMsgSend48(u32 agent);
void CharMsgSend49(u32 value);
void CharMsgSend4A(u32 value);
void CharMsgSend4C(u32 skill, u32 copy, u32 targetAgent, u32 value);
void CharMsgSend4F(u32 agent);
void CharMsgSend51(u32 value);
void CharMsgSend55(u32 value1, u32 value2, u32 value3);
void CharMsgSend56(u32 agent, u32 value1, u32 value2, u32 value3);
void CharMsgSend57(u32 agent, u32 value);
void CharMsgSend58(u32 agent, u32 value);
void CharMsgSend59(u32 value);
void CharMsgSend5B(u32 value);
void CharMsgSend5C(u32 hero, u32 value);
void CharMsgSend5D(u32 value1, u32 value2);
void CharMsgSend5E(u32 value);
void CharMsgSend5F();
void CharMsgSend60();
void CharMsgSend61(u32 value);
void CharMsgSend62(u32 agent, u32 slot, u32 skill, u32 copy);
void CharMsgSend64(u32 agent, u32 skillA, u32 copyA, u32 skillB, u32 copyB);
void CharMsgSend65(u32 agent, u32 skill, u32 copy, u32 otherSlot);
void CharMsgSend66(u32 value1, u32 value2);
// Both lists get the count, cut to 16.
void CharMsgSend10(u32 agent, u32 count, const u32* first, const u32* second);
// flag: 1 when the quest has no marker position.
void CharMsgSend16(u32 questId, u32 flag);
void CharMsgSend1E(u32 agent, const MapPoint* point);
void CharMsgSend1F(const MapPoint* point);
// The skill travels in the agent field.
void CharMsgSend2D(u32 skill, u32 copy, u32 targetAgent, u32 value);
// Each pair {first, second} travels as one element: second << 16 | (first & 0xFFFF).
void CharMsgSend31(u32 value, u32 count, const i32 (*pairs)[2]);
// The word value travels first.
void CharMsgSend3A(u32 byteValue, u32 wordValue, u32 count, const u32* elements);
void CharMsgSend3C(u32 value, const wchar* first, const wchar* second);
// The block's seven words fill the seven fields after the value.
void CharMsgSend3E(u32 value, const u32* block);
void CharMsgSend43(const MapPoint* point, const float* vector, u32 value);
void CharMsgSend44(const MapPoint* point);
// The floats travel as their bit patterns.
void CharMsgSend46(float angle, float rate);
void CharMsgSend4B(u32 count, const u8* bytes);
void CharMsgSend4D(const MapPoint* point);
void CharMsgSend4E(const MapPoint* point);
// Message 0x50 when both byte lists are null; otherwise 0x53, whose byte lists carry the low
// byte of each word, a null one as bytes of 1.
void CharMsgSend50(u32 byte, u32 value1, u32 count1, const u32* elements1, const u32* bytes1, u32 value2, u32 count2,
                   const u32* elements2, const u32* bytes2);
// The flag travels as 1 when non-zero.
void CharMsgSend52(u32 byte, u32 flag, u32 value1, u32 count1, const u32* elements1, u32 value2, u32 count2,
                   const u32* elements2);
void CharMsgSend54(u32 byte, const wchar* text);
// A count above 8 is cut to 8.
void CharMsgSend63(u32 agent, u32 count, const u32* skills);
void CharMsgSendC7(const wchar* text, u32 value);
