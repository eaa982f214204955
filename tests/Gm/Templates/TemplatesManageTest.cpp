// The template manager over the template store: its browser lists a folder's subfolders before
// its templates in natural order, opens folders and leads up again, and its buttons follow the
// selection; deleting and renaming change the files and tell the chat.
#include <filesystem>
#include <functional>
#include <map>

#include "AcctCli/AcctCli.h"
#include "Gm/Item/ItemFixture.h"
#include "Gm/Templates/Templates.h"
#include "Support/TestFiles.h"

using namespace ittest;

namespace {

// The tests drive the page through its numbered children: 1 deletes, 2 opens a folder, 4 renames,
// 5 is the browser and 6 the rename dialog. Stored comes first, since it starts the game and fills
// the folder, then Manager, which sets page_; Browser, EachEntry, Entries and Select all go
// through page_.
class TemplatesManage : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        TemplatesInstall();
        Watch(COMMCLI_NOTICE_TEXT);
    }
    // The own character, the skill template folder holding the templates named.
    void Stored(std::initializer_list<const char16_t*> names) {
        StartWithInventory();
        wchar folder[ACCT_TEMPLATE_NAME_CHARS];
        In([&] { AcctCliTemplateTypeFolder(0, folder); });
        // The folder is emptied on disk before the saves, so files left by an earlier test cannot
        // add entries to the exact lists compared later.
        std::filesystem::remove_all(TestPosixPath(folder));
        for (const char16_t* name : names)
            In([&] {
                SkillTemplate t{};
                t.primary = 1;
                u32 status = 0;
                ASSERT_EQ(1u, AcctCliTemplateSaveSkill(name, &t, &status));
            });
        In([] { AcctCliTemplateForget(0); });
    }
    HFrame Manager() {
        const u32 kind[1] = {0};
        HFrame m = Make(0x20, 68, TempltManageProc, kind);
        // page_ is cleared first because the search below runs only while it is 0; a page kept
        // from an earlier call would end the loop before the new window is looked at. The page
        // wanted is the one whose child id is 0.
        page_ = 0;
        In([&] {
            HFrame tabs = FrGetChild(m, 0);
            for (HFrame p = FrGetRelative(tabs, FR_REL_FIRST_CREATED, 0); p && !page_;
                 p = FrGetRelative(tabs, FR_REL_NEXT_CREATED, p))
                if (FrGetChildId(p) == 0) page_ = p;
        });
        return m;
    }
    HFrame Browser() { return Child(page_, 5); }
    // Each entry the browser shows, in order, with its label: folders as "name/", templates by
    // name (on the game thread).
    void EachEntry(const std::function<void(HFrame, const std::u16string&)>& visit) {
        HFrame browser = Browser();
        In([&] {
            // The walk follows the order in which the entries were created, so the order tests
            // hold the browser to creating its entries in display order.
            HFrame list = CtlViewGetContent(FrGetChild(browser, 0));
            for (HFrame e = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); e;
                 e = FrGetRelative(list, FR_REL_NEXT_CREATED, e)) {
                // Both answers start empty: an entry that fills in neither is labelled as a
                // template without a name. The slash is added here and is no part of the name, so
                // the entry that leads up, named "..", is selected as "../".
                u32 folder = 0;
                const wchar* name = nullptr;
                FrSendMsg(e, 72, nullptr, &folder);
                FrSendMsg(e, 73, nullptr, &name);
                visit(e, std::u16string(name ? name : u"") + (folder ? u"/" : u""));
            }
        });
    }
    std::vector<std::u16string> Entries() {
        std::vector<std::u16string> out;
        EachEntry([&](HFrame, const std::u16string& label) { out.push_back(label); });
        return out;
    }
    // Selects the entry of that label, as a press does.
    void Select(const std::u16string& wanted) {
        bool found = false;
        EachEntry([&](HFrame e, const std::u16string& label) {
            // The first entry of that label is notified and the walk then goes on without acting,
            // so a second entry of the same label is not selected as well.
            if (label != wanted || found) return;
            found = true;
            FrNotifyParent(e, 7, nullptr, nullptr);
        });
        EXPECT_TRUE(found) << "no entry";
    }
    bool Shown(HFrame f) {
        return OnGame([&] { return FrIsShown(f) != 0; });
    }
    std::vector<std::string> Chat() {
        std::vector<std::string> out;
        // Six characters keep the five-digit text id and its opening brace, as in "54102{", and
        // leave the arguments out of the comparison.
        for (const SeenNotice& n : Seen(COMMCLI_NOTICE_TEXT)) out.push_back(Describe(n.text.c_str()).substr(0, 6));
        return out;
    }
    HFrame page_ = 0;
};

