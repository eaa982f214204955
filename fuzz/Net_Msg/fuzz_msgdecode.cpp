// The message decoder over (format tables, byte stream). The input's head builds a set of
// incoming formats, valid by construction; the rest is what a server sends, fed in blocks of
// input-chosen sizes either as handshake packets followed by stream bytes, or as plain stream
// bytes encrypted for an established connection. Nothing may read or write out of bounds, a
// failed connection stays failed, and every record reaches its handler inside its size.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Net/Msg/MsgConn.h"

namespace {

enum : u32 { PROTO = 0x70, MAX_FORMATS = 6, MAX_FIELDS = 8 };

struct Input {
    const u8* p;
    size_t n;
    u8 Byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
};

u32 g_formatSizes[64];  // record size by id
bool g_failed;

int Handler(void* record, void* user) {
    u32 id;
    memcpy(&id, record, 4);
    if (id >= 64) abort();
    // Touch the whole record so that a short buffer shows.
    volatile u8 sum = 0;
    for (u32 k = 0; k < g_formatSizes[id]; k++) sum = sum + ((u8*)record)[k];
    (void)user;
    return id != 63;  // the handler of id 63 refuses
}

int Callback(void*, u32) { return 1; }

// Builds one format of up to 8 fields from the input; false when it would not fit a record.
bool BuildFormat(Input* in, u32 id, std::vector<u32>* codes) {
    codes->clear();
    codes->push_back(id);
    u32 fields = in->Byte() % (MAX_FIELDS + 1);
    bool repeat = false;
    for (u32 f = 0; f < fields; f++) {
        u8 t = in->Byte() % 13;
        u8 b = in->Byte();
        switch (t) {
        case 4:
        case 8:
            codes->push_back(MsgField(t, 0, 1 + b % 4));
            break;
        case 5:
        case 9:
            codes->push_back(MsgField(t, 0, 1 + b % 64));
            break;
        case 7:
            codes->push_back(MsgField(7, 1, 2 * (1 + b % 32)));
            break;
        case 6:
        case 10:
        case 11:
            codes->push_back(MsgField(11, b % 3, 1 + (b >> 2) % 64));
            codes->push_back(MsgField(t == 10 ? 10 : 6, 0, 0));
            break;
        case 12:
            if (repeat) {
                codes->push_back(MsgField(0, 0, 0));
                break;
            }
            repeat = true;
            codes->push_back(MsgField(12, 0, 1 + b % 8));
            codes->push_back(MsgField(b & 1 ? 4 : 0, 0, b & 1 ? 2 : 0));
            break;
        default:
            codes->push_back(MsgField(t, 0, 0));
            break;
        }
    }
    return MsgFormatGetSize(codes->data(), (u32)codes->size(), MSG_FIELD_LIMIT_SERVER) <= MSG_RECORD_MAX_BYTES;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    Input in = {data, size};
    u8 mode = in.Byte();
    u32 formats = 1 + in.Byte() % MAX_FORMATS;
    static std::vector<u32> tables[MAX_FORMATS];
    std::vector<MsgInFormat> entries;
    bool used[64] = {};
    for (u32 k = 0; k < formats; k++) {
        u32 id = in.Byte() % 64;
        if (used[id]) continue;
        if (!BuildFormat(&in, id, &tables[k])) continue;
        used[id] = true;
        g_formatSizes[id] = MsgFormatGetSize(tables[k].data(), (u32)tables[k].size(), MSG_FIELD_LIMIT_SERVER);
        entries.push_back({tables[k].data(), (u32)tables[k].size(), Handler});
    }
    if (entries.empty()) return 0;
    MsgChannelRegister(PROTO, 0, nullptr, 0, entries.data(), (u32)entries.size());

    // The key agreement itself is not under test: the connection starts with a zero key.
    MsgConn* conn = MsgConnAlloc(nullptr, PROTO);
    if (!conn) abort();
    conn->callback = Callback;
    std::vector<u8> stream(in.p, in.p + in.n);
    if (mode & 1) {
        // Established first; the fuzzer's bytes are the plain stream.
        u8 packet[22] = {1, 22};
        if (MsgConnReceive(conn, packet, 22, nullptr) != 1) abort();
        MsgCipherState s = conn->recvCipher;
        MsgRc4Crypt(&s, (u32)stream.size(), stream.data(), stream.data());
    }
    size_t at = 0;
    u32 step = 1 + (mode >> 1);
    g_failed = false;
    while (at < stream.size()) {
        size_t k = stream.size() - at < step ? stream.size() - at : step;
        // An exact-size copy of each block.
        u8* block = (u8*)malloc(k);
        memcpy(block, stream.data() + at, k);
        int r = MsgConnReceive(conn, block, (u32)k, nullptr);
        free(block);
        if (g_failed && r) abort();  // a failed connection never recovers
        if (!r) g_failed = true;
        at += k;
        step = step * 5 % 97 + 1;
    }
    MsgConnDestroy(conn, 0, 0);
    MsgChannelUnregister(PROTO, 0);
    return 0;
}
