// Shared set-up of the text tests: a property context of their own, in-memory string
// files behind the file hooks, record builders and a log capture.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Support/TestLog.h"
#include "Text/Text.h"

typedef std::u16string U16;

inline U16 W(const wchar* s) { return s ? U16((const char16_t*)s) : U16(); }

// An archive id name of stream 0.
inline U16 IdName(u32 id) {
    U16 n;
    n += (char16_t)((id - 1) % 65280 + 256);
    n += (char16_t)((id - 1) / 65280 + 256);
    return n;
}

// ---- records ----
inline std::vector<u8> Record(u16 base, u8 bits, const std::vector<u8>& payload, int sizeField = -1) {
    std::vector<u8> r;
    u32 size = sizeField >= 0 ? (u32)sizeField : (u32)(6 + payload.size());
    r.push_back((u8)size);
    r.push_back((u8)(size >> 8));
    r.push_back((u8)base);
    r.push_back((u8)(base >> 8));
    r.push_back(bits);
    r.push_back(0);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

inline std::vector<u8> RawPayload(const U16& text) {
    std::vector<u8> p;
    for (char16_t c : text) {
        p.push_back((u8)c);
        p.push_back((u8)(c >> 8));
    }
    return p;
}

inline std::vector<u8> RawRecord(const U16& text) { return Record(0, 16, RawPayload(text)); }

// Packs codes least-significant bit first, bits each.
inline std::vector<u8> PackCodes(const std::vector<u32>& codes, u32 bits) {
    std::vector<u8> out;
    u64 pos = 0;
    for (u32 code : codes) {
        for (u32 b = 0; b < bits; b++, pos++) {
            if (out.size() <= pos / 8) out.push_back(0);
            if (code >> b & 1) out[pos / 8] |= (u8)(1u << (pos % 8));
        }
    }
    return out;
}

// ---- in-memory string files ----
struct MemFileStore {
    std::map<U16, std::vector<u8>> files;
    std::map<U16, bool> notReady;  // names whose data is not yet ready
    u32 opens = 0, readyChecks = 0, locks = 0, unlocks = 0, closes = 0;
    std::vector<u32> requested;   // ids passed to the file-request callback
};
MemFileStore& Store();

struct MemOpenFile {
    U16 name;
};

inline void* MemOpen(const wchar* name) {
    auto it = Store().files.find(W(name));
    if (it == Store().files.end()) return nullptr;
    Store().opens++;
    return new MemOpenFile{W(name)};
}
inline bool MemIsReady(void* f) {
    Store().readyChecks++;
    return !Store().notReady[((MemOpenFile*)f)->name];
}
inline const void* MemLock(void* f, u32* bytes) {
    Store().locks++;
    std::vector<u8>& d = Store().files[((MemOpenFile*)f)->name];
    *bytes = (u32)d.size();
    return d.empty() ? (const void*)"" : d.data();
}
inline void MemUnlock(void*, const void*) { Store().unlocks++; }
inline void MemClose(void* f) {
    Store().closes++;
    delete (MemOpenFile*)f;
}
inline void MemRequest(u32 id) { Store().requested.push_back(id); }

// A fresh text context per test; string files of language slots registered on demand.
class TextTest : public ::testing::Test {
protected:
    TestLogCapture logged;
    PropContext* saved = nullptr;
    PropContext* ctx = nullptr;
    std::vector<std::vector<U16>> nameRows;
    std::vector<std::vector<const wchar*>> namePtrs;

    void SetUp() override {
        Store() = MemFileStore();
        saved = PropGetThreadContext();
        ctx = PropContextCreate(0);
        PropSetThreadContext(ctx);
        static const TextFileOps ops = {MemOpen, MemIsReady, MemLock, MemUnlock, MemClose};
        TextCacheSetFileOps(&ops);
        nameRows.reserve(32);
        namePtrs.reserve(32);
    }
    void TearDown() override {
        PropSetThreadContext(saved);
        PropContextDestroy(ctx);
        TextCacheSetFileOps(nullptr);
        Store() = MemFileStore();
    }

    // Registers count files of perFile strings for a language, named by archive ids
    // firstFileId, firstFileId + 1, ...
    void RegisterFiles(u32 language, u32 count, u32 firstFileId, u32 perFile = 8) {
        TextCacheSetCallback(MemRequest, perFile);
        nameRows.emplace_back();
        namePtrs.emplace_back();
        for (u32 i = 0; i < count; i++) nameRows.back().push_back(IdName(firstFileId + i));
        for (auto& n : nameRows.back()) namePtrs.back().push_back((const wchar*)n.c_str());
        TextCacheSetFiles(language, count, namePtrs.back().data());
    }
    // Stores a file made of the given records.
    void PutFile(u32 fileId, const std::vector<std::vector<u8>>& records) {
        std::vector<u8> bytes;
        for (auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
        Store().files[IdName(fileId)] = bytes;
    }
    // A file of raw strings (missing ones are empty records).
    void PutTexts(u32 fileId, const std::vector<U16>& texts, u32 perFile = 8) {
        std::vector<std::vector<u8>> recs;
        for (u32 i = 0; i < perFile; i++) recs.push_back(RawRecord(i < texts.size() ? texts[i] : U16()));
        PutFile(fileId, recs);
    }
};

// Collects display texts.
struct Results {
    std::vector<U16> texts;
    static void Callback(void* user, const wchar* text) { ((Results*)user)->texts.push_back(W(text)); }
};
