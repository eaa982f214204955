// SHA-1, SHA-256 and RC4 throughput of the library beside OpenSSL on the same buffers. The
// OpenSSL side uses its low-level calls with the state on the stack, as ours does (the
// one-shot calls look the algorithm up again on every call).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <vector>

#include "Base/Crypt/CptHash.h"
#include "Base/Crypt/CptKey.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

namespace {

// Times each algorithm twice over the same pseudo-random bytes, once through the library and once
// through OpenSSL, with the buffer size as the benchmark argument. Data fills the buffer from a
// linear congruential generator with a fixed seed, so both sides of a pair get equal input. It
// takes bits 16 to 23 of each state because the low bits of such a generator repeat after short
// periods; the first byte is 0xDC. Buffers and RC4 keys are prepared outside the timed loops,
// while each hash pass runs from initial state to digest.
std::vector<u8> Data(size_t n) {
    std::vector<u8> v(n);
    u32 x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = (u8)(x >> 16);
    }
    return v;
}

// The argument is the buffer size, so 1,000 passes over 64 bytes count as 64,000 bytes.
void SetBytes(benchmark::State& state) { state.SetBytesProcessed((int64_t)state.iterations() * state.range(0)); }

void BM_Sha1_CptHashBuffer(benchmark::State& state) {
    auto data = Data((size_t)state.range(0));
    // A SHA-1 digest is 20 bytes; the SHA-256 runs need 32.
    u8 d[20];
    for (auto _ : state) {
        CptHashBuffer(CPT_HASH_SHA1, d, data.data(), (u32)data.size());
        benchmark::DoNotOptimize(d);
    }
    SetBytes(state);
}

void BM_Sha1_OpenSslInitUpdateFinal(benchmark::State& state) {
    auto data = Data((size_t)state.range(0));
    u8 d[20];
    for (auto _ : state) {
        // The context is set up afresh in every pass, since a finished one can't take more data.
        // At 64 bytes the padding needs a block of its own, so two blocks are hashed for one of
        // data.
        SHA_CTX c;
        SHA1_Init(&c);
        SHA1_Update(&c, data.data(), data.size());
        SHA1_Final(d, &c);
        benchmark::DoNotOptimize(d);
    }
    SetBytes(state);
}

void BM_Sha256_CptHashBuffer(benchmark::State& state) {
    auto data = Data((size_t)state.range(0));
    u8 d[32];
    for (auto _ : state) {
        CptHashBuffer(CPT_HASH_SHA256, d, data.data(), (u32)data.size());
        benchmark::DoNotOptimize(d);
    }
    SetBytes(state);
}

void BM_Sha256_OpenSslInitUpdateFinal(benchmark::State& state) {
    auto data = Data((size_t)state.range(0));
    u8 d[32];
    for (auto _ : state) {
        SHA256_CTX c;
        SHA256_Init(&c);
        SHA256_Update(&c, data.data(), data.size());
        SHA256_Final(d, &c);
        benchmark::DoNotOptimize(d);
    }
    SetBytes(state);
}

void BM_Rc4_CptKeyApply(benchmark::State& state) {
    auto data = Data((size_t)state.range(0));
    const u8 key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // Made once, so the key setup stays out of the timing; the handle is closed after the loop.
    HCryptKey k = CptKeyCreate(CPT_KEY_RC4, sizeof key, key);
    Array<u8> out;
    for (auto _ : state) {
        CptKeyApply(k, &out, (u32)data.size(), data.data());
        benchmark::DoNotOptimize(out.data);
    }
    HandleClose(k);
    SetBytes(state);
}

void BM_Rc4_OpenSslRc4(benchmark::State& state) {
    auto data = Data((size_t)state.range(0));
    const u8 key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    RC4_KEY k;
    // The key setup runs once. Each RC4 call advances this state, so later passes continue the key
    // stream rather than restart it, at the same cost per byte.
    RC4_set_key(&k, sizeof key, key);
    std::vector<u8> out(data.size());
    for (auto _ : state) {
        RC4(&k, data.size(), data.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}

}  // namespace

// Both sides of a pair must keep the same sizes, or their rates can't be set side by side. The
// small size shows the cost per call, the large one the cost per byte.
BENCHMARK(BM_Sha1_CptHashBuffer)->Arg(64)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Sha1_OpenSslInitUpdateFinal)->Arg(64)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Sha256_CptHashBuffer)->Arg(64)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Sha256_OpenSslInitUpdateFinal)->Arg(64)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Rc4_CptKeyApply)->Arg(64)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Rc4_OpenSslRc4)->Arg(64)->Arg(1 << 10)->Arg(1 << 16);
