// The downloader's window toolkit on headless windows: the pixels of its controls, its DXT1
// pictures against an outside decoder, the focus and key rules, and the error window.
#include "Net/Dn/DnDlg.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Base/Compress/Compress.h"
#include "Exe/OsInput.h"
#include "Host/Window/HostWindow.h"
#include "Net/Dn/Dn.h"
#include "Support/TestAssert.h"
#include "Support/TestPython.h"
#include "Support/TestRng.h"

using namespace dmtest;

namespace {

// Drives a dialog from the test's own thread without a message loop: input goes straight into
// OnInput, painting happens through OnIdle, and commands are collected in the order they arrive.
struct TestDialog : CDnDialog {
    std::vector<u32> commands;
    TestDialog(u32 w = 64, u32 h = 48) : CDnDialog("Test", w, h, 1) {}
    void OnCommand(u32 id) override { commands.push_back(id); }
    // Repaints now and answers the picture shown.
    const u8* Paint(u32* w = nullptr) {
        // The picture is read from the last window made, so the dialog under test has to be the
        // newest one.
        OnIdle();
        u32 pw, ph;
        const u8* p = HostWindowGetPicture(OsWindowLast(), &pw, &ph);
        if (w) *w = pw;
        return p;
    }
    // The kind is free, so the tests also send timer ticks through here, with a key of 0.
    void Key(u32 kind, u32 key) {
        OsInputRecord r = {};
        r.kind = kind;
        r.a = key;
        OnInput(&r);
    }
    void Mouse(u32 kind, i32 x, i32 y) {
        OsInputRecord r = {};
        r.kind = kind;
        r.x = x;
        r.y = y;
        OnInput(&r);
    }
};

u32 DlgPixel(const u8* p, u32 width, u32 x, u32 y) {
    // The picture holds three bytes a pixel in the order blue, green, red, with no padding between
    // rows. The result is 0xRRGGBB, so expected colours have to drop their alpha byte first.
    const u8* q = p + ((size_t)y * width + x) * 3;
    return (u32)q[2] << 16 | (u32)q[1] << 8 | q[0];
}

u32 BlendOf(u32 pixel, u32 colour) {
    u32 a = colour >> 24, out = 0;
    // Each channel is mixed by the colour's alpha and rounded by adding 128 before the division.
    // Red 200 under red 255 at alpha 128 gives (200 * 127 + 255 * 128 + 128) / 255 = 228.
    for (u32 s = 0; s < 24; s += 8) out |= (((pixel >> s & 255) * (255 - a) + (colour >> s & 255) * a + 128) / 255) << s;
    return out;
}

DnPictureDesc PackBlocks(const std::vector<u8>& blocks, u32 w, u32 h, std::vector<u8>* store) {
    store->resize(blocks.size());
    u32 n = 0;
    CmpCompress(store->data(), &n, blocks.data(), (u32)blocks.size(), nullptr, 0, 0);
    // The description points into the caller's store, which has to stay alive and unchanged for as
    // long as a control shows the picture.
    return DnPictureDesc{w, h, n, store->data(), (u32)blocks.size()};
}

// The picture decoded by Pillow from a DDS file around its blocks: bytes r, g, b, a.
std::vector<u8> PillowDecode(const std::vector<u8>& blocks, u32 w, u32 h) {
    // The 128 bytes are the four of the magic and the 124 of the header, so the offsets below
    // count from the start of the file.
    std::vector<u8> dds(128, 0);
    auto put = [&](u32 at, u32 v) { memcpy(&dds[at], &v, 4); };
    memcpy(&dds[0], "DDS ", 4);
    put(4, 124);
    put(8, 0x1007 | 0x80000);
    // The format puts the height before the width; swapping them would go unnoticed only for
    // square pictures.
    put(12, h);
    put(16, w);
    put(20, (u32)blocks.size());
    put(76, 32);
    put(80, 4);
    memcpy(&dds[84], "DXT1", 4);
    put(108, 0x1000);
    dds.insert(dds.end(), blocks.begin(), blocks.end());
    std::string in = ScratchPath("dxt1.dds"), out = ScratchPath("dxt1.rgba");
    // Each call reuses the same two scratch names, so the result is read back before the next
    // decode overwrites it.
    WriteBytes(in, dds.data(), dds.size());
    bool ok = false;
    std::string msg = RunPython(
        "import sys\nfrom PIL import Image\n"
        "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\n",
        {in, out}, &ok);
    // An ASSERT cannot be used in a function that returns a value, so the callers check the size
    // of what they get back.
    EXPECT_TRUE(ok) << msg;
    return ReadBytes(out);
}

}  // namespace

