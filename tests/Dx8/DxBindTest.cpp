// The Direct3D 8 runtime binding: the adapter table with its capability and compatibility
// flags on configurable adapters, the video-memory estimate, the probes and user counting.
#include <gtest/gtest.h>

#include "Dx8/DxBind.h"
#include "Dx9/Dx9Bind.h"
#include "Support/TestAssert.h"

namespace {

// Loads the Direct3D 8 runtime binding against adapters described in code and checks what it
// derives from them. A test shapes one or more HostGfxAdapterProfile values, installs them with
// HostGfxSetAdapters, and reads the result through DxGet and DxGetAdapter or through the
// enumeration records. The binding keeps its table, user count and memory estimate in process-wide
// state, so a test that changes the adapters midway first calls DxBindResetForTests. The driver
// rules are also checked directly through DxRuleFlags, with no adapter involved.
class DxBindTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostGfx8ResetForTests();
        DxBindResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);  // listed in no row of the system table
    }
    void TearDown() override {
        DxBindResetForTests();
        Dx9BindResetForTests();
        HostGfx8ResetForTests();
    }
    // Only the three identifier fields differ from the default adapter, so a changed result comes
    // from the chip and driver rules unless the test also edits the capabilities.
    static HostGfxAdapterProfile Chip(u32 vendor, u32 device, u64 driver) {
        HostGfxAdapterProfile p = HostGfxDefaultProfile();
        p.identifier.VendorId = vendor;
        p.identifier.DeviceId = device;
        p.identifier.DriverVersion = driver;
        return p;
    }
    // DxGet comes first because it loads the binding; it takes no user count. The checks are
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value; after
    // a failure the caller gets whatever is in the zeroed struct.
    static DxAdapter Adapter(u32 index = 0) {
        DxAdapter a{};
        EXPECT_NE(DxGet(), nullptr);
        EXPECT_EQ(DxGetAdapter(index, &a), 1u);
        return a;
    }
    // Outputs left null are simply not asked for, which suits the tests that look only at the
    // result code.
    static u32 EnumAdapter(u32 index, u32* caps = nullptr, u32* memory = nullptr, wchar* name = nullptr,
                           u32 chars = 0) {
        DdiEnumAdapter rec{};
        rec.h = {sizeof rec, DDI_OP_ENUM_ADAPTER};
        rec.adapter = index;
        rec.flags = caps;
        rec.videoMemory = memory;
        rec.name = name;
        rec.nameChars = chars;
        return DxEnumAdapter(&rec);
    }
};

TEST_F(DxBindTest, CapsOfTheDefaultAdapter) {
    // Shader model 2 hardware as Direct3D 8 sees it: vertex shaders 1.1, pixel shaders 1.4.
    DxAdapter a = Adapter();
    // The multisample bits 0x400 to 0x2000 are missing here, and the comparison is exact, so an
    // extra bit fails as surely as a lost one.
    const u32 want = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x4000 | 0x8000 |
                     0x400000 | 0x800000 | 0x1000000 | 0x2000000;
    EXPECT_EQ(a.caps, want);
    EXPECT_EQ(a.compat, 0u);
    EXPECT_EQ(a.vsConstants, 128u);
    EXPECT_EQ(a.textureStages, 8u);
    EXPECT_EQ(a.clipPlanes, 6u);
    EXPECT_EQ(a.pixelShaderVersion, D3DPS_VERSION(1, 4));
    EXPECT_EQ(a.classValueA, 1u);
    EXPECT_EQ(a.classValueB, 1u);
    EXPECT_EQ(a.chipName[0], 0);
    EXPECT_EQ(a.videoMemory, 128u << 20);
}

