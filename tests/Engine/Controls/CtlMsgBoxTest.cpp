// The message box: which buttons a style gives, the answers they send, the check box, and
// closing after an answer.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Runs the message box under a throwaway parent and judges it by its child frames and by the
// notifications that reach that parent. Box builds the parent, starts the recording of notes and
// then creates the box as child 1, so an answer cannot come before something listens. The tests
// press children by id and read back the codes; in the cases here a code is the child's id plus 5,
// so button 2 sends 7 and button 6 sends 11.
class CtlMsgBoxTest : public CtlFixture {
protected:
    HFrame Box(u32 style, const wchar* text = u"Hello") {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
        return FrCreate(parent_, style, 1, DlgMsgProc, (uintptr_t)text, nullptr);
    }
    // Probes the four button ids in rising order, so the lists it is compared with must be sorted
    // the same way.
    static std::vector<u32> Buttons(HFrame box) {
        std::vector<u32> ids;
        for (u32 id : {2u, 4u, 5u, 6u})
            if (FrGetChild(box, id)) ids.push_back(id);
        return ids;
    }
    HFrame parent_ = 0;
};

// A lone button carries both 0x2000 and 0x4000 (0x226300). In a row the first has only 0x2000, the
// last only 0x4000 and a middle one neither. Style 0x10000 needs 0x4000 beside it to bring buttons
// 4 and 6; alone it gives the same box as 0.
TEST_F(CtlMsgBoxTest, StylesChooseTheButtonsAndTheirKeys) {
    struct Case {
        u32 style;
        std::vector<u32> ids;
        std::vector<u32> styles;  // in the order of ids
    } cases[] = {
        {0, {2}, {0x226300}},
        {0x8000, {5}, {0x226300}},
        {0x8000 | 0x1000, {2, 5}, {0x222300, 0x224300}},
        {0x10000 | 0x4000 | 0x1000, {2, 4, 6}, {0x222300, 0x220300, 0x224300}},
        {0x10000 | 0x4000, {4, 6}, {0x222300, 0x224300}},
        {0x10000, {2}, {0x226300}},
    };
    for (const Case& c : cases) {
        HFrame box = Box(c.style);
        EXPECT_EQ(c.ids, Buttons(box)) << std::hex << c.style;
        for (size_t i = 0; i < c.ids.size() && i < c.styles.size(); i++)
            EXPECT_EQ(c.styles[i], FrTestStyle(FrGetChild(box, c.ids[i]), 0xFFFFFFFF) & ~0x30u) << std::hex << c.style;
        EXPECT_TRUE(FrGetChild(box, 1));
        EXPECT_FALSE(FrGetChild(box, 0));
        EXPECT_FALSE(FrGetChild(box, 3));
        FrDestroy(parent_);
    }
    HFrame withAll = Box(0x2000 | 0x40000);
    EXPECT_TRUE(FrGetChild(withAll, 0));
    EXPECT_TRUE(FrGetChild(withAll, 3));
}

TEST_F(CtlMsgBoxTest, AButtonAnswersAndTheBoxCloses) {
    HFrame box = Box(0);
    CtlSendMsg70(FrGetChild(box, 2));
    EXPECT_EQ((std::vector<u32>{7}), Codes());
    EXPECT_FALSE(FrIsValid(box));
}

// Style 0x100000 keeps the box alive after an answer, which lets one box take all three presses.
TEST_F(CtlMsgBoxTest, ThreeButtonsAnswerByIdAndAStayingBoxAnswersAgain) {
    HFrame box = Box(0x10000 | 0x4000 | 0x1000 | 0x100000);
    CtlSendMsg70(FrGetChild(box, 6));
    CtlSendMsg70(FrGetChild(box, 2));
    CtlSendMsg70(FrGetChild(box, 4));
    EXPECT_EQ((std::vector<u32>{11, 7, 9}), Codes());
    EXPECT_TRUE(FrIsValid(box));
}

TEST_F(CtlMsgBoxTest, CheckBoxReportsBothWaysWithoutClosing) {
    HFrame box = Box(0x2000);
    HFrame check = FrGetChild(box, 3);
    CtlSendMsg70(check);
    CtlSendMsg70(check);
    ASSERT_EQ(2u, notes_.size());
    EXPECT_EQ(8u, notes_[0].code);
    EXPECT_EQ(1u, notes_[0].in);
    EXPECT_EQ(0u, notes_[1].in);
    EXPECT_TRUE(FrIsValid(box));
    // Setting the check by request changes the state but sends nothing, so the count stays at the
    // two notes from the presses.
    CtlSendMsg74Param(box, 1);
    EXPECT_EQ(1u, CtlSendMsg71Get(box));
    EXPECT_EQ(2u, notes_.size());
    HFrame plain = Box(0);
    EXPECT_ED_ASSERT(CtlSendMsg74Param(plain, 1), "DlgMsg", 239);
}

// The hook destroys the box while its own notification is still being delivered, so after
// notifying, the box must cope with its frame being gone. The FrIsValid test keeps the hook from
// destroying it twice.
TEST_F(CtlMsgBoxTest, ParentThatDestroysTheBoxLeavesNothingToDo) {
    HFrame box = Box(0);
    frtest::g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message == FR_MSG_NOTIFY && ((const FrNotifyRecord*)in)->code == 7 && FrIsValid(box)) FrDestroy(box);
        return -1;
    };
    CtlSendMsg70(FrGetChild(box, 2));
    EXPECT_FALSE(FrIsValid(box));
}

TEST_F(CtlMsgBoxTest, MeasuresAtLeastItsMinimum) {
    HFrame box = Box(0);
    FrSize s = Measure(box, 1000, 1000);
    EXPECT_GE(s.w, 330);
    EXPECT_GE(s.h, 130);
}

}  // namespace
