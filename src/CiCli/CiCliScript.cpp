// The cinematic script: its byte format and command table, parsing, tokens, triggers and the
// timed commands run as the cinematic's clock passes them.
#include "CiCli/CiCliScript.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/File.h"
#include "Av/Av.h"
#include "Base/Rtl/Log.h"
#include "CiCli/CiCli.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/PostProc.h"
#include "Fr/Fr.h"
#include "Snd/Snd.h"
#include "Text/Text.h"

namespace {

const u32 kSoundHandlerKey = 0x9F04894D;
const u32 kSoundVariable = 0x302FD00D;
const float kDefaultFov = 1.3089969f;
const float kPi = 3.14159265358979f;

// Wire types of a layout element.
enum : u8 { W_U8 = 0, W_U16 = 1, W_U32 = 2, W_TEXT = 3, W_U32B = 4 };
// Destinations (what the element fills, with its conversion).
enum : u8 {
    D_COMMAND = 0,
    D_TRIGGER = 1,
    D_TIME = 2,
    D_A_INT = 7,
    D_B_DEG16 = 8,
    D_C_DEG8 = 9,
    D_D = 10,
    D_A_DEG8 = 11,
    D_B = 12,
    D_A = 14,
    D_C = 15,
    D_B_INT = 20,
    D_C_INT = 21,
    D_D_INT = 22,
    D_GROUP = 23,
    D_END = 24,
};

// One field of a command: wire says how many bytes to read, dest says which CiCommand member gets
// the value and how it is converted.
struct Elem {
    u8 dest, wire;
};

// The layouts: the common header (command, group, trigger, time) and then each command's own
// arguments; commands 8 and 9 have no header. A null layout is a command the script may not use.
struct Layout {
    std::vector<Elem> elems;
    bool valid = false;
};
Layout g_table[CICLI_COMMAND_COUNT];

// Builds one row of the table. With the header, command 12 takes 1 + 1 + 1 + 4 + 2 + 1 = 10 bytes
// in a grouped script and 9 in an ungrouped one, which has no group byte. The D_END entry only
// stops the reader, so its wire type is not read.
void Define(u32 command, std::initializer_list<Elem> args, bool header = true) {
    Layout& l = g_table[command];
    l.valid = true;
    l.elems.push_back({D_COMMAND, W_U8});
    if (header) {
        l.elems.push_back({D_GROUP, W_U8});
        l.elems.push_back({D_TRIGGER, W_U8});
        l.elems.push_back({D_TIME, W_U32});
    }
    l.elems.insert(l.elems.end(), args);
    l.elems.push_back({D_END, W_U8});
}

// Fills g_table before main runs. s_table has to stay below g_table: statics of one file are
// constructed in the order they are declared, and Define appends to vectors that must already
// exist.
struct TableBuilder {
    TableBuilder() {
        const Elem a8{D_A, W_U8}, a16{D_A, W_U16}, a32{D_A, W_U32}, aText{D_A, W_TEXT};
        const Elem b8{D_B, W_U8}, b16{D_B, W_U16}, b32{D_B, W_U32}, bText{D_B, W_TEXT};
        const Elem c8{D_C, W_U8}, c16{D_C, W_U16}, c32{D_C, W_U32}, cText{D_C, W_TEXT};
        Define(1, {a32});
        // Commands 8 and 9 carry only a point number and signed coordinates. Parse uses them up at
        // once, so they need no trigger or time.
        Define(8, {a8, {D_B_INT, W_U32}, {D_C_INT, W_U32}, {D_D_INT, W_U32}}, false);
        Define(9, {a8, {D_B_INT, W_U32}, {D_C_INT, W_U32}}, false);
        Define(10, {a16});
        Define(11, {a16});
        Define(12, {a16, b8});
        Define(13, {a8, b8, c16});
        for (u32 c : {14u, 16u, 18u}) Define(c, {a32, b8});
        for (u32 c : {15u, 17u, 19u}) Define(c, {a32, b32, c8});
        Define(20, {a16, b16, c16});
        Define(21, {a8, b32});
        Define(22, {a8, b8, c32});
        // The arguments follow the member order of CiCamera: distance, yaw in signed 16-bit
        // degrees, pitch in signed 8-bit degrees. The last byte becomes the key's flags.
        Define(23, {{D_A_INT, W_U16}, {D_B_DEG16, W_U16}, {D_C_DEG8, W_U8}, {D_D, W_U8}});
        Define(24, {{D_D, W_U8}});
        Define(25, {{D_A_DEG8, W_U8}, b8});
        Define(26, {b8});
        Define(27, {a32});
        Define(28, {});
        Define(29, {a8, b8});
        Define(30, {a8, b8});
        Define(31, {a8, b8, c8});
        Define(32, {b8});
        Define(33, {a8});
        Define(34, {aText, b8});
        Define(37, {a32, b8, c16});
        Define(40, {a32, bText});
        Define(41, {a32, bText, cText});
        Define(44, {a32, b8});
        for (u32 c : {50u, 51u, 55u, 56u, 58u}) Define(c, {a32, b32});
        for (u32 c : {52u, 53u}) Define(c, {a32, b32, c32});
        Define(54, {a32});
        Define(57, {a32, b32, c8});
        Define(76, {aText, bText, c16});
        Define(82, {a16});
        Define(83, {a8});
        Define(84, {a8, b8});
        Define(85, {a16});
        Define(86, {a8, b8, c8});
        Define(89, {a8});
        Define(90, {a8});
    }
} s_table;

struct ScreenColour {
    u8 r, g, b, a, mode;
};
// Rows are picked by a number from the script, so PostFade and command 86 test for 9 or less
// before indexing. A change in the row count has to reach both tests.
const ScreenColour kColours[10] = {{0, 0, 0, 255, 7},      {0, 24, 3, 140, 7},     {0, 0, 0, 85, 7},
                                   {40, 140, 255, 35, 4},  {0, 5, 30, 70, 7},      {255, 85, 0, 20, 4},
                                   {240, 0, 80, 90, 4},    {94, 38, 18, 255, 7},   {255, 255, 255, 240, 4},
                                   {255, 255, 255, 255, 4}};

// Never null, because CiCliSetCharServices puts the avatar calls in place of null. Single entries
// of the set may still be null, which is why calls are tested one by one.
const CiCliCharServices* g_services = &kCiCliAvatarCalls;
CiCliNoticeHook g_hook;
// The follow-up line of command 41, shown when the sound module calls the cinematic's handler.
std::u16string g_followUp;

void Invalid() { LogPrintf(2, "Invalid cinematic script received"); }

// Commands that wait in the timed queue until the clock reaches them. FireTrigger turns 23 to 26
// and 29 to 33 into track keys instead, and Parse consumes 8 and 9.
bool IsTimed(u32 c) {
    return c == 1 || (c >= 10 && c <= 22) || c == 27 || c == 28 || c == 34 || c == 37 || c == 40 || c == 41 ||
           c == 44 || (c >= 50 && c <= 58) || c == 76 || (c >= 82 && c <= 86) || c == 89 || c == 90;
}
// Commands that command 90 queues again. Each one must also be in IsTimed, since a repeat goes
// straight to InsertTimed and from there to CiCliScriptRun.
bool IsRepeated(u32 c) {
    return c == 1 || c == 10 || c == 11 || c == 12 || c == 34 || c == 40 || c == 41 || c == 50 || c == 51 ||
           (c >= 54 && c <= 58) || c == 76 || c == 89 || c == 90;
}

// Turns whole degrees into radians between -pi and pi: 270 becomes 4.712 and wraps to -1.571.
float Degrees(i32 degrees) { return CiCliWrapAngle((float)degrees * (kPi / 180.0f)); }

// Reads one command at *at; false (nothing consumed) when the script ends inside it or names
// a command it may not use.
bool ParseOne(CiCliScript* s, const u8* bytes, u32 count, u32* at, bool grouped, CiCommand* out) {
    // Works on a copy of the position, so a failed read leaves *at where it was. The caller
    // guarantees *at < count, which makes the first byte readable.
    u32 p = *at;
    u32 command = bytes[p];
    if (command >= CICLI_COMMAND_COUNT || !g_table[command].valid) return false;
    // Zeroed, so a field the layout does not name reads as 0. In an ungrouped script this puts
    // every command in group 0.
    CiCommand r{};
    std::u16string strings;  // pool additions, kept only when the whole command reads
    for (const Elem& e : g_table[command].elems) {
        if (e.dest == D_END) break;
        if (e.dest == D_GROUP && !grouped) continue;
        u32 v = 0;
        switch (e.wire) {
        case W_U8:
            // The count - p tests cannot wrap: p moves only after its bytes were found to be
            // there, so it never passes count.
            if (count - p < 1) return false;
            v = bytes[p];
            p += 1;
            break;
        case W_U16:
            if (count - p < 2) return false;
            v = bytes[p] | (u32)bytes[p + 1] << 8;
            p += 2;
            break;
        case W_U32:
        case W_U32B:
            if (count - p < 4) return false;
            v = bytes[p] | (u32)bytes[p + 1] << 8 | (u32)bytes[p + 2] << 16 | (u32)bytes[p + 3] << 24;
            p += 4;
            break;
        case W_TEXT: {
            // A text argument is kept as its offset in the pool. Texts read earlier in the same
            // command count too: with 10 units in the pool, "Hi" gets offset 10 and, as its
            // terminator is stored as well, a second text gets 13.
            v = (u32)(s->pool.size() + strings.size());
            for (;;) {
                if (count - p < 2) return false;
                char16_t ch = (char16_t)(bytes[p] | bytes[p + 1] << 8);
                p += 2;
                strings.push_back(ch);
                // The zero is stored before the loop ends, so each text in the pool is terminated
                // and can be handed out as a plain pointer.
                if (!ch) break;
            }
            break;
        }
        }
        switch (e.dest) {
        case D_COMMAND: r.command = v; break;
        case D_TRIGGER: r.trigger = v; break;
        case D_TIME: r.time = (float)v * 0.001f; break;
        case D_GROUP: r.group = v; break;
        case D_A_INT: r.a.f = (float)(i32)v; break;
        case D_B_DEG16: r.b.f = Degrees((i16)v); break;
        // The cast to a signed type restores negative angles: byte 200 is read as -56 degrees.
        case D_C_DEG8: r.c.f = Degrees((i8)v); break;
        case D_A_DEG8: r.a.f = Degrees((i8)v); break;
        case D_A: r.a.u = v; break;
        case D_B: r.b.u = v; break;
        case D_C: r.c.u = v; break;
        case D_D: r.d.u = v; break;
        case D_B_INT: r.b.f = (float)(i32)v; break;
        case D_C_INT: r.c.f = (float)(i32)v; break;
        case D_D_INT: r.d.f = (float)(i32)v; break;
        }
    }
    // Only here, with the whole command read, do its texts join the pool. The offsets computed
    // above hold because nothing else was appended in between.
    s->pool += strings;
    *at = p;
    *out = r;
    return true;
}

// The first byte tells whether commands carry a group number. Positions go into their map and all
// other commands into records, in script order. An empty input logs a line and leaves an empty
// script.
void Parse(CiCliScript* s, const u8* bytes, u32 count) {
    if (count < 1) return Invalid();
    bool grouped = bytes[0] != 0;
    u32 at = 1;
    while (at < count) {
        CiCommand r;
        // Lengths are known only from the layouts, so after an unreadable command the next one
        // cannot be found and parsing stops. The commands read before it stay in use.
        if (!ParseOne(s, bytes, count, &at, grouped, &r)) {
            Invalid();
            break;
        }
        if (r.command == 9) {
            // The server's point may lie off the terrain: the query holds it inside the map
            // (with a log line) instead of failing.
            MapPoint point = {r.b.f, r.c.f, 0, nullptr};
            float z = MapIsLoaded() ? MapGetAltitude(&point, 0) : 0.0f;
            s->positions[r.a.u] = CiPoint{r.b.f, r.c.f, z};
        } else if (r.command == 8) {
            s->positions[r.a.u] = CiPoint{r.b.f, r.c.f, r.d.f};
        } else {
            // Trigger numbers that were skipped get the empty range {0, 0}, so firing them does
            // nothing. The number comes from one byte, which keeps the table at 256 entries or
            // fewer.
            if (s->triggers.size() < r.trigger + 1) s->triggers.resize(r.trigger + 1, {0, 0});
            s->records.push_back(r);
        }
    }
    // Each trigger's commands lie together: every change of trigger number opens a range.
    for (u32 i = 0; i < s->records.size(); i++) {
        u32 t = s->records[i].trigger;
        // Records with triggers 1, 1, 2 give trigger 1 the range {0, 2} and trigger 2 the range
        // {2, 1}. A number that returns after another one starts a new range in place of its old
        // one.
        if (i == 0 || s->records[i - 1].trigger != t) s->triggers[t] = {i, 0};
        s->triggers[t].second++;
    }
}

// Receives no script, which is why the follow-up text is a global. The text is not cleared here,
// so a further call posts it again until another command 41 replaces it or the script is
// destroyed.
void SoundHandler(uintptr_t) {
    if (g_followUp.empty()) return;
    struct {
        const wchar* text;
        u32 ms;
    } n{(const wchar*)g_followUp.c_str(), 10000};
    CiCliPost(CICLI_NOTICE_LINE, &n);
}

const CiCharToken* Character(CiCliScript* s, u32 token) {
    auto it = s->characters.find(token);
    return it == s->characters.end() ? nullptr : &it->second;
}

// The pointer is good only until the pool grows, as adding a character can move the buffer. An
// offset beyond the pool yields an empty text.
const wchar* PoolText(CiCliScript* s, u32 offset) {
    return offset < s->pool.size() ? (const wchar*)s->pool.c_str() + offset : (const wchar*)u"";
}



// Keeps the queue sorted by time. upper_bound places a new command behind those of equal time, so
// commands due at the same moment run in the order they were queued.
void InsertTimed(CiCliScript* s, const CiTimed& node) {
    if (s->timed.size() >= CICLI_TIMED_LIMIT) {
        LogPrintf(2, "Cinematic: timed command %u dropped, %u already queued", node.command,
                  (u32)CICLI_TIMED_LIMIT);
        return;
    }
    auto at = std::upper_bound(s->timed.begin(), s->timed.end(), node.time,
                               [](float t, const CiTimed& n) { return t < n.time; });
    s->timed.insert(at, node);
}

// Same ordering as the timed queue. FireTrigger relies on it: the key holding the present state
// goes in first and stays ahead of a scripted key with the same time.
template <class Key>
void InsertKey(std::vector<Key>& track, const Key& key) {
    auto at = std::upper_bound(track.begin(), track.end(), key.time,
                               [](float t, const Key& k) { return t < k.time; });
    track.insert(at, key);
}

// Plays at the character if it can be located, else at the script position, else without a place.
// *played is null whenever nothing was started. The script owns the handle through s->sounds, so
// callers must not close it.
void PlaySound(CiCliScript* s, u32 flags, u32 file, u32 volume, const u32* character, const u32* position,
               Handle* played) {
    *played = nullptr;
    if (!file || file > FILE_ID_NAME_MAX_ID) return;
    wchar name[16];
    FileMakeIdName(file, name);
    u32 playFlags = flags | 0x2000;
    if (character && !(flags & 3)) playFlags |= 0x10000;
    float at[3];
    bool placed = false;
    if (character) {
        const CiCharToken* t = Character(s, *character);
        if (t && CiCliIsAgentValid(t->agent) && g_services->getPosition && g_services->getPosition(t->agent, at)) placed = true;
    }
    if (!placed && position) {
        auto it = s->positions.find(*position);
        if (it != s->positions.end()) {
            at[0] = it->second.x, at[1] = it->second.y, at[2] = it->second.z;
            placed = true;
        }
    }
    Handle h = placed ? SndPlay3d(name, playFlags, at, 0) : SndPlay(name, playFlags);
    if (!h) return;
    // A volume of 50 sets 0.5. From 100 upwards the sound keeps the volume it started with.
    if (volume < 100) SndSetVolume(h, (float)volume / 100.0f);
    s->sounds.push_back(h);
    *played = h;
}

// Packs the colour as alpha, red, green, blue from the top byte down: row 3 becomes 0x23288CFF. A
// row above 9 keeps the preset opaque black with mode 7, which equals row 0.
void PostFade(u32 ms, u32 row) {
    struct {
        float seconds;
        u32 colour, mode;
    } n{(float)ms / 1000.0f, 0xFF000000u, 7};
    if (row <= 9) {
        const ScreenColour& c = kColours[row];
        n.colour = (u32)c.a << 24 | (u32)c.r << 16 | (u32)c.g << 8 | c.b;
        n.mode = c.mode;
    }
    CiCliPost(CICLI_NOTICE_FADE_OUT, &n);
}

}  // namespace

