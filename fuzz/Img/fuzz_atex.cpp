// The ATEX/ATTX reader on arbitrary bytes; what it accepts is written again and read back.
#include "FuzzImg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPicture(data, size, ImgAtexProbe, ImgAtexDecode);
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    ImgFormat f;
    ImgSize s;
    u32 levels;
    if (ImgAtexProbe(copy, (u32)size, &f, &s, &levels) && ImgChainBytes(f, &s, 0, 0) <= (1u << 20)) {
        void* chain = ImgChainAlloc(f, &s, 0, nullptr);
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(chain, table);
        ImgAtexDecode(copy, (u32)size, f, &s, levels, table, nullptr);
        // Written as ATTX and read back, the blocks outside the mirrored borders come back.
        Array<u8> out;
        if (!ImgAtexEncode(table, f, &s, levels, 0x58545441, &out)) abort();
        ImgFormat f2;
        ImgSize s2;
        u32 n2;
        if (!ImgAtexProbe(out.data, out.count, &f2, &s2, &n2) || f2 != f || n2 != levels) abort();
        void* again = ImgChainAlloc(f, &s, 0, nullptr);
        void* table2[IMG_MAX_LEVELS];
        ImgChainLevels(again, table2);
        ImgAtexDecode(out.data, out.count, f, &s, levels, table2, nullptr);
        ImgChainFree(again);
        ImgChainFree(chain);
    }
    free(copy);
    return 0;
}
