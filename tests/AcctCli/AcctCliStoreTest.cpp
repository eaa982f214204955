// The build-template store against template files under the user data folder: the name rule,
// saving (and replacing), scanning, loading with its statuses, renaming, deleting, id reuse
// and the store's notices.
#include <filesystem>

#include "AcctCli/AcctCli.h"
#include "Const/Const.h"
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestFiles.h"

using namespace svctest;

namespace {

const u32 kStoreNotices[] = {ACCTCLI_NOTICE_TEMPLATE_ADDED, ACCTCLI_NOTICE_TEMPLATE_REMOVED,
                             ACCTCLI_NOTICE_TEMPLATES_SCANNED, ACCTCLI_NOTICE_TEMPLATE_CHANGED};

AcctSkillTemplate Example() {
    AcctSkillTemplate t = {};
    t.primary = 1;
    t.attributeCount = 1;
    t.attributes[0] = 17;
    t.points[0] = 12;
    t.skills[0] = 1;
    return t;
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The code of a template whose first skill is `skill`.
std::string CodeText(AcctSkillTemplate t, u32 skill) {
    t.skills[0] = skill;
    Array<wchar> wide;
    AcctTemplateSkillToCode(&t, &wide);
    std::string code(wide.data, wide.data + wide.count - 1);
    wide.FreeStorage();
    return code;
}

// The file's content once it reads as expected, or after five seconds (the file layer writes
// and deletes on its own threads).
std::string ReadBack(const std::string& posix, const std::string& expected) {
    std::string got;
    for (int i = 0; i < 5000 && (got = TestReadFile(posix)) != expected; i++) usleep(1000);
    return got;
}

class AcctCliStore : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        for (u32 code : kStoreNotices) Watch(code);
        // The notice value is the number itself.
        g_noticeHook = [](u32, void* in) { g_seen.back().words = {(u32)(uintptr_t)in}; };
        ConstAttribRec a = {1, 17, 0, 0, 0};
        ConstAttribTestSet(17, &a);
        ConstSkillRec s = {};
        s.id = 1;
        s.listed = 1;
        ConstSkillTestSet(1, &s);
        StartLocal();
        wchar folder[ACCT_TEMPLATE_NAME_CHARS];
        In([&] { AcctCliTemplateTypeFolder(0, folder); });
        skills_ = TestPosixPath(folder);
        In([&] { AcctCliTemplateTypeFolder(1, folder); });
        equipment_ = TestPosixPath(folder);
        std::filesystem::remove_all(skills_);
        std::filesystem::remove_all(equipment_);
    }
    void TearDown() override {
        ConstAttribTestSet(17, nullptr);
        ConstSkillTestSet(1, nullptr);
        SvcFixture::TearDown();
    }
    void Put(const std::string& rel, const std::string& content) {
        std::string path = skills_ + "/" + rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        TestWriteFile(path, content);
    }
    // The template ids of a folder prefix, and their display names.
    std::vector<std::u16string> InFolder(u32 type, const char16_t* prefix) {
        std::vector<std::u16string> out;
        In([&] {
            u32 cursor = 0;
            while (AcctCliTemplateNextInFolder(type, prefix, &cursor))
                out.push_back(Str(AcctCliTemplateDisplayName(cursor)));
        });
        return out;
    }
    std::vector<std::u16string> Folders(u32 type, const char16_t* prefix) {
        std::vector<std::u16string> out;
        In([&] {
            u32 cursor = 0;
            while (AcctCliTemplateNextFolder(type, prefix, &cursor))
                out.push_back(Str(AcctCliTemplateFolderName(cursor)));
        });
        return out;
    }
    std::string skills_, equipment_;
};

}  // namespace

TEST_F(AcctCliStore, TheNameRule) {
    struct Case {
        const char16_t* name;
        const char16_t* clean;
    };
    const Case cases[] = {
        {u"  .My Build?  ", u"My Build"}, {u"..\\Up", u"\\Up"}, {u"a*b:c/d<e>f|g\"h?i.j", u"abcdefghij"},
        {u"Sub\\Name\t", u"Sub\\Name"},   {u"   ", u""},        {u"...", u""},
        {u"\x01Name", u"Name"},
    };
    for (const Case& c : cases) {
        wchar out[ACCT_TEMPLATE_NAME_CHARS];
        AcctCliTemplateCleanName(c.name, out);
        EXPECT_EQ(std::u16string(c.clean), Str(out)) << (int)c.name[0];
    }
    std::u16string longName(300, u'x');
    wchar out[ACCT_TEMPLATE_NAME_CHARS];
    AcctCliTemplateCleanName(longName.c_str(), out);
    EXPECT_EQ(259u, Str(out).size());
}