bool CiCliIsAgentValid(u32 agent) {
    return g_services->isValid ? g_services->isValid(agent) != 0 : AvIsAgentValid(agent) != 0;
}

// fmodf keeps the sign and leaves less than one full turn, so a single correction is enough: 3pi/2
// becomes -pi/2.
float CiCliWrapAngle(float radians) {
    float a = fmodf(radians, 2 * kPi);
    if (a > kPi) a -= 2 * kPi;
    if (a < -kPi) a += 2 * kPi;
    return a;
}

// Keeps the pointer and not a copy, so the set must live as long as it is installed.
void CiCliSetCharServices(const CiCliCharServices* services) { g_services = services ? services : &kCiCliAvatarCalls; }
const CiCliCharServices* CiCliGetCharServices() { return g_services; }
void CiCliSetNoticeHook(CiCliNoticeHook hook) { g_hook = hook; }
// An installed hook takes the notice instead of the frames. Callers here pass the address of a
// local, so a hook has to copy whatever it wants to keep.
void CiCliPost(u32 code, void* in) {
    if (g_hook)
        g_hook(code, in);
    else
        FrPostNotice(code, in, nullptr);
}

// Values and texts are copied out of bytes during parsing, so the caller may free the buffer
// afterwards. The handler key and the sound variable are the same for every script and Destroy
// resets them, so destroy the old script before creating the next.
CiCliScript* CiCliScriptCreate(u32 count, const u8* bytes) {
    CiCliScript* s = new CiCliScript();
    Parse(s, bytes, count);
    SndRegisterHandler(SoundHandler, kSoundHandlerKey, 0);
    SndSetVariable(kSoundVariable, 1);
    return s;
}