TEST_F(TemplatesManage, FoldersFirstInNaturalOrderAndBackUp) {
    // The templates x and y are there to make their folders exist; at the root they do not show.
    // The numbers 2 and 10 tell natural order from plain text order, which would put b10 before b2
    // and Sub10 before Sub2.
    Stored({u"b10", u"b2", u"Sub10\\x", u"Sub2\\y"});
    Manager();
    EXPECT_EQ((std::vector<std::u16string>{u"Sub2/", u"Sub10/", u"b2", u"b10"}), Entries());
    // Nothing selected: delete shown but disabled, rename enabled, open hidden.
    EXPECT_TRUE(Shown(Child(page_, 1)));
    EXPECT_FALSE(Enabled(Child(page_, 1)));
    EXPECT_TRUE(Enabled(Child(page_, 4)));
    EXPECT_FALSE(Shown(Child(page_, 2)));
    u32 none[2] = {0, 0};
    // The same browser frame is asked for its path after the folder is opened, so opening must
    // move this browser and not replace it.
    HFrame browser = Browser();
    In([&] { FrSendMsg(browser, 74, none, nullptr); });  // at the root: clears the selection

    Select(u"Sub2/");
    EXPECT_TRUE(Shown(Child(page_, 2))) << "a folder shows the open button";
    EXPECT_FALSE(Shown(Child(page_, 1)));
    Press(Child(page_, 2));
    EXPECT_EQ((std::vector<std::u16string>{u"../", u"y"}), Entries());
    // The buffer starts zeroed, so a query left unanswered compares as an empty path. The browser
    // gives its folder with a backslash at both ends.
    wchar path[TEMPLATE_PATH_CHARS] = {};
    In([&] { FrSendMsg(browser, 70, nullptr, path); });
    EXPECT_EQ(u"\\Sub2\\", std::u16string(path));
    Select(u"../");
    EXPECT_TRUE(Shown(Child(page_, 2)));
    Press(Child(page_, 2));
    EXPECT_EQ(4u, Entries().size()) << "back at the root";
}

TEST_F(TemplatesManage, DeleteAndRenameChangeTheStoreAndTellTheChat) {
    Stored({u"Alpha", u"Beta"});
    Manager();
    Select(u"Alpha");
    EXPECT_TRUE(Enabled(Child(page_, 1)));
    Press(Child(page_, 1));
    Sync();
    EXPECT_EQ((std::vector<std::u16string>{u"Beta"}), Entries());
    // The list must not be empty before back() is read. Seen keeps the earlier lines, so after the
    // rename the newest line is again taken from the end.
    ASSERT_FALSE(Chat().empty());
    EXPECT_EQ("54102{", Chat().back());

    Select(u"Beta");
    Press(Child(page_, 4));
    HFrame dialog = Child(page_, 6);
    ASSERT_NE(0u, dialog);
    EXPECT_FALSE(Enabled(Child(dialog, 1))) << "no name yet";
    Type(Child(dialog, 2), u"Gamma");
    EXPECT_TRUE(Enabled(Child(dialog, 1)));
    Press(Child(dialog, 1));
    Sync();
    EXPECT_FALSE(Valid(dialog));
    EXPECT_EQ("63269{", Chat().back());
    EXPECT_EQ((std::vector<std::u16string>{u"Gamma"}), Entries());
}

// The summary panel of a stored template: its name and the summary of its kind, or the error
// line of a file whose content is no template (and no summary).
TEST_F(TemplatesManage, TheSummaryPanelShowsAStoredTemplateOrWhyNot) {
    Stored({u"Alpha"});
    wchar folder[ACCT_TEMPLATE_NAME_CHARS];
    In([&] { AcctCliTemplateTypeFolder(0, folder); });
    // This file is written straight to disk, because saving through the store would encode a
    // proper template and the error line could not be reached.
    TestWriteFile(TestPosixPath(folder) + "/Broken.txt", "not a code");
    std::map<std::u16string, u32> ids;
    In([&] {
        AcctCliTemplateScan(0);
        // The cursor doubles as the id: each call moves it to the next template of the root
        // folder, and a zero result ends the walk.
        u32 cursor = 0;
        while (AcctCliTemplateNextInFolder(0, u"", &cursor)) ids[AcctCliTemplateDisplayName(cursor)] = cursor;
    });
    // Both names must be present before the map is indexed, as operator[] would add a missing name
    // with id 0.
    ASSERT_EQ(2u, ids.size());
    HFrame panel = Make(0, 3, TemplatesSummaryProc, nullptr);
    const auto show = [&](u32 id) {
        u32 state[2] = {};
        In([&] {
            FrSendMsg(panel, 74, (void*)(uintptr_t)id, nullptr);
            FrSendMsg(panel, TEMPLATES_QUERY_STATE, nullptr, state);
        });
        return state[0];
    };
    const auto source = [&](u32 child) {
        std::string out;
        In([&] {
            Array<wchar> text;
            text.InitGrow32();
            if (HFrame f = FrGetChild(panel, child)) {
                FrSendMsg(f, 70, nullptr, &text);
                if (text.count) out = Describe(text.data);
            }
            text.FreeStorage();
        });
        return out;
    };
    // One panel shows both templates in turn. Going from Alpha to Broken must therefore take child
    // 1 away and bring child 4, while child 5 keeps giving the name.
    EXPECT_EQ(0u, show(ids[u"Alpha"])) << "a skill template";
    EXPECT_NE(0u, Child(panel, 1)) << "its skill summary";
    EXPECT_EQ("8{7:'Alpha'}", source(5));
    EXPECT_EQ(0u, Child(panel, 4)) << "no error line";
    EXPECT_EQ(2u, show(ids[u"Broken"])) << "nothing to show";
    EXPECT_EQ(0u, Child(panel, 1));
    std::string error;
    // The id of the reason is searched for anywhere in the error line's source, as it need not
    // stand at the start of the text.
    In([&] {
        Array<wchar> text;
        text.InitGrow32();
        if (HFrame f = FrGetChild(panel, 4)) CtlTextMlGetSourceText(f, &text);
        if (text.count) error = Describe(text.data);
        text.FreeStorage();
    });
    EXPECT_NE(std::string::npos, error.find("47349")) << "unreadable content: " << error;
    EXPECT_EQ("8{7:'Broken'}", source(5));
}

}  // namespace
