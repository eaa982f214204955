// The game-service clients' fuzz targets: the game's event context with every client
// module's context, and server messages of the game channel laid out from the fuzzer's bytes
// as the message layer lays out a decoded record (every field in its slot, strings held to
// their field and terminated, counts and repeats held to their maxima), handed to the
// handlers registered for them.
//
// Field values come from the bytes as they are, or (edges) drawn towards the values that
// break windows and tables: each word field reads a mode byte first, which gives a small
// number, an edge (ids 0 and 1, the last entry of a table and the one past it, the own
// character's agent and player, 0xFFFF, 0xFFFFFFFF ...), the bits of an edge float (0,
// negative, huge, infinite, NaN), or a value of the next one, two or four bytes; a string
// field is plain text, a valid coded text (a string id, with or without a literal
// parameter), raw words (an invalid coded text, mostly), or the empty or the longest text;
// a count or repeat is 0, its maximum or anything between. The message layer never hands over
// a count past its format's maximum, so neither does this; counts that the fields themselves
// carry get the edge values like any word.
#pragma once
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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

// The edge words: small ids, the last entry and the one past it of the tables that server
// values index (professions 0-10, attributes 0-50, store products 0-99, maps 0-876, skills
// 0-3421, effects 0-2076), the own character's player (5) and agent (60) as the interface
// targets set them up, and the ends of the 16- and 32-bit ranges.
inline const u32 kFuzzSvcEdgeWords[32] = {
    0,      1,      2,       3,          5,          60,         61,         10,     11,         50,        51,
    99,     100,    255,     256,        876,        877,        2076,       2077,   3421,       3422,      0x7FFF,
    0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 100298, 0x10000000, 0x01000000};
// The edge floats, as the bits a word field carries.
inline const u32 kFuzzSvcEdgeFloats[16] = {
    0x00000000,  // 0
    0x80000000,  // -0
    0x3F800000,  // 1
    0xBF800000,  // -1
    0x3F000000,  // 0.5
    0x3F800001,  // just above 1
    0x42C80000,  // 100
    0xC2C80000,  // -100
    0x7149F2CA,  // 1e30
    0xF149F2CA,  // -1e30
    0x7F800000,  // infinity
    0xFF800000,  // -infinity
    0x7FC00000,  // NaN
    0x00000001,  // the smallest denormal
    0x7F7FFFFF,  // the largest float
    0x47800000,  // 65536
};