void CiCliScriptDestroy(CiCliScript* s) {
    if (!s) return;
    // Voices are detached before the loop below closes the sound handles that were attached to
    // them.
    for (u32 agent : s->voices)
        if (g_services->detachVoice) g_services->detachVoice(agent);
    for (Handle h : s->sounds) {
        SndStop(h, 500);
        HandleClose(h);
    }
    SndSetVariable(kSoundVariable, 0);
    SndUnregisterHandler(kSoundHandlerKey);
    // Command 37 passes a percentage as this last argument, so 1.0 brings each character back to
    // 100%, whatever fades the script ran.
    for (auto& [token, c] : s->characters)
        if (g_services->fade) g_services->fade(c.agent, 0, 1.0f);
    g_followUp.clear();
    delete s;
    PostProcEnd(0);
    for (u32 c = 0; c < 5; c++) SndFadeCategoryVolume(c, 250, 1.0f);
}

// Stores the name in the pool by offset, because a pointer would dangle once the pool grows. The
// name must not be null. Adding a token again replaces its agent and name but puts a second entry
// in tokenOrder.
void CiCliScriptAddCharacter(CiCliScript* s, u32 token, u32 agent, const wchar* name) {
    u32 offset = (u32)s->pool.size();
    s->pool += (const char16_t*)name;
    s->pool.push_back(0);
    s->characters[token] = CiCharToken{agent, offset};
    s->tokenOrder.push_back(token);
}

