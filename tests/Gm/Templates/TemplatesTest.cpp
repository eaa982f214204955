// The build templates in the game: fit checks and their texts, a skill template taken from the
// own character and put back (what the server receives), the attribute line's and the
// browser's order, the save window writing a file the codec reads back (and refusing a name
// past the bound), folder picking by typing, the code window's chat link, and a hero's
// equipment asked for and put on by the inventory its activation names.
#include <filesystem>

#include "AcctCli/AcctCli.h"
#include "ChCli/ChCliMsg.h"
#include "Const/Const.h"
#include "Gm/Item/ItemFixture.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesInt.h"
#include "PyCli/PyCliInt.h"
#include "Support/TestFiles.h"

using namespace ittest;

namespace {

// SetUp registers 17 under profession 1 and 18 under profession 2, so a template using both needs
// the secondary profession as well.
constexpr u32 kAttrPrimary = 17, kAttrSecondary = 18;

// SetUp puts small attribute and skill records in the shared constant tables and TearDown takes
// them out again. Own starts the game, gives the character its professions and bar, and empties
// the skill template folder, so a test calls it before it saves templates or uses folder_.
class Templates : public ItemFixture {
protected:
    // The player's own profession 1, and two stored skill templates: "Tank" and, in the folder
    // "Foo", "Inner".
    void SaveFooAndTank() {
        // Own comes before the saves because it removes the whole skill template folder; called
        // after them it would delete both files.
        Own(0, {1});
        SkillTemplate t{};
        t.primary = 1;
        u32 status = 0;
        In([&] {
            ASSERT_EQ(1u, AcctCliTemplateSaveSkill(u"Foo\\Inner", &t, &status));
            ASSERT_EQ(1u, AcctCliTemplateSaveSkill(u"Tank", &t, &status));
        });
    }
    // Waits until an open window's browser has read the skill templates.
    void Scanned() {
        ASSERT_TRUE(PumpUntil([&] { return OnGame([] { return AcctCliTemplateIsScanned(0) != 0; }); }));
        Sync();
    }
    void SetUp() override {
        ItemFixture::SetUp();
        const ConstAttribRec a = {1, kAttrPrimary, 0, 0, 0}, b = {2, kAttrSecondary, 0, 0, 0};
        ConstAttribTestSet(kAttrPrimary, &a);
        ConstAttribTestSet(kAttrSecondary, &b);
        for (u32 s : {1u, 2u, 411u, 3068u}) {
            ConstSkillRec r = {};
            r.id = s;
            r.listed = 1;
            // Skill 2 is the one skill of profession 2. A bar of 1, 411 or 3068 thus uses the
            // primary profession alone.
            r.profession = s == 2 ? 2 : 1;
            ConstSkillTestSet(s, &r);
        }
        TemplatesInstall();
        Watch(COMMCLI_NOTICE_TEXT);
        Watch(TEMPLATE_NOTICE_CHAT_INSERT);
        // The chat insert notice carries its text as a plain string, which the hook copies into
        // the newest entry of g_seen while the notice is being delivered. This relies on the entry
        // having been added before the hook runs.
        g_noticeHook = [](u32 code, void* in) {
            if (code == TEMPLATE_NOTICE_CHAT_INSERT && in) g_seen.back().text = (const char16_t*)in;
        };
    }
    void TearDown() override {
        ConstAttribTestSet(kAttrPrimary, nullptr);
        ConstAttribTestSet(kAttrSecondary, nullptr);
        for (u32 s : {1u, 2u, 411u, 3068u}) ConstSkillTestSet(s, nullptr);
        // The hook is a global and would otherwise stay in place for the tests of other fixtures.
        g_noticeHook = nullptr;
        ItemFixture::TearDown();
    }
    // The own character: a warrior (1) with the given secondary profession in an outpost, its
    // bar holding the skills given.
    void Own(u32 secondary, std::initializer_list<u32> bar) {
        StartWithInventory();
        In([=] {
            // The professions are sent before the attribute record. Without that record no skill
            // template fits the character, so tests that load one depend on both messages.
            ChCliMsgOnProfessions(kOwn, 1, secondary, 0);
            ChCliMsgOnAttributeCreate(kOwn, 0, 0);
        });
        std::string ids, copies;
        // The bar goes out as two parallel byte strings with four bytes a skill: {1, 3068} gives
        // eight bytes of ids and eight zero bytes beside them.
        for (u32 s : bar) ids += Le32(s), copies += Le32(0);
        Char(0xDB, {kOwn, V::Bytes(ids), V::Bytes(copies), 1});
        folder_.clear();
        wchar folder[ACCT_TEMPLATE_NAME_CHARS];
        In([&] { AcctCliTemplateTypeFolder(0, folder); });
        folder_ = TestPosixPath(folder);
        std::filesystem::remove_all(folder_);
    }
    std::vector<std::string> Chat() {
        std::vector<std::string> out;
        for (const SeenNotice& n : Seen(COMMCLI_NOTICE_TEXT)) out.push_back(Describe(n.text.c_str()));
        return out;
    }
    std::string folder_;
};

TEST_F(Templates, FitFlagsAndMismatchTexts) {
    Own(2, {1});
    SkillTemplate t{};
    // The character's primary profession is 1, so a template for 3 is refused with the profession
    // flag alone; changing it to 1 makes the same template fit.
    t.primary = 3;
    u32 flags = 0;
    EXPECT_EQ(0u, OnGame([&] { return TemplateSkillFits(kOwn, &t, &flags); }));
    EXPECT_EQ((u32)TEMPLATE_FIT_PROFESSION, flags);
    t.primary = 1;
    EXPECT_EQ(1u, OnGame([&] { return TemplateSkillFits(kOwn, &t, &flags); }));

    // Equipment never fits a roleplaying player character, and says nothing about it.
    EquipTemplate e{};
    u32 profession = 99;
    EXPECT_EQ(0u, OnGame([&] { return TemplateEquipFits(kOwn, &e, &flags, &profession); }));
    EXPECT_EQ(0u, flags);
    EXPECT_EQ(99u, profession) << "left untouched";
    EXPECT_EQ(nullptr, OnGame([&] { return TemplateMismatchText(kOwn, flags, 11, 0); }));

    // The rows fix which text wins when several flags are set: 0x10 goes before 0x2 and 0x4, while
    // 0x4 with 0x8 has a text of its own, different from that of either flag alone. An id of 0
    // stands for no text, as for flag 0x1.
    const struct {
        u32 flags, id;
    } texts[] = {{0x10 | 0x2 | 0x4, 47356}, {0x4 | 0x8, 47353}, {0x4, 47354}, {0x8, 47355}, {0x2, 47352}, {0x1, 0}};
    for (const auto& c : texts) {
        std::string shown;
        In([&] {
            const CodedString* s = TemplateMismatchText(kOwn, c.flags, 3, 7);
            shown = s ? Describe(s) : "";
        });
        if (!c.id) EXPECT_EQ("", shown);
        else EXPECT_EQ(std::to_string(c.id) + "{", shown.substr(0, 6)) << std::hex << c.flags;
    }
}

TEST_F(Templates, FromTheCharacterAndBackOnIt) {
    // The character has secondary profession 2, yet both skills on the bar belong to profession 1,
    // so the template taken from it must name no secondary.
    Own(2, {3068, 1, 0, 0, 0, 0, 0, 0});
    SkillTemplate t{};
    In([&] { TemplateSkillFromAgent(kOwn, &t); });
    EXPECT_EQ(1u, t.primary);
    EXPECT_EQ(0u, t.secondary) << "nothing uses the secondary profession";
    EXPECT_EQ(411u, t.skills[0]) << "3068 is stored as its base skill";
    EXPECT_EQ(1u, t.skills[1]);

    // The secondary profession is unlocked and its campaign open.
    In([] {
        // Bit 2 unlocks profession 2. Without this step the template below would ask for a
        // secondary profession the character has not unlocked.
        ChCliMsgOnProfessionSecondaryBits(kOwn, 1u << 2);
        for (u32& m : MsCliGetCtx()->masks) m = 0x3F;
    });
    t.secondary = 2;
    t.attributeCount = 2;
    t.attributes[0] = kAttrPrimary, t.points[0] = 9;
    t.attributes[1] = kAttrSecondary, t.points[1] = 4;
    // The mark is moved past everything the server side has received so far, so that Requests
    // returns what applying the template sends and not the traffic of the setup.
    seen_ = GameGot().size();
    In([&] { TemplateApplySkill(kOwn, &t); });
    // The order is part of the check: changing the secondary profession gives 0x47 first, then
    // 0x10 and 0x63 follow, one of each.
    const std::vector<Request> sent = Requests({0x47, 0x10, 0x63});
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(0x47u, sent[0].id);
    EXPECT_EQ(0x10u, sent[1].id);
    EXPECT_EQ(0x63u, sent[2].id);
}

// An equipment template's armour pieces name their profession: a PvP item (entries 0-339) in
// word 4 of its record, an upgrade of an entry without item (entries 0-389) in word 6 of its
// record. Each row of the other table says another profession, which the check must not read;
// weapon entries are not looked at.
TEST_F(Templates, EquipmentFitsByThePiecesOwnProfession) {
    StartWithInventory();
    const u32 other = 71;  // not the player: equipment templates may fit it
    In([] { ChCliMsgOnProfessions(other, 3, 0, 0); });
    // The values are chosen so that a wrong table or word shows. For upgrade 7 the right answer is
    // 4, from word 6 of upgrade7; word 4 of that record says 3, and item7 says 5 and 3, and a 3
    // would pass as the agent's own profession.
    const ConstPvpUpgradeRec item5 = {{1, 0, 16, 0, 3, 0, 0, 0}, nullptr}, item7 = {{1, 0, 16, 0, 5, 0, 3, 0}, nullptr};
    const ConstPvpItemRec upgrade5 = {{1, 0, 0, 0, 6, 0, 6, 0, 0, 0}}, upgrade7 = {{1, 0, 0, 0, 3, 0, 4, 0, 0, 0}},
                          upgrade360 = {{1, 0, 0, 0, 0, 0, 3, 0, 0, 0}};
    // The setters pair crosswise with the variable names: the item records go in through the
    // SetUpgrade call and the upgrade records through the SetItem call. The clean-up at the end
    // has to use the same pairing.
    ConstItemPvpTestSetUpgrade(5, &item5);
    ConstItemPvpTestSetUpgrade(7, &item7);
    ConstItemPvpTestSetItem(5, &upgrade5);
    ConstItemPvpTestSetItem(7, &upgrade7);
    ConstItemPvpTestSetItem(360, &upgrade360);
    const struct {
        const char* what;
        u32 slot, item, upgrade;
        u32 flags, profession;
    } cases[] = {
        {"a piece for the agent's profession", 2, 5, 0, 0, 3},
        {"an upgrade for another profession", 3, 0, 7, TEMPLATE_FIT_PROFESSION, 4},
        {"an upgrade beyond the item table's rows", 4, 0, 360, 0, 3},
        {"a weapon entry is skipped", 0, 5, 7, 0, TEMPLATE_PROFESSION_NONE},
    };
    for (const auto& c : cases) {
        EquipTemplate e{};
        e.itemCount = 1;
        e.items[0].slot = c.slot, e.items[0].item = c.item;
        // An upgrade of 0 means the piece has none, and its modifier count then stays 0.
        if (c.upgrade) e.items[0].modifierCount = 1, e.items[0].modifiers[0] = c.upgrade;
        // Both outputs start at 99, a value no case expects, so an output left unwritten fails the
        // comparison.
        u32 flags = 99, profession = 99;
        const u32 fits = OnGame([&] { return TemplateEquipFits(other, &e, &flags, &profession); });
        EXPECT_EQ(c.flags == 0 ? 1u : 0u, fits) << c.what;
        EXPECT_EQ(c.flags, flags) << c.what;
        EXPECT_EQ(c.profession, profession) << c.what;
    }
    // The rows live in tables shared with other tests, so each row set above is cleared by its
    // number.
    for (u32 row : {5u, 7u}) ConstItemPvpTestSetUpgrade(row, nullptr);
    for (u32 row : {5u, 7u, 360u}) ConstItemPvpTestSetItem(row, nullptr);
}

TEST_F(Templates, AttributeLineAndBrowserOrder) {
    SkillTemplate t{};
    // The result lists indices, not ranks: ranks 12, 8 and 10 at places 0, 1 and 2 give 1, 2, 0.
    // With 5, 5 and 9 the later of the equal pair comes first, giving 1, 0, 2.
    t.attributeCount = 3;
    t.points[0] = 12, t.points[1] = 8, t.points[2] = 10;
    u32 order[12] = {};
    ASSERT_EQ(3u, TemplateAttributeOrder(&t, order));
    EXPECT_EQ((std::vector<u32>{1, 2, 0}), std::vector<u32>(order, order + 3)) << "ranks 8, 10, 12";
    t.points[0] = 5, t.points[1] = 5, t.points[2] = 9;
    TemplateAttributeOrder(&t, order);
    EXPECT_EQ((std::vector<u32>{1, 0, 2}), std::vector<u32>(order, order + 3)) << "equal ranks reversed";

    // The first word marks a folder, the second the entry that leads up and the third a template
    // that does not fit, which is why Alpha comes last in spite of its name. "Build 10" and "Build
    // 010" have the same number and test how such a tie is settled.
    std::vector<TemplateEntryKey> keys = {
        {0, 0, 1, u"Alpha"},   {0, 0, 0, u"Build 10"}, {1, 0, 0, u"Folder 10"}, {0, 0, 0, u"Build 2"},
        {1, 0, 0, u"Folder2"}, {1, 1, 0, u".."},       {1, 0, 0, u"Folder 2"},  {0, 0, 0, u"Build 010"},
    };
    // std::sort does not keep the order of equal elements, so the comparison itself must return a
    // non-zero result for "Build 10" against "Build 010" for the expected order to be certain.
    std::sort(keys.begin(), keys.end(),
              [](const TemplateEntryKey& a, const TemplateEntryKey& b) { return TemplatesListCompare(&a, &b) < 0; });
    std::vector<std::u16string> names;
    for (const auto& k : keys) names.push_back(k.name);
    EXPECT_EQ((std::vector<std::u16string>{u"..", u"Folder 2", u"Folder 10", u"Folder2", u"Build 2", u"Build 10",
                                           u"Build 010", u"Alpha"}),
              names)
        << "up, folders, fitting templates, the others; digit runs decimal";
}

TEST_F(Templates, SavingWritesAFileTheCodecReadsBack) {
    Own(0, {1, 3068});
    // The save and load windows take a pair: the template kind, 0 for skills and 1 for equipment,
    // then the agent.
    const u32 param[2] = {0, kOwn};
    HFrame save = Make(0x20, 70, TempltSaveProc, param);
    ASSERT_NE(0u, save);
    Type(Child(save, 4), u"Tank");
    Notify(Child(save, 4), 9);  // Enter
    EXPECT_FALSE(Valid(save));
    // The file layer writes on its own thread.
    std::string code;
    // The file is polled up to 5000 times with a millisecond between tries, about five seconds in
    // all; a missing file and one still empty both count as not yet written.
    for (int i = 0; i < 5000 && (code = TestReadFile(folder_ + "/Tank.txt")).empty(); i++) usleep(1000);
    ASSERT_FALSE(code.empty());
    const std::u16string wide(code.begin(), code.end());
    // Both structures start zeroed because the whole of them is compared byte by byte, unused
    // skills and attributes included. Skill 3068 is 411 on both sides, as taking the bar from the
    // character already stores the base skill.
    SkillTemplate read{}, own{};
    u32 status = 0;
    In([&] {
        EXPECT_EQ(1u, AcctTemplateSkillFromCode(wide.c_str(), &read, &status)) << code;
        TemplateSkillFromAgent(kOwn, &own);
    });
    EXPECT_EQ(0, memcmp(&read, &own, sizeof own)) << "the file holds the player's bar";
    ASSERT_FALSE(Chat().empty());
    EXPECT_EQ("50529{", Chat().back().substr(0, 6));
}

TEST_F(Templates, NamesPastTheBoundAreRefusedWhole) {
    wchar out[TEMPLATE_PATH_CHARS];
    const std::u16string name(250, u'n');
    EXPECT_TRUE(TemplateJoinName(u"\\", name.c_str(), out));
    EXPECT_EQ(name, std::u16string(out)) << "the root adds nothing";
    EXPECT_TRUE(TemplateJoinName(u"\\Foo\\", u"Bar", out));
    EXPECT_EQ(u"Foo\\Bar", std::u16string(out));
    const std::u16string over(253, u'o');
    EXPECT_FALSE(TemplateJoinName(u"\\Folder\\", over.c_str(), out)) << "7 and 253 with the terminator pass 260";
    // The folder adds "Folder\", 7 characters, since its leading backslash is dropped. With 252
    // more the path has 259 characters and its terminator fills the 260th place; the 253 tried
    // before would need 261.
    const std::u16string exact(259 - 7, u'e');
    EXPECT_TRUE(TemplateJoinName(u"\\Folder\\", exact.c_str(), out));
    EXPECT_EQ(259u, std::u16string(out).size());
}

TEST_F(Templates, TypingAFolderNamePicksTheFolder) {
    Own(0, {1});
    SkillTemplate t{};
    t.primary = 1;
    u32 status = 0;
    In([&] {
        ASSERT_EQ(1u, AcctCliTemplateSaveSkill(u"Foo\\Inner", &t, &status));
        ASSERT_EQ(1u, AcctCliTemplateSaveSkill(u"Bar\\Other", &t, &status));
        ASSERT_EQ(1u, AcctCliTemplateSaveSkill(u"Zed", &t, &status));
    });
    // The three files were saved in this session, so the store is made to forget the kind and read
    // the folder again before the window opens.
    In([] {
        AcctCliTemplateForget(0);
        AcctCliTemplateScan(0);
    });
    ASSERT_TRUE(PumpUntil([&] { return OnGame([] { return AcctCliTemplateIsScanned(0) != 0; }); }));
    const u32 param[2] = {0, kOwn};
    HFrame save = Make(0x20, 70, TempltSaveProc, param);
    // The window's browser reads the folder again.
    ASSERT_TRUE(PumpUntil([&] { return OnGame([] { return AcctCliTemplateIsScanned(0) != 0; }); }));
    Sync();
    // The pair leaves out the first word of the state and gives the picked folder's id, then the
    // picked template's id.
    const auto state = [&] {
        u32 s[3] = {};
        In([&] { FrSendMsg(save, TEMPLATES_QUERY_STATE, nullptr, s); });
        return std::make_pair(s[1], s[2]);
    };
    const auto path = [&] {
        wchar p[TEMPLATE_PATH_CHARS] = {};
        In([&] { FrSendMsg(save, TEMPLATES_QUERY_STATE + 1, nullptr, p); });
        return std::u16string(p);
    };
    const auto folderName = [&](u32 id) {
        // Neither 0, the entry that leads up, nor 0xFFFFFFFF is the id of a named folder, so both
        // give an empty name without asking the store.
        return OnGame([&] { return id && id != 0xFFFFFFFFu ? std::u16string(AcctCliTemplateFolderName(id)) : u""; });
    };
    // The trailing backslash makes the typed text pick a folder; without it, as with "zed" below,
    // the text is matched against the templates. Case is ignored in both.
    Type(Child(save, 4), u"bar\\");
    EXPECT_EQ(u"Bar", folderName(state().first));
    Type(Child(save, 4), u"zed");
    const u32 zed = state().second;
    EXPECT_EQ(u"Zed", OnGame([&] { return std::u16string(zed ? AcctCliTemplateDisplayName(zed) : u""); }))
        << "the template typed, whatever its place in the store";
    Type(Child(save, 4), u"foo\\");
    EXPECT_EQ(u"Foo", folderName(state().first)) << "the folder Foo is picked whatever the case";
    EXPECT_EQ(u"", EditText(Child(save, 4)));
    // With a folder picked, Enter opens it and the window stays, whereas Enter on a template name
    // saves and closes the window.
    Notify(Child(save, 4), 9);  // Enter opens it
    EXPECT_EQ(u"\\Foo\\", path());
    Type(Child(save, 4), u"inner");
    EXPECT_NE(0u, state().second) << "an existing template is picked";
    Type(Child(save, 4), u"..\\");
    EXPECT_EQ(0u, state().first) << "the entry that leads up";
    Notify(Child(save, 4), 9);
    EXPECT_EQ(u"\\", path());
}

TEST_F(Templates, TheChatLinkCarriesBaseSkillsAndACleanName) {
    Array<wchar> link;
    // Brackets and the semicolon frame the link and part the name from the code, so they are taken
    // out of the name while its spaces stay. A name made of nothing else leaves no link to build.
    EXPECT_TRUE(TemplateChatLink(u"My [Build]; x", u"OQAB", &link));
    EXPECT_EQ(std::u16string(u"[My Build x;OQAB]"), std::u16string(link.data));
    EXPECT_FALSE(TemplateChatLink(u"[];", u"OQAB", &link)) << "nothing left of the name";
    EXPECT_FALSE(TemplateChatLink(u"Name", u"", &link));
    link.FreeStorage();

    Own(0, {3068});
    SkillTemplate t{};
    t.primary = 1;
    t.skills[0] = 3068;
    std::u16string code;
    In([&] {
        Array<wchar> wide;
        AcctTemplateSkillToCode(&t, &wide);
        // The count includes the terminator, which must not end up in the string compared later.
        code.assign(wide.data, wide.data + wide.count - 1);
        wide.FreeStorage();
    });
    Array<wchar> codeText, nameText;
    for (char16_t c : code) codeText.Add(c);
    codeText.Add(0);
    for (char16_t c : std::u16string(u"Bar;1")) nameText.Add(c);
    nameText.Add(0);
    // The code window takes a record instead of the pair the other windows take: agent, kind, then
    // pointers to the code and the name. Agent 0 is enough here because the template comes from
    // the code. The two arrays are released after the last look at the window.
    struct {
        u32 agent, kind;
        const Array<wchar>*code, *name;
    } record = {0, 0, &codeText, &nameText};
    HFrame window = Make(0x20, 65, TempltCodeProc, &record);
    ASSERT_NE(0u, window);
    EXPECT_TRUE(Enabled(Child(window, 3)));
    Press(Child(window, 3));
    const std::vector<SeenNotice> sent = Seen(TEMPLATE_NOTICE_CHAT_INSERT);
    ASSERT_EQ(1u, sent.size());
    // The link is expected to hold the code of the same template with 3068 replaced by 411. The
    // name "Bar;1" loses its semicolon and becomes "Bar1", while the window's own field still
    // shows the code it was given.
    SkillTemplate base = t;
    base.skills[0] = 411;
    std::u16string baseCode;
    In([&] {
        Array<wchar> wide;
        AcctTemplateSkillToCode(&base, &wide);
        baseCode.assign(wide.data, wide.data + wide.count - 1);
        wide.FreeStorage();
    });
    EXPECT_EQ(u"[Bar1;" + baseCode + u"]", sent[0].text);
    EXPECT_EQ(code, EditText(Child(window, 4))) << "the field keeps the record unchanged";
    codeText.FreeStorage();
    nameText.FreeStorage();
}

}  // namespace