TEST(DnDlg, FillsFramesStripesAndBarsBlendAsStated) {
    TestDialog d;
    const u32 stripes[3] = {DnRgb(10, 20, 30), DnRgb(200, 100, 50), DnRgb(1, 2, 3)};
    const u32 bar = 1024;  // a quarter of 4096
    const u32 percent = 50;
    // Controls paint in the order they are added, so the stripes come first and shine through
    // wherever a later control leaves them alone or is translucent.
    d.AddControls({
        new CDnPattern(0, {0, 0, 64, 48}, stripes, 3),
        new CDnFill(0, {4, 4, 20, 12}, DnRgb(255, 0, 0, 128)),
        new CDnFrame(0, {24, 4, 40, 12}, DnRgb(0, 0, 255)),
        new CDnBar(7, {0, 16, 64, 20}, DnRgb(0, 255, 0)),
        new CDnPercentBar(8, {0, 24, 64, 44}, DnRgb(0, 0, 0), DnRgb(255, 255, 255)),
    });
    // Data reaches a control by its id, which is why the two bars have ids of their own while the
    // others share 0.
    d.SetControlData(7, &bar, 4);
    d.SetControlData(8, &percent, 4);
    u32 w;
    const u8* p = d.Paint(&w);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(w, 64u);
    auto stripe = [&](u32 x) { return stripes[x % 3] & 0xFFFFFF; };
    // Right and bottom edges are exclusive: the fill up to 20, 12 still covers pixel 19, 11 but
    // not 20, 11. The bar gets 64 * 1024 / 4096 = 16 columns, 0 to 15.
    struct {
        u32 x, y, want;
    } cases[] = {
        {0, 0, stripe(0)}, {1, 47, stripe(1)}, {2, 3, stripe(2)}, {63, 46, stripe(63)},
        {4, 4, BlendOf(stripe(4), DnRgb(255, 0, 0, 128))}, {19, 11, BlendOf(stripe(19), DnRgb(255, 0, 0, 128))},
        {20, 11, stripe(20)},
        // The frame is two pixels wide, inside its rectangle; the middle stays.
        {24, 4, 0x0000FF}, {25, 8, 0x0000FF}, {26, 8, stripe(26)}, {39, 11, 0x0000FF}, {37, 9, stripe(37)},
        // The bar covers the left quarter.
        {15, 17, 0x00FF00}, {16, 17, stripe(16)},
        // Percent bar: outline, fill to left + 2 + 60 * 50 / 100 = 32, then the background.
        {0, 24, 0}, {1, 43, 0}, {63, 30, 0}, {3, 26, 0}, {31, 26, 0}, {32, 26, stripe(32)}, {61, 41, stripe(61)},
    };
    for (auto& c : cases) EXPECT_EQ(DlgPixel(p, w, c.x, c.y), c.want) << c.x << "," << c.y;
    // The percentage is written in the middle in the text colour.
    u32 white = 0;
    // The range leaves out the two-pixel outline. Neither the stripes nor the fill are pure white,
    // so each white pixel belongs to the text, and the low threshold does not depend on exact
    // glyph shapes.
    for (u32 y = 26; y < 42; y++)
        for (u32 x = 2; x < 62; x++) white += DlgPixel(p, w, x, y) == 0xFFFFFF;
    EXPECT_GT(white, 10u);
}

