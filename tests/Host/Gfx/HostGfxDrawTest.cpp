// Pixels drawn by the runtime stand-in, compared with values computed here.
#include "HostGfxTestUtil.h"

namespace {

using DrawTest = HostGfxFixture;

// Fills the matrix row by row. The list must hold sixteen values, since the copy has no bounds
// check.
void Matrix(D3DMATRIX &m, std::initializer_list<float> rows) {
    std::copy(rows.begin(), rows.end(), &m.m[0][0]);
}

// A left-handed perspective projection as the game builds it (z to [0, 1]).
D3DMATRIX Perspective(float fovY, float aspect, float zn, float zf) {
    // The vertical scale is the cotangent of half the field of view. Dividing it by the aspect
    // ratio keeps squares square on a wide target.
    float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
    D3DMATRIX m;
    // Vectors multiply from the left, so the fourth column copies z into w. At z = zn the third
    // column sums to 0; at z = zf it gives zf, which the division by w turns into 1.
    Matrix(m, {xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0});
    return m;
}

D3DMATRIX Identity() {
    D3DMATRIX m;
    Matrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    return m;
}

TEST_F(DrawTest, ClearFillsTheViewportAndCaptureReadsIt) {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1, 0), D3D_OK);
    // Offset 8, 4 and size 16 x 10, so pixels 8 to 23 across and 4 to 13 down. A clear without
    // rectangles is held to this area as well.
    D3DVIEWPORT9 vp{8, 4, 16, 10, 0, 1};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1, 0), D3D_OK);
    D3DRECT r{20, 8, 40, 30};  // clipped to the viewport: x 20..24, y 8..14
    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0), D3D_OK);
    dev->EndScene();
    std::vector<u32> px = Capture();
    // Visits the whole target, so a clear that spills over any side of the viewport shows up, not
    // just wrong pixels inside it. The match is exact because these colours need no rounding.
    for (u32 y = 0; y < H; y++)
        for (u32 x = 0; x < W; x++) {
            u32 want = 0xFF336699;
            if (x >= 8 && x < 24 && y >= 4 && y < 14) want = (x >= 20 && y >= 8) ? 0xFF00FF00 : 0xFFFF0000;
            ASSERT_EQ(px[y * W + x], want) << x << "," << y;
        }
}

TEST_F(DrawTest, SixteenBitBackBufferCapturesInItsFormat) {
    // Replaces the fixture's device with one that has a 16-bit back buffer and a depth buffer
    // without stencil bits.
    ASSERT_EQ(Create(D3DFMT_R5G6B5, D3DFMT_D16), D3D_OK);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFF8FC00, 1, 0);
    dev->EndScene();
    // Red 0xF8 is stored as 31 of 31 and green 0xFC as 63 of 63. Both widen to 0xFF, so the
    // capture differs from the clear colour.
    EXPECT_EQ(Capture()[5], 0xFFFFFF00u);
    // A stencil clear needs a stencil buffer.
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, 0), D3DERR_INVALIDCALL);
}

