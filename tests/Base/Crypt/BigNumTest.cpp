#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/Crypt/BigNum.h"
#include "Support/TestAssert.h"

namespace {

// OpenSSL's big numbers serve as the independent oracle.
struct Oracle {
    Oracle() : ctx(BN_CTX_new()) {}
    ~Oracle() {
        BN_CTX_free(ctx);
        for (BIGNUM* b : owned) BN_free(b);
    }
    BIGNUM* From(const BigNum& v) {
        u32 n = 0;
        const u8* p = v.GetBytes(&n);
        BIGNUM* b = BN_lebin2bn(p, (int)n, nullptr);
        owned.push_back(b);
        return b;
    }
    BIGNUM* New() {
        BIGNUM* b = BN_new();
        owned.push_back(b);
        return b;
    }
    BN_CTX* ctx;
    std::vector<BIGNUM*> owned;
};

void Set(BigNum* v, const std::vector<u8>& bytes) {
    v->Destruct();
    v->ConstructBytes((u32)bytes.size(), bytes.data());
}

void SetU64(BigNum* v, u64 x) {
    u8 b[8];
    for (int i = 0; i < 8; ++i) b[i] = (u8)(x >> (8 * i));
    v->Destruct();
    v->ConstructBytes(8, b);
}

u64 ToU64(const BigNum& v) {
    EXPECT_LE(v.Count(), 2u);
    u64 x = 0;
    for (u32 i = 0; i < v.Count(); ++i) x |= (u64)v.Limbs()[i] << (32 * i);
    return x;
}

bool IsNormalized(const BigNum& v) { return v.Count() == 0 || v.Limbs()[v.Count() - 1] != 0; }

// Equal as values, and the result is normalized.
::testing::AssertionResult Same(const BigNum& v, const BIGNUM* expected) {
    if (!IsNormalized(v)) return ::testing::AssertionFailure() << "result is not normalized";
    u32 n = 0;
    const u8* p = v.GetBytes(&n);
    BIGNUM* b = BN_lebin2bn(p, (int)n, nullptr);
    bool eq = BN_cmp(b, expected) == 0;
    char* hg = BN_bn2hex(b);
    char* he = BN_bn2hex(expected);
    ::testing::AssertionResult r = eq ? ::testing::AssertionSuccess()
                                      : ::testing::AssertionFailure() << "got " << hg << " expected " << he;
    OPENSSL_free(hg);
    OPENSSL_free(he);
    BN_free(b);
    return r;
}

// Random values of the given bit size, drawn either uniformly or from limbs that sit on
// the edges of the division (all ones, top bit only, zero), which exercise the quotient
// correction and the add-back step of the long division.
std::vector<u8> RandomBytes(std::mt19937& rng, u32 bits, bool edgy) {
    u32 bytes = (bits + 7) / 8;
    std::vector<u8> out(bytes);
    if (!edgy) {
        for (auto& b : out) b = (u8)rng();
    } else {
        static const u32 limbs[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x00008000};
        for (u32 i = 0; i < bytes; i += 4) {
            u32 w = rng() % 4 == 0 ? rng() : limbs[rng() % 7];
            for (u32 k = 0; k < 4 && i + k < bytes; ++k) out[i + k] = (u8)(w >> (8 * k));
        }
    }
    if (bits % 8) out[bytes - 1] &= (u8)((1u << (bits % 8)) - 1);
    out[bytes - 1] |= (u8)(1u << ((bits - 1) % 8));  // exactly `bits` bits
    return out;
}

}  // namespace