TEST(DnDlg, PercentBarEnds) {
    struct {
        u32 value;
        i32 lastFilled;  // -1: none
    } cases[] = {{0, -1}, {100, 61}, {250, 61}, {1, 2}};
    // The inside is 60 columns wide, from 2 to 61. One percent is 0.6 of a column and still fills
    // one, and 250 is held at the full width.
    for (auto& c : cases) {
        TestDialog d;
        d.AddControls({new CDnFill(0, {0, 0, 64, 48}, DnRgb(255, 255, 255)),
                       new CDnPercentBar(8, {0, 0, 64, 8}, DnRgb(0, 0, 0), DnRgb(255, 255, 255))});
        d.SetControlData(8, &c.value, 4);
        u32 w;
        const u8* p = d.Paint(&w);
        i32 last = -1;
        // The rightmost black column is what counts, so white text over the fill does not disturb
        // the result. The outline is black as well and has to stay outside the range.
        for (u32 x = 2; x < 62; x++)
            if (DlgPixel(p, w, x, 4) == 0) last = (i32)x;
        EXPECT_EQ(last, c.lastFilled) << c.value;
        EXPECT_EQ(DlgPixel(p, w, 62, 4), 0u) << c.value;  // outline
    }
}

TEST(DnDlg, PicturesDecodeAsPillowDoesAndRepeat) {
    // A 16 x 8 picture of random blocks in both colour modes, shown in a 34 x 18 rectangle:
    // it repeats across and down, and the last two columns and rows stay untouched.
    Rng rng(17);
    const u32 pw = 16, ph = 8;
    // DXT1 stores each 4 x 4 block in 8 bytes, half a byte a pixel: 16 * 8 / 2 = 64 bytes, or
    // eight blocks.
    std::vector<u8> blocks(pw * ph / 2);
    for (auto& b : blocks) b = (u8)rng.Next();
    for (size_t i = 0; i < blocks.size(); i += 16) std::swap(blocks[i], blocks[i + 2]);  // mixes the modes
    std::vector<u8> packed;
    DnPictureDesc desc = PackBlocks(blocks, pw, ph, &packed);
    std::vector<u8> want = PillowDecode(blocks, pw, ph);
    ASSERT_EQ(want.size(), (size_t)pw * ph * 4);

    const u32 background = DnRgb(12, 34, 56);
    TestDialog d;
    // The picture ends at row 21 and the grey starts at 24, so the two parts do not touch. The
    // shade's rectangle is exactly one copy of the picture.
    d.AddControls({new CDnFill(0, {0, 0, 64, 48}, background), new CDnPicture(0, {2, 3, 36, 21}, desc),
                   new CDnFill(0, {0, 24, 64, 48}, DnRgb(128, 128, 128)),
                   new CDnShadePicture(0, {0, 24, 16, 32}, desc)});
    u32 w;
    const u8* p = d.Paint(&w);
    u32 transparent = 0;
    for (u32 y = 0; y < 18; y++) {
        for (u32 x = 0; x < 34; x++) {
            u32 got = DlgPixel(p, w, 2 + x, 3 + y);
            // 34 = 2 * 16 + 2 and 18 = 2 * 8 + 2: two whole copies fit each way, and a copy that
            // would be cut off is not drawn at all.
            if (x >= 32 || y >= 16) {
                ASSERT_EQ(got, background & 0xFFFFFF) << x << "," << y;
                continue;
            }
            const u8* t = &want[((y % ph) * pw + (x % pw)) * 4];
            // A transparent texel leaves the background as it was, so the background is the
            // expected colour there.
            u32 expect = t[3] ? (u32)t[0] << 16 | (u32)t[1] << 8 | t[2] : background & 0xFFFFFF;
            transparent += t[3] == 0;
            // One step of difference per channel is allowed, since decoders may round the colours
            // between a block's two end colours differently.
            for (u32 s = 0; s < 24; s += 8)
                ASSERT_NEAR((i32)(got >> s & 255), (i32)(expect >> s & 255), 1) << x << "," << y;
            if (y < ph && x < pw) {
                // The shade multiplies grey 128 by the texel.
                u32 shaded = DlgPixel(p, w, x, 24 + y);
                for (u32 s = 0; s < 24; s += 8) {
                    // A texel channel of 200 gives (200 * 128 + 128) / 255 = 100. A transparent
                    // texel shades nothing, so the grey stays at 128.
                    i32 e = t[3] ? (i32)(((expect >> s & 255) * 128 + 128) / 255) : 128;
                    ASSERT_NEAR((i32)(shaded >> s & 255), e, 1) << x << "," << y;
                }
            }
        }
    }
    // Only one of the two colour modes has transparent texels, so without this check the random
    // blocks might never have exercised it.
    EXPECT_GT(transparent, 0u);
}

