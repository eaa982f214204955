// The seeds of the game windows' targets: the roads of the program's tests (the test service's
// messages and the players' commands) written in the targets' input language, so that the
// fuzzer starts from inputs that open every family's windows with something in them. A target
// started with DM_FUZZ_SEEDS naming a folder writes its seeds there and ends; the seed corpus
// under fuzz/corpus keeps them (minimised with the fuzzer's own merge).
#pragma once
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "../FuzzSvc.h"

// A field value of a seed's message: a number, a text, or raw bytes (a blob, or a counted
// field's elements).
struct FuzzSeedValue {
    enum Kind { NUM, TEXT, BYTES } kind = NUM;
    u32 n = 0;
    std::u16string text;
    std::string bytes;
    FuzzSeedValue(u32 v) : n(v) {}
    FuzzSeedValue(int v) : n((u32)v) {}
    FuzzSeedValue(float f) { memcpy(&n, &f, 4); }
    FuzzSeedValue(const char16_t* s) : kind(TEXT), text(s) {}
    FuzzSeedValue(std::u16string s) : kind(TEXT), text(std::move(s)) {}
    static FuzzSeedValue Bytes(std::string b) {
        FuzzSeedValue v(0u);
        v.kind = BYTES;
        v.bytes = std::move(b);
        return v;
    }
    static FuzzSeedValue Words(std::initializer_list<u32> words) {
        std::string b;
        for (u32 w : words)
            for (u32 k = 0; k < 4; k++) b.push_back((char)(w >> (8 * k)));
        return Bytes(b);
    }
};
using FuzzSeedValues = std::vector<FuzzSeedValue>;

// A coded text of one string id below 32512, and a literal run.
inline std::u16string FuzzSeedCoded(u32 id) { return std::u16string(1, (char16_t)(0x100 + id)); }

