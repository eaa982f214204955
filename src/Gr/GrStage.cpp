#include "Gr/GrStage.h"

#include "Base/Rtl/EdError.h"

#define GRSTAGE "GrStage"

namespace {

const u8 kContinues[16] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};   // A
const u8 kChainable[16] = {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0};   // B
const u8 kSwapped[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, 24};  // C

u32 A(u32 op) { return op < 16 ? kContinues[op] : 0; }
u32 B(u32 op) { return op < 16 ? kChainable[op] : 0; }
u32 StageClass(u32 op) { return op < 16 ? (u32)kSwapped[op] : (u32)GR_STAGE_NO_CLASS; }
bool PlainOp(u32 x) { return x < 16 && StageClass(x) < 16 && x != 11 && x != 12; }
bool FirstThree(u32 op) { return op <= 2; }

u32 SourceClass(u32 f) {
    if (f & 0x1) return 3;
    if (f & 0x100000) return 7;
    if (f & 0x2) return 13;
    if (f & 0x4) return 14;
    return GR_STAGE_NO_CLASS;
}

u32 Lowest(u32 mask) { return (u32)__builtin_ctz(mask); }
bool One(u32 mask) { return mask && !(mask & (mask - 1)); }

struct StageBuilder {
    u32 n;
    const u32* ops;
    const u32* flags;
    u32 P;
    u32* counts;
    GrStageRecord* out;

    u32 pass = 0;
    u32 records = 0;
    u32 all80000 = 0;
    u32 pass400000 = 0;
    u32 start = 0;  // the group's first stage
    u32 length = 0;  // stages in the group
    u32 carry = 0;
    u32 alt = 0;
    u32 brk = 0;
    u32 m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    u32 failed = 0;  // the line of the check the stages failed, or 0

    u32 Op(u32 k) const { return ops[start + k]; }
    u32 Flags(u32 k) const { return flags[start + k]; }
    bool ReachesEnd() const { return start + length == n; }
    u32 Pending() const { return m0 | m2; }

    void Scan() {
        m0 = m1 = m2 = m3 = 0;
        brk = 0;
        u32 remaining = n - start;
        u32 ref = FirstThree(ops[start]) ? 1 : 0;
        u32 mismatches = 0;
        u32 idx = 0;
        for (; idx < remaining; idx++) {
            u32 op = Op(idx), f = Flags(idx);
            if (idx > 0 && (f & 0x400000)) {
                brk = 1;
                break;
            }
            u32 c = SourceClass(f);
            bool mismatch = c != GR_STAGE_NO_CLASS && !(ref < remaining && c == Op(ref) && B(c));
            if (mismatch && (mismatches || (idx > 0 && StageClass(op) == GR_STAGE_NO_CLASS))) break;
            if (idx > ref && (op != Op(ref) || !B(op) || (ref == 0 && !A(op)))) break;
            if (mismatch) mismatches++;
            if (f & 0x200000) {
                if (c == GR_STAGE_NO_CLASS) {
                    failed = __LINE__;
                    break;
                }
                m1 |= 1u << idx;
            } else {
                m0 |= 1u << idx;
                if (c != GR_STAGE_NO_CLASS) m2 |= 1u << idx;
                if (mismatch) m3 |= 1u << idx;
            }
        }
        length = idx;
    }

    void Emit(u32 a, u32 b, u32 f, u32 k, bool withSource, bool clearBoth) {
        if (pass == P) {
            GrStageRecord& r = out[records];
            r.w[1] = a;
            r.w[2] = b;
            r.w[3] = f | (pass400000 ? 0x400000 : 0) | (all80000 ? 0x80000 : 0);
            r.w[4] = withSource ? start + k : 0xFFFFFFFF;
            r.w[7] = 0xFFFFFFFF;
        }
        records++;
        all80000 |= f & 0x80000;
        pass400000 |= f & 0x400000;
        u32 bit = 1u << k;
        if (withSource) m0 &= ~bit;
        else m1 &= ~bit;
        if (clearBoth) {
            m2 &= ~bit;
            m3 &= ~bit;
        }
    }