TEST(DnDlg, EmbeddedPicturesUnpackToTheirSizes) {
    DnPictureDesc pictures[] = {DnLogoPicture(), DnBandPicture(), DnFolderIcon(), DnCornerPicture()};
    u32 sizes[][2] = {{460, 136}, {512, 84}, {16, 16}, {80, 64}};
    for (u32 i = 0; i < 4; i++) {
        const DnPictureDesc& d = pictures[i];
        EXPECT_EQ(d.width, sizes[i][0]);
        EXPECT_EQ(d.height, sizes[i][1]);
        // Half a byte a pixel again: the 460 x 136 logo unpacks to 31280 bytes.
        ASSERT_EQ(d.unpackedSize, d.width * d.height / 2);
        std::vector<u8> blocks(d.unpackedSize);
        ASSERT_EQ(1u, CmpDecompress(blocks.data(), d.unpackedSize, d.packed, d.packedSize, nullptr, 0));
        EXPECT_EQ(PillowDecode(blocks, d.width, d.height).size(), (size_t)d.width * d.height * 4);
    }
    // Centring: inside the box, then kept inside the window.
    struct {
        OsWindowRect box;
        u32 ww, wh;
        OsWindowRect want;
    } cases[] = {
        {{28, 50, 488, 186}, 512, 360, {28, 50, 488, 186}},
        {{0, 0, 100, 100}, 512, 360, {0, 0, 460, 136}},
        {{400, 300, 500, 350}, 512, 360, {52, 224, 512, 360}},
        {{0, 0, 10, 10}, 400, 100, {0, 0, 400, 100}},
    };
    // Only the size matters for centring, so no packed data is given.
    DnPictureDesc logo = {460, 136, 0, nullptr, 0};
    // The third box has its centre at 450, 325, which puts the logo at 220, 257; it is then pushed
    // back to 512 - 460 = 52 and 360 - 136 = 224. In the last case the window is smaller than the
    // logo, and the result shrinks to the window.
    for (auto& c : cases) {
        OsWindowRect r = DnCenterPicture(c.box, logo, c.ww, c.wh);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST(DnDlg, FocusAndKeys) {
    const u32 grey = DnRgb(200, 200, 200), black = DnRgb(0, 0, 0);
    {
        // Without tab stops nothing is focused and the default candidate is the default.
        TestDialog d;
        CDnControl* candidate = new CDnLabel(5, {0, 10, 60, 20}, black, 0, "m");
        // The flags are set before the control is added, because the checks expect focus and
        // default to be settled right after AddControls.
        candidate->flags = DN_DLG_CLICKABLE | DN_DLG_DEFAULT_CANDIDATE;
        d.AddControls({new CDnLabel(0, {0, 0, 10, 10}, black, 0, "x"), candidate});
        EXPECT_EQ(d.FindControl(DN_DLG_FOCUSED, DN_DLG_FOCUSED), nullptr);
        EXPECT_EQ(d.FindControl(DN_DLG_DEFAULT, DN_DLG_DEFAULT), d.controls.data[1]);
        // Return presses the default; releasing Return clicks it.
        d.Key(OS_INPUT_KEY_DOWN, DN_KEY_RETURN);
        d.Key(OS_INPUT_KEY_UP, DN_KEY_RETURN);
        EXPECT_EQ(d.commands, std::vector<u32>{5});
    }
    TestDialog d;
    // The label sits between the buttons, so a control's index and its id differ, and moving the
    // focus has to step over it.
    d.AddControls({new CDnButton(1, {0, 0, 20, 20}, grey, black, 0, "a"),
                   new CDnLabel(0, {0, 20, 20, 40}, black, 0, "b"),
                   new CDnButton(2, {20, 0, 40, 20}, grey, black, 0, "c"),
                   new CDnButton(3, {40, 0, 60, 20}, grey, black, 0, "d")});
    auto focused = [&]() {
        CDnControl* c = d.FindControl(DN_DLG_FOCUSED, DN_DLG_FOCUSED);
        // No control has the id 99, so it stands for no focus.
        return c ? c->id : 99u;
    };
    EXPECT_EQ(focused(), 1u);  // the first tab stop
    EXPECT_TRUE(d.controls.data[0]->flags & DN_DLG_DEFAULT);
    struct {
        u32 key;
        u32 want;
    } steps[] = {{DN_KEY_TAB, 2}, {DN_KEY_RIGHT, 3}, {DN_KEY_DOWN, 1}, {DN_KEY_UP, 3}, {DN_KEY_LEFT, 2}, {DN_KEY_LEFT, 1}, {DN_KEY_LEFT, 3}};
    // Tab, Right and Down go forward, Left and Up go back, and both directions wrap: Down from 3
    // gives 1, Up from 1 gives 3. The default moves along with the focus.
    for (auto& s : steps) {
        d.Key(OS_INPUT_KEY_DOWN, s.key);
        EXPECT_EQ(focused(), s.want) << s.key;
        EXPECT_EQ(d.FindControl(DN_DLG_DEFAULT, DN_DLG_DEFAULT)->id, s.want);
    }
    // A key while a button is held with the mouse leaves the focus.
    d.Mouse(OS_INPUT_BUTTON_DOWN, 25, 5);
    d.Key(OS_INPUT_KEY_DOWN, DN_KEY_TAB);
    EXPECT_EQ(focused(), 3u);
    // Released over another control: no command, nothing stays pressed.
    d.Mouse(OS_INPUT_BUTTON_UP, 45, 5);
    EXPECT_TRUE(d.commands.empty());
    EXPECT_EQ(d.FindControl(DN_DLG_PRESSED, DN_DLG_PRESSED), nullptr);
    // Released over the pressed one: its command.
    d.Mouse(OS_INPUT_BUTTON_DOWN, 25, 5);
    d.Mouse(OS_INPUT_BUTTON_UP, 25, 5);
    EXPECT_EQ(d.commands, std::vector<u32>{2});
    // Space presses the focused button; Return on key up clicks a pressed one.
    d.Key(OS_INPUT_KEY_DOWN, DN_KEY_SPACE);
    d.Key(OS_INPUT_KEY_UP, DN_KEY_RETURN);
    EXPECT_EQ(d.commands, (std::vector<u32>{2, 3}));
    // Buttons do not take the focus when hovered; menu items do, on the timer.
    d.Mouse(OS_INPUT_MOUSE_MOVE, 5, 5);
    d.Key(OS_INPUT_TIMER, 0);
    EXPECT_EQ(focused(), 3u);
    EXPECT_ED_ASSERT_IN(d.FindControl(DN_DLG_FOCUSED, DN_DLG_FOCUSED | DN_DLG_PRESSED), "DnDlg");
    EXPECT_ED_ASSERT_IN(d.SetControlText(42, "x"), "DnDlg");
}

TEST(DnDlg, MenuItemTakesTheFocusAfterHovering) {
    const u32 normal = DnRgb(0, 0, 0), hot = DnRgb(255, 0, 0);
    TestDialog d(128, 48);
    d.AddControls({new CDnFill(0, {0, 0, 128, 48}, DnRgb(255, 255, 255)),
                   new CDnMenuItem(1, {0, 0, 128, 20}, normal, hot, 0, 0, "First"),
                   new CDnMenuItem(2, {0, 20, 128, 40}, normal, hot, 0, 0, "Second")});
    // Row 25 lies in the second item. Hovering is flagged at once, but the focus follows only with
    // the timer tick below.
    d.Mouse(OS_INPUT_MOUSE_MOVE, 10, 25);
    EXPECT_TRUE(d.controls.data[2]->flags & DN_DLG_HOVERED);
    EXPECT_FALSE(d.controls.data[2]->flags & DN_DLG_FOCUSED);
    d.Key(OS_INPUT_TIMER, 0);
    EXPECT_TRUE(d.controls.data[2]->flags & DN_DLG_FOCUSED);
    EXPECT_FALSE(d.controls.data[1]->flags & DN_DLG_FOCUSED);
    u32 w;
    const u8* p = d.Paint(&w);
    u32 red[2] = {0, 0};
    // Each item is 20 rows high, so y / 20 picks its counter. Only the focused item draws its text
    // in the hot colour.
    for (u32 y = 0; y < 40; y++)
        for (u32 x = 0; x < 128; x++) red[y / 20] += DlgPixel(p, w, x, y) == 0xFF0000;
    EXPECT_EQ(red[0], 0u);
    EXPECT_GT(red[1], 0u);
}

TEST(DnDlg, ErrorWindowShowsTheTextUntilOk) {
    std::atomic<int> done{0};
    // DnErrorShow returns only when its window is closed, so it runs on a thread of its own while
    // the test plays the user.
    std::thread t([&] {
        DnErrorShow("Something went wrong");
        done = 1;
    });
    HostWindow* w = nullptr;
    const u8* p = nullptr;
    u32 pw = 0, ph = 0;
    for (int i = 0; i < 2000 && !p; i++) {
        w = OsWindowLast();
        if (w) p = HostWindowGetPicture(w, &pw, &ph);
        // The window can exist before its first picture does, so a missing or empty picture is
        // tried again, for about four seconds at most.
        if (!p || !pw) {
            p = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pw, 512u);
    EXPECT_EQ(ph, 360u);
    // The window belongs to the other thread, so the pixels are checked in a copy instead of
    // through the pointer from the loop.
    std::vector<u8> copy((size_t)pw * ph * 3);
    ASSERT_EQ(1u, HostWindowCopyPicture(w, copy.data(), (u32)copy.size(), &pw, &ph));
    // Stripes outside the box, the reddish box, white text inside it.
    EXPECT_EQ(DlgPixel(copy.data(), pw, 0, 359), 0x737373u);
    EXPECT_EQ(DlgPixel(copy.data(), pw, 2, 359), 0x7D7D7Du);
    u32 white = 0;
    for (u32 y = 162; y < 200; y++)
        for (u32 x = 36; x < 300; x++) white += DlgPixel(copy.data(), pw, x, y) == 0xFFFFFF;
    EXPECT_GT(white, 50u);
    EXPECT_EQ(DlgPixel(copy.data(), pw, 32, 200), 0u);  // frame
    // The box is translucent at alpha 240, so the grey stripe shows through a little: red becomes
    // (115 * 15 + 128 * 240 + 128) / 255 = 127, green and blue 67.
    EXPECT_EQ(DlgPixel(copy.data(), pw, 40, 250), BlendOf(0x737373, DnRgb(128, 64, 64, 240)));
    EXPECT_EQ(done.load(), 0);
    // A click on OK ends it.
    HostWindowPost(w, WM_LBUTTONDOWN, 1, 270 << 16 | 420);
    HostWindowPost(w, WM_LBUTTONUP, 0, 270 << 16 | 420);
    // Joining first makes sure DnErrorShow has returned, so the window can be expected to be gone.
    t.join();
    EXPECT_EQ(done.load(), 1);
    EXPECT_FALSE(HostWindowIsWindow(w));
}
