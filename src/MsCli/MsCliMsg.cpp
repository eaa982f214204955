// The mission channel on the game connection: 15 requests (0x8E-0x9D) and 64 server
// messages (0x173-0x1B3). A handler stub reads its decoded record (the message code, then
// every field in a 4-byte slot, strings and blocks in buffers of their largest size) and
// hands the fields to the step that does the work. Server data that a step cannot take (a
// map id beyond the map table, a slot or phase out of range) is logged and the message
// dropped; the connection is kept.
#include <string.h>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Map.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCliInt.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcModuleMsg.h"
#include "Net/Msg/MsgConn.h"
#include "Text/Text.h"

namespace {

// The formats are registered under this name, and the senders pass the same name.
const char kSrc[] = "MsCli";

using namespace GcModuleRecords;

// ---- request records ----

struct ReqNameValue {
    // Request structs start with the code and then mirror their format entry by entry. All members
    // are four bytes wide or arrays of a multiple of four, so no padding shifts the slots.
    u32 code;
    wchar name[20];
    u8 value[8];
};
struct ReqFeat {
    u32 code;
    u32 board;
    u32 list;
};
struct ReqClientId {
    u32 code;
    u8 id[16];
};
struct ReqLanguages {
    u32 code;
    u32 text;
    u32 audio;
};
struct ReqTournMatch {
    u32 code;
    u32 id;
    u32 match;
    u32 version;
};

// The first entry of a format is the message code; the rest describe the record's fields in order.
// Change a format together with the struct that kOut pairs with it.
const u32 kOut8E[] = {0x8E};
const u32 kOut8F[] = {0x8F};
const u32 kOut90[] = {0x90};
const u32 kOut91[] = {0x91, 0x1417, 0x805};
const u32 kOut92[] = {0x92};
const u32 kOut93[] = {0x93, 0x204, 0x104};
const u32 kOut94[] = {0x94, 0x404};
const u32 kOut96[] = {0x96};
const u32 kOut97[] = {0x97, 0x1005};
const u32 kOut98[] = {0x98, 0x104, 0x104};
// This request has no record struct. Its three words are the code, the byte count and a pointer to
// the bytes, as MsCliSendBitmap builds them.
const u32 kOut99[] = {0x99, 0x700B, 0x6};
const u32 kOut9A[] = {0x9A, 0x204};
const u32 kOut9B[] = {0x9B, 0x104};
const u32 kOut9C[] = {0x9C, 0x104};
const u32 kOut9D[] = {0x9D, 0x404, 0x204, 0x104};

// There are 16 codes from 0x8E to 0x9D but only 15 rows, as 0x95 has none.
const GcModuleOutFormat kOut[] = {
    GcModuleOut<RecEmpty>(kOut8E),
    GcModuleOut<RecEmpty>(kOut8F),
    GcModuleOut<RecEmpty>(kOut90),
    GcModuleOut<ReqNameValue>(kOut91),
    GcModuleOut<RecEmpty>(kOut92),
    GcModuleOut<ReqFeat>(kOut93),
    GcModuleOut<RecWord>(kOut94),
    GcModuleOut<RecEmpty>(kOut96),
    GcModuleOut<ReqClientId>(kOut97),
    GcModuleOut<ReqLanguages>(kOut98),
    {kOut99, 3, 0},  // sent as words
    GcModuleOut<RecWord>(kOut9A),
    GcModuleOut<RecWord>(kOut9B),
    GcModuleOut<RecWord>(kOut9C),
    GcModuleOut<ReqTournMatch>(kOut9D),
};

// ---- server message records ----

struct RecTourn {
    u32 code;
    // The handler passes the address of this member straight to the step, so MsCliTournWire must
    // stay laid out like the decoded slots.
    MsCliTournWire w;
};
struct RecTournEntry {
    u32 code;
    u32 id;
    u32 value;
    u32 state;
    // Twice as long as the 32 characters of MsCliTournEntry::name; a copy must be bounded by the
    // destination.
    wchar name[64];
};
struct RecTournParty {
    u32 code;
    MsCliTournPartyWire w;
};
struct RecName20 {
    u32 code;
    wchar name[20];
};
struct RecText122 {
    u32 code;
    wchar text[122];
};
struct RecClockStart {
    u32 code;
    wchar text[122];
    u32 flags;
    u32 elapsed;
    u32 duration;
};
struct RecClockText {
    u32 code;
    wchar text[122];
    u32 flag;
};
struct RecCharacter {
    u32 code;
    u8 id[16];
    wchar name[20];
    u32 value;
    // The number of bytes in use in data, which is sized for the largest block.
    u32 count;
    u8 data[1024];
};
struct RecFeat {
    u32 code;
    u32 board;
    u32 value;
    u32 list;
    u32 index;
    u32 value2;
    wchar text[64];
    // Says how many of the eight part buffers are filled; the others must not be read.
    u32 partCount;
    wchar parts[8][20];
};
struct RecMapLoad {
    u32 code;
    u32 fileId;
    u32 x;
    u32 y;
    // Decoded to keep the later fields in their slots; On197 does not pass it on.
    u32 plane;
    u32 heading;
    u32 music;
    u8 clock[8];
};
struct RecBytes {
    u32 code;
    // On198 hands this count on with the data, so only that many of the 1024 bytes reach the phase
    // buffer.
    u32 count;
    u8 data[1024];
};
struct RecEntry {
    u32 code;
    u32 agent;
    u32 mapId;
    u32 type;
    u32 district;
    u32 language;
    u32 observe;
};
struct RecObserve {
    u32 code;
    u32 gameId;
    u32 mapId;
    u32 rank;
    u32 bytes[3];
    u32 teamCount;
    MsCliObsWireTeam teams[2];
};
struct RecVersions {
    u32 code;
    u32 count;
    // Each pair is a map id followed by its manifest version, the order in which
    // MsCliManOnVersions reads it.
    u32 pairs[16][2];
};
struct RecProgressAdd {
    u32 code;
    u32 index;
    wchar text[122];
    wchar text2[122];
    u32 style;
    // Holds the bit pattern of a float, as does value below. Float() has to be applied before use;
    // a cast would turn 0x3F800000 into about 1.07 billion instead of 1.0.
    u32 rate;
    u32 value;
    u32 wordA;
    u32 wordB;
};
struct RecProgressSet {
    u32 code;
    u32 index;
    u32 style;
    u32 rate;
    u32 value;
    u32 wordA;
    u32 wordB;
};
struct RecProgressText {
    u32 code;
    u32 index;
    wchar text[122];
    wchar text2[122];
};
struct RecEntryLoad {
    u32 code;
    u32 agent;
    u32 mapId;
    u32 type;
    u32 district;
    u32 language;
    u32 observe;
    u32 fileId;
    u32 x;
    u32 y;
    // Not passed on by On1A6, but it holds the place of its slot.
    u32 plane;
    u32 heading;
    u32 music;
    wchar name[20];
    u8 clock[8];
};
struct RecConnect {
    u32 code;
    u8 block[24];
    u32 target;
    // Only the low byte counts: On1A7 sign-extends it.
    u32 territory;
    u32 mapId;
    u32 outpost;
    u32 connectWord;
};
struct RecScore {
    u32 code;
    u32 index;
    u32 flags;
    u32 limit;
    wchar text[122];
    u32 value;
    wchar text2[122];
    u32 value2;
    u32 byte1;
    u32 byte2;
};
struct RecPartyTeam {
    u32 code;
    u32 partyId;
    u32 value;
    u32 value2;
    wchar name[20];
};
struct RecTeam {
    u32 code;
    u32 partyId;
    u32 teamId;
    u32 flags;
    u32 colour;
    u32 number;
    wchar name[20];
};
struct RecGuildTeam {
    u32 code;
    u32 partyId;
    u32 cape[7];
    u32 value;
    u32 value2;
    wchar guildName[32];
    // One character more than MsnTeamGuildData::tag can hold.
    wchar tag[6];
};

MsCliCtx* Ctx() { return MsCliGetCtx(); }

// Keeps the low byte and extends its sign: 0xFF gives -1, 0x7F gives 127.
i32 SignedByte(u32 v) { return (i32)(i8)(u8)v; }

// Reinterprets the bits through memcpy, which avoids reading a u32 through a float pointer.
float Float(u32 bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Server data a step cannot take: logged, the message dropped, the connection kept.
int Drop(u32 code, const char* why) {
    LogPrintf(2, "MsCli: message 0x%X dropped: %s", code, why);
    // The same value as a handled message returns, so the caller sees no difference.
    return 1;
}

// The manifest cache has MSCLI_MAP_COUNT versions and asserts on a larger id, so server ids are
// tested before they get that far.
bool MapIdValid(u32 mapId) { return mapId < MSCLI_MAP_COUNT; }
// Zero is refused, and so is an id above the largest one that a file name can express.
bool FileIdValid(u32 fileId) { return fileId != 0 && fileId <= FILE_ID_NAME_MAX_ID; }

// ---- instance ----

int On173(void* r, void*) {
    MsCliSetInstanceFlags(Ctx(), ((RecWord*)r)->value);
    return 1;
}

int On181(void* r, void*) {
    const Rec4* m = (const Rec4*)r;
    MsCliCtx* c = Ctx();
    c->masks[MSCLI_MASK_ACCOUNT] = m->a;
    c->masks[MSCLI_MASK_PVP] = m->b;
    c->masks[MSCLI_MASK_EXTRA] = m->c;
    c->masks[MSCLI_MASK_FOURTH] = m->d;
    // Posted after all four masks are stored, so a window that reads them on this notice finds the
    // complete set.
    MsCliPost(MSCLI_NOTICE_CAMPAIGNS, nullptr);
    return 1;
}

int On182(void* r, void*) {
    MsCliSetCharacterName(((RecName20*)r)->name);
    return 1;
}

// The instance entry (with the given further travel flags). The ready step answers the first
// entry of a connection only: a repeated entry message sets nothing anew.
void SetEntered(MsCliCtx* c, u32 flags) {
    // Has to be read before the next line sets the bit, or no entry would ever count as new.
    bool anew = !(c->travelFlags & MSCLI_TRAVEL_ENTERED);
    // The further flags are added even on a repeated entry: 0x18B after 0x19B still sets
    // MSCLI_TRAVEL_ALT_ENTRY, but no second ready is sent.
    c->travelFlags |= flags | MSCLI_TRAVEL_ENTERED;
    if (anew) MsCliSendReady(c);
}

int On19B(void* r, void*) {
    const RecEntry* m = (const RecEntry*)r;
    if (!MapIdValid(m->mapId)) return Drop(m->code, "map id");
    // MSCLI_INSTANCE_NONE itself passes; only larger values are dropped.
    if (m->type > MSCLI_INSTANCE_NONE) return Drop(m->code, "instance type");
    MsCliCtx* c = Ctx();
    // The instance data is handed over before SetEntered, because that may send the ready answer
    // at once.
    MsCliEnterInstance(c, m->agent, m->mapId, m->type, m->district, m->language, m->observe);
    SetEntered(c, 0);
    return 1;
}

int On18B(void*, void*) {
    // This entry message brings no map or instance data, so only the travel flags change.
    SetEntered(Ctx(), MSCLI_TRAVEL_ALT_ENTRY);
    return 1;
}

int On1A6(void* r, void*) {
    const RecEntryLoad* m = (const RecEntryLoad*)r;
    // All three checks come before the first change, so a dropped message leaves the old instance
    // state untouched.
    if (!MapIdValid(m->mapId)) return Drop(m->code, "map id");
    if (!FileIdValid(m->fileId)) return Drop(m->code, "map file id");
    if (m->type > MSCLI_INSTANCE_NONE) return Drop(m->code, "instance type");
    MsCliCtx* c = Ctx();
    MsCliEnterInstance(c, m->agent, m->mapId, m->type, m->district, m->language, m->observe);
    MsCliSetServerClock(c, m->clock);
    MsCliSetCharacterName(m->name);
    // This handler does not go through SetEntered. The load starts directly, and the final 0 sets
    // it apart from the load of On197, which passes 1.
    MsCliMapLoadBegin(c, m->fileId, m->x, m->y, m->heading, m->music, 0);
    return 1;
}

int On1B2(void* r, void*) {
    u32 district = ((RecWord*)r)->value;
    Ctx()->district = (i32)district;
    // The district travels in the pointer value itself. A receiver casts it back and must not
    // dereference it.
    MsCliPost(MSCLI_NOTICE_DISTRICT, (const void*)(uintptr_t)district);
    return 1;
}

int On189(void* r, void*) {
    Ctx()->teamEventCount = ((RecWord*)r)->value;
    return 1;
}

int On1AD(void* r, void*) {
    ItCliEnableFileNotices();
    Ctx()->summaryWord = ((RecWord*)r)->value;
    return 1;
}

// ---- collected text ----

void CollectedAppend(MsCliCtx* c, const wchar* piece) {
    u32 n = StrLenW(piece);
    for (u32 i = 0; i < n; i++) c->text.Add(piece[i]);
}

int On1B1(void* r, void*) {
    CollectedAppend(Ctx(), ((RecText122*)r)->text);
    return 1;
}

int On17F(void* r, void*) {
    MsCliCtx* c = Ctx();
    // Also needed when no piece has arrived: the notice then carries an empty string instead of
    // whatever an empty array holds.
    c->text.Add(0);
    MsCliScreenMessage n = {c->text.data, nullptr, 0, -1.0f, ((RecWord*)r)->value ? 0xFF00FF00u : 0xFFFF0000u};
    MsCliPost(MSCLI_NOTICE_SCREEN_MESSAGE, &n);
    // Freed only after the post, because the notice points into the array. The next collected text
    // starts empty.
    c->text.FreeStorage();
    return 1;
}

int On180(void*, void*) {
    MsCliCtx* c = Ctx();
    c->text.Add(0);
    const wchar* text = c->text.data;
    // The payload is the address of the text pointer, not the text, so a receiver has one more
    // level to follow.
    MsCliPost(MSCLI_NOTICE_COLLECTED_TEXT, &text);
    c->text.FreeStorage();
    return 1;
}

// ---- notices passed through ----

int On18A(void* r, void*) {
    const RecCharacter* m = (const RecCharacter*)r;
    MsCliCharacterNotice n;
    // The id is copied into the notice, but name and data point into the decoded record, so a
    // receiver must copy them if it needs them after this handler.
    memcpy(n.characterId, m->id, 16);
    n.name = m->name;
    n.value = m->value;
    n.bytes = m->count;
    n.data = m->data;
    MsCliPost(MSCLI_NOTICE_CHARACTER_DATA, &n);
    return 1;
}

int On18C(void*, void*) {
    // The answer to the server goes out before the windows are told, so nothing that they do on
    // the notice can delay it.
    MsCliSendEmpty(0x90);
    MsCliPost(MSCLI_NOTICE_CREATE_CHARACTER, nullptr);
    return 1;
}

int On18D(void* r, void*) {
    u32 value = ((RecWord*)r)->value;
    // Passes the address of a local, unlike On1B2, which puts its value in the pointer. Each
    // notice code fixes which form its receiver must expect.
    MsCliPost(MSCLI_NOTICE_VALUE_94, &value);
    return 1;
}

int On18E(void* r, void*) {
    u32 value = ((RecWord*)r)->value;
    MsCliPost(MSCLI_NOTICE_VALUE_96, &value);
    return 1;
}

// Accepts the message and ignores its word. The row in kIn still gives the code a format, so its
// bytes can be decoded.
int On18F(void*, void*) { return 1; }

int On196(void* r, void*) {
    // Only the value 2 gives a second word of 1; any other value gives 0. The first word is fixed
    // at 0.
    u32 n[2] = {0, ((RecWord*)r)->value == 2 ? 1u : 0u};
    MsCliPost(MSCLI_NOTICE_VALUE_97, n);
    return 1;
}

int On1B3(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    // Copied so that the payload starts at the first value and not at the message code.
    u32 n[3] = {m->a, m->b, m->c};
    MsCliPost(MSCLI_NOTICE_SUMMARY, n);
    return 1;
}

int On19E(void* r, void*) {
    const CodedString* text = ((RecText122*)r)->text;
    // The box decodes the text as it stands: one that does not parse would end the decoder.
    if (!TextIsValidCoded(text)) return Drop(0x19E, "message box text is no coded string");
    MsCliPost(MSCLI_NOTICE_MESSAGE_BOX, &text);
    return 1;
}

// ---- environment, music, load ----

int On191(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    // The third word is an integer scaled by 0.001: 1500 becomes 1.5.
    MapFadeEnvironment(m->a, m->b, (float)m->c * 0.001f);
    return 1;
}

int On19C(void* r, void*) {
    GcSetServerLoad(((RecWord*)r)->value);
    return 1;
}

int On19D(void* r, void*) {
    AvPlayAreaMusic(((RecWord*)r)->value);
    return 1;
}

// The index is the slot in the list handed to MapStartFireworks. File 277110 fills slots 1, 3 and
// 4 on purpose of position, so duplicates must not be removed.
const u32 kFireworksFiles[6] = {158346, 277110, 33265, 277110, 277110, 158358};

int On1AC(void* r, void*) {
    u32 mode = ((RecWord*)r)->value;
    // Mode 2 stops the fireworks, 0 and 1 start them and are passed on, and larger values are
    // ignored without a log entry.
    if (mode == 2) {
        MapStopFireworks();
    } else if (mode < 2) {
        // The pointers in files refer to these stack buffers, so both arrays are declared in the
        // scope of the call that uses them.
        wchar names[6][FILE_ID_NAME_CHARS];
        const wchar* files[6];
        for (u32 i = 0; i < 6; i++) {
            FileMakeIdName(kFireworksFiles[i], names[i]);
            files[i] = names[i];
        }
        MapStartFireworks(files, mode);
    }
    return 1;
}

// ---- travel ----

int On190(void*, void*) {
    MsCliOnInGame(Ctx());
    return 1;
}

int On193(void* r, void*) {
    u32 mapId = ((RecWord*)r)->value;
    // Unlike the entry handlers, this one has only a RecWord, so the code for the log is written
    // out.
    if (!MapIdValid(mapId)) return Drop(0x193, "map id");
    OnErrorRedirect(mapId);
    return 1;
}

int On197(void* r, void*) {
    const RecMapLoad* m = (const RecMapLoad*)r;
    if (!FileIdValid(m->fileId)) return Drop(m->code, "map file id");
    MsCliCtx* c = Ctx();
    // The clock goes in before the load begins, as in On1A6, so the load starts with the new
    // server time.
    MsCliSetServerClock(c, m->clock);
    MsCliMapLoadBegin(c, m->fileId, m->x, m->y, m->heading, m->music, 1);
    return 1;
}

int On1A7(void* r, void*) {
    const RecConnect* m = (const RecConnect*)r;
    // The territory can be negative: a wire byte of 0xFE reaches the step as -2.
    MsCliOnDeferredConnect(Ctx(), m->block, m->target, SignedByte(m->territory), m->mapId, m->outpost, m->connectWord);
    return 1;
}

// ---- clock and progress ----

int On184(void*, void*) {
    MsCliClockRemove(Ctx());
    return 1;
}

int On185(void* r, void*) {
    MsCliClockSetTime(Ctx(), ((RecWord*)r)->value);
    return 1;
}

int On186(void* r, void*) {
    const RecClockStart* m = (const RecClockStart*)r;
    MsCliClockStart(Ctx(), m->text, m->flags, m->elapsed, m->duration);
    return 1;
}

int On187(void* r, void*) {
    MsCliClockStop(Ctx(), ((RecWord*)r)->value);
    return 1;
}

int On188(void* r, void*) {
    const RecClockText* m = (const RecClockText*)r;
    MsCliClockSetText(Ctx(), m->text, m->flag);
    return 1;
}

int On1A2(void* r, void*) {
    const RecProgressAdd* m = (const RecProgressAdd*)r;
    // The step reports a bad or occupied slot by returning false. Changing an existing bar is the
    // work of 0x1A4 and 0x1A5, not of a second add.
    if (!MsCliProgressAdd(Ctx(), m->index, m->text, m->text2, SignedByte(m->style), Float(m->rate), Float(m->value),
                          m->wordA, m->wordB))
        return Drop(m->code, "progress slot out of range or in use");
    return 1;
}

int On1A3(void* r, void*) {
    if (!MsCliProgressRemove(Ctx(), ((RecWord*)r)->value)) return Drop(0x1A3, "no such progress bar");
    return 1;
}

int On1A4(void* r, void*) {
    const RecProgressSet* m = (const RecProgressSet*)r;
    // Only the numbers change here; the two texts have their own message, 0x1A5.
    if (!MsCliProgressSet(Ctx(), m->index, SignedByte(m->style), Float(m->rate), Float(m->value), m->wordA, m->wordB))
        return Drop(m->code, "no such progress bar");
    return 1;
}

int On1A5(void* r, void*) {
    const RecProgressText* m = (const RecProgressText*)r;
    if (!MsCliProgressSetText(Ctx(), m->index, m->text, m->text2)) return Drop(m->code, "no such progress bar");
    return 1;
}

// ---- observable games ----

int On19F(void* r, void*) {
    const RecObserve* m = (const RecObserve*)r;
    // Both team records are passed with teamCount, which says how many hold data. Games arrive one
    // per message, and 0x1A0 then commits them.
    MsCliObserveAddGame(Ctx(), m->gameId, m->mapId, m->rank, m->bytes, m->teamCount, m->teams);
    return 1;
}

int On1A0(void*, void*) {
    MsCliObserveCommit(Ctx());
    return 1;
}

// ---- feats ----

int On194(void* r, void*) {
    const RecFeat* m = (const RecFeat*)r;
    // The parts go over as rows of 20 characters, with partCount as their number.
    MsCliFeatAdd(Ctx(), m->board, m->value, m->list, m->index, m->value2, m->text, m->partCount, m->parts);
    return 1;
}

int On195(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    MsCliFeatComplete(Ctx(), m->a, m->b);
    return 1;
}

// ---- tournaments ----

int On174(void*, void*) {
    // Opens a rebuild, which 0x175 closes. The add and remove messages have handlers of their own
    // and can arrive inside or outside that pair.
    if (!MsCliTournBeginRebuild(Ctx())) return Drop(0x174, "tournament rebuild already running");
    return 1;
}

int On175(void*, void*) {
    if (!MsCliTournEndRebuild(Ctx())) return Drop(0x175, "no tournament rebuild running");
    return 1;
}

int On176(void* r, void*) {
    if (!MsCliTournAdd(Ctx(), &((RecTourn*)r)->w, false)) return Drop(0x176, "tournament id");
    return 1;
}

int On179(void* r, void*) {
    // The record and the step are the same as for 0x176; only the last argument turns the add into
    // a replacement.
    if (!MsCliTournAdd(Ctx(), &((RecTourn*)r)->w, true)) return Drop(0x179, "no such tournament");
    return 1;
}

int On177(void* r, void*) {
    if (!MsCliTournRemove(Ctx(), ((RecWord*)r)->value)) return Drop(0x177, "no such tournament");
    return 1;
}

int On178(void* r, void*) {
    if (!MsCliTournClearMatches(Ctx(), ((RecWord*)r)->value)) return Drop(0x178, "no such tournament");
    return 1;
}

int On17A(void* r, void*) {
    const RecTournEntry* m = (const RecTournEntry*)r;
    // The three entry steps return nothing, so unlike the tournament handlers these have no
    // refusal to log.
    MsCliTournEntryAdd(Ctx(), m->id, m->value, m->state, m->name);
    return 1;
}

int On17B(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    MsCliTournEntryRemove(Ctx(), m->a, m->b);
    return 1;
}

int On17C(void* r, void*) {
    const RecTournEntry* m = (const RecTournEntry*)r;
    MsCliTournEntryUpdate(Ctx(), m->id, m->value, m->state, m->name);
    return 1;
}

int On17D(void* r, void*) {
    // Parties arrive one per message without naming a match. The following 0x17E supplies the
    // tournament id, the match and the version for those staged.
    MsCliTournStageParty(Ctx(), &((RecTournParty*)r)->w);
    return 1;
}

int On17E(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    MsCliTournCommitParties(Ctx(), m->a, m->b, m->c);
    return 1;
}

// ---- manifests ----

int On198(void* r, void*) {
    const RecBytes* m = (const RecBytes*)r;
    // A manifest comes as 0x19A to open a phase, 0x198 for its bytes, in as many pieces as it
    // takes, and 0x199 to start the download.
    if (!MsCliManAppend(Ctx(), m->count, m->data)) return Drop(m->code, "manifest bytes outside a phase");
    return 1;
}

int On199(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    // Checked here because the id is kept until the download ends, when MsCliManCacheSet would
    // assert on one out of range.
    if (!MapIdValid(m->b)) return Drop(m->code, "map id");
    // The kind, m->a, needs no check here: MsCliManStart refuses unknown ones before it indexes
    // its table.
    if (!MsCliManStart(Ctx(), m->a, m->b, m->c)) return Drop(m->code, "manifest not possible now");
    return 1;
}

int On19A(void* r, void*) {
    if (!MsCliManBeginPhase(Ctx(), ((RecWord*)r)->value)) return Drop(0x19A, "Invalid manifest phase");
    return 1;
}

int On1A1(void* r, void*) {
    const RecVersions* m = (const RecVersions*)r;
    // No map id check is needed: the step logs and skips a bad id, and the remaining pairs still
    // count.
    MsCliManOnVersions(Ctx(), m->count, m->pairs);
    return 1;
}

// ---- teams and scores ----

int On192(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    MsCliTeamEventText(m->a, m->b);
    return 1;
}

int On1AE(void* r, void*) {
    const RecPartyTeam* m = (const RecPartyTeam*)r;
    // False means that the step had no team to attach the data to, so the team message 0x1AF has
    // to come first for a party id.
    if (!MsnTeamSetParty(Ctx(), m->partyId, m->value, m->value2, m->name)) return Drop(m->code, "no party team");
    return 1;
}

int On1AF(void* r, void*) {
    const RecTeam* m = (const RecTeam*)r;
    if (!MsnTeamAdd(Ctx(), m->partyId, m->teamId, m->flags, m->colour, m->number, m->name))
        return Drop(m->code, "party id in use");
    return 1;
}

int On1B0(void* r, void*) {
    const RecGuildTeam* m = (const RecGuildTeam*)r;
    if (!MsnTeamSetGuild(Ctx(), m->partyId, m->cape, m->value, m->value2, m->guildName, m->tag))
        return Drop(m->code, "no guild team");
    return 1;
}

int On1A8(void* r, void*) {
    const RecScore* m = (const RecScore*)r;
    MsnScoreAdd(Ctx(), m->index, m->flags, m->limit, m->text, m->value, m->text2, m->value2, m->byte1, m->byte2);
    return 1;
}

int On1A9(void* r, void*) {
    MsnScoreRemove(Ctx(), ((RecWord*)r)->value);
    return 1;
}

int On1AA(void* r, void*) {
    // The message brings a second word that is decoded but not used; On1AB passes on both of its
    // words.
    MsnScoreResume(Ctx(), ((Rec2*)r)->a);
    return 1;
}

int On1AB(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    MsnScoreStop(Ctx(), m->a, m->b);
    return 1;
}

// ---- the formats ----

const u32 kIn173[] = {0x173, 0x104};
const u32 kIn174[] = {0x174};
const u32 kIn175[] = {0x175};
// Same entries as kIn179 apart from the code, because both messages fill a RecTourn; keep the two
// in step.
const u32 kIn176[] = {0x176, 0x404, 0x104, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x104, 0x104, 0x104,
                      0x104, 0x104, 0x204, 0x204, 0x204, 0x204, 0x204, 0x404, 0x104, 0x104, 0x404, 0x104};
const u32 kIn177[] = {0x177, 0x404};
const u32 kIn178[] = {0x178, 0x404};
const u32 kIn179[] = {0x179, 0x404, 0x104, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x104, 0x104, 0x104,
                      0x104, 0x104, 0x204, 0x204, 0x204, 0x204, 0x204, 0x404, 0x104, 0x104, 0x404, 0x104};
// Shares RecTournEntry with kIn17C, so these two formats must also change together.
const u32 kIn17A[] = {0x17A, 0x404, 0x204, 0x104, 0x4017};
const u32 kIn17B[] = {0x17B, 0x404, 0x204};
const u32 kIn17C[] = {0x17C, 0x404, 0x204, 0x104, 0x4017};
const u32 kIn17D[] = {0x17D, 0x204, 0x4017, 0x617, 0x204, 0x104, 0x104, 0x104, 0x104, 0x204, 0x204,
                      0x104, 0x104, 0x104,  0x104, 0x204, 0x204, 0x404, 0x404, 0x404, 0x104};
const u32 kIn17E[] = {0x17E, 0x404, 0x204, 0x104};
const u32 kIn17F[] = {0x17F, 0x104};
const u32 kIn180[] = {0x180};
const u32 kIn181[] = {0x181, 0x104, 0x104, 0x104, 0x104};
const u32 kIn182[] = {0x182, 0x1417};
const u32 kIn184[] = {0x184};
const u32 kIn185[] = {0x185, 0x404};
const u32 kIn186[] = {0x186, 0x7A17, 0x104, 0x404, 0x404};
const u32 kIn187[] = {0x187, 0x404};
const u32 kIn188[] = {0x188, 0x7A17, 0x104};
const u32 kIn189[] = {0x189, 0x404};
// The last two entries fill count and data, the variable block at the end of RecCharacter.
const u32 kIn18A[] = {0x18A, 0x1005, 0x1417, 0x204, 0x4000B, 0x6};
const u32 kIn18B[] = {0x18B};
const u32 kIn18C[] = {0x18C};
const u32 kIn18D[] = {0x18D, 0x404};
const u32 kIn18E[] = {0x18E, 0x104};
const u32 kIn18F[] = {0x18F, 0x204};
const u32 kIn190[] = {0x190};
const u32 kIn191[] = {0x191, 0x204, 0x204, 0x404};
const u32 kIn192[] = {0x192, 0x104, 0x404};
const u32 kIn193[] = {0x193, 0x204};
// The last two entries stand for partCount and the text of a part, which is listed once however
// many parts follow.
const u32 kIn194[] = {0x194, 0x204, 0x104, 0x104, 0x104, 0x404, 0x4017, 0x80C, 0x1417};
const u32 kIn195[] = {0x195, 0x204, 0x104};
const u32 kIn196[] = {0x196, 0x104};
// Six entries after the code fill seven fields, since x and y share one entry. Compare slots, not
// entries, when checking this against RecMapLoad.
const u32 kIn197[] = {0x197, 0x404, 0x12, 0x204, 0x104, 0x104, 0x805};
const u32 kIn198[] = {0x198, 0x4000B, 0x6};
const u32 kIn199[] = {0x199, 0x104, 0x204, 0x404};
const u32 kIn19A[] = {0x19A, 0x104};
const u32 kIn19B[] = {0x19B, 0x50, 0x204, 0x104, 0x404, 0x104, 0x104};
const u32 kIn19C[] = {0x19C, 0x404};
const u32 kIn19D[] = {0x19D, 0x204};
const u32 kIn19E[] = {0x19E, 0x7A17};
// The entries after 0x20C, which fills teamCount, describe one MsCliObsWireTeam and are listed
// once for both teams.
const u32 kIn19F[] = {0x19F, 0x404, 0x204, 0x204, 0x104, 0x104, 0x104, 0x20C, 0x104,
                      0x104, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104, 0x3017};
const u32 kIn1A0[] = {0x1A0};
const u32 kIn1A1[] = {0x1A1, 0x100C, 0x204, 0x404};
const u32 kIn1A2[] = {0x1A2, 0x104, 0x7A17, 0x7A17, 0x104, 0x404, 0x404, 0x404, 0x404};
const u32 kIn1A3[] = {0x1A3, 0x104};
const u32 kIn1A4[] = {0x1A4, 0x104, 0x104, 0x404, 0x404, 0x404, 0x404};
const u32 kIn1A5[] = {0x1A5, 0x104, 0x7A17, 0x7A17};
// The entry fields of kIn19B and the load fields of kIn197, with the character name placed before
// the closing clock bytes.
const u32 kIn1A6[] = {0x1A6, 0x50, 0x204, 0x104, 0x404, 0x104, 0x104, 0x404, 0x12, 0x204, 0x104, 0x104, 0x1417, 0x805};
const u32 kIn1A7[] = {0x1A7, 0x1805, 0x404, 0x104, 0x204, 0x104, 0x404};
const u32 kIn1A8[] = {0x1A8, 0x104, 0x104, 0x404, 0x7A17, 0x404, 0x7A17, 0x404, 0x104, 0x104};
const u32 kIn1A9[] = {0x1A9, 0x104};
const u32 kIn1AA[] = {0x1AA, 0x104, 0x404};
const u32 kIn1AB[] = {0x1AB, 0x104, 0x404};
const u32 kIn1AC[] = {0x1AC, 0x104};
const u32 kIn1AD[] = {0x1AD, 0x404};
const u32 kIn1AE[] = {0x1AE, 0x204, 0x404, 0x404, 0x1417};
const u32 kIn1AF[] = {0x1AF, 0x204, 0x404, 0x104, 0x104, 0x104, 0x1417};
const u32 kIn1B0[] = {0x1B0, 0x204, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104, 0x404, 0x404, 0x2017, 0x617};
const u32 kIn1B1[] = {0x1B1, 0x7A17};
const u32 kIn1B2[] = {0x1B2, 0x404};
const u32 kIn1B3[] = {0x1B3, 0x204, 0x104, 0x404};

// Each row ties a format, a record type and a handler together. The handlers cast an untyped
// pointer, so the compiler cannot notice a row whose record is not the one its handler reads. Code
// 0x183 has no row, hence 64 rows for a range of 65 codes.
const GcModuleInFormat kIn[] = {
    GcModuleIn<RecWord>(kIn173, On173),        GcModuleIn<RecEmpty>(kIn174, On174),
    GcModuleIn<RecEmpty>(kIn175, On175),       GcModuleIn<RecTourn>(kIn176, On176),
    GcModuleIn<RecWord>(kIn177, On177),        GcModuleIn<RecWord>(kIn178, On178),
    GcModuleIn<RecTourn>(kIn179, On179),       GcModuleIn<RecTournEntry>(kIn17A, On17A),
    GcModuleIn<Rec2>(kIn17B, On17B),           GcModuleIn<RecTournEntry>(kIn17C, On17C),
    GcModuleIn<RecTournParty>(kIn17D, On17D),  GcModuleIn<Rec3>(kIn17E, On17E),
    GcModuleIn<RecWord>(kIn17F, On17F),        GcModuleIn<RecEmpty>(kIn180, On180),
    GcModuleIn<Rec4>(kIn181, On181),           GcModuleIn<RecName20>(kIn182, On182),
    GcModuleIn<RecEmpty>(kIn184, On184),       GcModuleIn<RecWord>(kIn185, On185),
    GcModuleIn<RecClockStart>(kIn186, On186),  GcModuleIn<RecWord>(kIn187, On187),
    GcModuleIn<RecClockText>(kIn188, On188),   GcModuleIn<RecWord>(kIn189, On189),
    GcModuleIn<RecCharacter>(kIn18A, On18A),   GcModuleIn<RecEmpty>(kIn18B, On18B),
    GcModuleIn<RecEmpty>(kIn18C, On18C),       GcModuleIn<RecWord>(kIn18D, On18D),
    GcModuleIn<RecWord>(kIn18E, On18E),        GcModuleIn<RecWord>(kIn18F, On18F),
    GcModuleIn<RecEmpty>(kIn190, On190),       GcModuleIn<Rec3>(kIn191, On191),
    GcModuleIn<Rec2>(kIn192, On192),           GcModuleIn<RecWord>(kIn193, On193),
    GcModuleIn<RecFeat>(kIn194, On194),        GcModuleIn<Rec2>(kIn195, On195),
    GcModuleIn<RecWord>(kIn196, On196),        GcModuleIn<RecMapLoad>(kIn197, On197),
    GcModuleIn<RecBytes>(kIn198, On198),       GcModuleIn<Rec3>(kIn199, On199),
    GcModuleIn<RecWord>(kIn19A, On19A),        GcModuleIn<RecEntry>(kIn19B, On19B),
    GcModuleIn<RecWord>(kIn19C, On19C),        GcModuleIn<RecWord>(kIn19D, On19D),
    GcModuleIn<RecText122>(kIn19E, On19E),     GcModuleIn<RecObserve>(kIn19F, On19F),
    GcModuleIn<RecEmpty>(kIn1A0, On1A0),       GcModuleIn<RecVersions>(kIn1A1, On1A1),
    GcModuleIn<RecProgressAdd>(kIn1A2, On1A2), GcModuleIn<RecWord>(kIn1A3, On1A3),
    GcModuleIn<RecProgressSet>(kIn1A4, On1A4), GcModuleIn<RecProgressText>(kIn1A5, On1A5),
    GcModuleIn<RecEntryLoad>(kIn1A6, On1A6),   GcModuleIn<RecConnect>(kIn1A7, On1A7),
    GcModuleIn<RecScore>(kIn1A8, On1A8),       GcModuleIn<RecWord>(kIn1A9, On1A9),
    GcModuleIn<Rec2>(kIn1AA, On1AA),           GcModuleIn<Rec2>(kIn1AB, On1AB),
    GcModuleIn<RecWord>(kIn1AC, On1AC),        GcModuleIn<RecWord>(kIn1AD, On1AD),
    GcModuleIn<RecPartyTeam>(kIn1AE, On1AE),   GcModuleIn<RecTeam>(kIn1AF, On1AF),
    GcModuleIn<RecGuildTeam>(kIn1B0, On1B0),   GcModuleIn<RecText122>(kIn1B1, On1B1),
    GcModuleIn<RecWord>(kIn1B2, On1B2),        GcModuleIn<Rec3>(kIn1B3, On1B3),
};

// The two assertions catch a row that was lost or added, but not a row that pairs the wrong
// format, record or handler.
static_assert(sizeof(kOut) / sizeof(kOut[0]) == 15, "15 requests");
static_assert(sizeof(kIn) / sizeof(kIn[0]) == 64, "64 server messages");

}  // namespace

// Has to run before the senders and handlers can be of use, since it makes both tables known under
// the module's name.
void MsCliMsgRegister() { GcModuleRegister(kSrc, kOut, kIn); }

// ---- senders ----

void MsCliSend(const void* record, u32 bytes) { GcModuleSend(kSrc, record, bytes); }

void MsCliSendEmpty(u32 code) {
    RecEmpty r = {code};
    MsCliSend(&r, sizeof r);
}

void MsCliSendReadyLanguages(u32 text, u32 audio) {
    ReqLanguages r = {0x98, text, audio};
    MsCliSend(&r, sizeof r);
}

void MsCliSendClientId() {
    ReqClientId r;
    r.code = 0x97;
    // Fills all 16 bytes behind the code, so the record needs no clearing first.
    GcGetClientId(r.id);
    MsCliSend(&r, sizeof r);
}

void MsCliSendFeatRequest(u32 board, u32 list) {
    ReqFeat r = {0x93, board, list};
    MsCliSend(&r, sizeof r);
}

void MsCliSendObserveGame(u32 gameId) {
    RecWord r = {0x94, gameId};
    MsCliSend(&r, sizeof r);
}

void MsCliSendBitmap(const u8* bitmap, u32 bytes) {
    ED_ASSERT(bytes <= MSCLI_MANIFEST_BITMAP_BYTES, kSrc, __LINE__);
    // The connection is looked up here because this request bypasses MsCliSend; without one
    // nothing is sent.
    if (MsgConn* conn = GcModuleGameConn(kSrc, 0x99)) {
        // The words are pointer-sized, since a pointer would not fit a 4-byte record slot on a
        // 64-bit build. The bitmap has to stay valid during the call.
        uintptr_t words[3] = {0x99, bytes, (uintptr_t)bitmap};
        MsgConnSendWords(conn, words, 3);
    }
}

void MsCliSendManifestMap(u32 mapId) {
    RecWord r = {0x9A, mapId};
    MsCliSend(&r, sizeof r);
}

void MsCliSendTournMatch(u32 id, u32 match, u32 version) {
    ReqTournMatch r = {0x9D, id, match, version};
    MsCliSend(&r, sizeof r);
}

void MsCliSendNameValue(const wchar* name, const u8 value[8]) {
    ReqNameValue r;
    // Clears the tail of the name buffer, so that a short name is not followed by leftover stack
    // contents.
    memset(&r, 0, sizeof r);
    r.code = 0x91;
    // A null name is sent as an empty one.
    StrCopyW(r.name, name ? name : u"", 20);
    memcpy(r.value, value, 8);
    MsCliSend(&r, sizeof r);
}

namespace {

void SetLanguage(u32 code, u32 message) {
    if (code > 10) return;
    // The server is told only while the client is in an instance. The cache reset below happens in
    // either case.
    if (MsCliGetCtx()->instanceFlags & MSCLI_INSTANCE_FLAG_IN_INSTANCE) {
        RecWord r = {message, code};
        MsCliSend(&r, sizeof r);
    }
    // Empties the bitmap, restarts its 24 hours and saves at once. The stored versions stay, so
    // maps that still match regain their bits at the next version list.
    MsCliManCacheReset();
}

}  // namespace

// Text and audio differ only in the message code, 0x9B here and 0x9C below. Each of them resets
// the shared manifest bitmap.
void MsCliSetTextLanguage(u32 code) { SetLanguage(code, 0x9B); }

void MsCliSetAudioLanguage(u32 code) { SetLanguage(code, 0x9C); }
