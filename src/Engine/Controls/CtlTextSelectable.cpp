// The selectable text's natural-order comparison, the sort order of text lists.
#include "Engine/Controls/CtlInt.h"

i32 CtlTextSelectableNaturalCmp(const wchar* p, const wchar* q) {
    ED_ASSERT(p && q, "CtlTextSelectable", ED_LINE(640));
    u32 np = 0, nq = 0;
    auto digit = [](wchar c) { return c >= '0' && c <= '9'; };
    for (;;) {
        if (digit(*p) && digit(*q)) {
            if (np != nq) return nq < np ? 1 : -1;
            wchar* endP = nullptr;
            wchar* endQ = nullptr;
            np = StrToUIntW(p, &endP, 0);
            nq = StrToUIntW(q, &endQ, 0);
            p = endP > p ? endP : p + 1;
            q = endQ > q ? endQ : q + 1;
            continue;
        }
        if (*p != *q) return *q < *p ? 1 : -1;
        if (!*p) return np == nq ? 0 : (nq < np ? 1 : -1);
        p++;
        q++;
    }
}
