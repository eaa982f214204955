// The display kinds of the account's features.
#include "Ui/UiAccountFeature.h"

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"

namespace {

// Answers three questions from one table: a kind's name text, the amount the account has of it,
// and the kind a feature belongs to.
const char kUiAccountFeatureSrc[] = "UiAccountFeature";

struct Kind {
    u32 features[2];  // 0 ends the list
    u32 nameId;
};
// The row index is the kind number, so reordering rows renumbers the kinds, and the bound 5 in the
// functions must match the row count.
const Kind kKinds[5] = {
    {{5, 0}, 2076}, {{36, 0}, 78987}, {{4, 0}, 2077}, {{44, 2}, 2074}, {{45, 3}, 2075},
};

}  // namespace

u32 UiAccountFeatureNameId(u32 kind) {
    if (kind >= 5) {
        EdAssertFail("kind", kUiAccountFeatureSrc, ED_LINE(23));
        return 0;
    }
    return kKinds[kind].nameId;
}

u32 UiAccountFeatureOwned(u32 kind) {
    if (kind >= 5) {
        EdAssertFail("kind", kUiAccountFeatureSrc, ED_LINE(31));
        return 0;
    }
    // Kind 3 adds the amounts of features 44 and 2; the 0 that fills a shorter list is skipped.
    u32 total = 0;
    for (u32 id : kKinds[kind].features)
        if (id) total += AcctCliGetFeatureAvailable(id);
    return total;
}

u32 UiAccountFeatureKind(u32 featureId) {
    for (u32 k = 0; k < 5; k++)
        for (u32 id : kKinds[k].features)
            if (id && id == featureId) return k;
    return 5;
}