TEST(BigNum, ConversionAndSmallValues) {
    BigNum v;
    const u8 one[5] = {1, 0, 0, 0, 0};
    v.ConstructBytes(5, one);
    EXPECT_EQ(1u, v.Count());
    u32 n = 0;
    const u8* p = v.GetBytes(&n);
    EXPECT_EQ(4u, n);
    EXPECT_EQ(0, memcmp(p, one, 4));

    // A partial top limb is filled from the remaining bytes.
    const u8 six[6] = {1, 2, 3, 4, 5, 6};
    Set(&v, std::vector<u8>(six, six + 6));
    ASSERT_EQ(2u, v.Count());
    EXPECT_EQ(0x04030201u, v.Limbs()[0]);
    EXPECT_EQ(0x0605u, v.Limbs()[1]);

    // Zero has no limbs whatever its byte count.
    Set(&v, std::vector<u8>(7, 0));
    EXPECT_EQ(0u, v.Count());
    v.Destruct();
    v.ConstructBytes(0, nullptr);
    EXPECT_EQ(0u, v.Count());
    v.Destruct();
    v.ConstructU32(0);
    EXPECT_EQ(0u, v.Count());

    BigNum r;
    SetU64(&v, 0xFFFFFFFFull);
    BigNum::Square(&r, &v);
    EXPECT_EQ(0xFFFFFFFE00000001ull, ToU64(r));
    EXPECT_EQ(2u, r.Count());

    BigNum a, e, m;
    a.ConstructU32(5);
    e.ConstructU32(3);
    m.ConstructU32(7);
    BigNum::ModExp(&r, &a, &e, &m);
    EXPECT_EQ(6u, ToU64(r));
    e.Destruct();
    e.Construct();  // exponent 0
    BigNum::ModExp(&r, &a, &e, &m);
    EXPECT_EQ(1u, ToU64(r));

    // Comparison: more limbs is larger; equal counts compare from the top.
    BigNum x, y;
    SetU64(&x, 0x100000000ull);
    SetU64(&y, 0xFFFFFFFFull);
    EXPECT_EQ(1, BigNum::Compare(&x, &y));
    EXPECT_EQ(-1, BigNum::Compare(&y, &x));
    SetU64(&y, 0x100000000ull);
    EXPECT_EQ(0, BigNum::Compare(&x, &y));

    BigNum::SetBits(&x, 40, 1);
    EXPECT_EQ(1ull << 40, ToU64(x));
    BigNum::SetBits(&x, 4, 40);
    EXPECT_EQ(((1ull << 40) - 1) << 4, ToU64(x));
}

TEST(BigNum, RandomDrawsFromItsState) {
    // A state of 0 is given one limb; the first word comes from the steps of 123459876.
    BigNum r, s;
    BigNum::Random(&r, 32, &s);
    EXPECT_EQ(0x1DF7C5F3u, ToU64(r));
    ASSERT_EQ(1u, s.Count());
    EXPECT_EQ(0x50491DF7u, s.Limbs()[0]);

    // 33 bits: two limbs, the top one masked to one bit.
    for (u32 seed = 1; seed < 20; ++seed) {
        BigNum st;
        st.ConstructU32(seed);
        BigNum::Random(&r, 33, &st);
        ASSERT_LE(r.Count(), 2u);
        EXPECT_LE(ToU64(r), 0x1FFFFFFFFull);
    }

    // A five-limb state drawing 512 bits, as the key agreement does: the value is fixed by
    // the state, and the state is rotated so that its next limb comes first.
    const u32 seed[5] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
    BigNum st;
    st.ConstructBytes(20, seed);
    BigNum::Random(&r, 512, &st);
    Oracle o;
    BIGNUM* want = o.New();
    BN_hex2bn(&want,
              "A34AB5981EAA16F42F0221B6B6CDC180B918ACFCD8E6BB6D01226DA352AC11979832D3BC91DABB22C213F"
              "3499FC1E800B8F3CB8158D1F40D7202D78F04C5E271");
    EXPECT_TRUE(Same(r, want));
    const u32 next[5] = {0x4BB2B918, 0x5345B6CD, 0x35542F02, 0x4AC61EAA, 0x3875A34A};
    ASSERT_EQ(5u, st.Count());
    EXPECT_EQ(0, memcmp(st.Limbs(), next, 20));

    // Same state, same number; the updated state gives another.
    BigNum st2, r2;
    st2.ConstructBytes(20, seed);
    BigNum::Random(&r2, 512, &st2);
    EXPECT_EQ(0, BigNum::Compare(&r, &r2));
    BigNum::Random(&r2, 512, &st2);
    EXPECT_NE(0, BigNum::Compare(&r, &r2));

    BigNum::Random(&r, 0, &st);
    EXPECT_EQ(0u, r.Count());
}