    void FirstPlacement() {
        if (records || !(m0 & m2)) return;
        u32 k;
        if (m3) {
            if (!One(m3) || !(m3 & m0)) {
                failed = __LINE__;
                return;
            }
            k = Lowest(m3);
        } else {
            u32 candidates = m0 & m2 & ~m3;
            if (!candidates) return;
            k = Lowest(candidates);
        }
        bool setAlt = false;
        if (k != 0 && FirstThree(Op(0))) {
            u32 a = StageClass(Op(k));
            if (a == GR_STAGE_NO_CLASS) {
                failed = __LINE__;
                return;
            }
            if (a > 15 && counts[pass] < 2) return;
            alt = a;
            setAlt = true;
        }
        u32 c = SourceClass(Flags(k));
        u32 second = (setAlt && !PlainOp(alt)) || !PlainOp(carry) ? c : (u32)GR_STAGE_OP_OFF;
        Emit(c, second, Flags(k), k, true, true);
    }

    void OpPlacement() {
        if (records + 1 == counts[pass]) return;
        u32 candidates = (m0 | m1) & ~m3;
        if (!candidates) return;
        u32 k = Lowest(candidates);
        u32 first = 0;
        if (records) {
            first = Op(k);
            if (alt && records == 1 && first > 2) {
                failed = __LINE__;
                return;
            }
            if (first == 0 && alt) first = alt;
        }
        u32 second = records || PlainOp(carry) ? (u32)GR_STAGE_OP_OFF : first;
        Emit(first, second, Flags(k), k, (m0 >> k) & 1, false);
    }

    void SourcePlacement() {
        if (records + 1 == counts[pass]) return;
        if (m0 & ~m3) return;
        u32 candidates = m2 & ~m3;
        if (!candidates) return;
        if (alt && records == 1) return;
        u32 k = Lowest(candidates);
        u32 c = SourceClass(Flags(k));
        u32 first, second;
        if (records) {
            first = c;
            second = GR_STAGE_OP_OFF;
        } else {
            if (c == GR_STAGE_NO_CLASS) {
                failed = __LINE__;
                return;
            }
            carry = c;
            first = 0;
            second = PlainOp(c) ? (u32)GR_STAGE_OP_OFF : 0u;
        }
        Emit(first, second, Flags(k), k, false, true);
    }

    bool PassGoesOn() const {
        if (records + 1 == counts[pass]) return false;
        if (m3 && !(Pending() & ~m3)) return false;
        if (!(FirstThree(carry) || (A(carry) && Pending()))) return false;
        if (ReachesEnd() && !Pending()) return false;
        if (brk && !Pending()) return false;
        if (pass400000) return false;
        return true;
    }

    // Ends the current pass; answers whether the build is over.
    bool EndPass(u32* last) {
        Emit(carry, GR_STAGE_PASS_END, 0, 0, false, false);
        if (records > counts[pass] || (pass != P && records != counts[pass])) EdAssertFail("", GRSTAGE, __LINE__);
        if (pass == P) counts[P] = records;
        u32 ended = pass;
        records = 0;
        carry = Op(length ? length - 1 : 0);
        alt = 0;
        pass400000 = 0;
        brk = 0;
        *last = !Pending() && ReachesEnd();
        pass++;
        return ended == P || *last;
    }
};

}  // namespace

u32 GrStageArrange(u32 n, const u32* ops, const u32* flags, u32 P, u32* counts, GrStageRecord* out, u32* last,
                   u32* failedLine) {
    if (n == 0 || n > 32) EdAssertFail("", GRSTAGE, __LINE__);
    *last = 0;
    *failedLine = 0;
    StageBuilder b{n, ops, flags, P, counts, out};
    while (b.start < n) {
        b.Scan();
        if (b.failed) break;
        if (b.records == 0) b.carry = b.Op(0);
        b.alt = 0;
        while (b.m0 | b.m1 | b.m2 | b.m3) {
            u32 before = b.records;
            b.FirstPlacement();
            if (!b.failed) b.OpPlacement();
            if (!b.failed) b.SourcePlacement();
            if (b.failed) break;
            if (b.PassGoesOn()) {
                // A pass that goes on must have placed something.
                if (b.records == before) {
                    b.failed = __LINE__;
                    break;
                }
                continue;
            }
            if (b.EndPass(last)) return 1;
        }
        if (b.failed) break;
        b.start += b.length;
    }
    if (b.failed) {
        *failedLine = b.failed;
        *last = 1;
        return 0;
    }
    *last = 1;
    return 1;
}

void GrStageBuild(u32 n, const u32* ops, const u32* flags, u32 P, u32* counts, GrStageRecord* out, u32* last) {
    u32 line;
    if (!GrStageArrange(n, ops, flags, P, counts, out, last, &line)) EdAssertFail("", GRSTAGE, (int)line);
}
