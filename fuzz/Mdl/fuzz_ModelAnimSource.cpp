// An animation source's bloated animation chunk: the layout check, then the merge of its
// sequences and markers with a small model of its own.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "Mdl/MdlBloatInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    MdlAnimView views[2];
    if (!MdlCheckAnimationChunk(data, (u32)size, &views[1])) return 0;
    // The model: sequences 1 and 7 with one marker each.
    static const u8 times[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    static const u8 keys[2] = {1, 7};
    static const u8 seqs[46] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 7, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    views[0] = {2, times, keys, 2, seqs};
    MdlWriter markers, sequences;
    u32 markerCount = 0, sequenceCount = 0;
    std::vector<u32> ids;
    MdlMergeSequences(views, 2, &markers, &sequences, &markerCount, &sequenceCount, &ids);
    return 0;
}
