// The render stage builder: arranges the stages of a plain or file material (an op and
// stage flags per texture layer) into hardware passes of stage records, one requested pass
// at a time.
#pragma once
#include "Base/Rtl/Types.h"

// A stage record of nine words: 0 combine word, 1 first op (the pass kind in a pass end),
// 2 second op (16 off; 24 in a pass end), 3 stage flags, 4 source stage (or data word or
// texture index), 5 texture slot, 6 transform slot, 7 pass program id, 8 fallback program.
struct GrStageRecord {
    u32 w[9];
};

enum : u32 {
    GR_STAGE_OP_OFF = 16,
    GR_STAGE_PASS_END = 24,
    GR_STAGE_NO_CLASS = 24,
};

// Writes the records of pass P (words 1-4 and 7) into out and their number into counts[P];
// counts holds, for P, the capacity in records, and for earlier passes the counts earlier
// calls wrote. *last becomes 1 when P is the last pass (or lies beyond it).
void GrStageBuild(u32 n, const u32* ops, const u32* flags, u32 P, u32* counts, GrStageRecord* out, u32* last);
// The same for stages read from a file: answers 0 (with the line of the failed check in
// *failedLine, and *last 1) where GrStageBuild would fail an assertion on the stages.
u32 GrStageArrange(u32 n, const u32* ops, const u32* flags, u32 P, u32* counts, GrStageRecord* out, u32* last,
                   u32* failedLine);