// Queues the commands of one trigger, with times counted from the present clock: at clock 2.0 a
// record time of 1.5 is due at 3.5. The records are not used up, so a trigger can fire again.
void CiCliScriptFireTrigger(CiCliScript* s, u32 index) {
    if (index >= s->triggers.size()) return;
    // Trigger 1 begins the cinematic's time: the clock returns to zero before any due time is
    // computed, and the camera captured now becomes the start state that Flush goes back to.
    if (index == 1) {
        s->clock = 0;
        CiCliCameraCapture(s, &s->startCamera, &s->startFov, s->startLook);
        // Replaces the field of view the capture has just written, so a cinematic begins from the
        // default one.
        s->startFov = s->fov = kDefaultFov;
        s->camera = s->startCamera;
        memcpy(s->look, s->startLook, sizeof s->look);
        s->flags |= CICLI_SCRIPT_CAMERA_STARTED;
    }
    // Every trigger but 0 pins the present camera, field of view and look point as keys at the
    // current clock, so the scripted keys start from what is on screen. The look key is marked
    // resolved because its point is already filled in.
    if (index != 0) {
        InsertKey(s->cameraKeys, CiCameraKey{s->clock, 23, 0, s->camera});
        InsertKey(s->fovKeys, CiFovKey{s->clock, 25, 0, s->fov, 0});
        InsertKey(s->lookKeys, CiLookKey{s->clock, 30, CICLI_KEY_RESOLVED, 0, 0, 0, {s->look[0], s->look[1], s->look[2]}});
    }
    auto [first, n] = s->triggers[index];
    for (u32 i = first; i < first + n; i++) {
        const CiCommand& r = s->records[i];
        float t = s->clock + r.time;
        u32 c = r.command;
        if (IsTimed(c)) {
            // CiTimed has no fourth argument, so d is dropped here. None of the timed commands has
            // one in its layout.
            InsertTimed(s, CiTimed{t, c, r.group, r.a, r.b, r.c});
        } else if (c == 23 || c == 24) {
            InsertKey(s->cameraKeys, CiCameraKey{t, c, CiCliCameraKeyFlags(r.d.u), {r.a.f, r.b.f, r.c.f, 0}});
        } else if (c == 25 || c == 26) {
            InsertKey(s->fovKeys, CiFovKey{t, c, CiCliKeyFlags(r.b.u), r.a.f, r.b.u});
        } else if (c >= 29 && c <= 33) {
            // Command 33 has no flag byte, so its flags are fixed: 0x50 is CICLI_KEY_HOLD with
            // CICLI_KEY_REFRESH.
            u32 flags = c == 33 ? 0x50u : CiCliKeyFlags(r.b.u) | (c == 29 ? (u32)CICLI_KEY_REFRESH : 0u);
            InsertKey(s->lookKeys, CiLookKey{t, c, flags, r.a.u, r.b.u, r.c.u, {0, 0, 0}});
        }
    }
    // Once a track is marked current it stays so until Flush, even if this trigger added no key to
    // it.
    s->cameraCurrent = s->cameraCurrent || !s->cameraKeys.empty();
    s->fovCurrent = s->fovCurrent || !s->fovKeys.empty();
    s->lookCurrent = s->lookCurrent || !s->lookKeys.empty();
}

