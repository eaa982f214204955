// The target display in the running program, on a display, against the test service's default
// town (./build.sh run's): T selects the townsperson and F the next character of the player's
// side until it is the other player; each time the display shows the selected agent's name,
// which the test reads off the screen against the name drawn in the program's font, over its
// health bar filled to the agent's share. Its close button clears the selection and the display
// with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Client/MainRoad.h"
#include "Client/MainServiceFixture.h"
#include "Gr/FntGlyph.h"
#include "Service/Service.h"

namespace {

// The built-in font's line height: the program lays a line out at that size and scales it to
// the text's height on the screen.
constexpr u32 kTargetFontRows = 21;

// A glyph of the built-in font as the program rasterises it before it scales the line:
// coverage 0-255 in kTargetFontRows rows, cut to the columns it inks.
struct TargetGlyph {
    u32 w = 0;
    std::vector<u8> cover;  // kTargetFontRows rows of w
};

TargetGlyph TargetNative(u32 code) {
    u32 offset = 0;
    FntGlyph g{};
    for (u32 c = FNT_BUILTIN_FIRST; c <= code; c++) {
        g = FntGlyph{};
        const u32 n = FntGlyphParse(g_fntBuiltinFont, FNT_BUILTIN_BYTES, offset, 0, &g);
        if (!n) return {};
        if (c < code) offset += n;
    }
    u32 top, width, height;
    FntGlyphHeader(&g, g_fntBuiltinFont, FNT_BUILTIN_BYTES, &top, &width, &height);
    std::vector<u8> cover(width * kTargetFontRows, 0);
    FntGlyphBlit(&g, g_fntBuiltinFont, FNT_BUILTIN_BYTES, cover.data(), width, 0, width, 0, kTargetFontRows);
    u32 x0 = width, x1 = 0;
    for (u32 y = 0; y < kTargetFontRows; y++)
        for (u32 x = 0; x < width; x++)
            if (cover[y * width + x] >= 128) x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
    TargetGlyph out;
    if (x1 <= x0) return out;
    out.w = x1 - x0;
    for (u32 y = 0; y < kTargetFontRows; y++)
        for (u32 x = x0; x < x1; x++) out.cover.push_back(cover[y * width + x]);
    return out;
}

// The glyph on the screen: the share of each pixel of `rows` rows it covers when the line is
// scaled by `scale` and the glyph's first column falls `phase` (0-1) into a pixel; `cols`
// gets its width in pixels.
std::vector<float> TargetOnScreen(const TargetGlyph& g, float scale, float phase, int rows, int* cols) {
    *cols = (int)std::ceil(phase + (float)g.w * scale);
    std::vector<float> out((size_t)*cols * (size_t)rows, 0);
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < *cols; i++) {
            const float nx0 = ((float)i - phase) / scale, nx1 = ((float)i + 1 - phase) / scale;
            const float ny0 = (float)j / scale, ny1 = (float)(j + 1) / scale;
            float sum = 0;
            for (int y = std::max(0, (int)ny0); y < std::min((int)kTargetFontRows, (int)std::ceil(ny1)); y++)
                for (int x = std::max(0, (int)nx0); x < std::min((int)g.w, (int)std::ceil(nx1)); x++) {
                    const float wx = std::min(nx1, (float)x + 1) - std::max(nx0, (float)x);
                    const float wy = std::min(ny1, (float)y + 1) - std::max(ny0, (float)y);
                    if (wx > 0 && wy > 0) sum += wx * wy * (float)g.cover[(size_t)y * g.w + (size_t)x] / 255.0f;
                }
            out[(size_t)j * (size_t)*cols + (size_t)i] = sum / ((nx1 - nx0) * (ny1 - ny0));
        }
    return out;
}

