// The runtime binding, the adapter table and the compatibility tables.
#include <gtest/gtest.h>

#include <vector>

#include "Dx9/Dx9Bind.h"
#include "Support/TestAssert.h"

namespace {

// Checks how the runtime's adapters become the back end's adapter table. A test describes adapters
// as profiles, hands them to the runtime, loads the binding through Dx9Get or Dx9Acquire, and
// reads records back, so profiles and the system version word have to be in place before the load.
// The binding keeps its references and video memory figure for the whole process; the fixture
// resets it around each test, and loops reset it again between cases.
class Dx9BindTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);  // listed in no row of the system table
    }
    // Goes in the opposite order to SetUp: the binding is dropped before the runtime it was loaded
    // from is reset.
    void TearDown() override {
        Dx9BindResetForTests();
        HostGfxResetForTests();
    }
    // Starts from the default profile, so what a test sees differ comes from the ids and the
    // driver.
    static HostGfxAdapterProfile Chip(u32 vendor, u32 device, u64 driver) {
        HostGfxAdapterProfile p = HostGfxDefaultProfile();
        p.identifier.VendorId = vendor;
        p.identifier.DeviceId = device;
        p.identifier.DriverVersion = driver;
        return p;
    }
    // Loads the table if needed. A failure is reported but still returns the zeroed record, since
    // a function with a result cannot use ASSERT.
    static Dx9Adapter Adapter(u32 index = 0) {
        Dx9Adapter a{};
        EXPECT_NE(Dx9Get(), nullptr);
        EXPECT_EQ(Dx9GetAdapter(index, &a), 1u);
        return a;
    }
};

TEST_F(Dx9BindTest, ChipLookupTakesTheFirstMatchingRow) {
    struct Case {
        u32 vendor, device, family, cls;
    };
    // The vendor gives the family and the device range gives the class, and either can be missing.
    // 0x0324 and 0x0325 stand on both sides of a range border and give classes 47 and 48.
    const Case cases[] = {
        {0x1002, 0x4337, 3, 10},  // overlapping ranges: the earlier row wins
        {0x1002, 0x5150, 3, 16},  {0x1002, 0x5157, 3, 15}, {0x1002, 0x515A, 3, 13},
        {0x10DE, 0x031A, 6, 46},  {0x10DE, 0x0324, 6, 47}, {0x10DE, 0x0325, 6, 48},
        {0x1002, 0x9999, 3, 0},   // unknown device of a known vendor: the family, no class
        {0x1023, 0x9880, 9, 0},   // the class-57 row never matches
        {0x12D2, 0x0019, 6, 38},  {0xABCD, 0x0001, 0, 0},
    };
    for (const Case& c : cases) {
        Dx9Chip chip = Dx9ChipLookup(c.vendor, c.device);
        EXPECT_EQ(chip.family, c.family) << std::hex << c.vendor << ":" << c.device;
        EXPECT_EQ(chip.cls, c.cls) << std::hex << c.vendor << ":" << c.device;
    }
}

