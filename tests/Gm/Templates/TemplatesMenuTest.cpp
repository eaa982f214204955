// The templates menu: the entries it offers for its kind and character (disabled while their
// window is open, the load entry in an explorable instance), the notices its choices post, and
// its refresh when a template window of its kind opens.
#include "Gm/GmTestShell.h"
#include "Gm/Item/ItemFixture.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesMenu.h"
#include "Ui/Controls/UiCtl.h"

using namespace ittest;

namespace {

// The window types the test's stand-in for the game view reports as open.
inline u32 g_openTypes = 0;
u32 ViewProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == TEMPLATES_NOTICE_QUERY && in && out) {
        *(u32*)out = (g_openTypes >> *(const u32*)in) & 1;
        return 1;
    }
    return FrDefProc(r, in, out);
}

class TemplatesMenu : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        g_openTypes = 0;
        gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) {
            c.dropMenu = UiCtlDropMenuProc;
            c.toggle = UiCtlToggleProc;
        });
        TemplatesInstall();
        Watch(TEMPLATES_NOTICE_LOAD, 2);
        Watch(TEMPLATES_NOTICE_MANAGE, 1);
        Watch(TEMPLATES_NOTICE_SAVE, 2);
        Watch(TEMPLATES_NOTICE_CODE, 2);
    }
    HFrame Menu(u32 agent, u32 kind) {
        HFrame view = Make(0, 1, ViewProc, nullptr);
        In([&] { FrRegisterNotice(view, TEMPLATES_NOTICE_QUERY); });
        HFrame m = Make(0, 2, TemplatesStorageMenuProc, nullptr);
        In([&] {
            FrSendMsg(m, 70, (void*)(uintptr_t)agent, nullptr);
            FrSendMsg(m, 71, (void*)(uintptr_t)kind, nullptr);
        });
        return m;
    }
    // Opens the drop menu and reads its entries: {value, enabled}.
    std::vector<std::pair<u32, bool>> Entries(HFrame menu) {
        HFrame drop = Child(menu, 0);
        std::vector<std::pair<u32, bool>> out;
        In([&] {
            if (HFrame list = FrGetChild(drop, 1)) FrDestroy(list);
            FrNotifyParent(FrGetChild(drop, 0), 7, nullptr, nullptr);  // the opener switched on
            HFrame list = FrGetChild(drop, 1);
            for (u32 id = 0; list && FrGetChild(list, id); id++) {
                HFrame e = FrGetChild(list, id);
                out.push_back({(u32)FrGetUserData(e), FrIsEnabled(e) != 0});
            }
        });
        return out;
    }
    void Choose(HFrame menu, u32 value) {
        In([&] { FrNotifyParent(Child(menu, 0), 7, (void*)(uintptr_t)value, nullptr); });
        Sync();
    }
};

using EntryList = std::vector<std::pair<u32, bool>>;

TEST_F(TemplatesMenu, EntriesFollowKindCharacterAndOpenWindows) {
    StartWithInventory();
    // load (1), save (3), manage (2), code (0)
    EXPECT_EQ((EntryList{{1, true}, {3, true}, {2, true}, {0, true}}), Entries(Menu(kOwn, 0)));
    EXPECT_EQ((EntryList{{2, true}, {0, true}}), Entries(Menu(0, 1))) << "without a character";
    EXPECT_EQ((EntryList{{2, true}}), Entries(Menu(kOwn, 2))) << "without a kind";
    g_openTypes = 1u << 3 | 1u << 4;  // the skill load window and the manager are open
    EXPECT_EQ((EntryList{{1, false}, {3, true}, {2, false}, {0, true}}), Entries(Menu(kOwn, 0)));
    EXPECT_EQ((EntryList{{1, true}, {3, true}, {2, false}, {0, true}}), Entries(Menu(kOwn, 1)));
}

TEST_F(TemplatesMenu, ALoadEntryIsDisabledInAnExplorableInstance) {
    Start(1);
    EXPECT_EQ((EntryList{{1, false}, {3, true}, {2, true}, {0, true}}), Entries(Menu(kOwn, 1)));
}

TEST_F(TemplatesMenu, ChoicesPostTheirWindowsNotices) {
    StartWithInventory();
    HFrame m = Menu(kOwn, 1);
    Choose(m, 1);
    Choose(m, 3);
    Choose(m, 2);
    Choose(m, 0);
    ASSERT_EQ(1u, Seen(TEMPLATES_NOTICE_LOAD).size());
    EXPECT_EQ((std::vector<u32>{1, kOwn}), Seen(TEMPLATES_NOTICE_LOAD)[0].words);
    ASSERT_EQ(1u, Seen(TEMPLATES_NOTICE_SAVE).size());
    EXPECT_EQ((std::vector<u32>{1, kOwn}), Seen(TEMPLATES_NOTICE_SAVE)[0].words);
    ASSERT_EQ(1u, Seen(TEMPLATES_NOTICE_MANAGE).size());
    EXPECT_EQ(std::vector<u32>{1}, Seen(TEMPLATES_NOTICE_MANAGE)[0].words);
    ASSERT_EQ(1u, Seen(TEMPLATES_NOTICE_CODE).size());
    EXPECT_EQ((std::vector<u32>{kOwn, 1}), Seen(TEMPLATES_NOTICE_CODE)[0].words);
}

TEST_F(TemplatesMenu, AWindowOfItsKindRefreshesTheOpenList) {
    StartWithInventory();
    HFrame m = Menu(kOwn, 0);
    ASSERT_EQ(4u, Entries(m).size());
    g_openTypes = 1u << 6;  // the skill save window opened
    In([] {
        u32 w[2] = {0, 0};
        FrPostNotice(TEMPLATES_NOTICE_SAVE, w, nullptr);
    });
    std::vector<bool> enabled;
    In([&] {
        HFrame list = FrGetChild(FrGetChild(m, 0), 1);
        for (u32 id = 0; list && FrGetChild(list, id); id++) enabled.push_back(FrIsEnabled(FrGetChild(list, id)) != 0);
    });
    EXPECT_EQ((std::vector<bool>{true, false, true, true}), enabled) << "the save entry is disabled at once";
}

}  // namespace
