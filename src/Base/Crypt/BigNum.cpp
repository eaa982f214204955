// Unsigned big integers: schoolbook multiplication, Knuth's long division (Algorithm D),
// modular exponentiation with 2-bit windows and a seeded generator of random values.
#include "Base/Crypt/BigNum.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

namespace {

const char* const kSrc = "BigNum";

// Temporary limbs: on the stack for the sizes the program uses (up to 4096-bit products),
// from the heap beyond that.
class LimbScratch {
public:
    explicit LimbScratch(u32 n) {
        if (n <= kLocal) {
            p = local_;
        } else {
            heap_ = (u32*)MemAlloc(ArrayBytes(n, 4), 0, kSrc, __LINE__);
            p = heap_;
        }
        capacity = n <= kLocal ? kLocal : n;
    }
    ~LimbScratch() { MemFree(heap_); }
    LimbScratch(const LimbScratch&) = delete;
    LimbScratch& operator=(const LimbScratch&) = delete;

    u32* p;
    u32 capacity;

private:
    static const u32 kLocal = 272;
    u32 local_[kLocal];
    u32* heap_ = nullptr;
};

// A big integer whose limbs live in a scratch block.
struct ScratchNum {
    explicit ScratchNum(u32 n) : scratch(n) { num.ConstructExternal(scratch.p, scratch.capacity); }
    LimbScratch scratch;
    BigNum num;
};

inline u32 TopBitIndex(u32 v) { return 31 - (u32)__builtin_clz(v); }

// Long division of a (na limbs) by b (nb limbs, top limb not 0, na >= nb): q receives
// na - nb + 1 limbs (when not null), rem receives nb limbs.
void DivCore(const u32* a, u32 na, const u32* b, u32 nb, u32* q, u32* rem) {
    if (nb == 1) {
        u64 r = 0;
        u32 d = b[0];
        for (u32 i = na; i-- > 0;) {
            u64 cur = (r << 32) | a[i];
            if (q) q[i] = (u32)(cur / d);
            r = cur % d;
        }
        rem[0] = (u32)r;
        return;
    }
    // Normalize so that the divisor's top limb has its top bit set.
    u32 s = 31 - TopBitIndex(b[nb - 1]);
    LimbScratch vs(nb), us(na + 1);
    u32* v = vs.p;
    u32* u = us.p;
    if (s) {
        for (u32 i = nb - 1; i > 0; --i) v[i] = (b[i] << s) | (b[i - 1] >> (32 - s));
        v[0] = b[0] << s;
        u[na] = a[na - 1] >> (32 - s);
        for (u32 i = na - 1; i > 0; --i) u[i] = (a[i] << s) | (a[i - 1] >> (32 - s));
        u[0] = a[0] << s;
    } else {
        memcpy(v, b, (size_t)nb * 4);
        memcpy(u, a, (size_t)na * 4);
        u[na] = 0;
    }
    const u64 base = 1ull << 32;
    const u64 vTop = v[nb - 1], vNext = v[nb - 2];
    for (u32 j = na - nb + 1; j-- > 0;) {
        u64 num = ((u64)u[j + nb] << 32) | u[j + nb - 1];
        u64 qhat = num / vTop;
        u64 rhat = num % vTop;
        while (qhat >= base || qhat * vNext > ((rhat << 32) | u[j + nb - 2])) {
            --qhat;
            rhat += vTop;
            if (rhat >= base) break;
        }
        // u[j .. j + nb] -= qhat x v
        u64 carry = 0, borrow = 0;
        for (u32 i = 0; i < nb; ++i) {
            u64 p = qhat * v[i] + carry;
            carry = p >> 32;
            u64 t = (u64)u[i + j] - (u32)p - borrow;
            u[i + j] = (u32)t;
            borrow = t >> 63;
        }
        u64 t = (u64)u[j + nb] - carry - borrow;
        u[j + nb] = (u32)t;
        if (t >> 63) {
            // The estimate was one too large: add the divisor back.
            --qhat;
            u64 c = 0;
            for (u32 i = 0; i < nb; ++i) {
                u64 sum = (u64)u[i + j] + v[i] + c;
                u[i + j] = (u32)sum;
                c = sum >> 32;
            }
            u[j + nb] += (u32)c;
        }
        if (q) q[j] = (u32)qhat;
    }
    if (s) {
        for (u32 i = 0; i < nb; ++i) rem[i] = (u[i] >> s) | (u[i + 1] << (32 - s));
    } else {
        memcpy(rem, u, (size_t)nb * 4);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Storage

void BigNum::Construct() {
    limbs.Construct();
    external = 0;
}

void BigNum::ConstructU32(u32 v) {
    Construct();
    if (v) SetCount(1)[0] = v;
}

void BigNum::ConstructBytes(u32 n, const void* bytes) {
    Construct();
    if (n && !bytes) EdAssertFail("bytes", kSrc, __LINE__);
    if (!n) return;
    u32 count = (u32)(((u64)n + 3) / 4);
    u32* p = SetCount(count);
    const u8* b = (const u8*)bytes;
    for (u32 i = 0; i < count; ++i) {
        u32 w = 0;
        for (u32 k = 0; k < 4 && 4 * i + k < n; ++k) w |= (u32)b[4 * i + k] << (8 * k);
        p[i] = w;
    }
    Normalize();
}

void BigNum::ConstructExternal(u32* storage, u32 capacity) {
    limbs.data = storage;
    limbs.capacity = capacity;
    limbs.count = 0;
    limbs.growStep = ARRAY_DEFAULT_GROW_STEP;
    external = 1;
}

void BigNum::Destruct() {
    if (!external) MemFree(limbs.data);
    limbs.data = nullptr;
    limbs.capacity = 0;
    limbs.count = 0;
    external = 0;
}

u32* BigNum::SetCount(u32 n) {
    if (n > limbs.capacity) {
        if (external) EdAssertFail("n <= capacity", kSrc, __LINE__);
        limbs.Reserve(n, limbs.count);
    }
    limbs.count = n;
    return limbs.data;
}

void BigNum::Normalize() {
    while (limbs.count && limbs.data[limbs.count - 1] == 0) --limbs.count;
}

const u8* BigNum::GetBytes(u32* n) const {
    *n = 4 * limbs.count;
    return (const u8*)limbs.data;
}

// ---------------------------------------------------------------------------------------
// Arithmetic

int BigNum::Compare(const BigNum* a, const BigNum* b) {
    u32 na = a->limbs.count, nb = b->limbs.count;
    if (na && a->limbs.data[na - 1] == 0) EdAssertFail("a is normalized", kSrc, __LINE__);
    if (nb && b->limbs.data[nb - 1] == 0) EdAssertFail("b is normalized", kSrc, __LINE__);
    if (na != nb) return na > nb ? 1 : -1;
    for (u32 i = na; i-- > 0;) {
        u32 x = a->limbs.data[i], y = b->limbs.data[i];
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

void BigNum::Copy(BigNum* dst, const BigNum* src) {
    if (dst == src) return;
    u32 n = src->limbs.count;
    u32* p = dst->SetCount(n);
    if (n) memcpy(p, src->limbs.data, (size_t)n * 4);
}

namespace {

// Stores a column sum in limb k and carries what exceeds 32 bits into the limbs above.
inline void StoreColumn(u32* rp, u32 k, unsigned __int128 acc) {
    rp[k] = (u32)acc;
    acc >>= 32;
    for (u32 idx = k + 1; acc; ++idx) {
        acc += rp[idx];
        rp[idx] = (u32)acc;
        acc >>= 32;
    }
}

}  // namespace

void BigNum::Multiply(BigNum* r, const BigNum* a, const BigNum* b) {
    u32 na = a->limbs.count, nb = b->limbs.count;
    if (!na || !nb) {
        r->SetCount(0);
        return;
    }
    u32 n = na + nb;
    u32* rp = r->SetCount(n);  // may move a's or b's limbs when r is one of them
    const u32* ap = a->limbs.data;
    const u32* bp = b->limbs.data;
    rp[n - 1] = 0;
    // Columns from the most significant down: column k reads only limbs up to k of the
    // operands, so storing it in limb k is safe even when r shares storage with them.
    for (u32 k = n - 1; k-- > 0;) {
        u32 lo = k >= nb - 1 ? k - (nb - 1) : 0;
        u32 hi = k < na - 1 ? k : na - 1;
        unsigned __int128 acc = 0;
        for (u32 i = lo; i <= hi; ++i) acc += (u64)ap[i] * bp[k - i];
        StoreColumn(rp, k, acc);
    }
    r->Normalize();
}

void BigNum::Square(BigNum* r, const BigNum* a) {
    u32 na = a->limbs.count;
    if (!na) {
        r->SetCount(0);
        return;
    }
    u32 n = 2 * na;
    u32* rp = r->SetCount(n);
    const u32* ap = a->limbs.data;
    rp[n - 1] = 0;
    for (u32 k = n - 1; k-- > 0;) {
        u32 lo = k >= na - 1 ? k - (na - 1) : 0;
        unsigned __int128 cross = 0;
        // Each cross product a[i] x a[k - i] with i < k - i once, then doubled.
        for (u32 i = lo; 2 * i < k; ++i) cross += (u64)ap[i] * ap[k - i];
        unsigned __int128 acc = cross << 1;
        if ((k & 1) == 0) acc += (u64)ap[k / 2] * ap[k / 2];
        StoreColumn(rp, k, acc);
    }
    r->Normalize();
}

void BigNum::ShiftLeft(BigNum* r, const BigNum* a, u32 s) {
    if (s > 31) EdAssertFail("s <= 31", kSrc, __LINE__);
    u32 n = a->limbs.count;
    if (s == 0 || n == 0) {
        Copy(r, a);
        return;
    }
    u32* rp = r->SetCount(n + 1);
    const u32* ap = a->limbs.data;
    rp[n] = ap[n - 1] >> (32 - s);
    for (u32 i = n - 1; i > 0; --i) rp[i] = (ap[i] << s) | (ap[i - 1] >> (32 - s));
    rp[0] = ap[0] << s;
    r->Normalize();
}

void BigNum::ShiftRight(BigNum* r, const BigNum* a, u32 s) {
    if (s > 31) EdAssertFail("s <= 31", kSrc, __LINE__);
    u32 n = a->limbs.count;
    if (s == 0 || n == 0) {
        Copy(r, a);
        return;
    }
    u32* rp = r->SetCount(n);
    const u32* ap = a->limbs.data;
    for (u32 i = 0; i + 1 < n; ++i) rp[i] = (ap[i] >> s) | (ap[i + 1] << (32 - s));
    rp[n - 1] = ap[n - 1] >> s;
    r->Normalize();
}

void BigNum::SetBits(BigNum* r, u32 start, u32 count) {
    if (!count) {
        r->SetCount(0);
        return;
    }
    u64 end = (u64)start + count;  // one past the top bit
    u32 n = (u32)((end + 31) / 32);
    u32* rp = r->SetCount(n);
    for (u32 i = 0; i < n; ++i) {
        u64 lo = (u64)i * 32, hi = lo + 32;
        u64 from = start > lo ? start : lo;
        u64 to = end < hi ? end : hi;
        u32 w = 0;
        if (from < to) {
            u32 width = (u32)(to - from);
            u32 mask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
            w = mask << (u32)(from - lo);
        }
        rp[i] = w;
    }
    r->Normalize();
}

void BigNum::DivMod(const BigNum* a, const BigNum* b, BigNum* remainder, BigNum* quotient) {
    if (remainder == quotient) EdAssertFail("remainder != quotient", kSrc, __LINE__);
    u32 nb = b->limbs.count;
    if (nb == 0) EdAssertFail("divisor != 0", kSrc, __LINE__);
    if (Compare(a, b) < 0) {
        // The remainder is a itself; write it before the quotient, which may be a.
        Copy(remainder, a);
        if (quotient) quotient->SetCount(0);
        return;
    }
    u32 na = a->limbs.count;
    LimbScratch q(quotient ? na - nb + 1 : 1), rem(nb);
    DivCore(a->limbs.data, na, b->limbs.data, nb, quotient ? q.p : nullptr, rem.p);
    // Both outputs are written only now: either may share storage with a or b.
    memcpy(remainder->SetCount(nb), rem.p, (size_t)nb * 4);
    remainder->Normalize();
    if (quotient) {
        u32 nq = na - nb + 1;
        memcpy(quotient->SetCount(nq), q.p, (size_t)nq * 4);
        quotient->Normalize();
    }
}

void BigNum::Mod(BigNum* r, const BigNum* a, const BigNum* b) { DivMod(a, b, r, nullptr); }

void BigNum::ModExp(BigNum* r, const BigNum* base, const BigNum* exponent, const BigNum* modulus) {
    u32 nm = modulus->limbs.count;
    if (nm == 0) EdAssertFail("modulus != 0", kSrc, __LINE__);

    // Operands that share storage with the result are read from copies.
    u32 nb = base->limbs.count, ne = exponent->limbs.count;
    ScratchNum baseCopy(r == base ? nb : 0), expCopy(r == exponent ? ne : 0), modCopy(r == modulus ? nm : 0);
    if (r == base) {
        Copy(&baseCopy.num, base);
        base = &baseCopy.num;
    }
    if (r == exponent) {
        Copy(&expCopy.num, exponent);
        exponent = &expCopy.num;
    }
    if (r == modulus) {
        Copy(&modCopy.num, modulus);
        modulus = &modCopy.num;
    }

    // The modulus shifted so that its top limb has the top bit set; the running value x is
    // kept as (true value) << s, which a reduction modulo M preserves.
    u32 s = 31 - TopBitIndex(modulus->limbs.data[nm - 1]);
    ScratchNum big(nm + 1), product(2 * nm + 2), x(nm + 1);
    ScratchNum t1(nm + 1), t2(nm + 1), t3(nm + 1);
    BigNum* M = &big.num;
    ShiftLeft(M, modulus, s);

    // t1 = base, t2 = base^2, t3 = base^3, all mod m. A base above the modulus is reduced
    // first (the powers are the same), which bounds every product by 2 x nm limbs.
    DivMod(base, modulus, &t1.num, nullptr);
    Square(&product.num, &t1.num);
    DivMod(&product.num, modulus, &t2.num, nullptr);
    Multiply(&product.num, &t2.num, &t1.num);
    DivMod(&product.num, modulus, &t3.num, nullptr);
    const BigNum* table[4] = {nullptr, &t1.num, &t2.num, &t3.num};

    // x = 1 << s, reduced (only a modulus of 1 changes it, to 0).
    SetBits(&x.num, s, 1);
    DivMod(&x.num, M, &product.num, nullptr);
    Copy(&x.num, &product.num);

    bool started = false;
    for (u32 limb = ne; limb-- > 0;) {
        u32 e = exponent->limbs.data[limb];
        for (int shift = 30; shift >= 0; shift -= 2) {
            u32 digit = (e >> shift) & 3;
            if (started) {
                for (int k = 0; k < 2; ++k) {
                    Square(&product.num, &x.num);
                    ShiftRight(&product.num, &product.num, s);
                    DivMod(&product.num, M, &x.num, nullptr);
                }
            }
            if (digit) {
                started = true;
                Multiply(&product.num, &x.num, table[digit]);
                DivMod(&product.num, M, &x.num, nullptr);
            }
        }
    }
    ShiftRight(r, &x.num, s);
}

void BigNum::Random(BigNum* r, u32 bits, BigNum* state) {
    if (r == state) EdAssertFail("r != state", kSrc, __LINE__);
    u32 n = (u32)(((u64)bits + 31) / 32);
    if (n == 0) {
        r->SetCount(0);
        return;
    }
    if (state->limbs.count == 0) state->SetCount(1)[0] = 0;
    u32 m = state->limbs.count;
    u32* out = r->SetCount(n);
    u32* S = state->limbs.data;
    u32 k = 0;
    for (u32 w = 0; w < n; ++w) {
        u32 s = S[k];
        if (w == k) s ^= 123459876u;
        s = (s / 44488u + s * 48271u) & 0x7FFFFFFFu;
        u32 word = s & 0xFFFF;
        s = (s / 44488u + s * 48271u) & 0x7FFFFFFFu;
        word |= (s & 0xFFFF) << 16;
        out[w] = word;
        S[k] = s;
        k = (k + 1) % m;
    }
    u32 topBits = bits - 32 * (n - 1);
    if (topBits < 32) out[n - 1] &= (1u << topBits) - 1;
    r->Normalize();
    if (k != 0) {
        // Rotate so that the next limb to use comes first.
        LimbScratch tmp(m);
        for (u32 i = 0; i < m; ++i) tmp.p[i] = S[(k + i) % m];
        memcpy(S, tmp.p, (size_t)m * 4);
    }
    state->Normalize();
}
