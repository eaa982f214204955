// Models drawn through the graphics core's render calls by the Direct3D 8 back end on the
// runtime stand-in, read back as pixels.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "Dx8/DxDevTestUtil.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"

namespace {

// Looking along +x from the origin, z up, 90 degrees across.
const f32 kAcross = 1.5707964f;

class DxDrawTest : public DxFixture {
protected:
    std::vector<Handle> kept;

    void SetUp() override {
        DxFixture::SetUp();
        Open();
        GrDeviceSetDefault(dev);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 from = {0, 0, 0}, at = {1, 0, 0}, up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &from, &at, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kAcross, 100, (f32)W / (f32)H);
    }
    void TearDown() override {
        while (!kept.empty()) {
            HandleClose(kept.back());
            kept.pop_back();
        }
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        DxFixture::TearDown();
    }
    template <class H>
    H Keep(H h) {
        kept.push_back(h);
        return h;
    }
    // A square of half-size 1 facing the camera at distance d (vertex format `format`).
    HGrGeoset Square(f32 d, u32 format = 0x101, const u32* colours = nullptr) {
        std::vector<u8> v;
        const f32 corners[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};
        for (u32 k = 0; k < 4; k++) {
            const f32 p[3] = {d, corners[k][0], corners[k][1]};
            v.insert(v.end(), (const u8*)p, (const u8*)p + 12);
            if (format & 0x4) {
                const f32 n[3] = {-1, 0, 0};
                v.insert(v.end(), (const u8*)n, (const u8*)n + 12);
            }
            if (format & 0x8) v.insert(v.end(), (const u8*)&colours[k], (const u8*)&colours[k] + 4);
            if (format & 0x100) v.insert(v.end(), (const u8*)&corners[k][2], (const u8*)&corners[k][2] + 8);
        }
        const u16 idx[6] = {0, 1, 2, 2, 1, 3};
        return Keep(GrGeosetCreate(4, format, v.data(), 6, idx, 0));
    }
    HGrTexture Solid(u32 colour) {
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        void* levels[IMG_MAX_LEVELS];
        ImgChainLevels(block, levels);
        for (u32 i = 0; i < 16; i++) memcpy((u8*)levels[0] + 4 * i, &colour, 4);
        HGrTexture t = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0);
        GrImageFree(block);
        return Keep(t);
    }
    HGrMaterial Material(HGrTexture t, u32 op = 0, u32 flags = 0) {
        return Keep(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, flags, 0));
    }
    HGrModel Model(HGrGeoset g, HGrMaterial m, u32 colour = 0xFFFFFFFF) {
        HGrModel h = Keep(GrModelCreate(1, &g, &m, nullptr, &colour));
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        GrModelSetTransform(h, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetTransformCurrent(h);
        return h;
    }
    std::vector<u32> Frame(std::vector<HGrModel> models, u32 clear = 0xFF000000) {
        GrDeviceClear(dev, 3, &clear);
        if (!models.empty()) GrDeviceRenderModels(dev, (u32)models.size(), models.data(), 0);
        return Capture();
    }
    u32 Centre(const std::vector<u32>& px) { return px[(H / 2) * W + W / 2]; }
    static bool Near(u32 a, u32 b, u32 tolerance = 4) {
        for (u32 s = 0; s < 24; s += 8) {
            i32 d = (i32)(a >> s & 255) - (i32)(b >> s & 255);
            if (d < -(i32)tolerance || d > (i32)tolerance) return false;
        }
        return true;
    }
};

TEST_F(DxDrawTest, ClearAndATexturedSquare) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    std::vector<u32> px = Frame({}, 0xFF204060);
    EXPECT_TRUE(Near(px[0], 0xFF204060)) << std::hex << px[0];
    EXPECT_TRUE(Near(Centre(px), 0xFF204060));
    HGrModel m = Model(Square(4), Material(Solid(0xFF3070B0)));
    px = Frame({m});
    EXPECT_TRUE(Near(Centre(px), 0xFF3070B0)) << std::hex << Centre(px);
    EXPECT_TRUE(Near(px[0], 0xFF000000)) << std::hex << px[0];
}

}  // namespace
