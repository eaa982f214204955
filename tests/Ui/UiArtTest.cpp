// The shared interface art on the screen: the highlight border by its flags, the banner
// strip, and the loading screen's backdrop with its stretched middle and mirrored right part.
#include <string>
#include <vector>

#include "Ui/UiArt.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

// What the test frame draws.
enum Art { kHighlight, kBanner, kBackdrop };
struct Drawing {
    Art art;
    u32 selected, hovered;
    u32 added;  // the highlight border's answer
};
Drawing g_drawing;

const float kBox[4] = {100, 100, 300, 200};  // frame units, y upward

u32 ArtProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_DRAW && (((const FrDrawRecord*)in)->layers & 1)) {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        switch (g_drawing.art) {
        case kHighlight:
            g_drawing.added =
                UiArtAddHighlightBorder(r->frame, kBox, 0, g_drawing.selected, g_drawing.hovered, nullptr);
            break;
        case kBanner: UiArtAddBanner(r->frame, d->width, 0); break;
        case kBackdrop: {
            const float size[2] = {d->width, d->height};
            UiArtAddBackdrop(r->frame, size, 0);
            break;
        }
        }
    }
    return FrDefProc(r, in, out);
}

// A w x h 24-bit BMP whose colour runs from black at the left to `rgb` at the right.
void PutGradientBmp(u32 id, u32 w, u32 h, u32 rgb) {
    u32 row = (w * 3 + 3) & ~3u, size = 54 + row * h;
    std::string b(size, '\0');
    auto put = [&](u32 at, u32 v, u32 n) {
        for (u32 k = 0; k < n; k++) b[at + k] = (char)(v >> (8 * k));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, w, 4), put(22, h, 4), put(26, 1, 2), put(28, 24, 2);
    put(34, row * h, 4);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) {
            u32 c = 0;
            for (u32 shift : {0u, 8u, 16u}) c |= ((rgb >> shift & 0xFF) * x / (w - 1)) << shift;
            put(54 + y * row + x * 3, c, 3);
        }
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, id, 0, FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    FileWrite(f, b.data(), size);
    HandleClose(f);
}

class UiArtTest : public UiFixture {
protected:
    HFrame frame_ = 0;

    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(1u, StartUi(true, [] {
                      PutBmp(122679, 16, 16, 0xE02020);  // hovered
                      PutBmp(122681, 16, 16, 0x20E020);  // selected
                      PutBmp(122683, 16, 16, 0x2020E0);  // both
                      PutBmp(164426, 256, 64, 0xE0E020);
                      PutGradientBmp(205455, 1024, 256, 0xFFFFFF);
                  }));
    }
    // A frame of the given width over the screen's left part that draws `d`.
    void Draw(const Drawing& d, float width = 1024) {
        g_drawing = d;
        In([&] {
            if (frame_) FrDestroy(frame_);
            frame_ = FrCreate(Root(), 0, 61, ArtProc, 0, nullptr);
            FrSetRectAnchored(frame_, FrPoint{0, 0}, FrSize{width, 768});
        });
        Frames(3);
    }
};

// The border grows the rectangle by two units; its texture follows the flags, and without
// either flag nothing is drawn and the answer is 0.
TEST_F(UiArtTest, HighlightBorderByItsFlags) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Draw({kHighlight, 0, 0, 9});
    EXPECT_EQ(0u, g_drawing.added);
    std::vector<u32> plain = g_pixels;
    struct Case {
        u32 selected, hovered, colour;
    } cases[] = {{0, 1, 0xE02020}, {1, 0, 0x20E020}, {1, 1, 0x2020E0}};
    for (const Case& c : cases) {
        Draw({kHighlight, c.selected, c.hovered, 0});
        EXPECT_EQ(1u, g_drawing.added);
        // Screen rows count from the top: the box's frame y 100..200 is rows 568..667.
        for (auto [x, y] : std::vector<std::pair<u32, u32>>{{200, 618}, {98, 618}, {301, 618}, {200, 566}, {200, 669}})
            EXPECT_TRUE(Near(Pixel(x, y), c.colour, 24))
                << std::hex << Pixel(x, y) << " at " << std::dec << x << "," << y;
        for (auto [x, y] : std::vector<std::pair<u32, u32>>{{95, 618}, {305, 618}, {200, 562}, {200, 673}})
            EXPECT_EQ(plain[(size_t)y * 1024 + x] & 0xFFFFFF, Pixel(x, y)) << x << "," << y;
    }
}

// The banner is its texture over the frame's width, 64 units high at the frame's bottom.
TEST_F(UiArtTest, BannerAlongTheBottom) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Draw({kBanner, 0, 0, 0});
    for (u32 x : {0u, 511u, 1023u}) {
        EXPECT_TRUE(Near(Pixel(x, 740), 0xE0E020, 24)) << std::hex << Pixel(x, 740);
        EXPECT_FALSE(Near(Pixel(x, 690), 0xE0E020, 24)) << std::hex << Pixel(x, 690);
    }
}

// The backdrop, 128 units high at the frame's top: on a wide frame the left 384 units run up
// the texture to three quarters, the middle keeps that column's colour and the right part
// mirrors the left; on a frame narrower than 768 units each outer part is half the width.
TEST_F(UiArtTest, BackdropStretchesTheMiddleAndMirrorsTheRight) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    auto grey = [](u32 p) { return (i32)(p & 0xFF); };
    Draw({kBackdrop, 0, 0, 0});
    const u32 row = 60;
    i32 middle = grey(Pixel(512, row));
    EXPECT_NEAR(0.75 * 255, middle, 12);
    for (u32 x : {400u, 600u}) EXPECT_NEAR(middle, grey(Pixel(x, row)), 3) << x;
    EXPECT_LT(grey(Pixel(10, row)), 16);
    EXPECT_NEAR(0.375 * 255, grey(Pixel(192, row)), 12) << "half-way along the left part: u = 3/8";
    for (u32 x : {10u, 100u, 200u, 300u}) EXPECT_NEAR(grey(Pixel(x, row)), grey(Pixel(1023 - x, row)), 4) << x;
    EXPECT_NE(Pixel(512, row), Pixel(512, 200)) << "only 128 units high";

    Draw({kBackdrop, 0, 0, 0}, 600);
    // k = 300/384: the centre reaches u = 0.78; both halves rise towards it.
    EXPECT_NEAR(0.78 * 255, grey(Pixel(299, row)), 12);
    EXPECT_NEAR(0.39 * 255, grey(Pixel(150, row)), 16);
    for (u32 x : {10u, 150u, 280u}) EXPECT_NEAR(grey(Pixel(x, row)), grey(Pixel(599 - x, row)), 4) << x;
}

}  // namespace