// Moves the clock, then the tracks, then runs the due commands. A step of zero or less leaves the
// clock alone but still runs what is due.
void CiCliScriptAdvance(CiCliScript* s, float seconds) {
    if (seconds > 0) s->clock += seconds;
    // The first camera key decides when all three tracks advance.
    if (s->cameraCurrent && !s->cameraKeys.empty() && s->clock >= s->cameraKeys.front().time) {
        CiCliCameraAdvance(s);
        CiCliFovAdvance(s);
        CiCliLookAtAdvance(s);
    }
    // Each run may queue more (command 90), never before its own time: the loop ends.
    while (!s->timed.empty() && s->timed.front().time <= s->clock) {
        // Copied and removed before it runs, because command 90 inserts into this deque and would
        // invalidate a reference to the front.
        CiTimed node = s->timed.front();
        s->timed.pop_front();
        CiCliScriptRun(s, node);
    }
}

// Saves the category volumes before the script can change them. CiCliScriptRestoreSound writes
// these values back, so it depends on this having run; until then they are zero.
void CiCliScriptStart(CiCliScript* s) {
    s->flags |= CICLI_SCRIPT_PLAYING;
    for (u32 c = 0; c < 5; c++) {
        s->savedVolumes[c] = SndGetCategoryVolume(c);
        SndFadeCategoryVolume(c, 0, 1.0f);
    }
    CiCliCameraCapture(s, &s->startCamera, &s->startFov, s->startLook);
    s->startFov = s->fov = kDefaultFov;
    s->camera = s->startCamera;
    memcpy(s->look, s->startLook, sizeof s->look);
}

