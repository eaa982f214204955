// The game-service clients' fuzz targets: the game's event context with every client
// module's context, and server messages of the game channel laid out from the fuzzer's bytes
// as the message layer lays out a decoded record (every field in its slot, strings held to
// their field and terminated, counts and repeats held to their maxima), handed to the
// handlers registered for them.
#pragma once
#include <string.h>

#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Exe/Exe.h"
#include "FuzzFiles.h"
#include "Net/Msg/MsgChannel.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

struct FuzzSvcBytes {
    const unsigned char* data;
    size_t size;
    size_t at;
    bool Empty() const { return at >= size; }
    unsigned Byte() { return at < size ? data[at++] : 0; }
    unsigned Bytes(unsigned n) {
        unsigned v = 0;
        for (unsigned k = 0; k < n; k++) v |= Byte() << (8 * k);
        return v;
    }
};

inline EvtContext* g_fuzzSvcContext;

// The game's event context (its property context holds the module contexts; flags as
// EvtContextCreate takes them, EVT_FLAG_BOUND for the interactive one of the game's thread),
// the preferences and a scratch data archive.
inline void FuzzSvcInit(const char* name, u32 contextFlags = 0) {
    ExePlatformInstall();
    std::u16string path = FuzzScratchPath(name, ".dat");
    char posix[512];
    HostPathToPosix(path.c_str(), posix, sizeof posix);
    unlink(posix);
    u32 error = 0;
    HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (archive) FileArchiveSetDefault(archive);
    if (archive) FileArchiveSetAutoFlush(archive, 0);
    EvtTestUsePool(0);
    g_fuzzSvcContext = EvtContextCreate(contextFlags, nullptr, 0, nullptr, nullptr, nullptr);
    EvtContextSchedule(g_fuzzSvcContext);
    EvtDispatchPass(TimeGetMsReal(), 1);
    PropSetThreadContext(g_fuzzSvcContext->prop);
    PrLoad();
    PropSetThreadContext(nullptr);
}

// Lays out fields codes[first ..] of a format into out, values taken from the bytes.
inline void FuzzSvcLayOut(const u32* codes, u32 count, u32 first, FuzzSvcBytes& in, std::vector<u8>& out) {
    auto put = [&](u64 v, unsigned n) {
        for (unsigned k = 0; k < n; k++) out.push_back((u8)(v >> (8 * k)));
    };
    for (u32 i = first; i < count; i++) {
        u32 c = codes[i], type = MsgFieldType(c), shift = MsgFieldShift(c), n = MsgFieldN(c);
        switch (type) {
        case MSG_TYPE_U32:
        case MSG_TYPE_U32_ALT: put(in.Bytes(4), 4); break;
        case MSG_TYPE_U32X2: put((u64)in.Bytes(4) | ((u64)in.Bytes(4) << 32), 8); break;
        case MSG_TYPE_U32X3:
            for (int k = 0; k < 3; k++) put(in.Bytes(4), 4);
            break;
        case MSG_TYPE_UINT:
        case MSG_TYPE_UINT_ALT: put(in.Bytes(n < 4 ? n : 4), 4); break;
        case MSG_TYPE_BLOB:
        case MSG_TYPE_BLOB_ALT:
            for (u32 k = 0; k < n; k++) out.push_back((u8)in.Byte());
            break;
        case MSG_TYPE_STRING: {
            u32 length = n ? in.Byte() % n : 0;  // fewer than n characters
            for (u32 k = 0; k < n; k++) put(k < length ? in.Bytes(2) : 0, 2);
            // A character 0 inside the text ends it early, as on the wire.
            break;
        }
        case MSG_TYPE_COUNT: {
            u32 elements = n ? in.Byte() % (n + 1) : 0;
            put(elements, 4);
            u32 bytes = n << shift;
            for (u32 k = 0; k < bytes; k++) out.push_back(k < (elements << shift) ? (u8)in.Byte() : 0);
            i++;  // the counted data's own code
            break;
        }
        case MSG_TYPE_REPEAT: {
            u32 groups = n ? in.Byte() % (n + 1) : 0;
            put(groups, 4);
            size_t start = out.size();
            for (u32 g = 0; g < groups; g++) FuzzSvcLayOut(codes, count, i + 1, in, out);
            // Room for every group the message could hold.
            std::vector<u8> one;
            FuzzSvcBytes zero = {nullptr, 0, 0};
            FuzzSvcLayOut(codes, count, i + 1, zero, one);
            out.resize(start + one.size() * n, 0);
            return;
        }
        default: break;
        }
    }
}

// Hands server messages of the listed codes to their handlers until the bytes run out; after
// each message, `after` (when given) with the number of messages handed over so far.
inline void FuzzSvcDeliver(const u32* ids, u32 idCount, const unsigned char* data, size_t size,
                           void (*after)(u32 delivered) = nullptr) {
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    if (!ch) return;
    FuzzSvcBytes in = {data, size, 0};
    u32 delivered = 0;
    while (!in.Empty()) {
        u32 id = ids[in.Byte() % idCount];
        const MsgInFormat* f = MsgChannelGetInFormat(ch, id);
        if (!f) continue;
        std::vector<u8> record;
        record.reserve(MSG_RECORD_MAX_BYTES);
        for (int k = 0; k < 4; k++) record.push_back((u8)(id >> (8 * k)));
        FuzzSvcLayOut(f->codes, f->count, 1, in, record);
        record.resize(MSG_RECORD_MAX_BYTES, 0);
        f->handler(record.data(), nullptr);
        TextBufferRecycle();
        if (after) after(++delivered);
    }
    MsgChannelRelease(ch);
}