TEST_F(DxBindTest, CapsFollowTheDeviceCapabilities) {
    // Bits in neither mask go unchecked, so a row names only what its change should affect. The
    // shape is a plain function pointer, so its lambdas cannot capture anything.
    struct Case {
        const char* what;
        void (*shape)(HostGfxAdapterProfile& p);
        u32 present, absent;
    };
    // In multiSampleMask, bit n stands for n samples: 1 << 2 | 1 << 4 gives 0x400 and 0x1000,
    // while 0x800 and 0x2000 stay clear.
    const Case cases[] = {
        {"no pixel shaders takes the vertex shaders too",
         [](HostGfxAdapterProfile& p) { p.caps.PixelShaderVersion = 0; }, 0, 0x8000 | 0x800000 | 0x400000},
        {"vertex shaders 1.0 are not enough",
         [](HostGfxAdapterProfile& p) { p.caps.VertexShaderVersion = D3DVS_VERSION(1, 0); }, 0, 0x800000 | 0x400000},
        {"no window rendering", [](HostGfxAdapterProfile& p) { p.d3d8Caps2 = 0; }, 0, 0x2000000},
        {"no UBYTE4 elements", [](HostGfxAdapterProfile& p) { p.d3d8VertexProcessingCaps = 0x80; }, 0, 0x1000000},
        {"anisotropy of 8 taps", [](HostGfxAdapterProfile& p) { p.caps.MaxAnisotropy = 8; }, 0x2 | 0x4, 0x8},
        {"power-of-two textures only",
         [](HostGfxAdapterProfile& p) { p.caps.TextureCaps = D3DPTEXTURECAPS_POW2; }, 0, 0x4000},
        {"any texture size", [](HostGfxAdapterProfile& p) { p.caps.TextureCaps = 0; }, 0x4000, 0},
        {"no transform and lighting", [](HostGfxAdapterProfile& p) { p.caps.DevCaps = D3DDEVCAPS_HWRASTERIZATION; },
         0x80, 0x100},
        {"multisampling of 2 and 4 samples", [](HostGfxAdapterProfile& p) { p.multiSampleMask = 1 << 2 | 1 << 4; },
         0x400 | 0x1000, 0x800 | 0x2000},
    };
    for (const Case& c : cases) {
        DxBindResetForTests();
        HostGfxAdapterProfile p = HostGfxDefaultProfile();
        c.shape(p);
        HostGfxSetAdapters({p});
        DxAdapter a = Adapter();
        EXPECT_EQ(a.caps & c.present, c.present) << c.what;
        EXPECT_EQ(a.caps & c.absent, 0u) << c.what;
        // The constant count must follow bit 0x800000 in each row, including those where losing
        // pixel shaders took the vertex shaders away.
        EXPECT_EQ(a.vsConstants, (a.caps & 0x800000) ? 128u : 0u) << c.what;
    }
}

TEST_F(DxBindTest, DriverTableByFamilyClassSystemAndVersion) {
    struct Case {
        u32 family, cls, os;
        u64 driver;
        u32 want;
    };
    const u64 late = Dx9DriverVersion(6, 14, 10, 9000);
    // Flags from several matching rules are combined: class 46 with driver 5672 has the family's
    // 0x800000, the driver range's 0x200000, and 0x8 and 0x200 besides. Driver 5.13.1.1240 lacks
    // 0x200000, so that range has a lower end too.
    const Case cases[] = {
        // NVIDIA: every driver gets 0x800000; 6.14.10.6176 is still below the 0x200000 range end.
        {6, 0, 0, Dx9DriverVersion(6, 14, 10, 6176), 0x800000 | 0x200000},
        {6, 0, 0, Dx9DriverVersion(6, 14, 10, 6177), 0x800000},
        {6, 0, 0, Dx9DriverVersion(5, 13, 1, 1240), 0x800000 | 0x2000 | 0x400000 | 0x100},
        {6, 43, 0, late, 0x800000 | 0x100000 | 0x400 | 0x1},
        {6, 46, 0, Dx9DriverVersion(6, 14, 10, 5672), 0x800000 | 0x8 | 0x200 | 0x200000},
        {6, 0, 3, late, 0x800000 | 0x2},
        // Intel: every chip skips the slow-frame read-back.
        {4, 30, 0, late, 0x80 | 0x2000040 | 0x8000000},
        {4, 27, 0, late, 0x80 | 0x1000 | 0x4000000},
        {3, 13, 0, Dx9DriverVersion(6, 14, 10, 6100), 0x10 | 0x40 | 0x200000},
        {3, 0, 1, Dx9DriverVersion(4, 14, 1, 512), 0x8800},
        {3, 8, 0, late, 0x4000},
        {0, 0, 0, late, 0},
    };
    // The whole word is compared, so a rule that matches wrongly is caught as well. std::hex comes
    // after the first three numbers, leaving only the driver in hexadecimal.
    for (const Case& c : cases)
        EXPECT_EQ(DxRuleFlags(c.family, c.cls, c.os, c.driver), c.want)
            << c.family << "/" << c.cls << "/" << c.os << std::hex << " driver " << c.driver;
}