// How well a name drawn in the built-in font explains the picture in a text frame's place
// ({x, y, w, h}, y up, as the dump gives it): the share of the letters' ink the name leaves
// unexplained or draws where the picture has none (0 a perfect match). The glyphs are laid
// down one after another, each where it fits the picture best within a few pixels of the last
// one's end (the program's letter spacing is its own), at the frame's height and in any sixth
// of a pixel.
class TargetWords {
public:
    TargetWords(const std::vector<unsigned>& pixels, const std::vector<float>& r) {
        if (pixels.size() != 1024u * 768u || r.size() != 4) return;
        top_ = (int)std::lround(768 - r[1] - r[3]), rows_ = (int)std::lround(r[3]);
        left_ = std::max(0, (int)std::floor(r[0]) - 2);
        const int right = std::min(1024, (int)std::ceil(r[0] + r[2]) + 3);
        cols_ = right - left_;
        scale_ = r[3] / (float)kTargetFontRows;
        origin_ = r[0] - (float)left_;
        // How much of a pixel the letters cover: the white of the words over a dark or red
        // ground (their shadow is darker still).
        ink_.assign((size_t)cols_ * (size_t)rows_, 0);
        for (int y = 0; y < rows_; y++)
            for (int x = 0; x < cols_; x++) {
                const unsigned p = pixels[(size_t)(top_ + y) * 1024 + (size_t)(left_ + x)];
                const float light = (float)std::min(p >> 8 & 255, p & 255);
                ink_[(size_t)y * (size_t)cols_ + (size_t)x] = std::clamp((light - 60) / 195, 0.0f, 1.0f);
            }
    }

    float Misfit(const std::string& name) {
        if (ink_.empty()) return 1;
        std::vector<float> drawn(ink_.size(), 0);
        float at = origin_;  // where the next glyph may begin, in pixels from the left edge
        bool spaced = false;
        for (char c : name) {
            if (c == ' ') {
                spaced = true;
                continue;
            }
            const Glyph& g = GlyphOf(c);
            if (!g.w) return 1;
            // The glyph's left edge from a pixel and a half before the last one's end to four
            // pixels after it (after a space from one to eight).
            const float from = at + (spaced ? 1.0f : -1.5f), to = at + (spaced ? 8.0f : 4.0f);
            float best = 1e9f, bestAt = from;
            for (float x = from; x <= to; x += 1.0f / 6) {
                const float error = Place(g, x, drawn, false);
                if (error < best) best = error, bestAt = x;
            }
            Place(g, bestAt, drawn, true);
            at = bestAt + (float)g.w * scale_;
            spaced = false;
        }
        float wrong = 0, inked = 0;
        for (size_t k = 0; k < ink_.size(); k++) wrong += std::fabs(ink_[k] - drawn[k]), inked += ink_[k];
        return inked > 0 ? wrong / inked : 1;
    }

private:
    struct Glyph {
        u32 w = 0;
        std::vector<u8> cover;
        std::vector<float> phases[6];  // TargetOnScreen at each sixth of a pixel
        int cols[6] = {};
    };
    const Glyph& GlyphOf(char c) {
        Glyph& g = glyphs_[(unsigned char)c];
        if (!g.w && !g.cover.size()) {
            const TargetGlyph n = TargetNative((u32)(unsigned char)c);
            g.w = n.w, g.cover = n.cover;
            if (!g.w) g.cover.push_back(0);  // looked at once
            for (int k = 0; k < 6 && g.w; k++) g.phases[k] = TargetOnScreen(n, scale_, (float)k / 6, rows_, &g.cols[k]);
        }
        return g;
    }
    // The error over the glyph's own columns with its left edge at x, the glyphs before it
    // drawn already; with `keep` it is drawn too.
    float Place(const Glyph& g, float x, std::vector<float>& drawn, bool keep) {
        const int whole = (int)std::floor(x), k = std::clamp((int)std::lround((x - (float)whole) * 6), 0, 5);
        const std::vector<float>& t = g.phases[k];
        float error = 0;
        for (int i = 0; i < g.cols[k]; i++) {
            const int col = whole + i;
            for (int j = 0; j < rows_; j++) {
                const float v = t[(size_t)j * (size_t)g.cols[k] + (size_t)i];
                if (col < 0 || col >= cols_) {
                    error += v;
                    continue;
                }
                float& d = drawn[(size_t)j * (size_t)cols_ + (size_t)col];
                const float both = std::max(d, v);
                error += std::fabs(ink_[(size_t)j * (size_t)cols_ + (size_t)col] - both);
                if (keep) d = both;
            }
        }
        return error;
    }

    int top_ = 0, rows_ = 0, left_ = 0, cols_ = 0;
    float scale_ = 1, origin_ = 0;
    std::vector<float> ink_;
    Glyph glyphs_[256];
};

