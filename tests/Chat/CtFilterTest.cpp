// The word filter over the player's ChatFilter.ini: censor and suppress entries, whole-word
// and anywhere matches, every occurrence that counts, and the file reloaded within a second of
// a change (and kept when the file goes away).
#include <filesystem>

#include "Chat/Ct.h"
#include "Chat/CtInt.h"
#include "Exe/In.h"
#include "MsCli/MsCliTestHarness.h"
#include "Support/TestFiles.h"

using namespace svctest;

namespace {

class CtFilter : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        CtFilterReset();
        StartLocal();
        wchar user[260];
        In([&] { InGetUserDataDir(user, 260); });
        path_ = TestPosixPath(user) + "/ChatFilter.ini";
        std::filesystem::create_directories(TestPosixPath(user));
    }
    void TearDown() override {
        std::filesystem::remove(path_);
        CtFilterReset();
        SvcFixture::TearDown();
    }
    // Writes the filter file with a modification time `age` seconds in the future (a change
    // within the same second still reads as newer).
    void Write(const std::string& ini, int age = 0) {
        std::u16string wide(ini.begin(), ini.end());
        TestWriteFile(path_, "\xFF\xFE" + std::string((const char*)wide.data(), 2 * wide.size()));
        std::filesystem::last_write_time(path_,
                                         std::filesystem::file_time_type::clock::now() + std::chrono::seconds(age));
    }
    std::u16string Apply(const std::u16string& text, u32* result = nullptr, u32 level = 0) {
        std::u16string out;
        In([&] {
            wchar buf[128];
            StrCopyW(buf, text.c_str(), 128);
            u32 r = ChatFilterApply(buf, level);
            if (result) *result = r;
            out = Str(buf);
        });
        return out;
    }
    std::string path_;
};

}  // namespace

TEST_F(CtFilter, CensorAndSuppressEntries) {
    Write(
        "[ChatFilter]\r\ncat=Censor,Word\r\nbad "
        "word=Suppress\r\nspam=suppress,word\r\nfish=,Anywhere\r\nodd=Other\r\n");
    struct Case {
        const char16_t* text;
        const char16_t* filtered;
        u32 result;
    };
    const Case cases[] = {
        {u"cat!", u"cat!", 0},  // "!" is no separator
        {u"cat, dog", u"---, dog", 0},
        {u"CAT.", u"---.", 0},  // A-Z folded
        {u"concatenate", u"concatenate", 0},
        // Every occurrence is examined: each that counts is censored, one that counts suppresses.
        {u"one fish, two fish", u"one ----, two ----", 0},
        {u"cat and cat", u"--- and ---", 0},
        {u"concat cat", u"concat ---", 0},  // the first occurrence is inside a word
        {u"cat concat CAT", u"--- concat ---", 0},
        {u"fishfish", u"--------", 0},
        {u"spammer says spam", u"", 1},
        {u"catfish", u"cat----", 0},
        {u"a Bad Word here", u"", 1},
        {u"spammer", u"spammer", 0},
        {u"odd", u"odd", 0},  // neither censor nor suppress
        {u"", u"", 0},
    };
    for (const Case& c : cases) {
        u32 result = 9;
        EXPECT_EQ(std::u16string(c.filtered), Apply(c.text, &result));
        EXPECT_EQ(c.result, result);
    }
    In([] { EXPECT_ED_ASSERT_IN(ChatFilterApply(nullptr, 0), "CtFilter"); });
}

TEST_F(CtFilter, AnywhereEntriesAndTheFileReloadedWithinASecond) {
    Write("[ChatFilter]\r\ncat=Censor\r\n");
    EXPECT_EQ(std::u16string(u"con---enate"), Apply(u"concatenate"));
    // A change is seen within a second of it, not before.
    Write("[ChatFilter]\r\ndog=Censor\r\n", 5);
    EXPECT_EQ(std::u16string(u"con---enate"), Apply(u"concatenate"));
    Advance(1000);
    EXPECT_EQ(std::u16string(u"concatenate"), Apply(u"concatenate"));
    EXPECT_EQ(std::u16string(u"hot---"), Apply(u"hotdog"));
    // A file that goes away leaves the lists in place.
    std::filesystem::remove(path_);
    Advance(1000);
    EXPECT_EQ(std::u16string(u"hot---"), Apply(u"hotdog"));
    // The same modification time is no change.
    Write("[ChatFilter]\r\nhot=Censor\r\n", 5);
    Advance(1000);
    In([] {
        const CtFilterLists& lists = CtFilterFileLists();
        EXPECT_TRUE(lists.loaded);
    });
}

TEST_F(CtFilter, WithoutAFileNothingIsFiltered) {
    u32 result = 9;
    EXPECT_EQ(std::u16string(u"concatenate"), Apply(u"concatenate", &result, 0));
    EXPECT_EQ(0u, result);
    In([] { EXPECT_FALSE(CtFilterFileLists().loaded); });
    // The file is tried on every call until one is found.
    Write("[ChatFilter]\r\ncat=Censor\r\n");
    EXPECT_EQ(std::u16string(u"con---enate"), Apply(u"concatenate"));
}