TEST_F(DrawTest, TexturedQuadMapsTexelsToPixels) {
    // A 4 x 4 texture in several formats, each texel a distinct colour that the format holds.
    struct Case {
        D3DFORMAT format;
        u32 bytes;
    };
    const Case cases[] = {{D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_R5G6B5, 2},
                          {D3DFMT_A4R4G4B4, 2}, {D3DFMT_A1R5G5B5, 2}, {D3DFMT_L8, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        IDirect3DTexture9 *t = nullptr;
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // The rows are packed without padding: 16 bytes for the four-byte formats, 8 for the
        // two-byte ones and 4 for L8.
        ASSERT_EQ(lr.Pitch, (i32)(4 * c.bytes));
        u32 want[16];
        for (u32 i = 0; i < 16; i++) {
            u32 level = i * 17;  // 0..255 in steps that 4- and 5-bit channels keep
            // Red grows with the column and green with the row in steps of 0x55, so a swapped axis
            // is visible. Texel 6 (row 1, column 2) is 0xFFAA55FF. The one-channel format gets a
            // grey of its own for each texel.
            u32 colour = c.format == D3DFMT_L8 ? 0xFF000000u | level * 0x010101u
                                               : 0xFF000000u | ((i & 3) * 0x55) << 16 | ((i >> 2) * 0x55) << 8 | 0xFF;
            u8 *p = (u8 *)lr.pBits + (i / 4) * lr.Pitch + (i % 4) * c.bytes;
            if (c.bytes == 4) memcpy(p, &colour, 4);
            else if (c.format == D3DFMT_R5G6B5) {
                // Keeps the top 5, 6 and 5 bits of the channels. Texel 6 gives 21, 21 and 31,
                // packed as 0xAABF.
                u32 v = (colour >> 19 & 31) << 11 | (colour >> 10 & 63) << 5 | (colour >> 3 & 31);
                // The low byte goes first, as these formats are little-endian words.
                p[0] = (u8)v, p[1] = (u8)(v >> 8);
            } else if (c.format == D3DFMT_A4R4G4B4) {
                // Keeps the top four bits of each channel below a full alpha nibble, so texel 6
                // becomes 0xFA5F.
                u32 v = 0xF000 | (colour >> 20 & 15) << 8 | (colour >> 12 & 15) << 4 | (colour >> 4 & 15);
                p[0] = (u8)v, p[1] = (u8)(v >> 8);
            } else if (c.format == D3DFMT_A1R5G5B5) {
                // Bit 15 is the one-bit alpha. Red and green of texel 6 become 21 and 10, and the
                // word is 0xD55F.
                u32 v = 0x8000 | (colour >> 19 & 31) << 10 | (colour >> 11 & 31) << 5 | (colour >> 3 & 31);
                p[0] = (u8)v, p[1] = (u8)(v >> 8);
            } else {
                p[0] = (u8)level;
            }
            want[i] = colour;
        }
        t->UnlockRect(0);
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        dev->SetTexture(0, t);
        // Takes the texture colour alone, so the result does not depend on the vertex colour.
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        DrawScreen(Rect(0, 0, 32, 32, 0xFFFFFFFF), D3DPT_TRIANGLESTRIP);
        dev->EndScene();
        dev->SetTexture(0, nullptr);
        t->Release();
        std::vector<u32> px = Capture();
        // Each texel covers 8 x 8 pixels, hence the divisions by 8. The tolerance of 9 allows for
        // narrow channels: 85 is stored as 10 of 31 and reads back as about 82.
        for (u32 y = 0; y < 32; y++)
            for (u32 x = 0; x < 32; x++) ASSERT_TRUE(HostGfxNear(px[y * W + x], want[(y / 8) * 4 + x / 8], 9)) << x << "," << y;
        // Column 40 of the top row is outside the quad and shows the clear colour. The capture
        // gives it full alpha although the clear value was 0.
        EXPECT_EQ(px[40], 0xFF000000u);
    }
}

TEST_F(DrawTest, VertexColoursInterpolateAndModulateTheTexture) {
    IDirect3DTexture9 *t = nullptr;
    ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    *(u32 *)lr.pBits = 0xFF80FF80;  // half red, full green, half blue
    t->UnlockRect(0);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    dev->SetTexture(0, t);  // default stage 0: texture x diffuse
    // Left edge red, right edge blue; a horizontal gradient.
    std::vector<HostGfxTestVertex> v = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                                        {63.5f, -0.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                                        {-0.5f, 47.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                                        {63.5f, 47.5f, 0.5f, 1, 0xFF0000FF, 0, 0}};
    DrawScreen(v, D3DPT_TRIANGLESTRIP);
    dev->EndScene();
    dev->SetTexture(0, nullptr);
    t->Release();
    std::vector<u32> px = Capture();
    // Green is expected to be 0 at each sampled column: the texture has it in full, but neither
    // vertex colour has any.
    for (u32 x : {0u, 16u, 31u, 48u, 63u}) {
        float f = ((float)x + 0.5f) / 64.0f;  // pixel centre's position between the edges
        // The texture's 128 scales both ends of the gradient. At x = 31 the position f is about
        // 0.492, so red is 65 and blue 63.
        u32 r = (u32)std::lround(255 * (1 - f) * 128 / 255.0), b = (u32)std::lround(255 * f * 128 / 255.0);
        EXPECT_TRUE(HostGfxNear(px[20 * W + x], 0xFF000000u | r << 16 | b, 3)) << x;
    }
}

TEST_F(DrawTest, AlphaBlendAndAlphaTest) {
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1, 0);
    // The second argument of stage 0 is by default the vertex colour, so no texture is needed.
    // Alpha is routed the same way, because both the blend and the alpha test work on it.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawScreen(Rect(0, 0, 16, 16, 0x40FF0000), D3DPT_TRIANGLESTRIP);  // a quarter red over blue
    // Blending must be off for the next two quads; otherwise the one that passes would be mixed
    // with the blue and not come out pure white.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // With the greater-or-equal test, 0x7F is the highest alpha rejected and 0x80 the lowest that
    // passes.
    dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
    DrawScreen(Rect(16, 0, 32, 16, 0x7FFFFFFF), D3DPT_TRIANGLESTRIP);  // rejected
    DrawScreen(Rect(32, 0, 48, 16, 0x80FFFFFF), D3DPT_TRIANGLESTRIP);  // passes
    dev->EndScene();
    std::vector<u32> px = Capture();
    // Alpha 0x40 is 64 of 255: red becomes 64 (0x40), and blue keeps 191 of 255 (0xBF).
    EXPECT_TRUE(HostGfxNear(px[8 * W + 8], 0xFF4000BF, 2));
    EXPECT_EQ(px[8 * W + 24], 0xFF0000FFu);
    EXPECT_EQ(px[8 * W + 40], 0xFFFFFFFFu);
}

TEST_F(DrawTest, DepthTestKeepsTheNearerSurfaceWhateverTheOrder) {
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    DrawScreen(Rect(0, 0, 32, 32, 0xFFFF0000, 0.25f), D3DPT_TRIANGLESTRIP);  // near, first
    DrawScreen(Rect(16, 16, 48, 48, 0xFF00FF00, 0.75f), D3DPT_TRIANGLESTRIP);  // far, second
    // The blue quad is drawn but leaves the cleared depth of 1 behind it. If it wrote its 0.1, the
    // white quad at 0.5 would fail the test and blue would stay.
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    DrawScreen(Rect(40, 0, 64, 8, 0xFF0000FF, 0.1f), D3DPT_TRIANGLESTRIP);  // near, not written
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    DrawScreen(Rect(40, 0, 64, 8, 0xFFFFFFFF, 0.5f), D3DPT_TRIANGLESTRIP);  // so this one shows
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    DrawScreen(Rect(0, 40, 8, 48, 0xFFFFFF00, 0.9f), D3DPT_TRIANGLESTRIP);  // beyond the cleared 1.0: hidden
    dev->EndScene();
    std::vector<u32> px = Capture();
    // This pixel lies in the overlap of the first two quads, where the later but farther green one
    // must lose.
    EXPECT_EQ(px[20 * W + 20], 0xFFFF0000u);
    EXPECT_EQ(px[40 * W + 40], 0xFF00FF00u);
    EXPECT_EQ(px[4 * W + 50], 0xFFFFFFFFu);
    EXPECT_EQ(px[44 * W + 4], 0xFF000000u);
}

// A quad at depth z in front of the camera, in world space, covering the view.
struct WorldVertex {
    float x, y, z;
    float nx, ny, nz;
    u32 colour;
};
// The flexible vertex format fixes the order as position, normal, diffuse, and the fields of
// WorldVertex have to follow it without gaps.
constexpr u32 kWorldFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

// Emits the corners as upper left, upper right, lower left, lower right with y up. That is
// clockwise on screen, so default culling keeps the quad. The normals point back at the viewer.
// Transforms, lighting and stage states are the caller's to set.
void DrawWorldQuad(IDirect3DDevice9 *dev, float x0, float y0, float x1, float y1, float z, u32 colour) {
    WorldVertex v[4] = {{x0, y1, z, 0, 0, -1, colour},
                        {x1, y1, z, 0, 0, -1, colour},
                        {x0, y0, z, 0, 0, -1, colour},
                        {x1, y0, z, 0, 0, -1, colour}};
    HostGfxDrawVertices(dev, v, 4, sizeof(WorldVertex), kWorldFvf, D3DPT_TRIANGLESTRIP, 2);
}

TEST_F(DrawTest, TransformedQuadLandsOnThePixelsTheProjectionGives) {
    // Orthographic-like: x, y in [-1, 1] map straight to the viewport; y up is the top.
    D3DMATRIX id = Identity();
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &id);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    // The upper-left quarter: x -1..0, y 0..1 -> pixels x 0..31, y 0..23.
    DrawWorldQuad(dev, -1, 0, 0, 1, 0.5f, 0xFFFF00FF);
    dev->EndScene();
    std::vector<u32> px = Capture();
    // The right edge goes to (0 + 1) * 64 / 2 = 32 and the bottom edge to (1 - 0) * 48 / 2 = 24.
    // Column 32 and row 24 must stay black, as must the rest of the target.
    for (u32 y = 0; y < H; y++)
        for (u32 x = 0; x < W; x++)
            ASSERT_EQ(px[y * W + x], x < 32 && y < 24 ? 0xFFFF00FFu : 0xFF000000u) << x << "," << y;
}

