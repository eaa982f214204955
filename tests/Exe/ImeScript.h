// A scripted input method: the test sets the layout, the composition, the candidate list and
// the reading string, and reads back the notifications and associations it was given.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "Host/Ime/HostIme.h"

namespace imescript {

// Stands in for the system's input method: the layer calls the functions of kBackEnd, which answer
// from the one global Script g. Tests write the answers into g and read back what the layer did
// from notified, associated and keysHanded, which grow in call order until a test clears them or a
// new Installed replaces the script. The pointers member backs the candidate list between calls.
struct Script {
    u32 layout = 0x04090409;
    u32 textServices = 0;
    u32 open = 1, conversion = 1;
    std::u16string result, composition;
    u32 cursor = 0;
    std::vector<u8> attrs;
    std::vector<u32> clauses;
    std::vector<std::u16string> candidates;
    u32 selection = 0, pageStart = 0, pageSize = 10;
    bool hasCandidates = false;
    std::string fileName;
    u32 major = 0, minor = 0;
    bool hasVersion = false;
    bool hasReading = false;
    std::u16string reading;
    u32 readingSelection = 0;
    u32 virtualKey = 0;
    std::vector<u32> keysHeld;
    // The text service's keystrokes: the keys (wParam) it wants, whether it then takes a
    // wanted key, and the keys handed to it {down, wParam, lParam}.
    std::vector<u32> keysWanted;
    bool takesWanted = true;
    std::vector<std::vector<u32>> keysHanded;
    std::vector<std::vector<u32>> notified;  // {action, index, value}
    std::vector<u32> associated;
    std::vector<const wchar*> pointers;
};
inline Script g;

inline u32 Layout() { return g.layout; }
inline u32 TextServices() { return g.textServices; }
inline u32 Open() { return g.open; }
inline u32 Conversion() { return g.conversion; }
// Answers the number of bytes that fit, not the number needed: 600 bytes into a room of 512 give
// 512, and a room of 0 gives 0. A null buffer gets the same answer without a copy.
inline u32 Copy(const void* src, u32 bytes, void* buffer, u32 room) {
    u32 n = bytes < room ? bytes : room;
    if (buffer && n) memcpy(buffer, src, n);
    return n;
}
inline u32 Composition(u32 item, void* buffer, u32 bytes) {
    switch (item) {
    case HOST_IME_RESULT_STR: return Copy(g.result.data(), (u32)g.result.size() * 2, buffer, bytes);
    case HOST_IME_COMP_STR: return Copy(g.composition.data(), (u32)g.composition.size() * 2, buffer, bytes);
    case HOST_IME_CURSOR_POS: return g.cursor;
    case HOST_IME_COMP_ATTR: return Copy(g.attrs.data(), (u32)g.attrs.size(), buffer, bytes);
    case HOST_IME_COMP_CLAUSE: return Copy(g.clauses.data(), (u32)g.clauses.size() * 4, buffer, bytes);
    default: return 0;
    }
}
// The list points into g.candidates and g.pointers, so it holds until the next call or a change to
// the candidates.
inline u32 Candidates(HostImeCandidateList* out) {
    if (!g.hasCandidates) return 0;
    g.pointers.clear();
    for (auto& s : g.candidates) g.pointers.push_back(s.c_str());
    *out = {(u32)g.candidates.size(), g.selection, g.pageStart, g.pageSize, g.pointers.data()};
    return 1;
}
inline u32 Notify(u32 action, u32 index, u32 value) {
    g.notified.push_back({action, index, value});
    return 1;
}
inline void Associate(u32 own) { g.associated.push_back(own); }
inline u32 FileName(char* out, u32 size) {
    snprintf(out, size, "%s", g.fileName.c_str());
    return (u32)g.fileName.size();
}
inline u32 Version(u32* major, u32* minor) {
    *major = g.major, *minor = g.minor;
    return g.hasVersion;
}
// 0xFFFFFFFF means no reading, which differs from an empty one with length 0. The length is in
// characters, and no zero is written after them.
inline u32 Reading(wchar* out, u32 capacity, u32* selection, u32* vertical) {
    if (!g.hasReading) return 0xFFFFFFFFu;
    u32 n = (u32)g.reading.size() < capacity ? (u32)g.reading.size() : capacity;
    if (out) memcpy(out, g.reading.data(), (size_t)n * 2);
    *selection = g.readingSelection;
    *vertical = 0;
    return n;
}
inline u32 VirtualKey() { return g.virtualKey; }
inline u32 KeyState(u32 vk) {
    for (u32 k : g.keysHeld)
        if (k == vk) return 0x8000;
    return 0;
}

inline u32 KeyWanted(u32, u32 wParam, u32) {
    for (u32 k : g.keysWanted)
        if (k == wParam) return 1;
    return 0;
}
// The key is recorded before the answer, so a key the service lets go is listed too.
inline u32 KeyTaken(u32 down, u32 wParam, u32 lParam) {
    g.keysHanded.push_back({down, wParam, lParam});
    return g.takesWanted ? 1 : 0;
}

// The entries are matched by position, so their order must follow the fields of HostImeBackEnd.
inline const HostImeBackEnd kBackEnd = {Layout,   TextServices, Open,      Conversion, Composition,
                                        Candidates, Notify,     Associate, FileName,   Version,
                                        Reading,  VirtualKey,   KeyState,  KeyWanted,  KeyTaken};

// Installs a fresh script; the destructor puts the null back end back.
struct Installed {
    // The script is replaced before the back end is set, so no call is answered from the previous
    // test's values.
    Installed() {
        g = Script{};
        HostImeSetBackEnd(&kBackEnd);
    }
    ~Installed() { HostImeSetBackEnd(nullptr); }
};

}  // namespace imescript
