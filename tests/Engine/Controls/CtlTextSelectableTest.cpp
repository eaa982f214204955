// Natural order of list texts.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

namespace {

TEST(CtlTextSelectableTest, NaturalOrder) {
    struct Case {
        const char16_t* p;
        const char16_t* q;
        i32 want;
    } cases[] = {
        {u"item 2", u"item 10", -1},
        {u"item 10", u"item 2", 1},
        {u"item10b", u"item9c", -1},  // the letters after the numbers decide first
        {u"a010", u"a8", 0},          // a leading zero reads octal
        {u"a0x10", u"a16", 0},
        {u"abc", u"abd", -1},
        {u"abc", u"abc", 0},
        {u"ab", u"abc", -1},
        {u"x1y2", u"x1y10", -1},
        {u"99999999999999", u"1", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, CtlTextSelectableNaturalCmp(c.p, c.q)) << ctltest::Str(c.p).size() << " " << c.want;
    EXPECT_ED_ASSERT(CtlTextSelectableNaturalCmp(nullptr, u"a"), "CtlTextSelectable", 640);
}

}  // namespace