TEST_F(Dx9BindTest, RulesMatchFamilyClassSystemAndDriverRange) {
    struct Case {
        u32 family, cls, os;
        u64 driver;
        u32 want;
    };
    const u64 any = Dx9DriverVersion(6, 14, 10, 9000);
    // The flags of the matching rows are combined, and each row has its own driver range. Class 46
    // has 0x8 and 0x200 with build 5672 and loses both at 5673, while 0x1000000 and 0x400000 stay.
    // A system rule needs no family: system 3 alone gives 0x10800.
    const Case cases[] = {
        // NVIDIA family rule without class, old driver: D16 windows, rt depth, ...
        {6, 0, 0, Dx9DriverVersion(5, 13, 1, 1240), 0x4000 | 0x100 | 0x800000 | 0x1000000},
        // The end of a range is not part of it.
        {6, 0, 0, Dx9DriverVersion(5, 13, 1, 1241), 0x4000 | 0x800000 | 0x1000000},
        {6, 46, 0, Dx9DriverVersion(6, 14, 10, 5672), 0x8 | 0x200 | 0x1000000 | 0x400000},
        {6, 46, 0, Dx9DriverVersion(6, 14, 10, 5673), 0x1000000 | 0x400000},
        {6, 0, 6, any, 0x1000000 | 0x2000},
        {4, 30, 0, any, 0x80 | 0x4000040 | 0x10000000},
        {3, 13, 0, Dx9DriverVersion(6, 14, 10, 6100), 0x10 | 0x40 | 0x400000},
        {3, 0, 2, Dx9DriverVersion(4, 14, 1, 512), 0x10800},
        {0, 0, 3, 0, 0x10800},
        {0, 0, 0, any, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dx9RuleFlags(c.family, c.cls, c.os, c.driver), c.want)
            << c.family << "/" << c.cls << "/" << c.os << std::hex << " driver " << c.driver;
    // The low byte is the major version and the next one the minor: 0x0A04 is 4.10, Windows 98.
    // 0x0206 is 6.2, which has no code and gives 0.
    EXPECT_EQ(Dx9OsCode(0x0A04), 2u);
    EXPECT_EQ(Dx9OsCode(0xC0000A04), 2u);  // only the low word counts
    EXPECT_EQ(Dx9OsCode(0x0206), 0u);
    // Neither result is 2, so both outputs must have been written.
    u32 a = 2, b = 2;
    Dx9ClassValues(45, &a, &b);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
}

TEST_F(Dx9BindTest, AdapterRecordFromAProfile) {
    HostGfxAdapterProfile p = Chip(0x10DE, 0x0322, Dx9DriverVersion(6, 14, 10, 5670));
    // More than the record takes: 300 is cut to the 256 expected below.
    p.caps.MaxVertexShaderConst = 300;
    HostGfxSetAdapters({p});
    Dx9Adapter a = Adapter();
    EXPECT_EQ(a.vendorId, 0x10DEu);
    EXPECT_EQ(a.deviceId, 0x0322u);
    // Class 47: height haze off, no multisampling, old-driver description flag, always 0x1.
    EXPECT_EQ(a.compat, 0x1u | 0x8 | 0x200 | 0x1000000 | 0x400000);
    // Compared as a whole, so an extra bit fails too. The multisampling bits 0x400 to 0x2000 are
    // absent, in line with the class.
    EXPECT_EQ(a.caps, 0x2000000u | 0x40 | 0x80 | 0x100 | 0x20 | 0x2 | 0x4 | 0x8 | 0x10 | 0x1 | 0x8000 | 0x10000 |
                          0x20000 | 0x800000 | 0x400000 | 0x4000);
    EXPECT_EQ(a.vsConstants, 256u);
    EXPECT_EQ(a.vsConstantsReserved, 128u);
    EXPECT_EQ(a.classValueA, 0u);
    EXPECT_EQ(a.classValueB, 1u);
    // The profile's own description is still the default one, so this name comes from the chip's
    // vendor.
    EXPECT_EQ(std::u16string(a.chipName), u"nvidia");
    EXPECT_EQ(a.videoMemory, 128u << 20);
    EXPECT_EQ(a.textureStages, 8u);
}

TEST_F(Dx9BindTest, CapsFollowShaderVersionsAndCompatibility) {
    struct Case {
        u32 vendor, device;
        u32 vs, ps;
        // Bits named in neither mask are left unchecked, so a row can look at one rule alone.
        u32 wantSet, wantClear;
        u32 versionWord = 0x0106;
    };
    const Case cases[] = {
        // Vertex shaders need pixel shaders 1.1.
        {0x1AF4, 1, D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 0), 0x0, 0x800000 | 0x400000 | 0x8000},
        {0x1AF4, 1, D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 1), 0x800000 | 0x400000 | 0x8000, 0x10000},
        // Intel class 30 assumes vertex shaders 1.1 and takes video memory as 64 MB.
        {0x8086, 0x2582, 0, D3DPS_VERSION(2, 0), 0x800000 | 0x100 | 0x20000, 0},
        // On Windows 98 neither pixel shaders 1.1 nor vertex shaders are used.
        {0x1002, 0x4742, D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 0x10000 | 0x20000, 0x8000 | 0x800000 | 0x400000,
         0x0A04},
        {0x1002, 0x4742, D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 0x8000 | 0x800000, 0},
    };
    for (const Case& c : cases) {
        Dx9BindResetForTests();
        // The version word has to be set before Adapter loads the table, because the system rules
        // go into the caps.
        Dx9SetVersionWordForTests(c.versionWord);
        HostGfxAdapterProfile p = Chip(c.vendor, c.device, Dx9DriverVersion(6, 14, 10, 9000));
        p.caps.VertexShaderVersion = c.vs;
        p.caps.PixelShaderVersion = c.ps;
        HostGfxSetAdapters({p});
        Dx9Adapter a = Adapter();
        EXPECT_EQ(a.caps & c.wantSet, c.wantSet) << std::hex << c.vendor << ":" << c.device;
        EXPECT_EQ(a.caps & c.wantClear, 0u) << std::hex << c.vendor << ":" << c.device;
        // This row's profile reports no vertex shaders and the default 128 MB, so both values come
        // from the class and not from the runtime.
        if (c.vendor == 0x8086) {
            EXPECT_EQ(a.vertexShaderVersion, D3DVS_VERSION(1, 1));
            EXPECT_EQ(a.videoMemory, 64u << 20);
        }
    }
}

