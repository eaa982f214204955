// The character client's incoming path: 100,000 character messages of mixed kinds (attribute
// values, statistics, player names, dialogue lists and pages, titled entries, plain notices,
// mode bits, sixteen-bit pairs) decoded from the wire and handled, in messages per second;
// beside it the message layer's own decode of the same bytes into records that nothing reads.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Host/Os/OsClock.h"
#include "BenchHarness.h"
#include "ChCli/ChCli.h"
#include "ChCli/CharMsgInt.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Two channels of their own carry the character formats: on the first the records are only
// counted, on the second they go to the character client. Bit 7 of the protocol lets the
// sending side encode the server's field sizes.
enum : u32 { PROTO_DECODE = 0x91, PROTO_HANDLE = 0x92, MESSAGES = 100000 };

PropContext* g_context;
u64 g_counted;

int Count(void* record, void*) {
    g_counted += ((const u8*)record)[4];
    return 1;
}

// The character client's entry, with the receiving side's direction bit taken off the code.
int Handle(void* record, void* user) {
    u32 code;
    memcpy(&code, record, 4);
    code &= 0x7FFF;
    memcpy(record, &code, 4);
    return g_charMsgIn[0].handler(record, user);
}

void Register(u32 protocol, MsgHandler handler) {
    static std::vector<std::vector<u32>> inCodes;
    std::vector<MsgOutFormat> outs;
    std::vector<MsgInFormat> ins;
    for (const MsgInFormat& f : g_charMsgIn) {
        outs.push_back({f.codes, f.count});
        inCodes.emplace_back(f.codes, f.codes + f.count);
        inCodes.back()[0] |= 0x8000;
    }
    for (u32 i = 0; i < CHARMSG_IN_COUNT; i++)
        ins.push_back({inCodes[inCodes.size() - CHARMSG_IN_COUNT + i].data(), g_charMsgIn[i].count, handler});
    MsgChannelRegister(protocol, 0, outs.data(), (u32)outs.size(), ins.data(), (u32)ins.size());
}

MsgConn* Established(u32 protocol) {
    MsgConn* c = MsgConnAlloc(nullptr, protocol);
    u8 packet[22] = {1, 22, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    MsgConnReceive(c, packet, 22, nullptr);
    return c;
}

// A record in the decoded layout: the code, then the given words and zeros to its size.
std::vector<u8> Record(u32 code, std::vector<u32> words, const char16_t* text = nullptr, u32 textAt = 0) {
    const MsgInFormat* f = nullptr;
    for (const MsgInFormat& each : g_charMsgIn)
        if (each.codes[0] == code) f = &each;
    std::vector<u8> r(MsgFormatGetSize(f->codes, f->count, MSG_FIELD_LIMIT_SERVER), 0);
    words.insert(words.begin(), code);
    memcpy(r.data(), words.data(), 4 * words.size());
    if (text) memcpy(r.data() + textAt, text, 2 * std::char_traits<char16_t>::length(text));
    return r;
}

// The wire bytes of the mix, encoded and encrypted by a sending connection of the protocol.
std::vector<std::vector<u8>> Wire(u32 protocol, MsgConn** recv) {
    std::vector<std::vector<u8>> mix;
    mix.push_back(Record(0x3C, {40, 1, 5, 7}));
    std::vector<u32> stats(15);
    for (u32 i = 0; i < 15; i++) stats[i] = 100 + i;
    mix.push_back(Record(0xEA, stats));
    mix.push_back(Record(0x58, {3}, u"Anna Bell", 8));
    mix.push_back(Record(0x84, {3, 1, 2, 3}));
    mix.push_back(Record(0x85, {7}));
    mix.push_back(Record(0xBC, {9, 1}, u"entry", 12));
    mix.push_back(Record(0x45, {1, 2}));
    mix.push_back(Record(0xF0, {5, 15}));
    mix.push_back(Record(0x92, {6, 7, 2, 0xFFFE0003, 0x7FFF8000}));
    mix.push_back(Record(0x39, {40, 20}));
    MsgConn* send = Established(protocol);
    *recv = Established(protocol);
    std::vector<std::vector<u8>> chunks;
    std::vector<u8> wire(MSG_SEND_BUFFER_BYTES);
    for (u32 m = 0; m < MESSAGES; m++) {
        const std::vector<u8>& r = mix[m % mix.size()];
        MsgConnSend(send, (u32)r.size(), r.data());
        if (send->sendPos > MSG_SEND_BUFFER_BYTES - 1024 || m + 1 == MESSAGES) {
            MsgRc4Crypt(&send->sendCipher, send->sendPos, send->sendBuffer, wire.data());
            chunks.emplace_back(wire.begin(), wire.begin() + send->sendPos);
            send->sendPos = 0;
        }
    }
    MsgConnDestroy(send, 0, 0);
    return chunks;
}

void Run(benchmark::State& state, u32 protocol) {
    PropSetThreadContext(g_context);
    MsgConn* recv = nullptr;
    std::vector<std::vector<u8>> chunks = Wire(protocol, &recv);
    ChCliReset();
    // Attribute messages need the agent's record.
    std::vector<u8> create = {0x38, 0, 0, 0, 40, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0};
    g_charMsgIn[0].handler(create.data(), nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        MsgConnDestroy(recv, 0, 0);
        recv = Established(protocol);
        // The same cipher stream as the sender's from its start.
        state.ResumeTiming();
        for (std::vector<u8>& c : chunks) MsgConnReceive(recv, c.data(), (u32)c.size(), nullptr);
    }
    if (!recv->receiving) state.SkipWithError("the receiving side failed");
    MsgConnDestroy(recv, 0, 0);
    benchmark::DoNotOptimize(g_counted);
    state.counters["msgs/s"] =
        benchmark::Counter((double)MESSAGES * (double)state.iterations(), benchmark::Counter::kIsRate);
    ChCliReset();
    PropSetThreadContext(nullptr);
}

void BM_CharMessagesHandled(benchmark::State& state) { Run(state, PROTO_HANDLE); }
void BM_CharMessagesDecodeOnly(benchmark::State& state) { Run(state, PROTO_DECODE); }

BENCHMARK(BM_CharMessagesHandled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharMessagesDecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    g_context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(g_context);
    TimeEngineSet(TimeGetMsReal(), ExeTimeGetFileTime());  // the game's clock, as its context has it
    PropSetThreadContext(nullptr);
    Register(PROTO_DECODE, Count);
    Register(PROTO_HANDLE, Handle);
    BenchRatio("handled / decode only", "BM_CharMessagesHandled", "BM_CharMessagesDecodeOnly");
    int rc = BenchMain(argc, argv);
    PropSetThreadContext(g_context);
    ChCliReset();
    PropSetThreadContext(nullptr);
    PropContextDestroy(g_context);
    return rc;
}