TEST_F(DxBindTest, CompatibilityFlagsShapeTheAdapter) {
    // Intel 0x2582 (class 30): software vertex processing, hardware transform and vertex
    // shaders forced on, 64 MB of video memory whatever the system reports.
    HostGfxAdapterProfile intel = Chip(0x8086, 0x2582, Dx9DriverVersion(6, 14, 10, 4000));
    // With shaders and hardware transform removed from the device, bits 0x800000 and 0x100 in the
    // caps below can only come from the compatibility flags.
    intel.caps.VertexShaderVersion = 0;
    intel.caps.DevCaps = D3DDEVCAPS_HWRASTERIZATION;
    // ATI 0x4337 is class 10, not 11; a second adapter shares the first one's estimate.
    HostGfxAdapterProfile ati = Chip(0x1002, 0x4337, Dx9DriverVersion(6, 14, 10, 6200));
    HostGfxSetAdapters({intel, ati});
    DxAdapter a = Adapter(0);
    EXPECT_EQ(a.compat, 0x2000040u | 0x8000000u | 0x80u);
    EXPECT_EQ(a.caps & 0x800100, 0x800100u);
    EXPECT_EQ(a.caps & 0x400000, 0x400000u);
    EXPECT_EQ(a.videoMemory, 64u << 20);
    EXPECT_EQ(a.classValueA, 1u);
    EXPECT_EQ(a.chipName[0], 'i');
    DxAdapter b = Adapter(1);
    EXPECT_EQ(b.compat & 0x40, 0x40u);  // the class-10 rule of this driver range
    // The profile keeps the default memory, which alone would give 128 MB; 64 MB shows the first
    // adapter's forced figure being reused.
    EXPECT_EQ(b.videoMemory, 64u << 20);
    EXPECT_EQ(b.chipName[0], 'a');

    // The multisample bits vanish with compat 0x200.
    DxBindResetForTests();
    HostGfxAdapterProfile nv = Chip(0x10DE, 0x0040, Dx9DriverVersion(6, 14, 10, 5670));
    // Bits 1 to 8 are set, so without the flag this mask would yield multisample bits, as the 2
    // and 4 sample case above does.
    nv.multiSampleMask = 0x1FE;
    HostGfxSetAdapters({nv});
    a = Adapter();
    EXPECT_EQ(a.compat & 0x200, 0x200u);
    EXPECT_EQ(a.caps & 0x3C00, 0u);
}

TEST_F(DxBindTest, AdaptersWithoutHardwareRasterizationAreLeftOut) {
    HostGfxAdapterProfile soft = HostGfxDefaultProfile();
    soft.caps.DevCaps = 0;
    soft.caps.MaxUserClipPlanes = 0;
    HostGfxAdapterProfile hard = HostGfxDefaultProfile();
    hard.caps.MaxUserClipPlanes = 0;
    HostGfxSetAdapters({soft, hard});
    // The table holds one entry for two host adapters, so index 1 is already past its end.
    EXPECT_EQ(EnumAdapter(1), (u32)DDI_ERR_NO_DEVICE);
    u32 caps = 0, memory = 0;
    wchar name[8] = {};
    // The limit of 5 characters includes the terminator, which leaves four letters of the name.
    ASSERT_EQ(EnumAdapter(0, &caps, &memory, name, 5), (u32)DDI_OK);
    DxAdapter a = Adapter(0);
    // The ordinal is the host's number for the adapter, not the table index: the hardware adapter
    // is entry 0 here but host adapter 1.
    EXPECT_EQ(a.ordinal, 1u);
    EXPECT_EQ(a.compat & 0x1, 0x1u);  // no user clip planes
    EXPECT_EQ(caps, a.caps);
    EXPECT_EQ(memory, a.videoMemory);
    EXPECT_EQ(std::u16string((const char16_t*)name), u"Mesa");

    DxBindResetForTests();
    HostGfxSetAdapters({soft});
    EXPECT_EQ(EnumAdapter(0), (u32)DDI_ERR_NO_DEVICE);
}

