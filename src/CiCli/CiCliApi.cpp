// The cinematics client: its context in property slot 12, the server's cinematic messages
// (0x100-0x107 on the game channel), the skip request (0x69) and the playback lifecycle.
#include <math.h>
#include <string.h>

#include <vector>

#include "Av/Av.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "CiCli/CiCli.h"
#include "CiCli/CiCliScript.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Map/Map.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"

namespace {

// A script longer than 256 KiB is no script a server sends: its further blocks are dropped
// rather than collected without end.
enum : u32 { kScriptBlockLimit = 1024, kNameLimit = 80, kScriptLimit = 0x40000 };

// The context exists once per property slot. A non-null script means a cinematic exists, whether
// or not it plays yet. The context owns the script, and EndPlayback is the normal way to let go of
// it.
struct CiCliContext {
    u32 agent = 0;  // the cinematic agent
    CiCliScript* script = nullptr;
    // Script bytes collected from 0x106 blocks until an empty block closes them.
    std::vector<u8> pending;
};

CiCliContext* Ctx();

// The agent the server announces with the cinematic extension slot, kept while it exists.
void AgentCallback(const AgNotifyRecord* r, i32) {
    if (r->kind == AG_NOTIFY_CREATED)
        Ctx()->agent = r->agent;
    else if (r->kind == AG_NOTIFY_REMOVED)
        Ctx()->agent = 0;
}

void AgentFactory(u32 agent, u32, u32 flag, AgNotifyCallback* callback, void** object, float*, u32*) {
    *callback = AgentCallback;
    *object = nullptr;
    if (flag) {
        LogPrintf(2, "CiCli: cinematic agent %u announced with flag %u, not kept", agent, flag);
        return;
    }
    Ctx()->agent = agent;
}

// Serves both as the slot's registered creator and as the fallback Ctx calls itself when the slot
// is still empty.
void* CreateSlot() {
    AgRegisterExtension(AG_SLOT_CINEMATIC, AgentFactory);
    return new CiCliContext();
}
void DestroySlot(void* object) {
    CiCliContext* c = (CiCliContext*)object;
    CiCliScriptDestroy(c->script);
    delete c;
}

CiCliContext* Ctx() {
    CiCliContext* c = (CiCliContext*)PropGet(PROP_SLOT_CINEMATICS);
    if (!c) {
        c = (CiCliContext*)CreateSlot();
        PropSet(PROP_SLOT_CINEMATICS, c);
    }
    return c;
}

// Logs and returns 1, the value the handlers also return on success, so a refused message still
// counts as handled.
int Drop(u32 code, const char* why) {
    LogPrintf(2, "CiCli: message 0x%X dropped: %s", code, why);
    return 1;
}

// Steps over the record's leading u32, so index 0 is the first field after it.
const u32* Words(void* record) { return (const u32*)record + 1; }

// A cinematic plays: background downloads wait (the downloader refuses new tracked requests
// while paused) and are asked for again at its end.
u32 g_playing;

// Needs c->script set and not yet playing. The map and avatar calls here are undone once by
// EndPlayback, so a second call for the same script would leave them unbalanced.
void BeginPlayback(CiCliContext* c, u32 notify) {
    CiCliScriptStart(c->script);
    MapBeginCinematic();
    AvEnterCinematic();  // the manager's cinematic flag, one hiding level and shadow level 1
    CiCliPost(CICLI_NOTICE_STARTED, (void*)(uintptr_t)notify);
    // g_playing pairs the pause with a single resume in EndPlayback.
    if (!g_playing) {
        g_playing = 1;
        DnSetPaused(1);
    }
}

void EndPlayback(CiCliContext* c, bool notify) {
    if (!c->script) return;
    CiCliScriptRestoreSound(c->script);
    // A script that was built but never started by 0x105 has not entered the map and avatar
    // cinematic modes, so there is nothing to leave.
    if (c->script->flags & CICLI_SCRIPT_PLAYING) {
        MapEndCinematic();
        AvLeaveCinematic();
    }
    CiCliScript* s = c->script;
    // Cleared before the script is destroyed and the notice goes out, so a listener that asks
    // CiCliIsRunning gets 0 and none can reach the dying script.
    c->script = nullptr;
    CiCliScriptDestroy(s);
    if (notify) CiCliPost(CICLI_NOTICE_ENDED, nullptr);
    if (g_playing) {
        g_playing = 0;
        DnSetPaused(0);
    }
}

// A new cinematic while one exists: the old one is flushed and ended first.
void EndRunning(CiCliContext* c) {
    if (!c->script) return;
    LogPrintf(0, "Cinematic already running (map #%d)", (int)MapGetId());
    CiCliScriptFlush(c->script);
    EndPlayback(c, true);
}

int OnFlush(void*, void*) {
    CiCliContext* c = Ctx();
    if (c->script) CiCliScriptFlush(c->script);
    return 1;
}

int OnPair(void* record, void*) {
    CiCliContext* c = Ctx();
    if (!c->script || !(c->script->flags & CICLI_SCRIPT_PLAYING)) return 1;
    // The pair lives in this stack frame, so its pointer is good only until the handler returns.
    u32 pair[2] = {Words(record)[0], Words(record)[1]};
    CiCliPost(CICLI_NOTICE_SERVER_PAIR, pair);
    return 1;
}

int OnTrigger(void* record, void*) {
    CiCliContext* c = Ctx();
    if (!c->script) return Drop(0x102, "no cinematic");
    CiCliScriptFireTrigger(c->script, Words(record)[0]);
    return 1;
}

// Starts a cinematic built from no script bytes and plays it at once, without waiting for 0x105.
int OnStartEmpty(void* record, void*) {
    CiCliContext* c = Ctx();
    EndRunning(c);
    c->script = CiCliScriptCreate(0, nullptr);
    // Half-collected blocks must not become the head of the next script. The swap also gives the
    // memory back, which clear() would not.
    std::vector<u8>().swap(c->pending);
    BeginPlayback(c, 0);
    if (Words(record)[0]) CiCliPost(CICLI_NOTICE_EMPTY_STARTED, nullptr);
    return 1;
}

int OnCharacter(void* record, void*) {
    CiCliContext* c = Ctx();
    if (!c->script) return Drop(0x104, "no cinematic");
    const u32* w = Words(record);
    const wchar* name = (const wchar*)(w + 2);
    // Reads at most 81 characters, so an unterminated name cannot run on. An 80-character name
    // stops at its terminator with n = 80 and passes; one more character makes n = 81 and the
    // message is dropped.
    u32 n = 0;
    while (n <= kNameLimit && name[n]) n++;
    if (n > kNameLimit) return Drop(0x104, "name longer than 80 characters");
    CiCliScriptAddCharacter(c->script, w[0], w[1] & 0xFFFF, name);
    return 1;
}

int OnPlay(void*, void*) {
    CiCliContext* c = Ctx();
    if (!c->script) return Drop(0x105, "no cinematic");
    if (c->script->flags & CICLI_SCRIPT_PLAYING) return Drop(0x105, "the cinematic already plays");
    BeginPlayback(c, 1);
    return 1;
}

// Non-empty blocks are appended to pending and an empty one builds the script, which then waits
// for 0x105. Even the first block ends a cinematic that still exists.
int OnScriptData(void* record, void*) {
    CiCliContext* c = Ctx();
    const u32* w = Words(record);
    u32 count = w[0];
    if (count > kScriptBlockLimit) return Drop(0x106, "block longer than 1024 bytes");
    EndRunning(c);
    if (count) {
        // The limit itself is allowed: 256 full blocks of 1024 bytes make exactly 0x40000, and the
        // 257th is dropped while the earlier ones stay collected.
        if (c->pending.size() + count > kScriptLimit) return Drop(0x106, "script longer than 256 KiB");
        const u8* bytes = (const u8*)(w + 1);
        c->pending.insert(c->pending.end(), bytes, bytes + count);
        return 1;
    }
    // The bytes are released right after this call, so the script must not hold on to the pointer.
    c->script = CiCliScriptCreate((u32)c->pending.size(), c->pending.data());
    std::vector<u8>().swap(c->pending);
    return 1;
}

int OnStop(void*, void*) {
    CiCliContext* c = Ctx();
    if (!c->script) return Drop(0x107, "no cinematic");
    // Only a request: CiCliUpdate ends the cinematic once the script's timed list has run empty.
    c->script->flags |= CICLI_SCRIPT_END_REQUESTED;
    return 1;
}

const u32 kOut69[] = {0x69};
const u32 kIn100[] = {0x100};
const u32 kIn101[] = {0x101, 0x104, 0x104};
const u32 kIn102[] = {0x102, 0x104};
const u32 kIn103[] = {0x103, 0x104};
const u32 kIn104[] = {0x104, 0x404, 0x204, 0x5017};
const u32 kIn105[] = {0x105};
const u32 kIn106[] = {0x106, 0x4000B, 0x6};
const u32 kIn107[] = {0x107};

}  // namespace