// Direct3D keeps depths 0 to 1 after the projection: a quad lying exactly on the near plane
// (z = 0) or on the far plane (z = 1) is drawn, whether its positions come pretransformed,
// through an identity projection or through a frustum one at its near and far distances.
TEST_F(DrawTest, QuadsOnTheNearAndFarPlanesAreDrawn) {
    // The frustum projection of near distance 1 and far distance 100 (z to [0, 1]).
    D3DMATRIX id = Identity(), proj;
    // With near 1 and far 100, q is far / (far - near). The depth is then q - q / z, which is 0 at
    // z = 1 and 1 at z = 100.
    const float ys = 1.0f / std::tan(0.5f), xs = ys * H / W, q = 100.0f / 99.0f;
    Matrix(proj, {xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -q, 0});
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    // The far-plane cases depend on the equal part: their depth of 1 is the same as the cleared
    // value, and a strict less would reject them.
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    struct Case {
        const char *road;
        float z;
    } cases[] = {{"pretransformed", 0}, {"pretransformed", 1}, {"identity", 0},
                 {"identity", 1},       {"frustum", 1},       {"frustum", 100}};
    for (const Case &c : cases) {
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        // The first letters of the name choose the road: pretransformed, identity, and otherwise
        // frustum. A new road name therefore needs a branch here, or it is drawn as a frustum
        // case.
        if (c.road[0] == 'p' && c.road[1] == 'r') {
            DrawScreen(Rect(0, 0, W, H, 0xFFFF00FF, c.z), D3DPT_TRIANGLESTRIP);
        } else if (c.road[0] == 'i') {
            dev->SetTransform(D3DTS_PROJECTION, &id);
            DrawWorldQuad(dev, -1, -1, 1, 1, c.z, 0xFFFF00FF);
        } else {
            dev->SetTransform(D3DTS_PROJECTION, &proj);
            // The quad grows with its distance. After division by w its sides lie at plus and
            // minus 1.37 across and 1.83 down, so it covers the viewport at both depths.
            DrawWorldQuad(dev, -c.z, -c.z, c.z, c.z, c.z, 0xFFFF00FF);
        }
        dev->EndScene();
        std::vector<u32> px = Capture();
        EXPECT_EQ(px[(H / 2) * W + W / 2], 0xFFFF00FFu) << c.road << " at z " << c.z;
        // A second look near the corner, as a quad clipped in part could still cover the centre.
        EXPECT_EQ(px[W + 1], 0xFFFF00FFu) << c.road << " at z " << c.z;
    }
}