TEST_F(DxBindTest, VideoMemoryEstimate) {
    // The diagnostic provider first, DirectDraw when it gives nothing; made once per process
    // and kept through later loads.
    HostGfxAdapterProfile p = HostGfxDefaultProfile();
    p.videoMemory = 96u << 20;
    HostGfxSetAdapters({p});
    EXPECT_EQ(Adapter().videoMemory, 96u << 20);
    // Adapter() has loaded the binding without counting a user. This acquire makes the count 1, so
    // the release that follows brings it to 0 and unloads.
    ASSERT_EQ(DxAcquire(), 1u);
    DxRelease();  // unloads
    p.videoMemory = 32u << 20;
    HostGfxSetAdapters({p});
    EXPECT_EQ(Adapter().videoMemory, 96u << 20);

    // Unlike an unload, this reset also forgets the estimate, so the 32 MB set above can now show.
    DxBindResetForTests();
    p.dxDiagAnswers = false;
    HostGfxSetAdapters({p});
    EXPECT_EQ(Adapter().videoMemory, 32u << 20);

    DxBindResetForTests();
    p.directDrawAnswers = false;
    HostGfxSetAdapters({p});
    EXPECT_EQ(Adapter().videoMemory, 0u);

    // A card of 8 GB: the figure in MB times 2^20 no longer fits, and is held at 4095 MB
    // rather than wrapping to 0.
    DxBindResetForTests();
    p = HostGfxDefaultProfile();
    // The literal must be 64 bits wide, as 8 << 30 is 2^33. The expected 4095 << 20 is 0xFFF00000,
    // the largest whole number of megabytes a u32 can hold.
    p.videoMemory = 8ull << 30;
    HostGfxSetAdapters({p});
    EXPECT_EQ(Adapter().videoMemory, 4095u << 20);
}

TEST_F(DxBindTest, EnumModeReportsBitsByFormat) {
    HostGfxAdapterProfile p = HostGfxDefaultProfile();
    p.modes = {{800, 600, 75, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
    HostGfxSetAdapters({p});
    struct Case {
        u32 adapter, mode, result, width, height, bits, refresh;
    };
    // The two host modes are listed once for each of two formats, making four entries: index 3 is
    // the second mode of the second format, and 4 is out of range. X8R8G8B8 counts as 24 bits
    // because its unused byte is left out.
    const Case cases[] = {
        {0, 0, DDI_OK, 800, 600, 24, 75},  // X8R8G8B8
        {0, 1, DDI_OK, 1024, 768, 24, 60},
        {0, 3, DDI_OK, 1024, 768, 16, 60},  // the same mode in R5G6B5
        {0, 4, DDI_ERR_MODE_RANGE, 0, 0, 0, 0},
        {1, 0, DDI_ERR_NO_DEVICE, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Zeroed for each row because the refused rows expect 0 in all four outputs.
        u32 w = 0, h = 0, bits = 0, refresh = 0;
        DdiEnumMode rec{};
        rec.h = {sizeof rec, DDI_OP_ENUM_MODE};
        rec.adapter = c.adapter;
        rec.mode = c.mode;
        rec.width = &w;
        rec.height = &h;
        rec.bitsPerPixel = &bits;
        rec.refreshRate = &refresh;
        EXPECT_EQ(DxEnumMode(&rec), c.result) << c.adapter << "/" << c.mode;
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(bits, c.bits) << c.mode;
        EXPECT_EQ(refresh, c.refresh);
    }
}

TEST_F(DxBindTest, UsersAreCountedEvenWithoutARuntime) {
    HostGfx8SetAvailable(false);
    // The result says whether the runtime loaded, not whether the user was counted, so a caller
    // that gets 0 still owes a DxRelease.
    EXPECT_EQ(DxAcquire(), 0u);
    EXPECT_EQ(DxBindRefCount(), 1u);
    EXPECT_EQ(DxGet(), nullptr);
    EXPECT_EQ(EnumAdapter(0), (u32)DDI_ERR_NO_RUNTIME);
    // A failed load is tried again.
    HostGfx8SetAvailable(true);
    // The retry needs no new acquire; the count is still 1 from the failed one, and the single
    // release below balances it.
    EXPECT_NE(DxGet(), nullptr);
    DxRelease();
    EXPECT_EQ(DxBindRefCount(), 0u);
    EXPECT_ED_ASSERT_IN(DxRelease(), "DxBind");
}

TEST_F(DxBindTest, FailedIdentifierIsFatal) {
    HostGfxInjectFailure("GetAdapterIdentifier", E_FAIL);
    // While this object lives, a failed assertion arrives as an EdAssertion exception, which the
    // handler below inspects.
    EdAssertCatcher catcher;
    try {
        DxGet();
        ADD_FAILURE() << "no assertion";
    } catch (const EdAssertion& a) {
        // 0x80004005 is the injected E_FAIL, so the assertion text carries the runtime's own
        // result code.
        EXPECT_EQ(a.expression, "!FAILED(result), result = 0x80004005");
        EXPECT_EQ(a.file, "DxBind.cpp");
    }
}

}  // namespace