namespace {

TEST_F(Templates, LoadingNeedsAFitAndAnIdleParty) {
    Own(0, {1});
    // The two templates differ in their primary profession: 1 is the character's own and 3 is not.
    // Selecting the misfit first shows that the button wakes for the right template and not for
    // just any choice.
    SkillTemplate fits{}, other{};
    fits.primary = 1;
    fits.skills[0] = 1;
    other.primary = 3;
    u32 status = 0;
    In([&] {
        ASSERT_EQ(1u, AcctCliTemplateSaveSkill(u"Fits", &fits, &status));
        ASSERT_EQ(1u, AcctCliTemplateSaveSkill(u"Other", &other, &status));
    });
    const u32 param[2] = {0, kOwn};
    HFrame load = Make(0x20, 67, TempltLoadProc, param);
    ASSERT_NE(0u, load);
    // The window's browser reads the folder; the templates are chosen in it.
    ASSERT_TRUE(PumpUntil([&] { return OnGame([] { return AcctCliTemplateIsScanned(0) != 0; }); }));
    Sync();
    // The cursor is the id of the template it stands on, and 0 is returned when the name is not
    // found, which the checks below rule out.
    const auto idOf = [&](const char16_t* name) {
        return OnGame([&] {
            u32 cursor = 0;
            while (AcctCliTemplateNextInFolder(0, u"", &cursor))
                if (StrCmpW(AcctCliTemplateDisplayName(cursor), name) == 0) return cursor;
            return 0u;
        });
    };
    const u32 idFits = idOf(u"Fits"), idOther = idOf(u"Other");
    ASSERT_NE(0u, idFits);
    ASSERT_NE(0u, idOther);
    HFrame button = Child(load, 1), browser = Child(load, 4);
    const auto select = [&](u32 id) {
        // The second word says what the id belongs to: 1 for a template, 0 for a folder.
        const u32 sel[2] = {id, 1};
        In([&] { FrSendMsg(browser, 74, (void*)sel, nullptr); });
    };
    EXPECT_FALSE(Enabled(button)) << "nothing chosen";
    select(idOther);
    EXPECT_FALSE(Enabled(button)) << "another profession's template";
    select(idFits);
    EXPECT_TRUE(Enabled(button));
    // The selection stays as it is while the party becomes busy and idle again, so the button has
    // to follow the busy state without a new choice in the browser.
    In([] { PyCliBusyEnter(PyCliGetCtx()); });
    EXPECT_FALSE(Enabled(button)) << "the party is busy";
    In([] { PyCliBusyLeave(PyCliGetCtx()); });
    EXPECT_TRUE(Enabled(button)) << "the busy notice enables it again";
    seen_ = GameGot().size();
    Press(button);
    EXPECT_EQ(1u, Requests({0x63}).size());
    EXPECT_FALSE(Valid(load));
    EXPECT_EQ("50524{", Chat().back().substr(0, 6));
}

// A character's attribute record comes with a message of its own, after its professions, and
// goes with its reset: a skill template fits no character without one, and the load window
// follows the record's coming and going.
TEST_F(Templates, ASkillTemplateLoadsOnlyWhileTheAttributesAreHeld) {
    Own(0, {1});
    const u32 hero = 71;
    // This gives the hero profession 1 but no attribute record, so the template's profession
    // matches and the missing record is the one thing that keeps it from fitting.
    ServerSend(0xB8, {hero, 1, 0, 0});
    Sync();
    SkillTemplate t{};
    t.primary = 1;
    t.skills[0] = 1;
    // The flags start at 7 to show that the check clears them: the template is refused without a
    // reason that could be put into a text.
    u32 status = 0, flags = 7;
    In([&] { ASSERT_EQ(1u, AcctCliTemplateSaveSkill(u"Fits", &t, &status)); });
    EXPECT_EQ(0u, OnGame([&] { return TemplateSkillFits(hero, &t, &flags); }));
    EXPECT_EQ(0u, flags) << "nothing to explain";
    const u32 param[2] = {0, hero};
    HFrame load = Make(0x20, 67, TempltLoadProc, param);
    ASSERT_NE(0u, load);
    Scanned();
    const u32 id = OnGame([&] {
        u32 cursor = 0;
        while (AcctCliTemplateNextInFolder(0, u"", &cursor))
            if (StrCmpW(AcctCliTemplateDisplayName(cursor), u"Fits") == 0) return cursor;
        return 0u;
    });
    ASSERT_NE(0u, id);
    HFrame button = Child(load, 1), browser = Child(load, 4);
    const u32 sel[2] = {id, 1};
    In([&] { FrSendMsg(browser, 74, (void*)sel, nullptr); });
    // The mark is set before the first press, so the later check for no requests covers both
    // presses on the disabled button, before the record and after the reset.
    seen_ = GameGot().size();
    EXPECT_FALSE(Enabled(button)) << "before the record";
    Press(button);
    EXPECT_TRUE(Valid(load));
    ServerSend(0x38, {hero, 10, 0});
    Sync();
    EXPECT_TRUE(Enabled(button)) << "the record came";
    // The reset is followed by the professions again, so that the button stays disabled for want
    // of the attribute record and not for want of a profession.
    ServerSend(0xF9, {hero});
    ServerSend(0xB8, {hero, 1, 0, 0});
    Sync();
    EXPECT_FALSE(Enabled(button)) << "after the reset";
    Press(button);
    EXPECT_TRUE(Valid(load));
    EXPECT_EQ(std::vector<Request>{}, Requests({0x10, 0x63}));
    ServerSend(0x38, {hero, 10, 0});
    Sync();
    ASSERT_TRUE(Enabled(button));
    Press(button);
    // Once the record is back the same selection loads, with one request of each kind; no 0x47 is
    // looked for, as the template has no secondary profession.
    EXPECT_EQ(2u, Requests({0x10, 0x63}).size());
    EXPECT_FALSE(Valid(load));
}

// Both windows choose in their browser: a template's stored name goes into the save window's
// field; a folder swaps the save or load button for the one that opens it (the entry that leads
// up included), and opening it moves the browser there.
TEST_F(Templates, TheSaveAndLoadWindowsChooseInTheirBrowser) {
    SaveFooAndTank();
    const auto shown = [&](HFrame f) { return OnGame([&] { return FrIsShown(f) != 0; }); };
    const auto path = [&](HFrame browser) {
        wchar p[TEMPLATE_PATH_CHARS] = {};
        In([&] { FrSendMsg(browser, 70, nullptr, p); });
        return std::u16string(p);
    };
    const auto select = [&](HFrame browser, u32 id, u32 isTemplate) {
        const u32 sel[2] = {id, isTemplate};
        In([&] { FrSendMsg(browser, 74, (void*)sel, nullptr); });
    };
    const u32 param[2] = {0, kOwn};
    HFrame save = Make(0x20, 70, TempltSaveProc, param);
    Scanned();
    const auto find = [&](const char16_t* name, bool folder) {
        return OnGame([&] {
            u32 cursor = 0;
            if (folder) {
                while (AcctCliTemplateNextFolder(0, u"", &cursor))
                    if (StrCmpW(AcctCliTemplateFolderName(cursor), name) == 0) return cursor;
            } else {
                while (AcctCliTemplateNextInFolder(0, u"", &cursor))
                    if (StrCmpW(AcctCliTemplateDisplayName(cursor), name) == 0) return cursor;
            }
            return 0u;
        });
    };
    const u32 tank = find(u"Tank", false), foo = find(u"Foo", true);
    ASSERT_NE(0u, tank);
    ASSERT_NE(0u, foo);
    HFrame browser = Child(save, 5), saveButton = Child(save, 2), open = Child(save, 1);
    ASSERT_NE(0u, browser);
    select(browser, tank, 1);
    EXPECT_EQ(u"Tank", EditText(Child(save, 4))) << "the stored name goes into the field";
    EXPECT_TRUE(shown(saveButton) && Enabled(saveButton));
    select(browser, foo, 0);
    // Choosing a folder also empties the name field, so the name of the template chosen before it
    // does not stay behind.
    EXPECT_EQ(u"", EditText(Child(save, 4)));
    EXPECT_FALSE(shown(saveButton));
    EXPECT_TRUE(shown(open));
    Press(open);
    EXPECT_EQ(u"\\Foo\\", path(browser));
    // An id of 0 marked as a folder is the entry that leads up. It is chosen while the browser is
    // inside Foo, where such an entry exists.
    select(browser, 0, 0);
    EXPECT_TRUE(shown(open)) << "the entry that leads up";
    In([&] { FrDestroy(save); });

    HFrame load = Make(0x20, 67, TempltLoadProc, param);
    Scanned();
    HFrame loadBrowser = Child(load, 4), loadButton = Child(load, 1), loadOpen = Child(load, 2);
    ASSERT_NE(0u, loadBrowser);
    // The folder is looked up again after the load window's own scan instead of using the id found
    // for the save window.
    select(loadBrowser, find(u"Foo", true), 0);
    EXPECT_FALSE(shown(loadButton));
    EXPECT_TRUE(shown(loadOpen));
    Press(loadOpen);
    EXPECT_EQ(u"\\Foo\\", path(loadBrowser));
    const u32 inner = OnGame([] {
        u32 cursor = 0;
        // The store takes the folder without a leading backslash, "Foo\", while the browser
        // reports the same place as "\Foo\".
        while (AcctCliTemplateNextInFolder(0, u"Foo\\", &cursor))
            if (StrCmpW(AcctCliTemplateDisplayName(cursor), u"Inner") == 0) return cursor;
        return 0u;
    });
    ASSERT_NE(0u, inner);
    select(loadBrowser, inner, 1);
    EXPECT_TRUE(shown(loadButton));
    EXPECT_FALSE(shown(loadOpen));
    EXPECT_TRUE(Enabled(loadButton)) << "the player's own profession fits";
}

// The summary panels of the save and load windows: the save window's shows the character's
// bar under the character's name until a name is typed, then under that name; the load
// window's shows the template chosen in the browser and nothing for a folder.
TEST_F(Templates, TheSaveAndLoadWindowsSummariseTheirTemplate) {
    SaveFooAndTank();
    // The panel's {shown kind, stored template id} and its name line.
    const auto state = [&](HFrame panel) {
        // The words start at 9, so a panel that does not answer cannot pass for the pair 0 and 0
        // expected of the character's bar.
        u32 st[2] = {9, 9};
        In([&] { FrSendMsg(panel, TEMPLATES_QUERY_STATE, nullptr, st); });
        return std::make_pair(st[0], st[1]);
    };
    const auto nameLine = [&](HFrame panel) {
        std::string out;
        In([&] {
            Array<wchar> text;
            text.InitGrow32();
            if (HFrame f = FrGetChild(panel, 5)) {
                FrSendMsg(f, 70, nullptr, &text);
                if (text.count) out = Describe(text.data);
            }
            text.FreeStorage();
        });
        return out;
    };
    const u32 param[2] = {0, kOwn};
    HFrame save = Make(0x20, 70, TempltSaveProc, param);
    Scanned();
    HFrame panel = Child(save, 6);
    ASSERT_NE(0u, panel);
    // Kind 0 is a skill template, and the stored id is 0 because the bar is read from the
    // character and not from a file.
    EXPECT_EQ(std::make_pair(0u, 0u), state(panel)) << "the character's skill template";
    EXPECT_NE(0u, Child(panel, 1)) << "drawn by the skill summary";
    EXPECT_EQ("58904{", nameLine(panel).substr(0, 6)) << "under the character's name";
    Type(Child(save, 4), u"Ranger");
    EXPECT_EQ("8{7:'Ranger'}", nameLine(panel)) << "under the typed name";
    In([&] { FrDestroy(save); });

    HFrame load = Make(0x20, 67, TempltLoadProc, param);
    Scanned();
    HFrame loadPanel = Child(load, 5), browser = Child(load, 4);
    ASSERT_NE(0u, loadPanel);
    // Kind 2 means that nothing is shown; the load window starts that way and returns to it when a
    // folder is selected.
    EXPECT_EQ(std::make_pair(2u, 0u), state(loadPanel)) << "nothing chosen, nothing shown";
    const u32 tank = OnGame([] {
        u32 cursor = 0;
        while (AcctCliTemplateNextInFolder(0, u"", &cursor))
            if (StrCmpW(AcctCliTemplateDisplayName(cursor), u"Tank") == 0) return cursor;
        return 0u;
    });
    ASSERT_NE(0u, tank);
    const auto select = [&](u32 id, u32 isTemplate) {
        const u32 sel[2] = {id, isTemplate};
        In([&] { FrSendMsg(browser, 74, (void*)sel, nullptr); });
    };
    select(tank, 1);
    EXPECT_EQ(std::make_pair(0u, tank), state(loadPanel)) << "the chosen template";
    EXPECT_EQ("8{7:'Tank'}", nameLine(loadPanel));
    select(0, 0);
    EXPECT_EQ(std::make_pair(2u, 0u), state(loadPanel)) << "a folder shows nothing";
}

TEST_F(Templates, SavedEquipmentLeavesOutSlots7And8) {
    EquipTemplate held{};
    held.itemCount = 4;
    // The items are numbered 10 to 13 in the order of these slots. Leaving out slots 7 and 8 keeps
    // 10 and 12, moved together in their old order, and the entry after them is zero.
    const u32 slots[4] = {2, 7, 4, 8};
    for (u32 i = 0; i < 4; i++) held.items[i].slot = slots[i], held.items[i].item = 10 + i;
    const EquipTemplate saved = GmTemplatesDropHiddenSlots(held);
    ASSERT_EQ(2u, saved.itemCount) << "the count follows";
    EXPECT_EQ(10u, saved.items[0].item);
    EXPECT_EQ(12u, saved.items[1].item);
    EXPECT_EQ(0u, saved.items[2].item);
}

// A hero's inventory is the one its activation names, another number than its agent; a hero
// whose inventory has not come (or whose activation names none) has no equipment to save,
// write as a code or put a template on, and nothing is asked or sent for it.
TEST_F(Templates, AHerosEquipmentGoesByTheInventoryItsActivationNames) {
    // Agent and inventory numbers differ for each hero, so using the agent where the inventory
    // belongs shows up in the requests. The third hero's activation names inventory 0.
    constexpr u32 kHero = 71, kHeroInventory = 90, kHeroBag = 6100, kPlate = 30;
    constexpr u32 kLate = 72, kLateInventory = 91, kLateBag = 6101, kBare = 73;
    StartWithInventory();
    In([] {
        const u32 none[5] = {};
        for (u32 hero : {1u, 2u, 3u}) ChCliMsgOnHeroDataAdd(hero, 10, 0, 0, 0, 0, 0, 0, 0, none, none, u"Hero");
    });
    ServerSend(0x72, {1, kHero, kHeroInventory, 0});
    ServerSend(0x72, {2, kLate, kLateInventory, 0});
    ServerSend(0x72, {3, kBare, 0, 0});
    // Inventory 90 is created and given its equipment bag, while 91 is named by an activation but
    // not created until later in the test.
    ServerSend(0x147, {kHeroInventory, 1});
    ServerSend(0x142, {kHeroInventory, ITCLI_BAG_EQUIPMENT, 0, kHeroBag, 9, 0});
    // A plain chest piece (no PvP piece) that a template leaves alone.
    MakeItem(kPlate, 4, 1, 0);
    ServerSend(0x141, {kHeroInventory, kPlate, kHeroBag, 2});
    const ConstPvpUpgradeRec piece = {{1, 0, 16, 0, 11, 0, 0, 0}, nullptr};
    ConstItemPvpTestSetUpgrade(5, &piece);
    EquipTemplate t{};
    t.itemCount = 2;
    t.items[0].slot = 2, t.items[0].item = 5;  // over the plain piece
    t.items[1].slot = 3, t.items[1].item = 5;  // an empty slot
    In([&] {
        TemplateApplyEquip(kHero, &t);
        TemplateApplyEquip(kLate, &t);
        TemplateApplyEquip(kBare, &t);
    });
    // Three calls give a single request: the first hero's slot 2 holds a plain piece that is left
    // alone, its slot 3 is empty and gets entry 5, and the other two heroes have no inventory to
    // put anything in.
    const std::vector<Request> pieces = Requests({0x8C});
    ASSERT_EQ(1u, pieces.size()) << "one piece, for the hero's empty slot, in its own inventory";
    EXPECT_EQ(kHeroInventory, pieces[0].fields[0]);
    EXPECT_EQ(5u, pieces[0].fields[1]);

    // The save and code windows of each: only the hero whose inventory is held asks for its
    // equipment, by that inventory, and only its save window gets a template to save.
    u32 id = 100;
    // Opens a save and a code window for the agent and returns the save window. Each window takes
    // a new child id because the earlier ones stay open.
    auto windows = [&](u32 agent) {
        const u32 param[2] = {1, agent};
        HFrame save = Make(0x20, id++, TempltSaveProc, param);
        const struct {
            u32 agent, kind;
            const Array<wchar>*code, *name;
        } record = {agent, 1, nullptr, nullptr};
        HFrame code = Make(0x20, id++, TempltCodeProc, &record);
        EXPECT_NE(0u, save);
        EXPECT_NE(0u, code);
        return save;
    };
    auto saveable = [&](HFrame save) {
        u32 st[3] = {};
        In([&] { FrSendMsg(save, TEMPLATES_QUERY_STATE, nullptr, st); });
        // The first word of the save window's state says whether it holds a template to save.
        return st[0];
    };
    HFrame late = windows(kLate);
    windows(kBare);
    EXPECT_EQ(std::vector<Request>{}, Requests({0x8B}));
    EXPECT_EQ(0u, saveable(late));
    HFrame hero = windows(kHero);
    // One request comes from the save window and one from the code window. Requests goes on from
    // where the last call stopped, so the later check for the other hero sees two new ones and not
    // four.
    EXPECT_EQ((std::vector<Request>{{0x8B, {kHeroInventory}}, {0x8B, {kHeroInventory}}}), Requests({0x8B}));
    // The answer names inventory 90. The late hero's save window is open at the same time and must
    // not take it for its own.
    ServerSend(0x160, {kHeroInventory, 1, 3, 5, 0, 0, 0, 0, 0});
    EXPECT_EQ(1u, saveable(hero));
    EXPECT_EQ(0u, saveable(late)) << "another inventory's template";

    // The load window offers a stored template to the late hero only once its inventory holds
    // what comes on.
    wchar folder[ACCT_TEMPLATE_NAME_CHARS];
    // This is the folder of kind 1, which the fixture does not empty, so the test clears it before
    // saving and again at its end.
    In([&] { AcctCliTemplateTypeFolder(1, folder); });
    std::filesystem::remove_all(TestPosixPath(folder));
    u32 status = 0;
    In([&] { ASSERT_EQ(1u, AcctCliTemplateSaveEquip(u"Kit", &t, &status)); });
    const u32 loadParam[2] = {1, kLate};
    HFrame load = Make(0x20, id++, TempltLoadProc, loadParam);
    ASSERT_TRUE(PumpUntil([&] { return OnGame([] { return AcctCliTemplateIsScanned(1) != 0; }); }));
    Sync();
    const u32 kit = OnGame([] {
        u32 cursor = 0;
        while (AcctCliTemplateNextInFolder(1, u"", &cursor))
            if (StrCmpW(AcctCliTemplateDisplayName(cursor), u"Kit") == 0) return cursor;
        return 0u;
    });
    ASSERT_NE(0u, kit);
    const u32 sel[2] = {kit, 1};
    HFrame browser = Child(load, 4);
    In([&] { FrSendMsg(browser, 74, (void*)sel, nullptr); });
    EXPECT_FALSE(Enabled(Child(load, 1))) << "no inventory to make the pieces in";

    // The late hero's inventory comes: its windows now ask by it, and its load button wakes.
    ServerSend(0x147, {kLateInventory, 1});
    ServerSend(0x142, {kLateInventory, ITCLI_BAG_EQUIPMENT, 0, kLateBag, 9, 0});
    MakeItem(kPlate + 1, 2, 1, 0);
    ServerSend(0x141, {kLateInventory, kPlate + 1, kLateBag, 0});
    // The template chosen earlier is still selected; the arrival of the inventory, its equipment
    // bag and an item in it is what enables the button.
    EXPECT_TRUE(Enabled(Child(load, 1)));
    windows(kLate);
    EXPECT_EQ((std::vector<Request>{{0x8B, {kLateInventory}}, {0x8B, {kLateInventory}}}), Requests({0x8B}));
    std::filesystem::remove_all(TestPosixPath(folder));
    ConstItemPvpTestSetUpgrade(5, nullptr);
}

}  // namespace