void CiCliMsgRegister() {
        const MsgOutFormat out[1] = {{kOut69, 1}};
        // The number beside each format must equal its array's length, and the last argument below
        // the number of entries.
        const MsgInFormat in[8] = {{kIn100, 1, OnFlush},      {kIn101, 3, OnPair},      {kIn102, 2, OnTrigger},
                                   {kIn103, 2, OnStartEmpty}, {kIn104, 4, OnCharacter}, {kIn105, 1, OnPlay},
                                   {kIn106, 3, OnScriptData}, {kIn107, 1, OnStop}};
        MsgChannelRegister(0, 0, out, 1, in, 8);
}

namespace {

// The constructor runs during static initialization, which puts the slot's creator and destroyer
// and the message handlers in place without an explicit init call.
struct CiCliStatic {
    CiCliStatic() {
        PropSetCreator(PROP_SLOT_CINEMATICS, CreateSlot);
        PropSetDestroyer(PROP_SLOT_CINEMATICS, DestroySlot);
        CiCliMsgRegister();
    }
} s_static;

}  // namespace

u32 CiCliIsRunning() { return Ctx()->script ? 1 : 0; }

u32 CiCliGetAgent() { return Ctx()->agent; }

// Advances the script before reading the camera, so the camera belongs to this frame's clock.
// Without a cinematic only flags is written.
void CiCliUpdate(float camera[3], float lookAt[3], float seconds, float* fov, u32* flags) {
    *flags = 0;
    CiCliContext* c = Ctx();
    if (!c->script) {
        LogPrintf(2, "CiCli: camera update without a cinematic");
        return;
    }
    CiCliScript* s = c->script;
    CiCliScriptAdvance(s, seconds);
    CiCliCameraUpdate(s, camera, lookAt, fov, flags);
    if ((s->flags & CICLI_SCRIPT_END_REQUESTED) && s->timed.empty()) {
        *flags |= CICLI_UPDATE_ENDED;
        // Comes last because it destroys s; the final frame still gets its camera.
        EndPlayback(c, true);
    }
}

// Changes nothing locally: the cinematic plays on until the server answers or it ends by itself.
void CiCliRequestSkip() {
    if (!Ctx()->script) return;
    MsgConn* conn = GcGetGameConn();
    if (!conn || conn->state != MSG_STATE_ESTABLISHED) return;
    const u32 record = 0x69;
    MsgConnSend(conn, 4, &record);
}

// Also forgets collected script bytes and the cinematic agent, so nothing carries over.
void CiCliReset() {
    CiCliContext* c = Ctx();
    EndPlayback(c, false);
    std::vector<u8>().swap(c->pending);
    c->agent = 0;
}