TEST_F(DrawTest, CullingFollowsScreenWinding) {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    // Clockwise on screen (y down): drawn under the default CULL_CCW.
    DrawScreen({{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {30, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {0, 30, 0.5f, 1, 0xFFFFFFFF, 0, 0}});
    // Counter-clockwise: culled.
    DrawScreen({{34, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {34, 30, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {63, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}});
    dev->EndScene();
    std::vector<u32> px = Capture();
    EXPECT_EQ(px[5 * W + 5], 0xFFFFFFFFu);
    // Pixel (40, 5) lies inside the second triangle, so it would be white if the triangle were not
    // culled.
    EXPECT_EQ(px[5 * W + 40], 0xFF000000u);
}

TEST_F(DrawTest, LinearFogMixesByEyeDepth) {
    D3DMATRIX id = Identity(), proj = Perspective(1.2f, (float)W / H, 1, 100);
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    float start = 10, end = 30;
    dev->SetRenderState(D3DRS_FOGENABLE, 1);
    // The fog factor is worked out per vertex. It is the share of the surface colour that is kept,
    // running from 1 at the start distance to 0 at the end.
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0x00FFFFFF);
    u32 bits;
    // Render states take 32-bit words, so the distances are passed as the bits of the floats and
    // not as whole numbers.
    memcpy(&bits, &start, 4);
    dev->SetRenderState(D3DRS_FOGSTART, bits);
    memcpy(&bits, &end, 4);
    dev->SetRenderState(D3DRS_FOGEND, bits);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    DrawWorldQuad(dev, -100, -100, 100, 100, 25, 0xFF000000);  // fog factor (30 - 25) / 20 = 0.25
    dev->EndScene();
    std::vector<u32> px = Capture();
    // A quarter of the black surface is kept, so the white fog adds 0.75 * 255, rounded to 191.
    u32 grey = (u32)std::lround(255 * 0.75);
    EXPECT_TRUE(HostGfxNear(px[24 * W + 32], 0xFF000000u | grey * 0x010101u, 3));
}

// The exponential fog laws of the fixed vertex stage, by eye depth d and density p: EXP leaves
// e^(-p d) of the colour, EXP2 e^(-(p d)^2). A black quad under white fog at depth d shows the
// fogged share as grey, the same whether the stages are drawn as they are or through the
// stage shader that a bump-environment stage needs (stage 0 bumps by nothing, stage 1 takes
// the black texture).
TEST_F(DrawTest, ExponentialFogLawsByDepthAndDensity) {
    IDirect3DTexture9 *bump = nullptr, *black = nullptr;
    ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bump, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &black, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bump->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // One texel of V8U8 is two signed bytes. Zero in both means no offset at all.
    memset(lr.pBits, 0, 2);
    bump->UnlockRect(0);
    ASSERT_EQ(black->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const u32 opaqueBlack = 0xFF000000;
    memcpy(lr.pBits, &opaqueBlack, 4);
    black->UnlockRect(0);
    // Returns the bits of a float as a word, the form in which the fog density and the bump matrix
    // are passed to the device.
    auto f = [](float v) {
        u32 b;
        memcpy(&b, &v, 4);
        return b;
    };
    // Parallel: x, y straight to the viewport, depths 1 .. 100 to 0 .. 1.
    D3DMATRIX id = Identity(), parallel;
    // w stays 1 and the depth is (z - 1) / 99, so eye depth 25 projects to about 0.24. Fog
    // computed from the projected depth would therefore miss the expected greys.
    Matrix(parallel, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.0f / 99, 0, 0, 0, -1.0f / 99, 1});
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &parallel);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_FOGENABLE, 1);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0x00FFFFFF);
    struct Case {
        u32 mode;
        float density, depth;
    };
    // Several pairs share the product 0.5, reached with different densities and depths, so the
    // result must depend on the product alone. There EXP gives grey 100 and EXP2 gives 56.
    const Case cases[] = {
        {D3DFOG_EXP, 0.02f, 25},  {D3DFOG_EXP, 0.05f, 10}, {D3DFOG_EXP, 0.1f, 5},  {D3DFOG_EXP, 0.01f, 80},
        {D3DFOG_EXP2, 0.02f, 25}, {D3DFOG_EXP2, 0.05f, 10}, {D3DFOG_EXP2, 0.1f, 5}, {D3DFOG_EXP2, 0.01f, 80},
        {D3DFOG_EXP2, 0.04f, 40},
    };
    // The plain round comes first and the same cases are repeated with the bump stage, so both
    // drawing roads are held to the same numbers.
    for (bool bumped : {false, true}) {
        if (bumped) {
            dev->SetTexture(0, bump);
            dev->SetTexture(1, black);
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
            // Entries 00 and 11 get 1 and the others 0, since the comparison converts to a float.
            // With a zero texel this identity matrix still moves nothing.
            for (u32 k = 0; k < 4; k++)
                dev->SetTextureStageState(0, (D3DTEXTURESTAGESTATETYPE)(D3DTSS_BUMPENVMAT00 + k), f(k == 0 || k == 3));
            dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        } else {
            // Clears both textures and closes stage 1, leaving the black vertex colour as the
            // result of stage 0.
            dev->SetTexture(0, nullptr);
            dev->SetTexture(1, nullptr);
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(bumped ? "bumped" : "plain") + (c.mode == D3DFOG_EXP ? " EXP" : " EXP2") +
                         " density " + std::to_string(c.density) + " depth " + std::to_string(c.depth));
            dev->SetRenderState(D3DRS_FOGVERTEXMODE, c.mode);
            dev->SetRenderState(D3DRS_FOGDENSITY, f(c.density));
            dev->BeginScene();
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
            // The projection has no perspective, so a quad of this size fills the viewport at each
            // depth in the table.
            DrawWorldQuad(dev, -1, -1, 1, 1, c.depth, 0xFF000000);
            dev->EndScene();
            std::vector<u32> px = Capture();
            // The minus sign binds before the product, so the second form is e to the minus pd
            // squared. For density 0.04 and depth 40 it keeps about 0.077, which gives grey 235.
            float pd = c.density * c.depth, kept = c.mode == D3DFOG_EXP ? std::exp(-pd) : std::exp(-pd * pd);
            u32 grey = (u32)std::lround(255 * (1 - kept));
            EXPECT_TRUE(HostGfxNear(px[(H / 2) * W + W / 2], 0xFF000000u | grey * 0x010101u, 3))
                << std::hex << px[(H / 2) * W + W / 2] << " want grey " << std::dec << grey;
        }
    }
    for (u32 s = 0; s < 2; s++) dev->SetTexture(s, nullptr);
    bump->Release();
    black->Release();
}