TEST_F(AcctCliStore, SavingWritesTheCodeAndFilesTheEntry) {
    AcctSkillTemplate t = Example();
    u32 status = 9;
    In([&] { EXPECT_EQ(1u, AcctCliTemplateSaveSkill(u"  .My Build?  ", &t, &status)); });
    EXPECT_EQ(3u, status);
    EXPECT_EQ("OQAREZIAAAAAAAAAAA", ReadBack(skills_ + "/My Build.txt", "OQAREZIAAAAAAAAAAA"));
    ASSERT_EQ(std::vector<u32>{ACCTCLI_NOTICE_TEMPLATE_ADDED}, Codes());
    u32 id = g_seen[0].Word(0);
    EXPECT_EQ(1u, id);
    // Saving over the name replaces the file and keeps the id.
    t.skills[1] = 2;
    ConstSkillRec s = {};
    s.id = 2;
    s.listed = 1;
    ConstSkillTestSet(2, &s);
    g_seen.clear();
    In([&] { EXPECT_EQ(1u, AcctCliTemplateSaveSkill(u"my build", &t, &status)); });
    EXPECT_EQ((std::vector<u32>{ACCTCLI_NOTICE_TEMPLATE_CHANGED}), Codes());
    EXPECT_EQ(id, g_seen[0].Word(0));
    Array<wchar> wide;
    AcctTemplateSkillToCode(&t, &wide);
    std::string code(wide.data, wide.data + wide.count - 1);
    wide.FreeStorage();
    EXPECT_NE("OQAREZIAAAAAAAAAAA", code);
    EXPECT_EQ(code, ReadBack(skills_ + "/My Build.txt", code));
    EXPECT_EQ("<missing>", ReadBack(skills_ + "/my build.txt", "<missing>"));
    In([&] {
        AcctSkillTemplate back;
        EXPECT_EQ(1u, AcctCliTemplateLoadSkill(id, &back, &status));
        EXPECT_EQ(2u, back.skills[1]);
        EXPECT_EQ(std::u16string(u"My Build"), Str(AcctCliTemplateDisplayName(id)));
        EXPECT_EQ(0u, AcctCliTemplateGetType(id));
        EXPECT_EQ(0u, AcctCliTemplateGetFlag(id));
        // A name that cleans to nothing, or to a folder without a name (which would be the
        // hidden file ".txt"); a subfolder is created on the way.
        for (const char16_t* name : {u" .. ", u"Builds\\", u"Builds\\ .", u"\\"}) {
            status = 9;
            EXPECT_EQ(0u, AcctCliTemplateSaveSkill(name, &t, &status)) << Narrow(name);
            EXPECT_EQ(1u, status);
        }
        // A name past the bound is refused whole rather than saved cut.
        const std::u16string longName(300, u'x');
        status = 9;
        EXPECT_EQ(0u, AcctCliTemplateSaveSkill(longName.c_str(), &t, &status));
        EXPECT_EQ(1u, status);
        EXPECT_EQ(1u, AcctCliTemplateSaveSkill(u"Sub\\Deeper\\Build", &t, &status));
        EXPECT_EQ(std::u16string(u"Build"), Str(AcctCliTemplateDisplayName(2)));
    });
    EXPECT_EQ(code, ReadBack(skills_ + "/Sub/Deeper/Build.txt", code));
    EXPECT_FALSE(std::filesystem::exists(skills_ + "/Builds"));
    ConstSkillTestSet(2, nullptr);
}