// Multiplication, squaring, division with remainder, shifts and modular exponentiation
// against OpenSSL on random values of 32 to 2048 bits, uniform and edge-heavy.
TEST(BigNum, MatchesOpenSslOnRandomValues) {
    std::mt19937 rng(20261212);
    Oracle o;
    for (int trial = 0; trial < 400; ++trial) {
        bool edgy = trial % 2 == 1;
        u32 bitsA = 32 + rng() % 2017, bitsB = 32 + rng() % 2017;
        if (trial % 5 == 0) bitsB = bitsA > 64 ? bitsA - rng() % 64 : bitsA;  // close sizes
        BigNum a, b, r, q, rem;
        Set(&a, RandomBytes(rng, bitsA, edgy));
        Set(&b, RandomBytes(rng, bitsB, edgy));
        BIGNUM* A = o.From(a);
        BIGNUM* B = o.From(b);
        BIGNUM* want = o.New();
        BIGNUM* want2 = o.New();

        BigNum::Multiply(&r, &a, &b);
        BN_mul(want, A, B, o.ctx);
        ASSERT_TRUE(Same(r, want)) << "multiply, trial " << trial;

        BigNum::Square(&r, &a);
        BN_sqr(want, A, o.ctx);
        ASSERT_TRUE(Same(r, want)) << "square, trial " << trial;

        BigNum::DivMod(&a, &b, &rem, &q);
        BN_div(want2, want, A, B, o.ctx);
        ASSERT_TRUE(Same(rem, want)) << "remainder, trial " << trial;
        ASSERT_TRUE(Same(q, want2)) << "quotient, trial " << trial;
        BigNum::Mod(&r, &a, &b);
        ASSERT_TRUE(Same(r, want)) << "mod, trial " << trial;

        u32 s = rng() % 32;
        BigNum::ShiftLeft(&r, &a, s);
        BN_lshift(want, A, (int)s);
        ASSERT_TRUE(Same(r, want)) << "shift left " << s;
        BigNum::ShiftRight(&r, &a, s);
        BN_rshift(want, A, (int)s);
        ASSERT_TRUE(Same(r, want)) << "shift right " << s;

        // Fewer exponentiations: they are the slow part.
        if (trial % 8 == 0) {
            BigNum e, m;
            Set(&e, RandomBytes(rng, 32 + rng() % 2017, edgy));
            Set(&m, RandomBytes(rng, 32 + rng() % 2017, edgy));
            BigNum::ModExp(&r, &a, &e, &m);
            BN_mod_exp(want, A, o.From(e), o.From(m), o.ctx);
            ASSERT_TRUE(Same(r, want)) << "modexp, trial " << trial;
        }
    }
}

// Every operation that allows its result to share storage with an operand.
TEST(BigNum, ResultMayShareStorageWithOperands) {
    std::mt19937 rng(77);
    Oracle o;
    for (int trial = 0; trial < 30; ++trial) {
        std::vector<u8> ab = RandomBytes(rng, 32 + rng() % 1024, trial & 1);
        std::vector<u8> bb = RandomBytes(rng, 32 + rng() % 1024, trial & 1);
        BigNum a, b;
        Set(&a, ab);
        Set(&b, bb);
        BIGNUM* A = o.From(a);
        BIGNUM* B = o.From(b);
        BIGNUM* want = o.New();
        BIGNUM* want2 = o.New();

        BN_mul(want, A, B, o.ctx);
        BigNum::Multiply(&a, &a, &b);
        ASSERT_TRUE(Same(a, want));
        Set(&a, ab);
        BigNum::Multiply(&b, &a, &b);
        ASSERT_TRUE(Same(b, want));
        Set(&b, bb);

        BN_sqr(want, A, o.ctx);
        BigNum::Multiply(&a, &a, &a);
        ASSERT_TRUE(Same(a, want));
        Set(&a, ab);
        BigNum::Square(&a, &a);
        ASSERT_TRUE(Same(a, want));
        Set(&a, ab);

        BN_lshift(want, A, 13);
        BigNum::ShiftLeft(&a, &a, 13);
        ASSERT_TRUE(Same(a, want));
        Set(&a, ab);
        BN_rshift(want, A, 31);
        BigNum::ShiftRight(&a, &a, 31);
        ASSERT_TRUE(Same(a, want));
        Set(&a, ab);

        // Remainder into the dividend, quotient into the divisor, and the other way round.
        BN_div(want2, want, A, B, o.ctx);
        BigNum::DivMod(&a, &b, &a, &b);
        ASSERT_TRUE(Same(a, want));
        ASSERT_TRUE(Same(b, want2));
        Set(&a, ab);
        Set(&b, bb);
        BigNum::DivMod(&a, &b, &b, &a);
        ASSERT_TRUE(Same(b, want));
        ASSERT_TRUE(Same(a, want2));
        Set(&a, ab);
        Set(&b, bb);

        BigNum e, m;
        e.ConstructU32(65537 + trial);
        Set(&m, RandomBytes(rng, 64 + rng() % 512, false));
        BIGNUM* E = o.From(e);
        BIGNUM* Mo = o.From(m);
        BN_mod_exp(want, A, E, Mo, o.ctx);
        BigNum::ModExp(&a, &a, &e, &m);
        ASSERT_TRUE(Same(a, want));
        Set(&a, ab);
        BigNum::ModExp(&e, &a, &e, &m);
        ASSERT_TRUE(Same(e, want));
        BigNum::Copy(&e, &e);
        e.Destruct();
        e.ConstructU32(65537 + trial);
        BigNum::ModExp(&m, &a, &e, &m);
        ASSERT_TRUE(Same(m, want));
    }
}