// One seed input, written step by step.
struct FuzzSeed {
    std::string out;
    void B(u32 b) { out.push_back((char)b); }
    // A word field's value as FuzzSvcBytes::Word reads it back.
    void Word(u32 v) {
        if (v < 0x40) return B(v);
        for (u32 k = 0; k < 32; k++)
            if (kFuzzSvcEdgeWords[k] == v) return B(0x40 + k);
        if (v < 0x1000) {
            B(0x70 | v >> 8);
            return B(v & 0xFF);
        }
        if (v < 0x10000) {
            B(0x80);
            B(v & 0xFF);
            return B(v >> 8);
        }
        B(0xC0);
        for (u32 k = 0; k < 4; k++) B(v >> (8 * k));
    }
    // A string field: its words as they are (raw words, fewer than 64).
    void Text(const std::u16string& s, u32 n) {
        u32 length = (u32)s.size();
        if (n && length > n - 1) length = n - 1;
        if (length > 63) length = 63;
        B(0x80 | length);
        for (u32 k = 0; k < length; k++) {
            B(s[k] & 0xFF);
            B(s[k] >> 8);
        }
    }
    void Count(u32 k, u32 n) { B(k > n ? n : k); }
    // The fields codes[first ..] from the values (a count takes a number and that many values
    // after it, or bytes; a repeat a number and its groups' values).
    void Fields(const u32* codes, u32 count, u32 first, const FuzzSeedValues& v, size_t* at) {
        auto next = [&]() -> FuzzSeedValue { return *at < v.size() ? v[(*at)++] : FuzzSeedValue(0u); };
        for (u32 i = first; i < count; i++) {
            const u32 c = codes[i], type = MsgFieldType(c), shift = MsgFieldShift(c), n = MsgFieldN(c);
            switch (type) {
            case MSG_TYPE_U32:
            case MSG_TYPE_U32_ALT:
            case MSG_TYPE_UINT:
            case MSG_TYPE_UINT_ALT: Word(next().n); break;
            case MSG_TYPE_U32X2:
                Word(next().n);
                Word(next().n);
                break;
            case MSG_TYPE_U32X3:
                for (int k = 0; k < 3; k++) Word(next().n);
                break;
            case MSG_TYPE_BLOB:
            case MSG_TYPE_BLOB_ALT: {
                const FuzzSeedValue b = next();
                for (u32 k = 0; k < n; k++) B(k < b.bytes.size() ? (u8)b.bytes[k] : 0);
                break;
            }
            case MSG_TYPE_STRING: Text(next().text, n); break;
            case MSG_TYPE_COUNT: {
                const FuzzSeedValue head = next();
                std::vector<u32> elements;
                if (head.kind == FuzzSeedValue::BYTES) {
                    const u32 size = 1u << shift;
                    for (size_t k = 0; k + size <= head.bytes.size(); k += size) {
                        u32 e = 0;
                        for (u32 b = 0; b < size; b++) e |= (u32)(u8)head.bytes[k + b] << (8 * b);
                        elements.push_back(e);
                    }
                } else {
                    for (u32 k = 0; k < head.n; k++) elements.push_back(next().n);
                }
                if (elements.size() > n) elements.resize(n);
                Count((u32)elements.size(), n);
                for (u32 e : elements) {
                    if (shift >= 1) Word(e);
                    else B(e);
                }
                i++;
                break;
            }
            case MSG_TYPE_REPEAT: {
                const u32 groups = std::min(next().n, n);
                Count(groups, n);
                for (u32 g = 0; g < groups; g++) Fields(codes, count, i + 1, v, at);
                return;
            }
            default: break;
            }
        }
    }
    // A server message with its fields.
    void Msg(u32 code, const FuzzSeedValues& v) {
        MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
        const MsgInFormat* f = ch ? MsgChannelGetInFormat(ch, code) : nullptr;
        if (f) {
            B(0x00);
            B(code & 0xFF);
            B(code >> 8);
            size_t at = 0;
            Fields(f->codes, f->count, 1, v, &at);
        } else {
            fprintf(stderr, "seed: no format for message 0x%X\n", code);
        }
        if (ch) MsgChannelRelease(ch);
    }
    void Command(u32 command, u32 modifiers = 0) {
        B(0x60 | modifiers);
        B(command - 128);
    }
    void Key(u32 key) {
        B(0x70);
        B(key);
    }
    // The mouse (FuzzGmPlayerStep): a click (0), right click (1), double click (2) on the
    // index-th frame of a kind (0 any, 1 button, 2 list or tab, 3 edit box).
    void Mouse(u32 action, u32 kind, u32 index, u32 place = 0x88) {
        B(0x80 | kind << 2 | action);
        B(index);
        B(place);
    }
    void Wheel(u32 kind, u32 index, i32 notches) {
        B(0x80 | kind << 2 | 3);
        B(index);
        B(0x88);
        B((u8)(i8)notches);
    }
    void Type(u32 index, const char* text, bool enter = true) {
        B(0xA0 | (enter ? 1 : 0));
        B(index);
        B((u32)strlen(text));
        for (const char* c = text; *c; c++) B((u8)*c - 0x20);
    }
    void Drag(u32 kind, u32 from, u32 to, u32 fromPlace = 0x88, u32 toPlace = 0x88) {
        B(0xA8 | kind);
        B(from);
        B(fromPlace);
        B(to);
        B(toPlace);
    }
    void Resize(u32 w, u32 h) {
        B(0xB0);
        B(w);
        B(h);
    }
    void Draw() { B(0xB5); }
    // A reply of the store's session (FuzzGmStoreReply) after the op that announces it: kind
    // 0-5 (55, 56, 59, 60, 190, 201) and its words by index.
    void StoreReply(u32 op, u32 kind, const std::vector<std::pair<u32, u32>>& words) {
        B(op);
        B(kind);
        B((u32)words.size());
        for (const auto& w : words) {
            B(w.first & 0xFF);
            B(w.first >> 8);
            Word(w.second);
        }
    }
    // Clicks over the buttons, lists and tabs of what is open.
    void Explore(u32 buttons = 6, u32 lists = 3) {
        for (u32 k = 0; k < buttons; k++) Mouse(0, 1, 3 * k + 1);
        for (u32 k = 0; k < lists; k++) Mouse(k % 2 ? 2 : 0, 2, 5 * k);
        Wheel(2, 1, -2);
        Draw();
    }
};

// Writes the seeds into the folder DM_FUZZ_SEEDS names, then ends the process (0 without it).
inline void FuzzSeedsWrite(const char* target, const std::vector<std::pair<std::string, FuzzSeed>>& seeds) {
    const char* dir = getenv("DM_FUZZ_SEEDS");
    if (!dir || !dir[0]) return;
    for (const auto& s : seeds) {
        const std::string path = std::string(dir) + "/" + s.first;
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) {
            fprintf(stderr, "seed: cannot write %s\n", path.c_str());
            exit(2);
        }
        fwrite(s.second.out.data(), 1, s.second.out.size(), f);
        fclose(f);
    }
    fprintf(stderr, "%s: %zu seeds written to %s\n", target, seeds.size(), dir);
    // The process ends as after a run: without the game's context on the thread.
    PropSetThreadContext(nullptr);
    exit(0);
}
