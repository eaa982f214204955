// Bone pruning for combined models.
#include "Mdl/MdlCombine.h"

#include <algorithm>

bool MdlCombinePruneBones(const std::vector<u32>& words, std::vector<u32>* use, const std::vector<u32>& links,
                          MdlPrunedBones* out) {
    u32 n = (u32)words.size();
    if (use->size() != n || links.size() != n) return false;
    *out = MdlPrunedBones();
    out->keptIndex.assign(n, -1);
    out->deformIndex.assign(n, -1);
    // Kept bones keep their ancestors.
    for (u32 i = n; i-- > 0;) {
        if (!(*use)[i]) continue;
        u32 parent = words[i] & 0xFF;
        if (!parent) continue;
        if (parent - 1 >= i) return false;
        if (!(*use)[parent - 1]) (*use)[parent - 1] = 2;
    }
    std::vector<u32> stack;
    for (u32 i = 0; i < n; ++i) {
        u32 u = (*use)[i], flag = 0;
        if (u == 0) continue;
        if (u == 1) out->deformIndex[i] = (i32)out->deforming++;
        else if (u == 2) flag = MDL_BONE_ANCESTOR_ONLY;
        else return false;
        out->keptIndex[i] = (i32)out->kept.size();
        u32 key = words[i] & 0xFF, popped;
        if (key == 0) {
            popped = (u32)stack.size();
            stack.clear();
        } else {
            auto at = std::find(stack.rbegin(), stack.rend(), key);
            if (at == stack.rend()) return false;
            popped = (u32)(at - stack.rbegin());
            stack.resize(stack.size() - popped);
        }
        if (popped >= 256 || links[i] >= 31) return false;
        stack.push_back(i + 1);
        out->kept.push_back(i);
        out->words.push_back(popped | links[i] << 8 | flag | (words[i] & 0xC0000000u));
    }
    if (stack.size() >= 256) return false;
    out->depth = (u32)stack.size();
    return true;
}