TEST_F(DrawTest, OneDirectionalLightShadesByTheNormal) {
    D3DMATRIX id = Identity();
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &id);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1.0f, 0.5f, 0.25f, 0};
    // 60 degrees off the normal (0, 0, -1): N . L = 0.5.
    l.Direction = {0, -0.8660254f, 0.5f};
    ASSERT_EQ(dev->SetLight(0, &l), D3D_OK);
    // Lighting is on by default in Direct3D 9, so just the light itself has to be enabled.
    ASSERT_EQ(dev->LightEnable(0, 1), D3D_OK);
    D3DMATERIAL9 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    dev->SetMaterial(&m);
    dev->SetRenderState(D3DRS_AMBIENT, 0x00202020);
    // Makes lighting take the diffuse and ambient colours from the material and not from the
    // vertices.
    dev->SetRenderState(D3DRS_COLORVERTEX, 0);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    DrawWorldQuad(dev, -1, -1, 1, 1, 0.5f, 0xFFFFFFFF);
    dev->EndScene();
    std::vector<u32> px = Capture();
    // Half of the light channel plus the ambient 32, with the sum limited to 1 before it is
    // scaled. Green, for example, is 0.25 * 255 + 32 = 95.75, rounded to 96.
    auto expect = [](float lightChannel) { return (u32)std::lround(std::min(1.0f, 0.5f * lightChannel + 32 / 255.0f) * 255); };
    u32 want = 0xFF000000u | expect(1.0f) << 16 | expect(0.5f) << 8 | expect(0.25f);
    EXPECT_TRUE(HostGfxNear(px[24 * W + 32], want, 3));
}

