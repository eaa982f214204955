/*
 * Keeps a process-wide table from 16-byte class ids to factory functions, together with a count of
 * initialisations, both guarded by one mutex. Creating an object looks its id up in the table and
 * calls the factory found; the count is not consulted. The text parser touches no shared state and
 * yields ids in the byte order the table expects.
 */
#include "Host/Com/HostCom.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct State {
    std::mutex lock;
    int initCount = 0;
    std::map<std::array<uint8_t, 16>, HostComFactory> classes;
};

State& S() {
    // Allocated once and not deleted, so the table and its mutex remain usable while other static
    // objects are being destroyed.
    static State* s = new State;
    return *s;
}

std::array<uint8_t, 16> Key(const uint8_t clsid[16]) {
    std::array<uint8_t, 16> k;
    memcpy(k.data(), clsid, 16);
    return k;
}

int Hex(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `digits` hexadecimal digits from text; false on a non-digit.
bool ReadHex(const char16_t* text, int digits, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < digits; i++) {
        int h = Hex(text[i]);
        if (h < 0) return false;
        v = v << 4 | (uint32_t)h;
    }
    *out = v;
    return true;
}

}  // namespace

int HostComInitialize() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().initCount++ ? 1 : 0;
}

void HostComUninitialize() {
    std::lock_guard<std::mutex> g(S().lock);
    if (S().initCount > 0) S().initCount--;
}

int HostComInitCount() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().initCount;
}

int HostComCreateInstance(const uint8_t clsid[16], void** out) {
    if (!out) return (int)0x80070057u;
    *out = nullptr;
    HostComFactory factory = nullptr;
    {
        std::lock_guard<std::mutex> g(S().lock);
        auto it = S().classes.find(Key(clsid));
        if (it != S().classes.end()) factory = it->second;
    }
    // The factory runs after the lock is dropped, so it may itself call these functions without
    // deadlocking.
    if (!factory) return (int)0x80040154u;
    *out = factory();
    return *out ? 0 : (int)0x8007000Eu;
}

void HostComRegisterClass(const uint8_t clsid[16], HostComFactory factory) {
    std::lock_guard<std::mutex> g(S().lock);
    if (factory) S().classes[Key(clsid)] = factory;
    else S().classes.erase(Key(clsid));
}

bool HostComClsidFromString(const char16_t* text, uint8_t clsid[16]) {
    if (!text) return false;
    for (int i = 0; i < 38; i++)
        if (!text[i]) return false;
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
        text[37] != '}' || text[38] != 0)
        return false;
    uint32_t d1, d2, d3, b;
    if (!ReadHex(text + 1, 8, &d1) || !ReadHex(text + 10, 4, &d2) || !ReadHex(text + 15, 4, &d3)) return false;
    // The first three groups are stored low byte first and the last eight bytes in text order:
    // "{00112233-..." begins 33 22 11 00. A bad digit in the later groups returns false with these
    // bytes already written.
    for (int i = 0; i < 4; i++) clsid[i] = (uint8_t)(d1 >> (8 * i));
    clsid[4] = (uint8_t)d2;
    clsid[5] = (uint8_t)(d2 >> 8);
    clsid[6] = (uint8_t)d3;
    clsid[7] = (uint8_t)(d3 >> 8);
    const int at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; i++) {
        if (!ReadHex(text + at[i], 2, &b)) return false;
        clsid[8 + i] = (uint8_t)b;
    }
    return true;
}