// The share of a bar's width ({x, y, w, h}, y up) that its fill's colour reaches.
float TargetFillShare(const std::vector<unsigned>& pixels, const std::vector<float>& r, unsigned fill) {
    if (pixels.size() != 1024u * 768u || r.size() != 4 || r[2] <= 0) return -1;
    int end = (int)r[0];
    for (int y = (int)(768 - r[1] - r[3]); y < (int)(768 - r[1]); y++)
        for (int x = (int)r[0]; x < (int)(r[0] + r[2]); x++) {
            const unsigned p = pixels[(size_t)y * 1024 + (size_t)x];
            bool near = true;
            for (int shift : {0, 8, 16}) near &= std::abs((int)(p >> shift & 255) - (int)(fill >> shift & 255)) <= 12;
            if (near) end = std::max(end, x + 1);
        }
    return ((float)end - r[0]) / r[2];
}

class MainTarget : public MainService {
protected:
    // The default town of ./build.sh run.
    std::vector<std::string> ServiceArgs() override { return MainRoadRuns()[0].switches; }
    // The target display (the view's child 111): its status (0), the status's name label (2)
    // with the name (0), its health bar (3), and the close button (2).
    static std::vector<unsigned> StatusIds() { return InView({111, 0}); }
    static std::vector<unsigned> NameIds() { return InView({111, 0, 2, 0}); }
    static std::vector<unsigned> HealthIds() { return InView({111, 0, 3}); }
    static std::vector<unsigned> CloseIds() { return InView({111, 2}); }
};

TEST_F(MainTarget, OnADisplayTheTargetShowsTheSelectedAgentsNameAndHealth) {
    if (!InTown("target", "game: a lone leader (player " + std::to_string(dmservice::kNoticesLeaderPlayer) +
                              ") and feature " + std::to_string(dmservice::kNoticesFeature) + " sent"))
        return;
    const struct {
        KeySym key;
        std::string name;
        float health;
        const char* picture;
    } targets[] = {
        // The townsperson, whose health the service leaves as it is (full), and the other
        // player, whose share it sends.
        {XK_t, dmservice::Narrow(dmservice::kTownspersonName), 1.0f, "target-1-townsperson"},
        {XK_f, dmservice::Narrow(dmservice::kNoticesLeaderName), dmservice::kNoticesLeaderHealth, "target-2-player"},
    };
    std::string dump;
    for (const auto& t : targets) {
        SCOPED_TRACE(t.name);
        // The key goes round the characters it may choose until the display names this one.
        ASSERT_TRUE(KeyUntil(
            t.key,
            [&] {
                dump = Dump();
                return Visible(FrameLine(dump, StatusIds())) &&
                       FrameLine(dump, NameIds()).find("\"" + t.name + "\"") != std::string::npos;
            },
            8, 5000))
            << FrameLine(dump, InView({111})) << "\n"
            << FrameLine(dump, StatusIds()) << "\n"
            << FrameLine(dump, NameIds());
        // The health bar's fill is a picture that comes in on its own, after the display's
        // frames: the settled picture is taken again until the fill shows the share, or the wait
        // ends.
        std::vector<unsigned> pixels;
        HostTestWaitFor(
            [&] {
                pixels = Settled(d_, device_, t.picture);
                dump = Dump();
                return pixels.size() == 1024u * 768u &&
                       std::fabs(t.health - TargetFillShare(pixels, FrameRect(dump, HealthIds()),
                                                            dmservice::kHealthFillColour)) <= 0.03f;
            },
            20000);
        // The name explains the letters on the screen, and better than any name that differs
        // from it in one letter.
        TargetWords words(pixels, FrameRect(dump, NameIds()));
        const float misfit = words.Misfit(t.name);
        EXPECT_LT(misfit, 0.35f) << FrameLine(dump, NameIds());
        for (size_t k = 0; k < t.name.size(); k++)
            for (char c = 'A'; c <= 'z'; c++) {
                if (!isalpha((unsigned char)c) || c == t.name[k] || t.name[k] == ' ') continue;
                std::string other = t.name;
                other[k] = c;
                EXPECT_GT(words.Misfit(other), misfit) << other << " reads as well as " << t.name;
            }
        EXPECT_NEAR(t.health, TargetFillShare(pixels, FrameRect(dump, HealthIds()), dmservice::kHealthFillColour),
                    0.03f)
            << FrameLine(dump, HealthIds());
    }
    // The close button clears the selection: the display shows nothing any more.
    const std::vector<float> close = FrameRect(dump, CloseIds());
    ASSERT_EQ(4u, close.size()) << dump;
    EXPECT_TRUE(ClickUntil(
        close, [&] { return !Visible(FrameLine(Dump(), StatusIds())); }, 20000))
        << FrameLine(Dump(), InView({111}));
    QuitOnDisplay();
}

}  // namespace
