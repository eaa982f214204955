// Unsigned big integers of 32-bit limbs for the key agreement of the message connections
// and the encryption of account credentials.
//
// After every operation the value is normalized: its top limb is not 0 and zero has no
// limbs. A value marked external keeps its limbs in storage that belongs to someone else
// (a temporary on the caller's stack): it is never freed, and never grown past that storage.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

struct BigNum {
    Array<u32> limbs;  // least significant limb first
    u32 external = 0;

    BigNum() = default;
    ~BigNum() { Destruct(); }
    BigNum(const BigNum&) = delete;
    BigNum& operator=(const BigNum&) = delete;

    // Zero, growth step 64, own storage.
    void Construct();
    // The value v (no limbs when v is 0).
    void ConstructU32(u32 v);
    // The value of n little-endian bytes; a null pointer with n > 0 is a broken invariant.
    void ConstructBytes(u32 n, const void* bytes);
    // Frees the limbs unless they are external.
    void Destruct();
    // Uses caller-owned storage of capacity limbs for a value that starts at zero.
    void ConstructExternal(u32* storage, u32 capacity);

    // The limbs as little-endian bytes: n = 4 x the limb count.
    const u8* GetBytes(u32* n) const;

    // -1, 0 or 1; both operands must be normalized.
    static int Compare(const BigNum* a, const BigNum* b);
    static void Copy(BigNum* dst, const BigNum* src);
    // r = a x b; r may be a or b.
    static void Multiply(BigNum* r, const BigNum* a, const BigNum* b);
    // r = a x a; r may be a.
    static void Square(BigNum* r, const BigNum* a);
    // Shifts by s = 0-31 bits; r may be a.
    static void ShiftLeft(BigNum* r, const BigNum* a, u32 s);
    static void ShiftRight(BigNum* r, const BigNum* a, u32 s);
    // r = the count bits start .. start + count - 1 set, all below clear.
    static void SetBits(BigNum* r, u32 start, u32 count);
    // remainder = a mod b, quotient (may be null) = a div b. b must not be 0 and the two
    // outputs must differ; either output may be a or b.
    static void DivMod(const BigNum* a, const BigNum* b, BigNum* remainder, BigNum* quotient);
    // r = a mod b.
    static void Mod(BigNum* r, const BigNum* a, const BigNum* b);
    // r = base ^ exponent mod modulus; r may be any operand.
    static void ModExp(BigNum* r, const BigNum* base, const BigNum* exponent, const BigNum* modulus);
    // r = a pseudo-random number of at most bits bits drawn from state, which is updated.
    // r must not be the state.
    static void Random(BigNum* r, u32 bits, BigNum* state);

    // Sets the limb count (contents of new limbs undefined) and returns the limbs.
    u32* SetCount(u32 n);
    // Drops zero limbs from the top.
    void Normalize();
    u32 Count() const { return limbs.count; }
    const u32* Limbs() const { return limbs.data; }
};
