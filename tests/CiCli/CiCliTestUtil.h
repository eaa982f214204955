// Cinematic tests: script bytes written as the server writes them, the notices the cinematic
// posts and the character calls it makes, recorded.
#pragma once
#include <math.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "CiCli/CiCli.h"
#include "CiCli/CiCliScript.h"

namespace citest {

// Surrounds a cinematic script with what a test needs: Script writes the bytes it is created from,
// Record copies the notices it posts, and Avatars answers and logs its character calls. A Watch
// clears the shared lists and installs both hooks, so it has to come before the script and outlive
// it. Script's writers append low byte first and return the object for chaining. U8 keeps only the
// low eight bits, which lets the wider writers pass unmasked values.
struct Script {
    std::vector<u8> bytes;
    bool grouped;
    // This first byte says whether the heads carry a group byte, and Head follows the same choice.
    explicit Script(bool group = false) : grouped(group) { bytes.push_back(group ? 1 : 0); }
    Script& U8(u32 v) {
        bytes.push_back((u8)v);
        return *this;
    }
    Script& U16(u32 v) { return U8(v).U8(v >> 8); }
    // Negative values pass as their two's complement: -100 becomes 9C FF FF FF.
    Script& U32(u32 v) { return U16(v).U16(v >> 16); }
    Script& Text(const std::u16string& s) {
        for (char16_t c : s) U16(c);
        return U16(0);
    }
    // The common head of a command: index, group (with the group flag), trigger, time in ms.
    Script& Head(u32 command, u32 trigger, u32 ms, u32 group = 0) {
        U8(command);
        // A group given to an ungrouped script is left out, so the same calls can build both
        // forms.
        if (grouped) U8(group);
        return U8(trigger).U32(ms);
    }
    // The caller owns the result and ends it with CiCliScriptDestroy.
    CiCliScript* Create() const { return CiCliScriptCreate((u32)bytes.size(), bytes.data()); }
};

// The words are raw 32-bit values; a float among them is compared through Bits or read back
// through F.
struct Notice {
    u32 code;
    std::vector<u32> words;
    std::u16string text, text2;
};

inline std::vector<Notice> g_notices;
inline float g_camera[3] = {1000, 0, 0}, g_look[3] = {0, 0, 0};

// Copies the text, so a recorded notice does not depend on the poster's memory; null gives an
// empty string.
inline std::u16string Str(const wchar* s) { return s ? std::u16string((const char16_t*)s) : std::u16string(); }

// The payload comes without a size, so the code alone decides how much of it is read.
inline void Record(u32 code, const void* in) {
    Notice n{code, {}, {}, {}};
    const u32* w = (const u32*)in;
    switch (code) {
    case CICLI_NOTICE_FADE_IN: n.words.assign(w, w + 1); break;
    case CICLI_NOTICE_EFFECT_70: n.words.assign(w, w + 2); break;
    case CICLI_NOTICE_SERVER_PAIR: n.words.assign(w, w + 2); break;
    case CICLI_NOTICE_FADE_OUT:
    case CICLI_NOTICE_EFFECT_71: n.words.assign(w, w + 3); break;
    // Here the pointer itself is the value, cut to 32 bits and not read through.
    case CICLI_NOTICE_STARTED: n.words = {(u32)(uintptr_t)in}; break;
    case CICLI_NOTICE_LINE: {
        const wchar* const* p = (const wchar* const*)in;
        n.text = Str(p[0]);
        u32 ms;
        // The number lies right behind the text pointer, so it is copied out as four bytes and not
        // read as a pointer.
        memcpy(&ms, p + 1, 4);
        n.words = {ms};
        break;
    }
    case CICLI_NOTICE_TWO_LINES: {
        const wchar* const* p = (const wchar* const*)in;
        n.text = Str(p[0]);
        n.text2 = Str(p[1]);
        u32 v;
        memcpy(&v, p + 2, 4);
        n.words = {v};
        break;
    }
    case CICLI_NOTICE_CAMERA_CAPTURE: {
        // This one asks a question: the payload holds pointers to fill with the camera position,
        // the look position and one more float.
        float* const* p = (float* const*)in;
        memcpy(p[0], g_camera, sizeof g_camera);
        memcpy(p[1], g_look, sizeof g_look);
        *p[2] = 0.9f;
        return;  // the game view's answer, not worth keeping
    }
    // Other codes are still recorded, without words, so they count in g_notices.
    default: break;
    }
    g_notices.push_back(n);
}

inline u32 Bits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}
inline float F(u32 bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// The avatars of the characters taking part: agents with a position and a height; an agent
// missing from the table has no valid avatar. Every call the cinematic makes is logged.
struct Avatars {
    static inline std::map<u32, std::vector<float>> agents;  // {x, y, z, height}
    static inline std::vector<std::string> calls;
    static u32 IsValid(u32 a) { return agents.count(a) ? 1 : 0; }
    static bool Position(u32 a, float out[3]) {
        if (!agents.count(a)) return false;
        // Twelve bytes are x, y and z; the height, the fourth value, stays behind.
        memcpy(out, agents[a].data(), 12);
        return true;
    }
    static float Height(u32 a) { return agents.count(a) ? agents[a][3] : 0.0f; }
    static void Call(const std::string& s) { calls.push_back(s); }
    static const CiCliCharServices* Services() {
        // The entries are matched to the struct's fields by position, so their order matters.
        // Being static, the table stays valid after the call.
        static const CiCliCharServices s{
            IsValid,
            Position,
            Height,
            [](u32 a, u32 ms, float o) { Call("fade " + std::to_string(a) + " " + std::to_string(ms) + " " + std::to_string(o)); },
            [](u32 a, u32 anim, u32 loop, u32 off) {
                Call("emote " + std::to_string(a) + " " + std::to_string(anim) + " " + std::to_string(loop) + " " +
                     std::to_string(off));
            },
            [](u32 a) { Call("stop " + std::to_string(a)); },
            [](u32 a, u32 seq, u32 mode) { Call("blend " + std::to_string(a) + " " + std::to_string(seq) + " " + std::to_string(mode)); },
            [](u32 a, u32 seq) { Call("unblend " + std::to_string(a) + " " + std::to_string(seq)); },
            [](u32 a, u32 seq, float w) { Call("weight " + std::to_string(a) + " " + std::to_string(seq) + " " + std::to_string(w)); },
            [](u32 a, u32 v) { Call("weapons " + std::to_string(a) + " " + std::to_string(v)); },
            [](u32 a, Handle) { Call("voice " + std::to_string(a)); },
            [](u32 a) { Call("unvoice " + std::to_string(a)); },
        };
        return &s;
    }
};

struct Watch {
    Watch() {
        g_notices.clear();
        Avatars::agents.clear();
        Avatars::calls.clear();
        CiCliSetNoticeHook(Record);
        CiCliSetCharServices(Avatars::Services());
    }
    // Runs after any Cinematic declared later in the same scope is gone, so the calls made by its
    // destruction are still logged.
    ~Watch() {
        CiCliSetNoticeHook(nullptr);
        CiCliSetCharServices(nullptr);
    }
    // Returns copies in the order posted.
    std::vector<Notice> Of(u32 code) const {
        std::vector<Notice> out;
        for (const Notice& n : g_notices)
            if (n.code == code) out.push_back(n);
        return out;
    }
};

}  // namespace citest