struct FuzzSvcBytes {
    const unsigned char* data;
    size_t size;
    size_t at;
    bool edges = false;  // values drawn towards the edges (see above)
    bool Empty() const { return at >= size; }
    unsigned Byte() { return at < size ? data[at++] : 0; }
    unsigned Bytes(unsigned n) {
        unsigned v = 0;
        for (unsigned k = 0; k < n; k++) v |= Byte() << (8 * k);
        return v;
    }
    // A word field's value.
    u32 Word() {
        if (!edges) return Bytes(4);
        const u32 m = Byte();
        if (m < 0x40) return m;
        if (m < 0x60) return kFuzzSvcEdgeWords[m - 0x40];
        if (m < 0x70) return kFuzzSvcEdgeFloats[m - 0x60];
        if (m < 0x80) return (m & 0xF) << 8 | Byte();
        if (m < 0xC0) return Bytes(2);
        return Bytes(4);
    }
    // A count or repeat of at most n.
    u32 Count(u32 n) {
        if (!n) return 0;
        const u32 m = Byte();
        if (edges && m >= 0xF0) return m & 1 ? 0 : n;
        return m % (n + 1);
    }
    // A string field of n characters (the last one the terminator) into out.
    void Text(u32 n, wchar* out) {
        memset(out, 0, sizeof(wchar) * n);
        if (!n) return;
        if (!edges) {
            const u32 length = Byte() % n;  // fewer than n characters
            for (u32 k = 0; k < length; k++) out[k] = (wchar)Bytes(2);
            // A character 0 inside the text ends it early, as on the wire.
            return;
        }
        const u32 m = Byte();
        const wchar* from = nullptr;
        u32 length = 0;
        switch (m >> 6) {
        case 0: {  // plain text: letters, digits and spaces
            length = (m & 0x3F) % n;
            for (u32 k = 0; k < length; k++) {
                const u32 b = Byte() % 64;
                out[k] = b < 26   ? (wchar)('a' + b)
                         : b < 52 ? (wchar)('A' + b - 26)
                         : b < 62 ? (wchar)('0' + b - 52)
                                  : u' ';
            }
            return;
        }
        case 1: {  // a valid coded text: a string id, bare or with a literal parameter
            const u32 id = Bytes(2) % 0x8000;
            if (m & 1) {
                static const wchar kLiteral[] = u"Wren Ashwood";
                from = TextFormat(id, TEXT_PARAM_STR1, kLiteral, TEXT_PARAM_END);
            } else {
                from = TextFromId(id);
            }
            break;
        }
        case 2: {  // raw words
            length = (m & 0x3F) % n;
            for (u32 k = 0; k < length; k++) out[k] = (wchar)Bytes(2);
            return;
        }
        default: {  // the empty text, or the longest one
            if (!(m & 1)) return;
            for (u32 k = 0; k + 1 < n; k++) out[k] = (wchar)('a' + k % 26);
            return;
        }
        }
        if (!from) return;
        while (length + 1 < n && from[length]) length++;
        memcpy(out, from, sizeof(wchar) * length);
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

// For the targets that keep the interface for the whole run: the process ends without tearing
// it down. The client shuts the interface down before its exit, while every module's tables
// live; the fuzzer ends the process by exit, after the tables the inputs made on their first
// use are gone, so neither the shut-down nor a leak check of what the interface still holds
// can run then. Called from LLVMFuzzerInitialize, before the fuzzer registers its own exit
// handler, so that the fuzzer's handler (which reports an exit during an input) runs first;
// the fuzzer's leak check of each input still runs.
// A coverage build writes its profile first.
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));
inline void FuzzSvcEndWithoutTeardown() {
    on_exit(
        [](int status, void*) {
            if (__llvm_profile_write_file) __llvm_profile_write_file();
            _exit(status);
        },
        nullptr);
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
        case MSG_TYPE_U32_ALT: put(in.Word(), 4); break;
        case MSG_TYPE_U32X2: {
            const u64 low = in.Word();
            put(low | ((u64)in.Word() << 32), 8);
            break;
        }
        case MSG_TYPE_U32X3:
            for (int k = 0; k < 3; k++) put(in.Word(), 4);
            break;
        case MSG_TYPE_UINT:
        case MSG_TYPE_UINT_ALT: {
            const u32 bytes = n < 4 ? n : 4;
            const u32 v = in.edges ? in.Word() : in.Bytes(bytes);
            put(bytes < 4 ? v & ((1u << (8 * bytes)) - 1) : v, 4);
            break;
        }
        case MSG_TYPE_BLOB:
        case MSG_TYPE_BLOB_ALT:
            for (u32 k = 0; k < n; k++) out.push_back((u8)in.Byte());
            break;
        case MSG_TYPE_STRING: {
            std::vector<wchar> text(n ? n : 1);
            in.Text(n, text.data());
            for (u32 k = 0; k < n; k++) put(text[k], 2);
            break;
        }
        case MSG_TYPE_COUNT: {
            u32 elements = in.Count(n);
            put(elements, 4);
            u32 bytes = n << shift;
            const u32 used = elements << shift;
            if (in.edges && shift == 2) {
                // Words: each one a word field's value.
                for (u32 k = 0; k < used; k += 4) put(in.Word(), 4);
            } else if (in.edges && shift == 1) {
                for (u32 k = 0; k < used; k += 2) put(in.Word(), 2);
            } else {
                for (u32 k = 0; k < used; k++) out.push_back((u8)in.Byte());
            }
            for (u32 k = used; k < bytes; k++) out.push_back(0);
            i++;  // the counted data's own code
            break;
        }
        case MSG_TYPE_REPEAT: {
            u32 groups = in.Count(n);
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

// Hands one server message of a format to its handler, its fields from the bytes.
inline void FuzzSvcDeliverOne(u32 id, const MsgInFormat* f, FuzzSvcBytes& in) {
    std::vector<u8> record;
    record.reserve(MSG_RECORD_MAX_BYTES);
    for (int k = 0; k < 4; k++) record.push_back((u8)(id >> (8 * k)));
    FuzzSvcLayOut(f->codes, f->count, 1, in, record);
    record.resize(MSG_RECORD_MAX_BYTES, 0);
    f->handler(record.data(), nullptr);
    TextBufferRecycle();
}

// Hands server messages of the listed codes to their handlers until the bytes run out; after
// each message, `after` (when given) with the number of messages handed over so far. With
// `edges`, the field values are drawn towards the edges.
inline void FuzzSvcDeliver(const u32* ids, u32 idCount, const unsigned char* data, size_t size,
                           void (*after)(u32 delivered) = nullptr, bool edges = false) {
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    if (!ch) return;
    FuzzSvcBytes in = {data, size, 0, edges};
    u32 delivered = 0;
    while (!in.Empty()) {
        // One byte picks among up to 256 formats, two among more (every one can be chosen).
        u32 id = ids[(idCount > 256 ? in.Bytes(2) : in.Byte()) % idCount];
        const MsgInFormat* f = MsgChannelGetInFormat(ch, id);
        if (!f) continue;
        FuzzSvcDeliverOne(id, f, in);
        if (after) after(++delivered);
    }
    MsgChannelRelease(ch);
}
