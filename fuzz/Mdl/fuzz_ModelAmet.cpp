// The material-effects data on arbitrary bytes: whatever validates is converted and every
// look-up is walked over every key, name, record, texture and colour.
#include <stddef.h>
#include <stdint.h>

#include "Mdl/MdlAmet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    ModelEffectTable t;
    t.data.assign(data, data + size);
    const u8* header = nullptr;
    if (!AmetValidate(&t, &header)) return 0;
    t.header = header;
    if (!AmetConvertStages(&t)) return 0;
    u32 keys = AmetKeyCount(&t);
    u32 sum = 0;
    for (u32 i = 0; i < keys; ++i) {
        AmetEntry e;
        AmetGetEntry(&t, i, &e);
        for (u32 j = 0; j < e.count; ++j)
            for (const u8* a : e.arrays) sum += AmetWord(a, j);
        AmetFindKey(&t, (e.count ? AmetWord(e.arrays[AMET_OP], 0) : 0) + i);
    }
    u32 names = header[32] | header[33] << 8 | header[34] << 16 | (u32)header[35] << 24;
    for (u32 i = 0; i < keys; ++i)
        for (u32 m = 0; m < names; ++m) {
            AmetRecord r;
            AmetGetRecord(&t, i, m, &r);
            for (u32 k = 0; k < r.textureCount; ++k) sum += AmetWord(r.textureKinds, k) + AmetWord(r.textureValues, k);
            for (u32 k = 0; k < r.constantCount; ++k) {
                u32 value[4];
                AmetConstantName(&t, AmetWord(r.constantNames, k));
                AmetConstantValue(&t, AmetWord(r.constantValues, k), value);
            }
        }
    AmetFindBinaryId(&t, sum);
    AmetFindBinaryPath(&t, u"a\\b.amat");
    for (u32 i = 0; i < AmetTextureCount(&t); ++i)
        if (AmetIdMode(&t))
            sum += AmetTextureId(&t, i);
        else
            sum += (u32)AmetTexturePath(&t, i).size();
    for (u32 i = 0; i < AmetColourCount(&t); ++i) {
        u8 c[4];
        AmetColour(&t, i, c);
    }
    return (int)(sum & 0);
}
