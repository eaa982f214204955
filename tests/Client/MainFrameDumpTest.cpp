// The frame dump's lines as the program tests read them: every frame's depth, id, place, size,
// whether it is hidden and the rest of its line, sizes of 0 included.
#include <gtest/gtest.h>

#include "Client/MainFrameTexts.h"

namespace {

TEST(MainFrameDump, LinesReadTheirPlaceSizeAndRestInDecimal) {
    struct Case {
        const char* line;
        bool read;
        int depth;
        unsigned id;
        float x, y, width, height;
        bool hidden;
        const char* rest;
    };
    const Case cases[] = {
        {"  33 348,94 668x666 title \"Stylist\" drawn \"Stylist\"", true, 1, 33, 348, 94, 668, 666, false,
         " title \"Stylist\" drawn \"Stylist\""},
        // A width of 0 before the "x": not the hexadecimal 0x64.
        {"    4 12,700 0x64", true, 2, 4, 12, 700, 0, 64, false, ""},
        {"    4 12,700 0x0 hidden", true, 2, 4, 12, 700, 0, 0, true, " hidden"},
        {"5 10,20 300x0 hidden \"a\"", true, 0, 5, 10, 20, 300, 0, true, " hidden \"a\""},
        {"      7 -12.5,-0.25 40.5x8.75 digits 12", true, 3, 7, -12.5f, -0.25f, 40.5f, 8.75f, false, " digits 12"},
        {"  4294967294 0,0 1e+06x2.5e-05", true, 1, 4294967294u, 0, 0, 1e6f, 2.5e-5f, false, ""},
        // Words that say "hidden" in a frame's text do not hide it.
        {"  2 0,0 10x10 \" hidden\"", true, 1, 2, 0, 0, 10, 10, false, " \" hidden\""},
        {"  2 0,0 10x10 hiddenness", true, 1, 2, 0, 0, 10, 10, false, " hiddenness"},
        // Lines that are no frame's, or cut short.
        {"  9 10,20", false, 0, 0, 0, 0, 0, 0, false, ""},
        {"  9 10,20 hidden", false, 0, 0, 0, 0, 0, 0, false, ""},
        {"  9 10,20 5x", false, 0, 0, 0, 0, 0, 0, false, ""},
        {"  9 10,20 5x6y", false, 0, 0, 0, 0, 0, 0, false, ""},
        {"  9 10 5x6", false, 0, 0, 0, 0, 0, 0, false, ""},
        {"  0x1 10,20 5x6", false, 0, 0, 0, 0, 0, 0, false, ""},
        {"screen 3", false, 0, 0, 0, 0, 0, 0, false, ""},
        {"", false, 0, 0, 0, 0, 0, 0, false, ""},
        {"    ", false, 0, 0, 0, 0, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MainDumpLine l;
        l.id = 99;
        ASSERT_EQ(c.read, MainParseDumpLine(c.line, &l));
        if (!c.read) {
            EXPECT_EQ(99u, l.id);  // left alone
            continue;
        }
        EXPECT_EQ(c.depth, l.depth);
        EXPECT_EQ(c.id, l.id);
        EXPECT_FLOAT_EQ(c.x, l.x);
        EXPECT_FLOAT_EQ(c.y, l.y);
        EXPECT_FLOAT_EQ(c.width, l.width);
        EXPECT_FLOAT_EQ(c.height, l.height);
        EXPECT_EQ(c.hidden, l.hidden);
        EXPECT_EQ(c.rest, l.rest);
    }
}

// The tree keeps a frame of width 0 with its height, and its text after " hidden".
TEST(MainFrameDump, TheTreeKeepsAFrameOfNoWidth) {
    const MainFrameTree tree(
        "screen 2\n"
        "0 0,0 1024x768\n"
        "  3 5,6 0x64 hidden \"a\"\n"
        "    1 5,6 0x10 title \"b\"\n"
        "  4 7,8 30x0 \"c\"\n");
    EXPECT_EQ(2, tree.screen);
    ASSERT_TRUE(tree.Has("0/3"));
    const MainFrameTree::Frame& hidden = tree.frames.at("0/3");
    EXPECT_EQ(0, hidden.width);
    EXPECT_EQ(64, hidden.height);
    EXPECT_FALSE(hidden.shown);
    EXPECT_EQ("a", hidden.text);
    ASSERT_TRUE(tree.Has("0/3/1"));
    EXPECT_FALSE(tree.Shows("0/3/1"));
    EXPECT_EQ(10, tree.frames.at("0/3/1").height);
    EXPECT_EQ("", tree.Text("0/3/1"));
    EXPECT_TRUE(tree.Shows("0/4"));
    EXPECT_EQ(30, tree.frames.at("0/4").width);
    EXPECT_EQ("c", tree.Text("0/4"));
    EXPECT_EQ((std::vector<std::string>{"0", "0/3", "0/3/1", "0/4"}), tree.order);
}

}  // namespace
