// A small scene for pixel tests of the Direct3D 9 back end: a camera at the origin looking
// along +x with z up, quads of half-size 1 facing it, textures of given texels, models
// submitted through the core's render calls, and the frame read back.
#pragma once
#include <math.h>
#include <string.h>

#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9TestUtil.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"

class Dx9SceneFixture : public Dx9Fixture {
protected:
    static constexpr f32 kFov = 1.5f;  // horizontal field of view
    std::vector<Handle> handles;       // closed in reverse order

    void SetUp() override {
        Dx9Fixture::SetUp();
        Open();
        GrDeviceSetDefault(dev);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 100, (f32)W / (f32)H);
    }
    void TearDown() override {
        for (size_t i = handles.size(); i-- > 0;) HandleClose(handles[i]);
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        Dx9Fixture::TearDown();
    }
    Handle Keep(Handle h) {
        handles.push_back(h);
        return h;
    }
    // A quad in the y-z plane, texture coordinates 0..1 (u along +y, v along -z), normals
    // towards the camera; with colours (0xAARRGGBB, corners (-y,-z), (-y,+z), (+y,-z),
    // (+y,+z)) a vertex colour instead of the normal.
    HGrGeoset Quad(const u32* colours = nullptr) {
        const f32 corner[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};  // y, z, u, v
        std::vector<u8> v;
        auto put = [&](const void* p, size_t n) { v.insert(v.end(), (const u8*)p, (const u8*)p + n); };
        for (u32 i = 0; i < 4; i++) {
            const f32 pos[3] = {0, corner[i][0], corner[i][1]}, normal[3] = {-1, 0, 0};
            put(pos, sizeof pos);
            if (colours) put(&colours[i], 4);
            else put(normal, sizeof normal);
            put(&corner[i][2], 8);
        }
        const u16 idx[6] = {0, 1, 2, 2, 1, 3};
        return Keep(GrGeosetCreate(4, colours ? 0x109 : 0x105, v.data(), 6, idx, 0));
    }
    // A 4 x 4 texture; texel (x, y) has the colour texel(x, y).
    template <class F>
    HGrTexture Texture(F texel) {
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(block, table);
        for (u32 y = 0; y < 4; y++)
            for (u32 x = 0; x < 4; x++) {
                u32 c = texel(x, y);
                memcpy((u8*)table[0] + 4 * (4 * y + x), &c, 4);
            }
        HGrTexture t = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0);
        GrImageFree(block);
        return Keep(t);
    }
    HGrTexture Solid(u32 colour) {
        return Texture([colour](u32, u32) { return colour; });
    }
    // A one-stage material: stage op, stage flags and creation flags.
    HGrMaterial Material(HGrTexture t, u32 op, u32 stageFlags = 0, u32 flags = 0) {
        return Keep(GrMaterialCreate(1, &t, &op, stageFlags ? &stageFlags : nullptr, nullptr, nullptr, flags, 0));
    }
    // A model at `at`, turned by `turn` radians about the z axis; `normal`, when given,
    // receives where the turn takes the direction (-1, 0, 0).
    HGrModel ModelAt(GrVec3 at, HGrGeoset geoset, HGrMaterial m, f32 turn = 0, GrVec3* normal = nullptr) {
        u32 colour = 0xFFFFFFFF;
        HGrModel h = Keep(GrModelCreate(1, &geoset, &m, nullptr, &colour));
        GrTransPush(GR_STACK_WORLD);
        const GrVec3 axis = {0, 0, 1};
        GrTransTranslate(GR_STACK_WORLD, &at);
        if (turn != 0) GrTransRotate(GR_STACK_WORLD, &axis, turn);
        if (normal) {
            *normal = {-1, 0, 0};
            GrTransTransformVectors(GR_STACK_WORLD, 0, 1, normal);
        }
        GrModelSetTransform(h, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetTransformCurrent(h);
        return h;
    }
    // Clears, draws the models and reads the frame back.
    std::vector<u32> Frame(std::vector<HGrModel> models, u32 clear = 0xFF000000) {
        GrDeviceClear(dev, 3, &clear);
        GrDeviceRenderModels(dev, (u32)models.size(), models.data(), 0);
        return Capture();
    }

public:
    // Half the width in pixels that a half-size 1 covers at distance d.
    static f32 HalfExtent(f32 d) { return (f32)W / 2 / (d * tanf(kFov / 2)); }
    // Red, green and blue each within tolerance.
    static bool NearRgb(u32 a, u32 b, i32 tolerance = 3) {
        for (u32 s = 0; s < 24; s += 8) {
            i32 d = (i32)(a >> s & 255) - (i32)(b >> s & 255);
            if (d < -tolerance || d > tolerance) return false;
        }
        return true;
    }
    // 0xFF, red, green, blue from components in 0..1 (clamped).
    static u32 Rgb(const f32 c[3]) {
        u32 out = 0xFF000000;
        for (u32 i = 0; i < 3; i++) out |= (u32)lrintf(fminf(fmaxf(c[i], 0), 1) * 255) << (16 - 8 * i);
        return out;
    }
};
