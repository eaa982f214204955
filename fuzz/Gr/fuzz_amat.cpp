// Material data ('AMAT') on arbitrary bytes: the header and stage network readers, and a
// material made of the data with every pass of its stage records.
#include <stdint.h>
#include <stdlib.h>

#include "Base/Rtl/Handle.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrMaterialFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    u32 n = (u32)size;
    GrAmatCheck(data, n);
    GrAmatHeader header;
    GrAmatReadHeader(data, n, &header);
    GrAmatStages stages;
    if (GrAmatReadStages(data, n, &stages) && stages.ops.count > GR_AMAT_MAX_STAGES) abort();

    const u32 transforms[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    HGrMaterial m = GrMaterialCreateFromData(data, n, 0, nullptr, 8, transforms, 0);
    CIGrMaterial* o = IGrMaterialFromHandle(m);
    u32 block, flags, set, materialFlags, sort;
    IGrMaterialGetDrawState(o, &block, &flags, &set, &materialFlags, &sort);
    if (sort < 1 || sort > 16) abort();
    u32 counts[64] = {};
    for (u32 pass = 0; pass < 64; pass++) {
        GrStageRecord out[80];
        counts[pass] = 80;
        u32 last = 0;
        GrMatGetPassRecords(block, pass, counts, out, &flags, &last);
        if (counts[pass] > 80) abort();
        if (last) break;
    }
    for (u32 i = 0; i < 4; i++) o->stageBlock->ResidencyMask(i);
    HandleClose(m);
    return 0;
}