TEST_F(AcctCliStore, ScanListsFilesAndFoldersAndLoadsOnDemand) {
    Put("Good.txt", "OQAREZIAAAAAAAAAAA\r\n");   // a line end after the code still reads
    Put("Gear.txt", "PkZUBCOA");                 // an equipment code among the skills
    Put("Fire.Spec.txt", "OQAREZIAAAAAAAAAAA");  // names the cleaning changes keep their files
    Put("PvP: Smite.txt", "OQAREZIAAAAAAAAAAA");
    Put("Why?.txt", "OQAREZIAAAAAAAAAAA");
    Put("Notes.doc", "OQAREZIAAAAAAAAAAA");
    Put("Sub/Inner.txt", "OQAREZIAAAAAAAAAAA");
    std::filesystem::create_directories(skills_ + "/Sub/Deep");
    In([] {
        EXPECT_EQ(0u, AcctCliTemplateIsScanned(0));
        AcctCliTemplateScan(0);
        EXPECT_EQ(1u, AcctCliTemplateIsScanned(0));
        AcctCliTemplateScan(0);  // once only
    });
    ASSERT_EQ(std::vector<u32>{ACCTCLI_NOTICE_TEMPLATES_SCANNED}, Codes());
    EXPECT_EQ(0u, g_seen[0].Word(0));
    auto sorted = [](std::vector<std::u16string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ((std::vector<std::u16string>{u"FireSpec", u"Gear", u"Good", u"PvP Smite", u"Why"}),
              sorted(InFolder(0, u"")));
    EXPECT_EQ((std::vector<std::u16string>{u"Inner"}), InFolder(0, u"Sub\\"));
    EXPECT_EQ((std::vector<std::u16string>{u"Sub"}), Folders(0, u""));
    EXPECT_EQ((std::vector<std::u16string>{u"Sub\\Deep"}), Folders(0, u"Sub\\"));
    std::map<std::u16string, u32> ids;
    In([&] {
        u32 cursor = 0;
        while (AcctCliTemplateNextInFolder(0, u"", &cursor)) ids[Str(AcctCliTemplateDisplayName(cursor))] = cursor;
    });
    In([&] {
        AcctSkillTemplate t;
        u32 status = 9;
        EXPECT_EQ(1u, AcctCliTemplateLoadSkill(ids[u"Good"], &t, &status));
        EXPECT_EQ(3u, status);
        EXPECT_EQ(17u, t.attributes[0]);
        EXPECT_EQ(0u, AcctCliTemplateLoadSkill(ids[u"Gear"], &t, &status));
        EXPECT_EQ(0u, status);
        for (const char16_t* name : {u"FireSpec", u"PvP Smite", u"Why"}) {
            status = 9;
            EXPECT_EQ(1u, AcctCliTemplateLoadSkill(ids[name], &t, &status)) << Narrow(name);
            EXPECT_EQ(3u, status);
        }
        // Saved again, renamed and deleted, they keep to their own files.
        AcctSkillTemplate other = Example();
        other.skills[0] = 0;
        EXPECT_EQ(1u, AcctCliTemplateSaveSkill(u"firespec", &other, &status));
        EXPECT_EQ(1u, AcctCliTemplateRename(ids[u"Why"], u"Because", &status));
        EXPECT_EQ(1u, AcctCliTemplateDelete(ids[u"PvP Smite"], &status));
        EXPECT_EQ(3u, status);
    });
    const std::string changed = CodeText(Example(), 0);
    EXPECT_EQ(changed, ReadBack(skills_ + "/Fire.Spec.txt", changed));
    EXPECT_EQ("<missing>", ReadBack(skills_ + "/FireSpec.txt", "<missing>"));
    EXPECT_EQ("OQAREZIAAAAAAAAAAA", ReadBack(skills_ + "/Because.txt", "OQAREZIAAAAAAAAAAA"));
    EXPECT_EQ("<missing>", ReadBack(skills_ + "/Why?.txt", "<missing>"));
    EXPECT_EQ("<missing>", ReadBack(skills_ + "/PvP: Smite.txt", "<missing>"));
    // Loaded once, the cache answers even after the file is gone.
    std::filesystem::remove(skills_ + "/Good.txt");
    In([&] {
        AcctSkillTemplate t;
        EXPECT_EQ(1u, AcctCliTemplateLoadSkill(ids[u"Good"], &t, nullptr));
        // An id of the other type, or no live id, is the caller's mistake.
        AcctEquipTemplate e;
        EXPECT_ED_ASSERT_IN(AcctCliTemplateLoadEquip(ids[u"Good"], &e, nullptr), "AcctCliTemplate");
        EXPECT_ED_ASSERT_IN(AcctCliTemplateGetType(99), "AcctCliTemplate");
    });
    // Forgetting a type removes its entries, each told, for a new scan.
    g_seen.clear();
    In([] { AcctCliTemplateForget(0); });
    EXPECT_EQ(5u, Seen(ACCTCLI_NOTICE_TEMPLATE_REMOVED).size());
    EXPECT_TRUE(InFolder(0, u"").empty());
    In([] {
        EXPECT_EQ(0u, AcctCliTemplateIsScanned(0));
        AcctCliTemplateScan(0);
    });
    EXPECT_EQ((std::vector<std::u16string>{u"Because", u"FireSpec", u"Gear"}), sorted(InFolder(0, u"")));
}

// A folder's listing holds the names that start with its prefix: folder Tank is not BigTank.
TEST_F(AcctCliStore, FolderListingsMatchTheirPrefixAtTheStart) {
    for (const char* file :
         {"Tank/Front.txt", "BigTank/Huge.txt", "Tank/Inner/Deep.txt", "BigTank/Tank/Odd.txt", "Top.txt"})
        Put(file, "OQAREZIAAAAAAAAAAA");
    In([] { AcctCliTemplateScan(0); });
    auto sorted = [](std::vector<std::u16string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ((std::vector<std::u16string>{u"Top"}), InFolder(0, u""));
    EXPECT_EQ((std::vector<std::u16string>{u"Front"}), InFolder(0, u"Tank\\"));
    EXPECT_EQ((std::vector<std::u16string>{u"Huge"}), InFolder(0, u"bigtank\\"));
    EXPECT_EQ((std::vector<std::u16string>{u"Odd"}), InFolder(0, u"BigTank\\Tank\\"));
    EXPECT_EQ((std::vector<std::u16string>{u"BigTank", u"Tank"}), sorted(Folders(0, u"")));
    EXPECT_EQ((std::vector<std::u16string>{u"Tank\\Inner"}), Folders(0, u"Tank\\"));
}

TEST_F(AcctCliStore, RenameDeleteAndIdReuse) {
    AcctSkillTemplate t = Example();
    u32 a = 0, b = 0, status = 9;
    In([&] {
        AcctCliTemplateSaveSkill(u"Alpha", &t, nullptr);
        AcctCliTemplateSaveSkill(u"Beta", &t, nullptr);
        u32 cursor = 0;
        AcctCliTemplateNextInFolder(0, u"", &cursor);
        a = cursor;
        AcctCliTemplateNextInFolder(0, u"", &cursor);
        b = cursor;
        // Onto an existing file: refused, both kept.
        EXPECT_EQ(0u, AcctCliTemplateRename(a, u"Beta", &status));
        EXPECT_EQ(2u, status);
        EXPECT_EQ(0u, AcctCliTemplateRename(a, u"???", &status));
        EXPECT_EQ(1u, status);
    });
    EXPECT_EQ("OQAREZIAAAAAAAAAAA", ReadBack(skills_ + "/Alpha.txt", "OQAREZIAAAAAAAAAAA"));
    g_seen.clear();
    In([&] { EXPECT_EQ(1u, AcctCliTemplateRename(a, u"Gamma", &status)); });
    EXPECT_EQ(3u, status);
    EXPECT_EQ((std::vector<u32>{ACCTCLI_NOTICE_TEMPLATE_ADDED, ACCTCLI_NOTICE_TEMPLATE_REMOVED}), Codes());
    u32 gamma = g_seen[0].Word(0);
    EXPECT_EQ(a, g_seen[1].Word(0));
    EXPECT_EQ("<missing>", ReadBack(skills_ + "/Alpha.txt", "<missing>"));
    EXPECT_EQ("OQAREZIAAAAAAAAAAA", ReadBack(skills_ + "/Gamma.txt", "OQAREZIAAAAAAAAAAA"));
    // A file missing on disk cannot be deleted: the entry stays.
    std::filesystem::remove(skills_ + "/Beta.txt");
    In([&] {
        EXPECT_EQ(0u, AcctCliTemplateDelete(b, &status));
        EXPECT_EQ(2u, status);
        EXPECT_EQ(std::u16string(u"Beta"), Str(AcctCliTemplateDisplayName(b)));
        EXPECT_EQ(1u, AcctCliTemplateDelete(gamma, &status));
        // The freed id is the next one handed out.
        EXPECT_EQ(1u, AcctCliTemplateSaveSkill(u"Delta", &t, nullptr));
    });
    EXPECT_EQ(gamma, Last(ACCTCLI_NOTICE_TEMPLATE_ADDED)->Word(0));
    EXPECT_EQ("<missing>", ReadBack(skills_ + "/Gamma.txt", "<missing>"));
}

// A save's write is still on the file threads when the call returns: a delete or rename at once
// waits for it instead of failing on a file still held. A rename whose old file cannot go takes
// its new copy back.
TEST_F(AcctCliStore, DeleteAndRenameRightAfterASave) {
    AcctSkillTemplate t = Example();
    u32 status = 9;
    In([&] {
        for (int i = 0; i < 20; i++) {
            ASSERT_EQ(1u, AcctCliTemplateSaveSkill(u"Quick", &t, nullptr));
            u32 cursor = 0;
            ASSERT_EQ(1u, AcctCliTemplateNextInFolder(0, u"", &cursor));
            ASSERT_EQ(1u, AcctCliTemplateDelete(cursor, &status)) << i;
            ASSERT_EQ(3u, status);
        }
        ASSERT_EQ(1u, AcctCliTemplateSaveSkill(u"First", &t, nullptr));
        u32 cursor = 0;
        AcctCliTemplateNextInFolder(0, u"", &cursor);
        EXPECT_EQ(1u, AcctCliTemplateRename(cursor, u"Second", &status));
        EXPECT_EQ(3u, status);
    });
    EXPECT_EQ("OQAREZIAAAAAAAAAAA", ReadBack(skills_ + "/Second.txt", "OQAREZIAAAAAAAAAAA"));
    EXPECT_EQ("<missing>", ReadBack(skills_ + "/First.txt", "<missing>"));
    // The old file is gone from the disk behind the store's back: the rename fails whole.
    std::filesystem::remove(skills_ + "/Second.txt");
    In([&] {
        u32 cursor = 0;
        AcctCliTemplateNextInFolder(0, u"", &cursor);
        EXPECT_EQ(0u, AcctCliTemplateRename(cursor, u"Third", &status));
        EXPECT_EQ(2u, status);
        std::vector<std::u16string> names;
        for (u32 c = 0; AcctCliTemplateNextInFolder(0, u"", &c);) names.push_back(Str(AcctCliTemplateDisplayName(c)));
        EXPECT_EQ(std::vector<std::u16string>{u"Second"}, names);
    });
    EXPECT_EQ("<missing>", ReadBack(skills_ + "/Third.txt", "<missing>"));
}

TEST_F(AcctCliStore, EquipmentTemplatesAndCodeTypes) {
    AcctEquipTemplate e = {};
    e.itemCount = 1;
    e.items[0] = {2, 5, 1, {7, 0, 0}, 0};
    In([&] {
        u32 status = 9;
        EXPECT_EQ(1u, AcctCliTemplateSaveEquip(u"Set", &e, &status));
        AcctEquipTemplate back;
        EXPECT_EQ(1u, AcctCliTemplateLoadEquip(1, &back, &status));
        EXPECT_EQ(0, memcmp(&e, &back, sizeof e));
        EXPECT_EQ(1u, AcctCliTemplateGetType(1));
        EXPECT_EQ(0u, AcctCliTemplateCodeType(u"OQAAAAAAAAAAAAAA"));
        EXPECT_EQ(1u, AcctCliTemplateCodeType(u"PkZUBCOA"));
        EXPECT_EQ(2u, AcctCliTemplateCodeType(u""));
        EXPECT_EQ(2u, AcctCliTemplateCodeType(u"Hello there"));
        // A pasted code that lost its last character is no template (it would read as
        // modifier 17 instead of 369).
        EXPECT_EQ(1u, AcctCliTemplateCodeType(u"PkZEMCiL"));
        EXPECT_EQ(2u, AcctCliTemplateCodeType(u"PkZEMCi"));
    });
    EXPECT_EQ("PkZUBCOA", ReadBack(equipment_ + "/Set.txt", "PkZUBCOA"));
    // So is such a code in a file.
    TestWriteFile(equipment_ + "/Cut.txt", "PkZEMCi");
    TestWriteFile(equipment_ + "/Whole.txt", "PkZEMCiL\n");
    In([&] {
        AcctCliTemplateForget(1);
        AcctCliTemplateScan(1);
        for (u32 cursor = 0; AcctCliTemplateNextInFolder(1, u"", &cursor);) {
            const std::u16string name = Str(AcctCliTemplateDisplayName(cursor));
            AcctEquipTemplate back;
            u32 status = 9;
            const u32 loaded = AcctCliTemplateLoadEquip(cursor, &back, &status);
            EXPECT_EQ(name == u"Cut" ? 0u : 3u, status) << Narrow(name);
            EXPECT_EQ(name == u"Cut" ? 0u : 1u, loaded);
            if (name == u"Whole") {
                EXPECT_EQ(369u, back.items[0].modifiers[0]);
            }
        }
    });
}
