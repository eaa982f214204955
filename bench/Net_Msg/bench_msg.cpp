// The message data path: encode into the send buffer, encrypt as a flush does, decrypt and
// decode on a second connection, for typical small messages (messages per second) and for
// large ones (bytes per second); beside it the encryption floor: the same RC4 over the same
// wire bytes, once to send and once to receive, without encoding or decoding.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "Net/Msg/MsgConn.h"

namespace {

// Protocol 0x90 (bit 7 set) lets the client send fields of up to 4096 bytes.
enum : u32 { PROTO = 0x90, LARGE_BYTES = 4000 };

// A typical small message: two u32 values and a short name (32 bytes on the wire).
const u32 kSmallOut[] = {1, MsgField(0, 0, 0), MsgField(0, 0, 0), MsgField(7, 1, 16)};
const u32 kSmallIn[] = {0x8001, MsgField(0, 0, 0), MsgField(0, 0, 0), MsgField(7, 1, 16)};
const u32 kLargeOut[] = {2, MsgField(11, 0, LARGE_BYTES), MsgField(6, 0, 0)};
const u32 kLargeIn[] = {0x8002, MsgField(11, 0, LARGE_BYTES), MsgField(6, 0, 0)};

u64 g_received;
int Count(void* record, void*) {
    g_received += ((const u8*)record)[4];
    return 1;
}

struct Pair {
    MsgConn* send;
    MsgConn* recv;
    std::vector<u8> wire;
    Pair() {
        static bool registered = false;
        if (!registered) {
            const MsgOutFormat outs[] = {{kSmallOut, 4}, {kLargeOut, 3}};
            const MsgInFormat ins[] = {{kSmallIn, 4, Count}, {kLargeIn, 3, Count}};
            MsgChannelRegister(PROTO, 0, outs, 2, ins, 2);
            registered = true;
        }
        send = Established();
        recv = Established();
        wire.resize(MSG_SEND_BUFFER_BYTES);
    }
    ~Pair() {
        MsgConnDestroy(send, 0, 0);
        MsgConnDestroy(recv, 0, 0);
    }
    static MsgConn* Established() {
        MsgConn* c = MsgConnAlloc(nullptr, PROTO);
        u8 packet[22] = {1, 22, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        MsgConnReceive(c, packet, 22, nullptr);
        return c;
    }
    // What a flush does, with the encrypted bytes handed to the receiving connection in
    // place of a socket.
    void Deliver() {
        u32 n = send->sendPos;
        MsgRc4Crypt(&send->sendCipher, n, send->sendBuffer, wire.data());
        send->sendPos = 0;
        MsgConnReceive(recv, wire.data(), n, nullptr);
    }
};

std::vector<u8> SmallRecord() {
    std::vector<u8> r(4 + 4 + 4 + 32, 0);
    u32 id = 1, a = 77, b = 123456;
    memcpy(r.data(), &id, 4);
    memcpy(r.data() + 4, &a, 4);
    memcpy(r.data() + 8, &b, 4);
    const char16_t name[] = u"Dusk Warden";
    memcpy(r.data() + 12, name, sizeof(name));
    return r;
}

std::vector<u8> LargeRecord() {
    std::vector<u8> r(4 + 4 + LARGE_BYTES);
    u32 id = 2, count = LARGE_BYTES;
    memcpy(r.data(), &id, 4);
    memcpy(r.data() + 4, &count, 4);
    for (u32 k = 0; k < LARGE_BYTES; k++) r[8 + k] = (u8)(k * 13);
    return r;
}

void BM_SmallMessages(benchmark::State& state) {
    Pair pair;
    std::vector<u8> rec = SmallRecord();
    u64 messages = 0;
    for (auto _ : state) {
        MsgConnSend(pair.send, (u32)rec.size(), rec.data());
        messages++;
        if (pair.send->sendPos > MSG_SEND_BUFFER_BYTES - 64) pair.Deliver();
    }
    pair.Deliver();
    if (!pair.recv->receiving) state.SkipWithError("the receiving side failed");
    benchmark::DoNotOptimize(g_received);
    state.counters["msgs/s"] = benchmark::Counter((double)messages, benchmark::Counter::kIsRate);
    state.SetBytesProcessed((int64_t)messages * 32);
}

void BM_SmallMessagesRc4Only(benchmark::State& state) {
    // The same 32 wire bytes per message gathered into a send buffer; a full buffer is
    // encrypted and the result decrypted, as a flush and a receive do.
    Pair pair;
    std::vector<u8> wire(32, 0x5A), buffer(MSG_SEND_BUFFER_BYTES), sent(MSG_SEND_BUFFER_BYTES),
        out(MSG_SEND_BUFFER_BYTES);
    MsgCipherState send = pair.send->sendCipher, recv = pair.recv->recvCipher;
    u32 pos = 0;
    u64 messages = 0;
    for (auto _ : state) {
        memcpy(buffer.data() + pos, wire.data(), 32);
        pos += 32;
        messages++;
        if (pos > MSG_SEND_BUFFER_BYTES - 64) {
            MsgRc4Crypt(&send, pos, buffer.data(), sent.data());
            MsgRc4Crypt(&recv, pos, sent.data(), out.data());
            benchmark::DoNotOptimize(out.data());
            pos = 0;
        }
    }
    state.counters["msgs/s"] = benchmark::Counter((double)messages, benchmark::Counter::kIsRate);
    state.SetBytesProcessed((int64_t)messages * 32);
}

void BM_LargeMessages(benchmark::State& state) {
    // A large message straddles several flushes, which without a socket go nowhere: the
    // sending side encodes and encrypts, and the receiving side decrypts and decodes a copy
    // of the same messages encrypted beforehand, restarting its stream every 256 messages.
    Pair pair;
    std::vector<u8> rec = LargeRecord();
    const u32 wireBytes = 2 + 2 + LARGE_BYTES, batch = 256;
    std::vector<u8> plain;
    plain.push_back(0x02);
    plain.push_back(0x80);
    plain.push_back((u8)LARGE_BYTES);
    plain.push_back((u8)(LARGE_BYTES >> 8));
    plain.insert(plain.end(), rec.begin() + 8, rec.end());
    std::vector<u8> stream(wireBytes * batch);
    MsgCipherState start = pair.recv->recvCipher, s = start;
    for (u32 k = 0; k < batch; k++) MsgRc4Crypt(&s, wireBytes, plain.data(), stream.data() + k * wireBytes);
    u32 k = 0;
    for (auto _ : state) {
        MsgConnSend(pair.send, (u32)rec.size(), rec.data());
        MsgConnFlushIfPending(pair.send);
        MsgConnReceive(pair.recv, stream.data() + k * wireBytes, wireBytes, nullptr);
        if (++k == batch) {
            k = 0;
            pair.recv->recvCipher = start;
        }
    }
    if (!pair.recv->receiving) state.SkipWithError("the receiving side failed");
    state.SetBytesProcessed((int64_t)state.iterations() * wireBytes);
}

void BM_LargeMessagesRc4Only(benchmark::State& state) {
    // The same wire bytes of one large message encrypted to send and decrypted on receipt.
    Pair pair;
    std::vector<u8> rec = LargeRecord();
    const u32 wireBytes = 2 + 2 + LARGE_BYTES;
    std::vector<u8> plain(wireBytes), sent(wireBytes), out(wireBytes);
    memcpy(plain.data() + 4, rec.data() + 8, LARGE_BYTES);
    MsgCipherState send = pair.send->sendCipher, recv = pair.recv->recvCipher;
    for (auto _ : state) {
        MsgRc4Crypt(&send, wireBytes, plain.data(), sent.data());
        MsgRc4Crypt(&recv, wireBytes, sent.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * wireBytes);
}

}  // namespace

BENCHMARK(BM_SmallMessages);
BENCHMARK(BM_SmallMessagesRc4Only);
BENCHMARK(BM_LargeMessages);
BENCHMARK(BM_LargeMessagesRc4Only);
