// A frame list laid out in one row by the shared flow callbacks: items in list order from the
// left at their own sizes, top-aligned, the measure adding the widths and keeping the tallest.
#include <vector>

#include "Engine/Controls/CtlTestUtil.h"
#include "Fr/FrInt.h"
#include "Gm/Item/GmItem.h"

using namespace ctltest;

namespace {

// An item whose size follows its child id: 20 + 10 id wide, 30 + id high.
u32 SizedProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_MEASURE && in) {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float id = (float)FrGetChildId(r->frame);
        if (m->wanted) *m->wanted = FrSize{20 + 10 * id, 30 + id};
        return 0;
    }
    return FrDefProc(r, in, out);
}

class GmFrameListFlow : public CtlFixture {
protected:
    HFrame List(u32 items) {
        HFrame root = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        FrSetRectAnchored(root, FrPoint{0, 0}, FrSize{1024, 768});
        HFrame list = FrCreate(root, 0, 1, CtlFrameListProc, 0, nullptr);
        FrSendMsg(list, 82, (void*)&GmFrameListFlowArrange, nullptr);
        FrSendMsg(list, 83, (void*)&GmFrameListFlowMeasure, nullptr);
        FrSetRectAnchored(list, FrPoint{10, 10}, FrSize{300, 100});
        for (u32 i = 0; i < items; i++) CtlFrameListAddItem(list, 0, i, SizedProc, 0);
        FrLayoutPass();
        return list;
    }
};

TEST_F(GmFrameListFlow, ItemsFollowEachOtherFromTheLeftAlongTheTop) {
    HFrame list = List(3);
    const float x[3] = {0, 20, 50};
    for (u32 i = 0; i < 3; i++) {
        const FrRect r = Placed(FrGetChild(list, i));
        EXPECT_EQ(x[i], r.x0) << i;
        EXPECT_EQ(20 + 10 * (float)i, r.x1 - r.x0) << i;
        EXPECT_EQ(30 + (float)i, r.y1 - r.y0) << i;
        EXPECT_EQ(100.0f, r.y1) << "top-aligned " << i;
    }
    const FrSize wanted = Measure(list, 300, 100);
    EXPECT_EQ(90.0f, wanted.w) << "the widths added up";
    EXPECT_EQ(32.0f, wanted.h) << "the tallest item";
    const FrSize narrow = Measure(list, 40, 0);
    EXPECT_EQ(90.0f, narrow.w) << "a row wider than offered still reports what it needs";
}

TEST_F(GmFrameListFlow, AnEmptyListNeedsNoRoom) {
    HFrame list = List(0);
    const FrSize wanted = Measure(list, 300, 100);
    EXPECT_EQ(0.0f, wanted.w);
    EXPECT_EQ(0.0f, wanted.h);
}

}  // namespace
