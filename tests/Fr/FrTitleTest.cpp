// A frame's title and title key: their words arrive when their string file is read, which
// may be after the frame was drawn; the frame is then drawn again, with them.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/Rtl/Prop.h"
#include "Fr/FrDrawTest.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"
#include "Text/Text.h"
#include "Text/TextFileWriter.h"

using namespace frtest;

namespace {

enum : u32 { PER_FILE = 8 };

class FrTitleTest : public FrDrawFixture {
protected:
    void SetUp() override {
        FrDrawFixture::SetUp();
        static u32 runs;
        dir_ = std::string(TestDataRoot()) + "/frtitle" + std::to_string(++runs);
        mkdir(dir_.c_str(), 0700);
        // A text context of the test's own (in a context that may draw), with two string
        // files not written yet.
        saved_ = PropGetThreadContext();
        ctx_ = PropContextCreate(PROP_CREATE_INTERACTIVE);
        PropSetThreadContext(ctx_);
        TextCacheSetCallback([](u32) {}, PER_FILE);
        for (u32 i = 0; i < 2; i++) names_[i] = TestClientPath(Path(i));
        const wchar* names[2] = {(const wchar*)names_[0].c_str(), (const wchar*)names_[1].c_str()};
        TextCacheSetFiles(0, 2, names);
    }
    void TearDown() override {
        FrDrawFixture::TearDown();
        PropSetThreadContext(saved_);
        PropContextDestroy(ctx_);
    }
    std::string Path(u32 file) const { return dir_ + "/" + std::to_string(file) + ".str"; }
    // Writes string file `file`: every string reads its own id after the word given.
    void Write(u32 file, const std::u16string& word) {
        std::vector<std::u16string> texts;
        for (u32 i = 0; i < PER_FILE; i++) texts.push_back(word + u" " + (char16_t)(u'0' + file * PER_FILE + i));
        TestWriteFile(Path(file), textfile::StringFile(texts));
    }
    // Ticks the text cache (its files are read on the worker pool) until done holds.
    template <class F>
    bool TickUntil(F done) {
        for (int i = 0; i < 5000 && !done(); i++) {
            TextTick(128);
            if (!done()) usleep(1000);
        }
        return done();
    }
    TestLogCapture logged_;
    std::string dir_;
    std::u16string names_[2];
    PropContext* saved_ = nullptr;
    PropContext* ctx_ = nullptr;
};

TEST_F(FrTitleTest, AFrameIsDrawnAgainWhenItsTitleOrTitleKeyArrives) {
    struct Case {
        bool key;  // the title key rather than the title
        u32 id;    // its string (file id / PER_FILE)
        const char16_t* words;
    } cases[] = {{false, 3, u"Bank 3"}, {true, PER_FILE + 1, u"Key 9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key ? "title key" : "title");
        HFrame f = Place(root_, 10, 10, 200, 50, 0x1);
        if (c.key) FrSetTitleKey(f, TextFromId(c.id));
        else FrSetTitle(f, TextFromId(c.id));
        TextBufferRecycle();
        auto shown = [&] { return std::u16string((const char16_t*)(c.key ? FrGetTitleKey(f) : FrGetTitle(f))); };
        Pass();
        ASSERT_EQ(1u, DrawsOf(f).size());
        EXPECT_EQ(u"", shown()) << "its string file is not in yet";
        Write(c.id / PER_FILE, c.key ? u"Key" : u"Bank");
        ASSERT_TRUE(TickUntil([&] { return !shown().empty(); }));
        EXPECT_EQ(c.words, shown());
        Pass();
        EXPECT_EQ((std::vector<u32>{0xFFFFFFFFu, 0xFFFFFFFFu}), DrawsOf(f)) << "drawn again, every layer";
        FrDestroy(f);
    }
}

}  // namespace
