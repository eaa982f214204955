// Direct3D 8 lights and vertex format codes.
#include <gtest/gtest.h>

#include <string.h>

#include "Dx8/DxFvf.h"
#include "Dx8/DxLight.h"
#include "Dx8/DxTestDevice.h"
#include "Host/Gfx/HostGfxInt.h"
#include "Support/TestAssert.h"

namespace {

DdiSetLight Light(u32 slot, u32 type, float start, float end) {
    DdiSetLight r{};
    r.h = {sizeof(DdiSetLight), DDI_OP_SET_LIGHT};
    r.slot = slot;
    r.type = type;
    r.diffuse[0] = 0.25f;  // blue
    r.diffuse[2] = 1;      // red
    r.vector[2] = 1;
    r.rangeStart = start;
    r.rangeEnd = end;
    return r;
}

class DxLightTest : public DxRecordFixture {};

TEST_F(DxLightTest, AttenuationAndRangeByTypeAndRangeStart) {
    struct Case {
        const char* what;
        u32 type;
        float start, end;
        u32 d3dType;
        float att0, att1, range;
    };
    const Case cases[] = {
        {"directional", 0, 0, 64, D3DLIGHT_DIRECTIONAL, 1, 0, 1e19f},
        {"point without a range", 1, 1e19f, 1e20f, D3DLIGHT_POINT, 1, 0, 1e19f},
        {"point, range 0-64", 1, 0, 64, D3DLIGHT_POINT, 0, 0.5f, 64},
        {"point with a range end beyond the far limit", 1, 0, 1e20f, D3DLIGHT_POINT, 0, 32 / 1e20f, 1e19f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DdiSetLight r = Light(3, c.type, c.start, c.end);
        ASSERT_EQ(SetLightSlot(dev, &r), DDI_OK);
        D3DLIGHT9 got = dev->device->engine->impl->lights[3].light;
        EXPECT_EQ(got.Type, c.d3dType);
        EXPECT_FLOAT_EQ(got.Attenuation0, c.att0);
        EXPECT_FLOAT_EQ(got.Attenuation1, c.att1);
        EXPECT_EQ(got.Attenuation2, 0.0f);
        EXPECT_FLOAT_EQ(got.Range, c.range);
        // Colours reordered to red, green, blue; no shine.
        EXPECT_EQ(got.Diffuse.r, 1.0f);
        EXPECT_EQ(got.Diffuse.b, 0.25f);
        EXPECT_EQ(got.Shine.r, 0.0f);
        EXPECT_EQ(dev->light.lights[3].diffuse[0], 1.0f);
    }
    // SetLight forgets the light constants built for its slot.
    dev->light.constantMask = 0xF;
    DdiSetLight r = Light(2, 1, 0, 8);
    SetLightSlot(dev, &r);
    EXPECT_EQ(dev->light.constantMask, 0xBu);
}

TEST_F(DxLightTest, SlotBeyond31IsFatalAndLostDevicesWait) {
    DdiSetLight r = Light(32, 0, 0, 1);
    EXPECT_ED_ASSERT_IN(SetLightSlot(dev, &r), "DxLight.cpp");
    r = Light(1, 0, 0, 1);
    dev->lost = 1;
    EXPECT_EQ(SetLightSlot(dev, &r), (u32)DDI_ERR_DEVICE_LOST);
    dev->lost = 0;
    // Compatibility flag 0x1000000: view and projection to identity first.
    dev->adapter.compat = 0x1000000;
    D3DMATRIX m = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
    dev->device->SetTransform(D3DTS_VIEW, &m);
    ASSERT_EQ(SetLightSlot(dev, &r), DDI_OK);
    dev->device->GetTransform(D3DTS_VIEW, &m);
    EXPECT_EQ(m.m[0][0], 1.0f);
}

TEST(DxFvfTest, CodesAndStridesOfCoreFormats) {
    struct Case {
        u32 core, code, stride;
    };
    const Case cases[] = {
        {0x1, 0x2, 12},                 // position
        {0x3, 0x6 | 0x1000, 16},        // position with a blend index
        {0x5 | 0x100, 0x12 | 0x100, 32},  // normal, one set
        {0x9 | 0x300, 0x42 | 0x200, 32},  // colour, two sets
        {0xD | 0x100, 0x52 | 0x100, 36},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DxFvfToDirect3D(c.core), c.code) << std::hex << c.core;
        EXPECT_EQ(DxFvfStride(c.code), c.stride) << std::hex << c.core;
    }
    for (u32 frame : {0x10u, 0x20u, 0x40u}) EXPECT_ED_ASSERT_IN(DxFvfToDirect3D(0x5 | frame), "DxFvf.cpp");
}

}  // namespace