TEST_F(Dx9BindTest, MultisamplingBitsAndNonMaskableQualityTables) {
    struct Case {
        u32 vendor, mask, levels, wantCaps;
        u32 quality2;  // quality table entry for level 2, -1 without table
    };
    // Bit n of the mask stands for n samples. One row reports just 8x and still gets 0x400 and
    // 0x1000 through its two non-maskable levels. For vendor 0x10DE one level gives 0x400 and
    // 0x800, and the second adds 0x1000. The quality entry for level 2 also depends on the vendor:
    // 1 there, 0 for the other.
    const Case cases[] = {
        {0x1AF4, 1 << 2 | 1 << 4, 0, 0x400 | 0x1000, ~0u},
        {0x1AF4, 1 << 8, 2, 0x2000 | 0x400 | 0x1000, 0},  // 8x alone still looks for non-maskable
        {0x10DE, 0, 2, 0x400 | 0x800 | 0x1000, 1},
        {0x10DE, 0, 1, 0x400 | 0x800, 1},
        {0x1AF4, 0, 0, 0, ~0u},
    };
    for (const Case& c : cases) {
        Dx9BindResetForTests();
        HostGfxAdapterProfile p = Chip(c.vendor, 0x7777, Dx9DriverVersion(6, 14, 10, 9000));
        p.multiSampleMask = c.mask;
        p.nonMaskableLevels = c.levels;
        HostGfxSetAdapters({p});
        Dx9Adapter a = Adapter();
        EXPECT_EQ(a.caps & 0x3C00, c.wantCaps) << std::hex << c.vendor << " " << c.mask;
        if (c.quality2 == ~0u) {
            EXPECT_EQ(a.qualityTable, nullptr);
        } else {
            // Stops the test here, as the next line reads through the pointer.
            ASSERT_NE(a.qualityTable, nullptr);
            EXPECT_EQ(a.qualityTable[2], c.quality2);
        }
    }
}

TEST_F(Dx9BindTest, VideoMemoryIsAskedOncePerProcess) {
    HostGfxAdapterProfile first = HostGfxDefaultProfile(), second = HostGfxDefaultProfile();
    first.videoMemory = 256u << 20;
    first.dxDiagAnswers = false;  // DirectDraw answers instead
    second.videoMemory = 32u << 20;
    HostGfxSetAdapters({first, second});
    EXPECT_EQ(Adapter(0).videoMemory, 256u << 20);
    // The second adapter's own 32 MB is not asked for.
    EXPECT_EQ(Adapter(1).videoMemory, 256u << 20);
    Dx9BindResetForTests();
    first.directDrawAnswers = false;
    HostGfxSetAdapters({first});
    // With both sources silent the figure is 0, and the adapter is still listed.
    EXPECT_EQ(Adapter(0).videoMemory, 0u);
}