// Does nothing unless command 13 has faded a category, so volumes the script left alone are not
// overwritten.
void CiCliScriptRestoreSound(CiCliScript* s) {
    if (!(s->flags & CICLI_SCRIPT_SOUND_FADED)) return;
    for (u32 c = 0; c < 5; c++) {
        SndSetCategoryVolume(c, s->savedVolumes[c]);
        SndFadeCategoryVolume(c, 0, 1.0f);
    }
}

// Drops all pending keys and commands and puts the view back to the start state. Sounds, voices
// and characters are left for CiCliScriptDestroy to release.
void CiCliScriptFlush(CiCliScript* s) {
    s->flags |= CICLI_SCRIPT_END_REQUESTED;
    s->cameraKeys.clear();
    s->fovKeys.clear();
    s->lookKeys.clear();
    s->timed.clear();
    s->cameraCurrent = s->fovCurrent = s->lookCurrent = false;
    s->camera = s->startCamera;
    s->fov = s->startFov;
    memcpy(s->look, s->startLook, sizeof s->look);
}

void CiCliScriptRun(CiCliScript* s, const CiTimed& n) {
    // Looked up for every command, though for many of them a is a duration, a file or a level. ch
    // and agent mean something only in the cases whose first argument is a character token.
    const CiCharToken* ch = Character(s, n.a.u);
    u32 agent = ch ? ch->agent : 0;
    const CiCliCharServices* av = g_services;
    switch (n.command) {
    case 28: s->heightOffset = 0; break;
    case 10: {
        float seconds = (float)n.a.u / 1000.0f;
        CiCliPost(CICLI_NOTICE_FADE_IN, &seconds);
        break;
    }
    case 11: PostFade(n.a.u, 0); break;
    case 12: PostFade(n.a.u, n.b.u); break;
    case 13: {
        if (n.a.u > 3 || n.b.u > 100) {
            LogPrintf(2, "Cinematic: sound fade of category %u to %u%% refused", n.a.u, n.b.u);
            break;
        }
        // The script numbers four categories while the sound module has five: 2 stands for 3 and 3
        // for 4, so category 2 cannot be faded from a script.
        static const u32 kCategory[4] = {0, 1, 3, 4};
        SndFadeCategoryVolume(kCategory[n.a.u], n.c.u, (float)n.b.u / 100.0f);
        s->flags |= CICLI_SCRIPT_SOUND_FADED;
        break;
    }
    case 14:
    case 16:
    case 18: {
        Handle h;
        PlaySound(s, n.command == 14 ? 1 : n.command == 16 ? 3 : 4, n.a.u, n.b.u, nullptr, nullptr, &h);
        break;
    }
    case 15:
    case 19: {
        Handle h;
        PlaySound(s, n.command == 15 ? 1 : 4, n.b.u, n.c.u, &n.a.u, nullptr, &h);
        // Only command 19 ties the sound to the character as a voice. The agent is remembered so
        // that Destroy can detach it.
        if (n.command == 19 && h && ch) {
            if (av->attachVoice) av->attachVoice(agent, h);
            s->voices.push_back(agent);
        }
        break;
    }
    case 17: {
        Handle h;
        PlaySound(s, 1, n.b.u, n.c.u, nullptr, &n.a.u, &h);
        break;
    }
    case 20: MapFadeEnvironment(n.a.u, n.b.u, (float)n.c.u / 1000.0f); break;
    case 21: {
        float v[2] = {(float)n.a.u * 0.32f, (float)n.b.u / 1000.0f};
        CiCliPost(CICLI_NOTICE_EFFECT_70, v);
        break;
    }
    case 22: {
        float v[3] = {(float)n.a.u, (float)n.b.u / 100.0f, (float)n.c.u / 1000.0f};
        CiCliPost(CICLI_NOTICE_EFFECT_71, v);
        break;
    }
    case 27:
        // The offset is the character's height less 80: a height of 95 gives 15. It holds until
        // another command 27 or until 28 sets it to zero.
        if (ch && CiCliIsAgentValid(agent))
            s->heightOffset = (av->getHeight ? av->getHeight(agent) : 0.0f) - 80.0f;
        else
            LogPrintf(2, "Character token %d invalid agent", (int)n.a.u);
        break;
    case 34: {
        struct {
            const wchar* text;
            u32 ms;
        } m{PoolText(s, n.a.u), n.b.u * 1000};
        CiCliPost(CICLI_NOTICE_LINE, &m);
        break;
    }
    case 37:
        if (ch && av->fade) av->fade(agent, n.c.u, (float)n.b.u / 100.0f);
        break;
    case 40:
    case 41: {
        if (!ch) break;
        const wchar* name = PoolText(s, ch->name);
        const wchar* said = PoolText(s, n.b.u);
        const wchar* next = n.command == 41 ? PoolText(s, n.c.u) : nullptr;
        // The speaker's name and the lines come from the server and go into the text as coded
        // parameters: a text that is not one is dropped rather than formatted.
        if (!TextIsValidCodedNested(name, 1) || !TextIsValidCodedNested(said, 1) ||
            (next && !TextIsValidCodedNested(next, 1))) {
            LogPrintf(2, "Cinematic: spoken line of command %u dropped: its texts are not coded texts", n.command);
            break;
        }
        struct {
            const wchar* text;
            u32 ms;
        } m{TextFormat(754, 10u, name, 11u, said, 0u), 10000};
        if (next) {
            // The second line is formatted now but kept for SoundHandler. A failed format becomes
            // an empty text, for which the handler posts nothing. Command 40 leaves an earlier
            // follow-up in place.
            const wchar* follow = TextFormat(754, 10u, name, 11u, next, 0u);
            g_followUp = follow ? (const char16_t*)follow : u"";
        }
        CiCliPost(CICLI_NOTICE_LINE, &m);
        break;
    }
    case 44:
        if (ch && av->refreshWeapons) av->refreshWeapons(agent, n.b.u);
        break;
    case 50:
    case 51:
        if (ch && av->playEmote) av->playEmote(agent, n.b.u, n.command == 51, 0);
        break;
    case 52:
    case 53:
        // An offset of 0 is only logged; the animation is still requested below.
        if (!n.c.u)
            LogPrintf(2, n.command == 52 ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                                         : "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
        if (ch && av->playEmote) av->playEmote(agent, n.b.u, n.command == 53, n.c.u);
        break;
    case 54:
        if (ch && av->stopEmote) av->stopEmote(agent);
        break;
    case 55:
    case 58:
        if (ch && av->playSequenceBlend) av->playSequenceBlend(agent, n.b.u, n.command == 58);
        break;
    case 56:
        if (ch && av->stopSequenceBlend) av->stopSequenceBlend(agent, n.b.u);
        break;
    case 57:
        if (ch && av->setSequenceBlend) av->setSequenceBlend(agent, n.b.u, (float)n.c.u / 100.0f);
        break;
    case 76: {
        struct {
            const wchar* first;
            const wchar* second;
            u32 value;
        } m{PoolText(s, n.a.u), PoolText(s, n.b.u), n.c.u};
        CiCliPost(CICLI_NOTICE_TWO_LINES, &m);
        break;
    }
    case 82: PostProcBegin((float)n.a.u / 1000.0f); break;
    case 85: PostProcEnd((float)n.a.u / 1000.0f); break;
    case 83: PostProcSetLevel((float)n.a.u / 100.0f); break;
    case 84: PostProcSetFactors((float)n.a.u / 100.0f, (float)n.b.u / 100.0f); break;
    case 86: {
        u8 colour[4] = {0, 0, 0, 0};
        // A row above 9 leaves the tint black. The fourth byte stays 0 for every row.
        if (n.c.u <= 9) colour[0] = kColours[n.c.u].r, colour[1] = kColours[n.c.u].g, colour[2] = kColours[n.c.u].b;
        PostProcSetTint(colour, (float)n.a.u / 100.0f, (float)n.b.u / 100.0f);
        break;
    }
    case 89: MapSetTerrainTaskMode(n.a.u); break;
    case 90:
        // a is the number of repeats left. With an emote at 1 s and this command at 4 s with a =
        // 2, the emote runs at 1, 5 and 9 s, and the copy that comes due at 12 s has a = 0 and
        // stops.
        if (!n.a.u) break;
        // Searches the records of all triggers, not just the one that queued this command. In an
        // ungrouped script every record is in group 0, so all repeatable commands run again.
        for (const CiCommand& r : s->records) {
            if (r.group != n.group || !IsRepeated(r.command)) continue;
            // The budget covers the script's whole life and is not refilled. Reaching zero ends
            // this loop, and commands already queued still run.
            if (!s->repeatBudget) {
                LogPrintf(2, "Cinematic: group %u repeats beyond the cinematic's bound, repeat dropped", n.group);
                break;
            }
            s->repeatBudget--;
            // Counted from this command's due time and not from the clock, so a late frame does
            // not make the repeats drift.
            CiTimed node{n.time + r.time, r.command, r.group, r.a, r.b, r.c};
            // Counts down from the running command's value, since the record keeps the original
            // number and would repeat without end.
            if (r.command == 90) node.a.u = n.a.u - 1;
            InsertTimed(s, node);
        }
        break;
    default: break;
    }
}