TEST(BigNum, DivisionCornerCases) {
    Oracle o;
    // {dividend limbs, divisor limbs}, least significant first; among them cases where the
    // first quotient estimate is two too large and where the divisor must be added back.
    struct Case {
        std::vector<u32> u, v;
    } cases[] = {
        {{0, 0, 0x8000, 0x7FFF}, {1, 0, 0x8000}},
        {{0, 0, 0x8000, 0x8000}, {0xFFFF, 0x8000}},
        {{3, 0, 0x8000}, {1, 0, 0x2000}},
        {{0, 0xFFFE, 0x8000}, {0xFFFF, 0x8000}},
        {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}},
        {{0, 0, 0xFFFFFFFF}, {1, 0xFFFFFFFF}},
        {{0x89ABCDEF, 0x01234567}, {0x89ABCDEF, 0x01234567}},  // equal: quotient 1
        {{5}, {7}},                                            // smaller: quotient 0
        {{0, 0, 0, 1}, {3}},
    };
    for (const Case& c : cases) {
        BigNum a, b, r, q;
        a.ConstructBytes((u32)c.u.size() * 4, c.u.data());
        b.ConstructBytes((u32)c.v.size() * 4, c.v.data());
        BIGNUM* want = o.New();
        BIGNUM* want2 = o.New();
        BN_div(want2, want, o.From(a), o.From(b), o.ctx);
        BigNum::DivMod(&a, &b, &r, &q);
        EXPECT_TRUE(Same(r, want));
        EXPECT_TRUE(Same(q, want2));
        BigNum::DivMod(&a, &b, &r, nullptr);
        EXPECT_TRUE(Same(r, want));
    }
}

TEST(BigNum, MisuseIsBrokenInvariant) {
    BigNum a, b, zero;
    a.ConstructU32(10);
    b.ConstructU32(3);
    EXPECT_ED_ASSERT_IN(BigNum::ShiftLeft(&a, &a, 32), "BigNum");
    EXPECT_ED_ASSERT_IN(BigNum::ShiftRight(&a, &a, 32), "BigNum");
    EXPECT_ED_ASSERT_IN(BigNum::DivMod(&a, &zero, &b, nullptr), "BigNum");
    EXPECT_ED_ASSERT_IN(BigNum::DivMod(&a, &b, &b, &b), "BigNum");
    EXPECT_ED_ASSERT_IN(BigNum::Random(&a, 64, &a), "BigNum");
    EXPECT_ED_ASSERT_IN(
        {
            BigNum c;
            c.ConstructBytes(3, nullptr);
        },
        "BigNum");
    // An unnormalized operand in a comparison.
    a.SetCount(2)[1] = 0;
    EXPECT_ED_ASSERT_IN(BigNum::Compare(&a, &b), "BigNum");
    EXPECT_ED_ASSERT_IN(BigNum::Compare(&b, &a), "BigNum");
    // External storage is never grown.
    u32 storage[2];
    BigNum ext;
    ext.ConstructExternal(storage, 2);
    EXPECT_ED_ASSERT_IN(ext.SetCount(3), "BigNum");
}