TEST_F(Dx9BindTest, VideoMemoryEstimateOfTheFirstAdapterServesTheProcess) {
    // The figure of the first adapter is every adapter's, even one whose flags would fix it
    // (Intel class 30: 64 MB), and stays through later loads; a flagged first adapter fixes
    // it for those after it. A card of 4 GB or more is held at 4095 MB rather than wrapping.
    HostGfxAdapterProfile plain = HostGfxDefaultProfile();
    plain.videoMemory = 256u << 20;
    const HostGfxAdapterProfile intel = Chip(0x8086, 0x2582, Dx9DriverVersion(6, 14, 10, 9000));
    HostGfxAdapterProfile huge = HostGfxDefaultProfile();
    // The shift needs 64 bits. 8 GB cut to 32 bits would be 0, whereas 4095 MB still fits.
    huge.videoMemory = 8ull << 30;
    struct Case {
        const char* what;
        std::vector<HostGfxAdapterProfile> adapters;
        u32 index, want;
    };
    const Case cases[] = {
        {"flagged after a plain one", {plain, intel}, 1, 256u << 20},
        {"plain after a flagged one", {intel, plain}, 1, 64u << 20},
        {"8 GB", {huge}, 0, 4095u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dx9BindResetForTests();
        HostGfxSetAdapters(c.adapters);
        EXPECT_EQ(Adapter(c.index).videoMemory, c.want);
        // Reading the table takes no reference, and a release without one asserts, so one is taken
        // here just to be dropped.
        ASSERT_EQ(Dx9Acquire(), 1u);
        Dx9Release();  // unbinds; the next load keeps the estimate
        HostGfxSetAdapters({plain});
        // The runtime now offers a plain 256 MB adapter; the flagged and 8 GB cases show that it
        // is not asked again.
        EXPECT_EQ(Adapter(0).videoMemory, c.want);
    }
}

TEST_F(Dx9BindTest, AdaptersWithoutHardwareRasterisingAreNotListed) {
    HostGfxAdapterProfile soft = HostGfxDefaultProfile(), hard = Chip(0x10DE, 0x0040, 0);
    soft.caps.DevCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
    HostGfxSetAdapters({soft, hard});
    ASSERT_NE(Dx9Get(), nullptr);
    EXPECT_EQ(Dx9GetAdapterCount(), 1u);
    // The table closes the gap but the record keeps the runtime's number, so index and ordinal
    // differ once an adapter is left out.
    EXPECT_EQ(Adapter(0).ordinal, 1u);
    Dx9Adapter a;
    EXPECT_EQ(Dx9GetAdapter(1, &a), 0u);
}

TEST_F(Dx9BindTest, EnumRecordsAnswerFromTheTable) {
    u32 flags = 0, memory = 0, width = 0, height = 0, bpp = 0, refresh = 0;
    wchar name[8];
    DdiEnumAdapter ea{};
    ea.h = {sizeof ea, DDI_OP_ENUM_ADAPTER};
    // The count includes the terminator, which leaves seven characters for the name.
    ea.nameChars = 8;
    ea.name = name;
    ea.flags = &flags;
    ea.videoMemory = &memory;
    HostGfxSetAvailable(false);
    EXPECT_EQ(Dx9EnumAdapter(&ea), DDI_ERR_NO_RUNTIME);
    // The failed call above is not remembered: the next one tries to load again.
    HostGfxSetAvailable(true);
    ASSERT_EQ(Dx9EnumAdapter(&ea), DDI_OK);
    EXPECT_EQ(std::u16string(name), u"Mesa Op");  // cut to the characters given
    EXPECT_NE(flags & 0x800000, 0u);
    EXPECT_EQ(memory, 128u << 20);
    ea.adapter = 1;
    EXPECT_EQ(Dx9EnumAdapter(&ea), DDI_ERR_NO_DEVICE);

    DdiEnumMode em{};
    em.h = {sizeof em, DDI_OP_ENUM_MODE};
    em.width = &width;
    em.height = &height;
    em.bitsPerPixel = &bpp;
    em.refreshRate = &refresh;
    em.mode = 1;
    ASSERT_EQ(Dx9EnumMode(&em), DDI_OK);
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);
    // Counts the colour bits, not the 32 bits that a pixel takes.
    EXPECT_EQ(bpp, 24u);  // listed in X8R8G8B8
    EXPECT_EQ(refresh, 60u);
    em.mode = 4;
    EXPECT_EQ(Dx9EnumMode(&em), DDI_ERR_MODE_RANGE);
    // The mode is still out of range; the answer about the adapter shows that it is checked first.
    em.adapter = 3;
    EXPECT_EQ(Dx9EnumMode(&em), DDI_ERR_NO_DEVICE);
}

TEST_F(Dx9BindTest, ReferencesLoadAndUnload) {
    EXPECT_EQ(Dx9Acquire(), 1u);
    EXPECT_EQ(Dx9Acquire(), 1u);
    Dx9Release();
    EXPECT_NE(Dx9GetAdapterCount(), 0u);
    Dx9Release();
    EXPECT_EQ(Dx9GetAdapterCount(), 0u);  // unloaded
    // Both references are gone, so one more release breaks the count.
    EXPECT_ED_ASSERT_IN(Dx9Release(), "Dx9Bind.cpp");
    HostGfxSetAvailable(false);
    EXPECT_EQ(Dx9Acquire(), 0u);  // counted all the same
    EXPECT_EQ(Dx9BindRefCount(), 1u);
    // A failed acquire has to be paired with a release just like a successful one.
    Dx9Release();
    // The assertion names the file passed in, so a failed result is reported at the caller's place
    // and not inside the check.
    EXPECT_ED_ASSERT_IN(Dx9CheckResult(D3DERR_INVALIDCALL, "Dx9Dev.cpp", 7), "Dx9Dev.cpp");
}

}  // namespace
