// The character protocol: its registration on the game channel and the senders of the
// requests the client makes. A sender packs its arguments and sends one message on the game
// connection; nothing is sent without one. A sender answers 1 when the message was queued on
// the connection, 0 when there was none to take it. Strings are cut to their field (at most its
// maximum less one characters).
#pragma once
#include "Base/Rtl/Types.h"
#include "Engine/Map/Map.h"

// Registers the 85 request and 202 server message formats on channel (0, 0). Runs before
// start-up; a game channel made again after the session dropped it needs it once more.
void ChCliMsgRegister();

u32 CharMsgSend0E(u32 agent, u32 changeId, u32 attribute);
u32 CharMsgSend0F(u32 agent, u32 changeId, u32 attribute);
u32 CharMsgSend12(u32 questId);
u32 CharMsgSend13(u32 questId);
u32 CharMsgSend14();
u32 CharMsgSend17(u32 agent, u32 value);
u32 CharMsgSend18(u32 agent1, u32 agent2);
u32 CharMsgSend19(u32 agent);
u32 CharMsgSend1C(u32 agent, u32 value);
u32 CharMsgSend20(u32 agent, u32 skill, u32 copy, u32 targetAgent);
u32 CharMsgSend21(u32 agent, u32 skill, u32 copy);
u32 CharMsgSend23(u32 hero);
u32 CharMsgSend24(u32 hero);
u32 CharMsgSend25(u32 value);
u32 CharMsgSend26(u32 agent, u32 value);
u32 CharMsgSend27(u32 agent, u32 value);
u32 CharMsgSend28(u32 value, u32 agent);
u32 CharMsgSend2A(u32 agent, u32 value);
u32 CharMsgSend2B(u32 agent, u32 value1, u32 value2);
u32 CharMsgSend2C(u32 agent, u32 value);
u32 CharMsgSend2E();
u32 CharMsgSend2F(u32 value);
u32 CharMsgSend32(u32 value1, u32 value2);
u32 CharMsgSend34();
u32 CharMsgSend35(u32 value);
u32 CharMsgSend36(u32 value);
u32 CharMsgSend37(u32 agent, u32 value);
u32 CharMsgSend38(u32 value);
u32 CharMsgSend39(u32 agent);
u32 CharMsgSend3B(u32 value1, u32 value2, u32 value3);
u32 CharMsgSend3F(u32 agent, u32 value);
u32 CharMsgSend41(u32 value);
u32 CharMsgSend42(u32 value);
u32 CharMsgSend45(u32 agent, u32 value);
u32 CharMsgSend47(u32 agent, u32 value);
u32 CharMsgSend48(u32 agent);
u32 CharMsgSend49(u32 value);
u32 CharMsgSend4A(u32 value);
u32 CharMsgSend4C(u32 skill, u32 copy, u32 targetAgent, u32 value);
u32 CharMsgSend4F(u32 agent);
u32 CharMsgSend51(u32 value);
u32 CharMsgSend55(u32 value1, u32 value2, u32 value3);
u32 CharMsgSend56(u32 agent, u32 value1, u32 value2, u32 value3);
u32 CharMsgSend57(u32 agent, u32 value);
u32 CharMsgSend58(u32 agent, u32 value);
u32 CharMsgSend59(u32 value);
u32 CharMsgSend5B(u32 value);
u32 CharMsgSend5C(u32 hero, u32 value);
u32 CharMsgSend5D(u32 value1, u32 value2);
u32 CharMsgSend5E(u32 value);
u32 CharMsgSend5F();
u32 CharMsgSend60();
u32 CharMsgSend61(u32 value);
u32 CharMsgSend62(u32 agent, u32 slot, u32 skill, u32 copy);
u32 CharMsgSend64(u32 agent, u32 skillA, u32 copyA, u32 skillB, u32 copyB);
u32 CharMsgSend65(u32 agent, u32 skill, u32 copy, u32 otherSlot);
u32 CharMsgSend66(u32 value1, u32 value2);
// Both lists get the count, cut to 16.
u32 CharMsgSend10(u32 agent, u32 count, const u32* first, const u32* second);
// flag: 1 when the quest has no marker position.
u32 CharMsgSend16(u32 questId, u32 flag);
u32 CharMsgSend1E(u32 agent, const MapPoint* point);
u32 CharMsgSend1F(const MapPoint* point);
// The skill travels in the agent field.
u32 CharMsgSend2D(u32 skill, u32 copy, u32 targetAgent, u32 value);
// Each pair {first, second} travels as one element: second << 16 | (first & 0xFFFF).
u32 CharMsgSend31(u32 value, u32 count, const i32 (*pairs)[2]);
// The word value travels first.
u32 CharMsgSend3A(u32 byteValue, u32 wordValue, u32 count, const u32* elements);
u32 CharMsgSend3C(u32 value, const wchar* first, const wchar* second);
// The block's seven words fill the seven fields after the value.
u32 CharMsgSend3E(u32 value, const u32* block);
u32 CharMsgSend43(const MapPoint* point, const float* vector, u32 value);
u32 CharMsgSend44(const MapPoint* point);
// The floats travel as their bit patterns.
u32 CharMsgSend46(float angle, float rate);
u32 CharMsgSend4B(u32 count, const u8* bytes);
u32 CharMsgSend4D(const MapPoint* point);
u32 CharMsgSend4E(const MapPoint* point);
// Message 0x50 when both byte lists are null; otherwise 0x53, whose byte lists carry the low
// byte of each word, a null one as bytes of 1.
u32 CharMsgSend50(u32 byte, u32 value1, u32 count1, const u32* elements1, const u32* bytes1, u32 value2, u32 count2,
                   const u32* elements2, const u32* bytes2);
// The flag travels as 1 when non-zero.
u32 CharMsgSend52(u32 byte, u32 flag, u32 value1, u32 count1, const u32* elements1, u32 value2, u32 count2,
                   const u32* elements2);
u32 CharMsgSend54(u32 byte, const wchar* text);
// A count above 8 is cut to 8.
u32 CharMsgSend63(u32 agent, u32 count, const u32* skills);
u32 CharMsgSendC7(const wchar* text, u32 value);