TEST_F(DrawTest, RenderTargetTextureIsDrawnThenSampled) {
    IDirect3DTexture9 *rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *bb = nullptr, *sys = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &surface), D3D_OK);
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    dev->BeginScene();
    // Setting target 0 also resets the viewport to the whole of the new target, so the clear below
    // fills all 16 x 16 pixels.
    ASSERT_EQ(dev->SetRenderTarget(0, surface), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1, 0);
    // Read the texture's level back as the capture of a texture target does.
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(dev->GetRenderTargetData(surface, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    // Rows are 16 words long here, so word 17 is row 1, column 1.
    EXPECT_EQ(((u32 *)lr.pBits)[17], 0xFF00FF00u);
    sys->UnlockRect();
    // The same into level 0 of a system-memory texture; a managed texture is refused.
    IDirect3DTexture9 *staging = nullptr, *managed = nullptr;
    IDirect3DSurface9 *level = nullptr, *managedLevel = nullptr;
    // A level of a system-memory texture can receive the data just like a plain surface, provided
    // size and format match the source.
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr), D3D_OK);
    ASSERT_EQ(staging->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(dev->GetRenderTargetData(surface, level), D3D_OK);
    ASSERT_EQ(staging->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(((u32 *)lr.pBits)[17], 0xFF00FF00u);
    staging->UnlockRect(0);
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    ASSERT_EQ(managed->GetSurfaceLevel(0, &managedLevel), D3D_OK);
    EXPECT_EQ(dev->GetRenderTargetData(surface, managedLevel), D3DERR_INVALIDCALL);
    managedLevel->Release();
    managed->Release();
    level->Release();
    staging->Release();
    // The back buffer has to be the target again before the texture is bound, since a texture
    // cannot be read while it is being drawn to.
    dev->SetRenderTarget(0, bb);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    dev->SetTexture(0, rt);
    // Shows the texture alone, so green on the back buffer can only have come from the earlier
    // clear of the texture.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    DrawScreen(Rect(0, 0, 8, 8, 0xFFFFFFFF), D3DPT_TRIANGLESTRIP);
    dev->EndScene();
    dev->SetTexture(0, nullptr);
    EXPECT_EQ(Capture()[4 * W + 4], 0xFF00FF00u);
    // Render-target textures cannot be locked.
    EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    sys->Release();
    surface->Release();
    bb->Release();
    rt->Release();
}

TEST_F(DrawTest, StretchRectCopiesTheBackBufferIntoATexture) {
    IDirect3DTexture9 *rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(W, H, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *bb = nullptr, *sys = nullptr;
    rt->GetSurfaceLevel(0, &surface);
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1, 0);
    // The corner is wider than high and touches only the top left, so a flip or a swap of the axes
    // in the copy would move it.
    D3DRECT r{0, 0, 10, 5};
    dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0);
    dev->EndScene();
    // Null rectangles take both surfaces whole. They have the same size, so nothing is scaled and
    // no filter is needed.
    ASSERT_EQ(dev->StretchRect(bb, nullptr, surface, nullptr, D3DTEXF_NONE), D3D_OK);
    dev->CreateOffscreenPlainSurface(W, H, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
    ASSERT_EQ(dev->GetRenderTargetData(surface, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    const u32 *p = (const u32 *)lr.pBits;
    EXPECT_EQ(p[0], 0xFFFFFFFFu);          // top-left stays top-left
    // The last pixel of the white corner; the one directly below it, in row 5, must have the
    // background colour.
    EXPECT_EQ(p[4 * W + 9], 0xFFFFFFFFu);
    EXPECT_EQ(p[5 * W + 9], 0xFF102030u);
    // The bottom-left pixel would be white if the copy were upside down.
    EXPECT_EQ(p[(H - 1) * W], 0xFF102030u);
    sys->UnlockRect();
    sys->Release();
    surface->Release();
    bb->Release();
    rt->Release();
}

// A bump-environment stage moves the next stage's lookup by its texel (signed u, v) through its
// matrix: a texture of four colour columns, drawn across 64 pixels, shows its neighbouring
// column where the offset is a quarter of the texture. The luminance op also scales the next
// stage's colour (a signed texture's third channel reads 1).
TEST_F(DrawTest, BumpStageOffsetsTheNextStagesLookup) {
    IDirect3DTexture9 *bump = nullptr, *columns = nullptr;
    ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bump, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &columns, nullptr), D3D_OK);
    const u32 colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    D3DLOCKED_RECT lr;
    ASSERT_EQ(columns->LockRect(0, &lr, nullptr, 0), D3D_OK);
    memcpy(lr.pBits, colours, 16);
    columns->UnlockRect(0);
    // Writes the same offset into all four texels, so the lookup in the bump texture gives it
    // wherever it lands. The bytes are signed: 64 reads as 64 / 127, about 0.504.
    auto fill = [&](i8 u, i8 v) {
        ASSERT_EQ(bump->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (u32 y = 0; y < 2; y++)
            for (u32 x = 0; x < 2; x++) {
                i8 *p = (i8 *)lr.pBits + y * lr.Pitch + 2 * x;
                p[0] = u;
                p[1] = v;
            }
        bump->UnlockRect(0);
    };
    auto f = [](float v) {
        u32 b;
        memcpy(&b, &v, 4);
        return b;
    };
    // The matrix entries m are passed on in the order of the four stage states. The shift is the
    // column change expected from them, and scale is used for the luminance of the next stage.
    struct Case {
        const char *name;
        i8 u, v;
        float m[4];  // 00, 01, 10, 11
        int shift;   // columns to the right
        bool luminance;
        float scale;
    };
    // An offset of 0.504 times an entry of 0.5 is about 0.252 of the texture, one column of four.
    // Entries 00 and 10 add to u; entry 11 adds to v, which cannot be seen in a texture one texel
    // high.
    const Case cases[] = {
        {"no matrix", 64, 64, {0, 0, 0, 0}, 0, false, 1},
        {"u through 00", 64, 0, {0.5f, 0, 0, 0.5f}, 1, false, 1},
        {"negative u", -64, 0, {0.5f, 0, 0, 0.5f}, -1, false, 1},
        {"v through 10", 0, 64, {0, 0, 0.5f, 0}, 1, false, 1},
        {"v through 11 moves along v only", 0, 64, {0, 0, 0, 0.5f}, 0, false, 1},
        {"luminance scales the colour", 64, 0, {0.5f, 0, 0, 0.5f}, 1, true, 0.5f},
    };
    dev->SetTexture(0, bump);
    dev->SetTexture(1, columns);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Both stages read coordinate set 0, the one that runs across the quad; stage 1 would
    // otherwise use set 1.
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    // With point sampling the shifted lookup gives one pure column. Linear filtering would mix
    // neighbours near the edges.
    dev->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.u, c.v);
        // The plain op ignores the luminance scale; the second op multiplies the colour of stage 1
        // by it.
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.luminance ? D3DTOP_BUMPENVMAPLUMINANCE : D3DTOP_BUMPENVMAP);
        for (u32 k = 0; k < 4; k++)
            dev->SetTextureStageState(0, (D3DTEXTURESTAGESTATETYPE)(D3DTSS_BUMPENVMAT00 + k), f(c.m[k]));
        dev->SetTextureStageState(0, D3DTSS_BUMPENVLSCALE, f(c.scale));
        dev->SetTextureStageState(0, D3DTSS_BUMPENVLOFFSET, f(0));
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        DrawScreen(Rect(0, 0, 64, 8, 0xFFFFFFFF), D3DPT_TRIANGLESTRIP);
        dev->EndScene();
        std::vector<u32> px = Capture();
        // Each column is 16 pixels wide and is sampled at its middle, x = 8, 24, 40 and 56, so the
        // slight excess over a quarter does not reach the next column.
        for (u32 k = 0; k < 4; k++) {
            // Adding 4 keeps the index from going negative: column 0 with shift -1 takes colour 3.
            // This matches texture wrapping, where a lookup past one edge comes in at the other.
            u32 want = colours[(k + 4 + c.shift) % 4], scaled = 0xFF000000;
            // Scales the three colour channels and leaves alpha full. At scale 0.5, 255 becomes
            // 127.5, and the tolerance of 3 absorbs the rounding either way.
            for (int sh = 0; sh < 24; sh += 8) scaled |= (u32)lrintf((float)(want >> sh & 255) * c.scale) << sh;
            EXPECT_TRUE(HostGfxNear(px[4 * W + 8 + 16 * k], scaled, 3)) << "column " << k;
        }
    }
    // Both textures are unbound before their last references are dropped.
    for (u32 s = 0; s < 2; s++) dev->SetTexture(s, nullptr);
    bump->Release();
    columns->Release();
}

}  // namespace
