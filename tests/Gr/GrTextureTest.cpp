// 2D textures through the recording back end: sharing by name and mip flag, file failures
// and the placeholder, reading across frame ends, the work budget, copy on change, changed
// rectangles, blits, level removal, sampling and the back-end services.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Gr/GrDdi.h"
#include "Gr/GrDev.h"
#include "Gr/GrId.h"
#include "Gr/GrImage.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTestUtil.h"
#include "Gr/GrTexture.h"
#include "Img/ImgInternal.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

typedef std::vector<u32> Words;

std::string TexPath(const std::string& name) { return std::string(TestDataRoot()) + "/" + name; }
std::u16string TexName(const std::string& name) { return TestClientPath(TexPath(name)); }
std::string TexAscii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A chain whose level i is filled with the byte fill + i.
void* Chain(ImgFormat f, u32 w, u32 h, u32 levels, u8 fill) {
    const u32 size[2] = {w, h};
    void* block = GrImageAllocate(f, size, levels, nullptr);
    void* table[IMG_MAX_LEVELS];
    u32 n = ImgChainLevels(block, table);
    ImgSize s = {w, h};
    for (u32 i = 0; i < n; i++) memset(table[i], fill + i, (size_t)ImgLevelSize(f, &s, i));
    return block;
}

// A picture file of one level in the format the extension chooses.
void WritePicture(const std::string& name, ImgFormat f, u32 w, u32 h, u8 fill) {
    void* block = Chain(f, w, h, 1, fill);
    void* table[IMG_MAX_LEVELS];
    ImgChainLevels(block, table);
    const u32 size[2] = {w, h};
    ASSERT_EQ(1u, GrImageSave(TexName(name).c_str(), table, nullptr, f, size, 1));
    GrImageFree(block);
}

CIGrTexture2dData* TexData(HGrTexture t) { return static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(t)->data); }
u32 TexId(HGrTexture t) { return IGrTextureGetId(IGrTextureFromHandle(t)); }

struct Described {
    u32 w, h, levels, flags, format;
};
Described Describe(HGrTexture t) {
    Described d;
    u32 size[2];
    DdiTextureDescribe(TexId(t), size, &d.levels, &d.flags);
    d.w = size[0];
    d.h = size[1];
    u32 bits;
    DdiTextureGetFormat(TexId(t), 0, &d.format, &bits);
    return d;
}

// Level 0 of the texture read back through DdiTextureBlt as ARGB 8888.
std::vector<u32> ReadLevel(HGrTexture t, u32 level) {
    Described d = Describe(t);
    u32 w = d.w >> level ? d.w >> level : 1, h = d.h >> level ? d.h >> level : 1;
    std::vector<u32> out(w * h);
    DdiTextureBltDest dest = {out.data(), IMG_FORMAT_ARGB_8888, w * 4, level};
    DdiTextureBlt(TexId(t), &dest);
    return out;
}

HGrTexture Modifiable(u32 w, u32 h, u32 argb) {
    void* block = Chain(IMG_FORMAT_ARGB_8888, w, h, 1, 0);
    void* table[IMG_MAX_LEVELS];
    ImgChainLevels(block, table);
    for (u32 i = 0; i < w * h; i++) ((u32*)table[0])[i] = argb;
    const u32 size[2] = {w, h};
    HGrTexture t = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, GR_TEXTURE_MODIFIABLE);
    GrImageFree(block);
    return t;
}

class GrTextureTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        GrTextureSetFrameBudget(1);
        GrTextureResetWork();
        be.Clear();
    }
    GrDevRecord* Rec() { return GrDevFromHandle(dev); }
    // The device's back end holds the texture, as after drawing with it.
    void Hold(HGrTexture t) {
        Describe(t);
        GrIdMark(Rec()->id, GR_KIND_TEXTURE, TexId(t));
    }
    std::vector<GrTestRecord> Flushed(u32 op) {
        be.Clear();
        GrDevFlush(Rec());
        return be.Ops(op);
    }
};

}  // namespace

TEST_F(GrTextureTest, FileTexturesAreSharedByNameAndMipFlag) {
    WritePicture("shared.bmp", IMG_FORMAT_XRGB_8888, 16, 8, 0x40);
    std::u16string name = TexName("shared.bmp");
    HGrTexture a = Keep(GrTextureLoad(name.c_str(), 0));
    HGrTexture b = Keep(GrTextureLoad(name.c_str(), 0));
    HGrTexture single = Keep(GrTextureLoad(name.c_str(), GR_TEXTURE_ONE_LEVEL));
    HGrTexture own = Keep(GrTextureLoad(name.c_str(), GR_TEXTURE_MODIFIABLE));
    // Same flags: the same handle object; a modifiable load: its own handle object on the
    // same data; without mips: other data.
    EXPECT_EQ(IGrTextureFromHandle(a), IGrTextureFromHandle(b));
    EXPECT_NE(IGrTextureFromHandle(a), IGrTextureFromHandle(own));
    EXPECT_EQ(IGrTextureFromHandle(a)->data, IGrTextureFromHandle(own)->data);
    EXPECT_NE(IGrTextureFromHandle(a)->data, IGrTextureFromHandle(single)->data);
    // A name differing in letter case only is another key (the two hashes differ).
    std::u16string upper = name;
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c -= 32;
    ASSERT_NE(StrHashW(name.c_str()), StrHashW(upper.c_str()));
    WritePicture("SHARED.BMP", IMG_FORMAT_XRGB_8888, 16, 8, 0x40);
    HGrTexture c = Keep(GrTextureLoad(upper.c_str(), 0));
    EXPECT_NE(IGrTextureFromHandle(a)->data, IGrTextureFromHandle(c)->data);

    Described d = Describe(a);
    EXPECT_EQ((Words{16, 8, 5, IMG_FORMAT_XRGB_8888}), (Words{d.w, d.h, d.levels, d.format}));
    d = Describe(single);
    EXPECT_EQ((Words{16, 8, 1, 0x30}), (Words{d.w, d.h, d.levels, d.flags}));
    EXPECT_EQ(0x40404040u & 0xFFFFFF, ReadLevel(a, 0)[5] & 0xFFFFFF);
}

TEST_F(GrTextureTest, BadFilesGiveThePlaceholderAndAreReported) {
    TestWriteFile(TexPath("junk.tga"), "not a picture at all");
    WritePicture("tiny.bmp", IMG_FORMAT_XRGB_8888, 2, 2, 1);
    WritePicture("odd.bmp", IMG_FORMAT_XRGB_8888, 12, 8, 1);
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.tga", "file not found"},
        {"junk.tga", "format unrecognized"},
        {"tiny.bmp", "dimensions too small"},
        {"odd.bmp", "dimensions not a power of two"},
    };
    for (const Case& c : cases) {
        TestLogCapture log;
        std::u16string name = TexName(c.file);
        HGrTexture t = Keep(GrTextureLoad(name.c_str(), 0));
        Describe(t);  // completes a read under way
        std::string text = "Texture '" + TexAscii(name) + "' " + c.message;
        EXPECT_TRUE(log.Has(2, text)) << c.file;
        CIGrTexture2dData* d = TexData(t);
        EXPECT_EQ(0u, d->valid) << c.file;
        Described ds = Describe(t);
        EXPECT_EQ((Words{4, 4, 3, IMG_FORMAT_DXT1}), (Words{ds.w, ds.h, ds.levels, ds.format})) << c.file;
        u8 block[8];
        DdiTextureBltDest dest = {block, IMG_FORMAT_DXT1, 8, 0};
        DdiTextureBlt(TexId(t), &dest);
        EXPECT_EQ(0, memcmp(block, g_grTexturePlaceholder, 8)) << c.file;
    }
    // A missing file's source is gone: loading the name again tries the file again.
    WritePicture("missing.tga", IMG_FORMAT_ARGB_8888, 4, 4, 9);
    std::u16string name = TexName("missing.tga");
    HGrTexture again = Keep(GrTextureLoad(name.c_str(), 0));
    Describe(again);
    EXPECT_EQ(1u, TexData(again)->valid);
}

// A file whose declared size no texture can have is refused before anything is decoded or
// allocated for it: a 31 KB run-length TGA of 2000 x 1000 would need a 2.7 MB chain.
TEST_F(GrTextureTest, SizesNoTextureCanHaveAreRefusedBeforeDecoding) {
    std::vector<u8> tga(18, 0);
    tga[2] = 11;
    ImgWr16(&tga[12], 2000);
    ImgWr16(&tga[14], 1000);
    tga[16] = 8;
    for (u32 i = 0; i < 2000 * 1000 / 128; i++) tga.insert(tga.end(), {0xFF, 0x40});
    TestWriteFile(TexPath("wide.tga"), std::string(tga.begin(), tga.end()));
    std::u16string name = TexName("wide.tga");
    u32 size[2];
    ASSERT_EQ(1u, GrImageProbe((u32)tga.size(), tga.data(), size)) << "a picture the readers take";
    TestLogCapture log;
    HGrTexture t = nullptr;
    ASSERT_TRUE(GrTestWithinHeapLimit(1u << 20, [&] {
        t = Keep(GrTextureLoad(name.c_str(), 0));
        Describe(t);
    }));
    EXPECT_TRUE(log.Has(2, "Texture '" + TexAscii(name) + "' dimensions not a power of two"));
    EXPECT_EQ(0u, TexData(t)->valid);
}

TEST_F(GrTextureTest, ArchiveFilesWaitAndAreDescribedAsThePlaceholder) {
    // A file id of the archive that cannot be opened stays queued, silently.
    TestLogCapture log;
    wchar name[8];
    FileMakeIdName(0x12345, name);
    HGrTexture t = Keep(GrTextureLoad(name, 0));
    for (int i = 0; i < 25; i++) {
        GrTextureResetWork();
        GrTextureFramePasses();
    }
    Described d = Describe(t);
    EXPECT_EQ((Words{4, 4, 1, IMG_FORMAT_DXT1}), (Words{d.w, d.h, d.levels, d.format}));
    EXPECT_EQ(0u, TexData(t)->loaded);
    EXPECT_EQ(1u, TexData(t)->valid);
    EXPECT_EQ(0u, log.Lines().size());
    // A render target without pixels is described with its real size.
    const u32 size[2] = {64, 32};
    HGrTexture target = Keep(GrTextureCreateTarget(size, 1));
    d = Describe(target);
    EXPECT_EQ((Words{64, 32, 1, 0x10130, IMG_FORMAT_ARGB_8888}), (Words{d.w, d.h, d.levels, d.flags, d.format}));
}

TEST_F(GrTextureTest, FilesAreReadAcrossFrameEnds) {
    WritePicture("later.tga", IMG_FORMAT_ARGB_8888, 32, 32, 0x11);
    std::u16string name = TexName("later.tga");
    HGrTexture t = Keep(GrTextureLoad(name.c_str(), 0));
    // The frame-end file pass reads it (each source at most every ten frames).
    for (int frame = 0; frame < 100000 && !TexData(t)->IsReady(); frame++) {
        GrTextureResetWork();
        GrTextureFramePasses();
    }
    ASSERT_EQ(1u, TexData(t)->IsReady());
    EXPECT_EQ(32u, TexData(t)->width);
    EXPECT_EQ(6u, TexData(t)->levels);
}

TEST_F(GrTextureTest, WorkBeyondTheBudgetWaitsForTheNextFrame) {
    HGrTexture t = Keep(Modifiable(8, 8, 0xFF808080));
    CIGrTexture2dData* d = TexData(t);
    // Sixty colour adjustments run at once; the sixty-first is queued.
    for (int i = 0; i < 60; i++) GrTextureAdjustColor(t, 0, 1, 0, 1, 1);
    EXPECT_EQ(nullptr, d->jobHead);
    GrTextureAdjustColor(t, 0, 1, 0, 1, 1);
    GrTextureUnpack(t, 1);
    ASSERT_NE(nullptr, d->jobHead);
    EXPECT_EQ(0u, d->IsReady());
    // Level removal does not wait for the budget but keeps the queue's order.
    GrTextureRemoveLevel(t, 0);
    EXPECT_EQ(8u, d->width);
    GrTextureResetWork();
    GrTextureFramePasses();
    EXPECT_EQ(nullptr, d->jobHead);
    EXPECT_EQ(4u, d->width);
    // An unlimited budget never queues.
    GrTextureSetFrameBudget(0);
    for (int i = 0; i < 100; i++) GrTextureAdjustColor(t, 0, 1, 0, 1, 1);
    EXPECT_EQ(nullptr, d->jobHead);
}

// A request's values reach the colour transform as given: strong ones clamp each channel
// instead of wrapping it (a value of 200 once turned white black).
TEST_F(GrTextureTest, StrongColourAdjustmentsClamp) {
    struct Case {
        const char* what;
        f32 brightness, contrast, value;
        u32 in, want;
    } cases[] = {
        {"value 200, white", 0, 1, 200, 0xFFFFFFFF, 0xFFFFFFFF},
        {"value 200, grey", 0, 1, 200, 0xFF808080, 0xFFFFFFFF},
        {"brightness 200, white", 200, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF},
        {"brightness -200, white", -200, 1, 1, 0xFFFFFFFF, 0xFF000000},
        {"contrast 300, light grey", 0, 300, 1, 0xFFC0C0C0, 0xFFFFFFFF},
    };
    GrTextureSetFrameBudget(0);
    for (const Case& c : cases) {
        HGrTexture t = Keep(Modifiable(8, 8, c.in));
        GrTextureAdjustColor(t, c.brightness, c.contrast, 0, 1, c.value);
        for (u32 level = 0; level < 4; level++) {
            std::vector<u32> px = ReadLevel(t, level);
            for (u32 v : px) ASSERT_EQ(c.want, v) << c.what << ", level " << level;
        }
    }
}

TEST_F(GrTextureTest, BlendingBlitsOfLargeSourcesCostTen) {
    HGrTexture big = Keep(Modifiable(128, 128, 0x80FF0000));
    HGrTexture small = Keep(Modifiable(64, 64, 0x80FF0000));
    HGrTexture dest = Keep(Modifiable(128, 128, 0xFF000000));
    const u32 pos[2] = {0, 0};
    // 5 blends of a large source reach 50, ten of a small one 60: the next blit waits.
    for (int i = 0; i < 5; i++) GrTextureBlt(dest, pos, big, IMG_BLT_BLEND);
    for (int i = 0; i < 10; i++) GrTextureBlt(dest, pos, small, IMG_BLT_BLEND);
    EXPECT_EQ(nullptr, TexData(dest)->jobHead);
    GrTextureBlt(dest, pos, small, 0);
    EXPECT_NE(nullptr, TexData(dest)->jobHead);
    // A source with a queued job makes a blit from it wait as well.
    GrTextureResetWork();
    GrTextureFramePasses();
    EXPECT_EQ(nullptr, TexData(dest)->jobHead);
}

TEST_F(GrTextureTest, ChangesThroughACopiedHandleLeaveTheOriginal) {
    HGrTexture a = Keep(Modifiable(8, 8, 0xFF112233));
    HGrTexture b = Keep(GrTextureCopyHandle(a));
    EXPECT_EQ(TexData(a), TexData(b));
    u32 counter = IGrTextureCloneCounter();
    HGrTexture red = Keep(Modifiable(8, 8, 0xFFFF0000));
    const u32 pos[2] = {0, 0};
    GrTextureBlt(b, pos, red, 0);
    EXPECT_EQ(counter + 1, IGrTextureCloneCounter());
    EXPECT_NE(TexData(a), TexData(b));
    EXPECT_NE(TexId(a), TexId(b));
    EXPECT_EQ(0xFF112233u, ReadLevel(a, 0)[0]);
    EXPECT_EQ(0xFFFF0000u, ReadLevel(b, 0)[63]);
    // The copy is private now: a second change copies nothing.
    GrTextureBlt(b, pos, red, 0);
    EXPECT_EQ(counter + 1, IGrTextureCloneCounter());
    // Without flag 0x40 a copied handle shares the handle object.
    void* block = Chain(IMG_FORMAT_ARGB_8888, 8, 8, 1, 0);
    const u32 size[2] = {8, 8};
    HGrTexture fixed = Keep(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0));
    GrImageFree(block);
    HGrTexture fixedCopy = Keep(GrTextureCopyHandle(fixed));
    EXPECT_EQ(IGrTextureFromHandle(fixed), IGrTextureFromHandle(fixedCopy));
    EXPECT_ED_ASSERT_IN(GrTextureAdjustColor(fixed, 0.5f, 1, 0, 1, 1), "GrTexture");
}

// Changes queued behind a file still being read run when a texture waiting for them is
// described after the file arrived: the description completes the read, and the new data
// runs the same waiting jobs while the description's own run still goes through them. Each
// job runs once, in the order it was asked for.
TEST_F(GrTextureTest, JobsWaitingForAFileRunOnceInOrderWhenAReadCompletesThem) {
    const u32 grey = 0x80808080u, white = 0xFFFFFFFFu, blue = 0xFF0000FFu;
    WritePicture("waited.tga", IMG_FORMAT_ARGB_8888, 16, 16, 0x80);
    TestWaitFilesClosed();
    std::u16string name = TexName("waited.tga");
    HGrTexture light = Keep(Modifiable(8, 8, white));
    const u32 at4[2] = {4, 4}, at8[2] = {8, 8}, at0[2] = {0, 0}, cell[4] = {0, 0, 8, 8};
    GrTestHeldReads reads;

    // A blit from the file into a ready texture, then a blit of a ready texture over part of
    // it: both wait for the file.
    HGrTexture file = Keep(GrTextureLoad(name.c_str(), GR_TEXTURE_MODIFIABLE));
    HGrTexture dest = Keep(Modifiable(16, 16, blue));
    GrTextureBltRect(dest, at4, file, cell, 0, 0);
    GrTextureBltRect(dest, at8, light, cell, 0, 0);
    ASSERT_NE(nullptr, TexData(dest)->jobHead);

    // A second handle object on the file's data is changed: its private copy waits for the
    // file, and the blit onto the copy waits behind it.
    HGrTexture shared = Keep(GrTextureLoad(name.c_str(), GR_TEXTURE_MODIFIABLE));
    ASSERT_EQ(TexData(file), TexData(shared));
    GrTextureBltRect(shared, at0, light, cell, 0, 0);
    ASSERT_NE(TexData(file), TexData(shared));
    ASSERT_NE(nullptr, TexData(shared)->jobHead);
    EXPECT_EQ(0u, TexData(file)->loaded);

    reads.Arrive();
    struct Probe {
        HGrTexture t;
        u32 x, y, want;
    };
    const Probe probes[] = {
        {dest, 0, 0, blue},     {dest, 3, 3, blue},    {dest, 4, 4, grey},    {dest, 7, 7, grey},
        {dest, 11, 7, grey},    {dest, 8, 8, white},   {dest, 15, 15, white}, {dest, 15, 4, blue},
        {shared, 0, 0, white},  {shared, 7, 7, white}, {shared, 8, 8, grey},  {shared, 15, 0, grey},
        {file, 0, 0, grey},     {file, 15, 15, grey},
    };
    for (const Probe& p : probes) {
        std::vector<u32> level = ReadLevel(p.t, 0);
        ASSERT_EQ(256u, level.size());
        EXPECT_EQ(p.want, level[p.y * 16 + p.x]) << "at " << p.x << "," << p.y << " of "
                                                 << (p.t == dest ? "dest" : p.t == shared ? "shared" : "file");
    }
    EXPECT_EQ(nullptr, TexData(dest)->jobHead);
    EXPECT_EQ(nullptr, TexData(shared)->jobHead);
    EXPECT_EQ(nullptr, TexData(file)->jobHead);
}

// A file texture closed while a blit from it still waits for its read lives on in the
// waiting job alone: the read that completes it runs the job, which lets go of the texture,
// and the texture ends only after its read has finished with it.
TEST_F(GrTextureTest, AFileClosedWhileABlitWaitsForItsReadEndsAfterTheRead) {
    const u32 grey = 0x80808080u, blue = 0xFF0000FFu;
    WritePicture("closed.tga", IMG_FORMAT_ARGB_8888, 16, 16, 0x80);
    TestWaitFilesClosed();
    std::u16string name = TexName("closed.tga");
    const u32 at0[2] = {0, 0}, whole[4] = {0, 0, 16, 16};
    GrTestHeldReads reads;
    HGrTexture file = GrTextureLoad(name.c_str(), 0);
    HGrTexture dest = Keep(Modifiable(16, 16, blue));
    GrTextureBltRect(dest, at0, file, whole, 0, 0);
    HandleClose(file);
    reads.Arrive();
    std::vector<u32> level = ReadLevel(dest, 0);
    ASSERT_EQ(256u, level.size());
    EXPECT_EQ(grey, level[5 * 16 + 5]);
    EXPECT_EQ(nullptr, TexData(dest)->jobHead);
}

// A picture dyed through a mask the way item pictures are (a working copy of the picture
// adjusted, the mask put into its alpha, then blended over a copy of the picture), made while
// the picture's and the mask's files are still being read: the first time a back end
// describes the result it is the finished, dyed picture, whether the reads have arrived or
// not, and no job is left waiting (the copy's own work and the mask's read come first).
TEST_F(GrTextureTest, ADescribedTextureHasEveryBlitQueuedOnItDoneIncludingItsSourcesOwnWork) {
    WritePicture("dyed-picture.tga", IMG_FORMAT_ARGB_8888, 64, 64, 0x80);
    WritePicture("dyed-mask.tga", IMG_FORMAT_ARGB_8888, 64, 64, 0xFF);
    TestWaitFilesClosed();
    const std::u16string picture = TexName("dyed-picture.tga"), mask = TexName("dyed-mask.tga");
    const u32 at0[2] = {0, 0}, size[2] = {64, 64};
    const u32 flags = GR_TEXTURE_MODIFIABLE | GR_TEXTURE_ONE_LEVEL | GR_TEXTURE_FULL_DETAIL;
    // The dyed picture -> the result, whose jobs may still wait.
    auto dye = [&] {
        HGrTexture p = GrTextureLoad(picture.c_str(), flags), m = GrTextureLoad(mask.c_str(), flags);
        HGrTexture work = GrTextureCreateBlank(IMG_FORMAT_DXT5, size, 0, flags);
        GrTextureBlt(work, at0, p, 0);
        GrTextureAdjustColor(work, -0.3f, 1, 0.5f, 1, 1);
        GrTextureBlt(work, at0, m, IMG_BLT_KEEP_COLOR);
        HGrTexture result = Keep(GrTextureCreateBlank(IMG_FORMAT_DXT3, size, 0, flags));
        GrTextureBlt(result, at0, p, 0);
        HandleClose(p);
        GrTextureBlt(result, at0, work, IMG_BLT_BLEND | IMG_BLT_KEEP_ALPHA);
        HandleClose(work);
        HandleClose(m);
        return result;
    };
    // The same picture made from files already read: every step runs at once.
    std::vector<u32> want;
    {
        HGrTexture p = GrTextureLoad(picture.c_str(), flags), m = GrTextureLoad(mask.c_str(), flags);
        Describe(p);
        Describe(m);
        want = ReadLevel(dye(), 0);
        HandleClose(m);
        HandleClose(p);
    }
    ASSERT_EQ(64u * 64u, want.size());
    ASSERT_NE(0xFF808080u, want[0] | 0xFF000000u) << "the dye changes the picture";
    for (bool arrived : {false, true}) {
        SCOPED_TRACE(arrived ? "the reads arrived before the description" : "the reads still held");
        GrTextureSetFrameBudget(1);
        GrTextureResetWork();
        HGrTexture result;
        {
            GrTestHeldReads reads;
            // Files read before are read again: the name table lets go of them with their
            // last handle.
            result = dye();
            ASSERT_NE(nullptr, TexData(result)->jobHead) << "the result waits for the files";
            if (arrived) reads.Arrive();
            Describe(result);
        }
        EXPECT_EQ(nullptr, TexData(result)->jobHead);
        EXPECT_EQ(want, ReadLevel(result, 0));
    }
}

TEST_F(GrTextureTest, ChangedRectanglesReachTheDevicesThatHoldTheTexture) {
    HGrTexture t = Keep(Modifiable(64, 64, 0xFF000000));
    HGrTexture src = Keep(Modifiable(16, 16, 0xFFFFFFFF));
    Hold(t);
    const u32 rect[4] = {0, 0, 8, 4};
    const u32 at1[2] = {4, 8}, at2[2] = {32, 2};
    GrTextureBltRect(t, at1, src, rect, 0, 0);
    GrTextureBltRect(t, at2, src, rect, 0, 0);
    auto recs = Flushed(DDI_OP_TEXTURE_REGION_CHANGED);
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ((Words{28, 34, TexId(t), 4, 2, 40, 12}), recs[0].words);
    EXPECT_EQ(1u, recs[0].buffer);
    EXPECT_TRUE(Flushed(DDI_OP_TEXTURE_REGION_CHANGED).empty());
    // A whole change (a level removed for upload) drops the device's copy instead, and
    // rectangles are not sent until a back end has described the texture again.
    GrTextureRemoveLevel(t, 1);
    GrTextureBltRect(t, at1, src, rect, 0, 0);
    be.Clear();
    GrDevFlush(Rec());
    EXPECT_EQ((Words{16, 28, GR_KIND_TEXTURE, TexId(t)}), be.Ops(DDI_OP_RELEASE_RESOURCE).at(0).words);
    EXPECT_TRUE(be.Ops(DDI_OP_TEXTURE_REGION_CHANGED).empty());
    // A texture no device holds sends nothing.
    HGrTexture other = Keep(Modifiable(8, 8, 0));
    Describe(other);
    GrTextureBltRect(other, at1, src, rect, 0, 0);
    EXPECT_TRUE(Flushed(DDI_OP_TEXTURE_REGION_CHANGED).empty());
}

TEST_F(GrTextureTest, BlitsClipToBothTexturesAndGenerateLevels) {
    const u32 size[2] = {16, 16};
    HGrTexture dest = Keep(GrTextureCreateBlank(IMG_FORMAT_ARGB_8888, size, 0, 0));
    HGrTexture src = Keep(Modifiable(8, 8, 0xFF0000FF));
    // Blank textures get their pixels, zeroed, at the first blit.
    EXPECT_EQ(nullptr, TexData(dest)->pixels);
    const u32 pos[2] = {12, 12};
    GrTextureBlt(dest, pos, src, 0);
    std::vector<u32> px = ReadLevel(dest, 0);
    EXPECT_EQ(0u, px[11 * 16 + 11]);
    EXPECT_EQ(0xFF0000FFu, px[12 * 16 + 12]);
    EXPECT_EQ(0xFF0000FFu, px[15 * 16 + 15]);
    EXPECT_EQ(5u, TexData(dest)->levels);
    // A rectangle that misses the destination changes nothing.
    TestLogCapture log;
    const u32 outside[2] = {16, 0};
    GrTextureBlt(dest, outside, src, 0);
    EXPECT_TRUE(log.Has(2, "ProcessBlt(): Rectangle entirely outside bounds"));
    const u32 origin[2] = {0, 0};
    const u32 whole[4] = {0, 0, 8, 8};
    GrTextureBltRect(dest, origin, src, whole, 9, 0);
    EXPECT_TRUE(log.Has(2, "ProcessBlt(): Level offset beyond available level data"));
    // A source of the destination's size covering it whole converts every level.
    HGrTexture full = Keep(Modifiable(16, 16, 0xFF00FF00));
    GrTextureBlt(dest, origin, full, 0);
    EXPECT_EQ(0xFF00FF00u, ReadLevel(dest, 4)[0]);
}

TEST_F(GrTextureTest, LevelRemovalStopsAtTheFormatsSmallestBlock) {
    void* block = Chain(IMG_FORMAT_DXT1, 4, 4, 1, 0);
    const u32 size[2] = {4, 4};
    HGrTexture dxt = Keep(GrTextureCreate(block, IMG_FORMAT_DXT1, size, 1, GR_TEXTURE_MODIFIABLE));
    GrImageFree(block);
    TestLogCapture log;
    GrTextureRemoveLevel(dxt, 0);
    EXPECT_TRUE(log.Has(2, "ProcessRemoveLevel(): Attempted to remove last level"));
    EXPECT_EQ(4u, TexData(dxt)->width);
    HGrTexture argb = Keep(Modifiable(8, 4, 0xFF123456));
    GrTextureRemoveLevel(argb, 0);
    EXPECT_EQ((Words{4, 2, 3}), (Words{TexData(argb)->width, TexData(argb)->height, TexData(argb)->levels}));
    EXPECT_EQ(0xFF123456u, ReadLevel(argb, 0)[7]);
}

TEST_F(GrTextureTest, SamplingBeyondTheLastLevelSamplesTheLast) {
    // A DXT5 chain of 8 x 8 whose levels hold alpha 10, 20 (one block each).
    const u32 size[2] = {8, 8};
    void* block = GrImageAllocate(IMG_FORMAT_DXT5, size, 2, nullptr);
    void* table[IMG_MAX_LEVELS];
    ImgChainLevels(block, table);
    u32 alphaBlock[2];
    for (u32 level = 0; level < 2; level++) {
        ImgDxtUniformAlphaBlock(alphaBlock, 10 * (level + 1));
        u32 colour[2];
        ImgDxtUniformColorBlock(colour, 0, 0);
        u32 blocks = level == 0 ? 4 : 1;
        for (u32 b = 0; b < blocks; b++) {
            memcpy((u8*)table[level] + 16 * b, alphaBlock, 8);
            memcpy((u8*)table[level] + 16 * b + 8, colour, 8);
        }
    }
    HGrTexture t = Keep(GrTextureCreate(block, IMG_FORMAT_DXT5, size, 2, GR_TEXTURE_EXACT_LEVELS));
    GrImageFree(block);
    const f32 uv[2] = {0.5f, 0.5f};
    EXPECT_EQ(10u, GrTextureSampleAlpha(t, uv, 0));
    EXPECT_EQ(20u, GrTextureSampleAlpha(t, uv, 1));
    EXPECT_EQ(20u, GrTextureSampleAlpha(t, uv, 7));
    // The placeholder of a file that could not be read (any format) is transparent.
    std::u16string name = TexName("gone.dds");
    HGrTexture missing = Keep(GrTextureLoad(name.c_str(), 0));
    EXPECT_EQ(0u, GrTextureSampleAlpha(missing, uv, 0));
}

TEST_F(GrTextureTest, DiscardedPixelsAreReadAgainWhenNeeded) {
    WritePicture("discard.tga", IMG_FORMAT_ARGB_8888, 8, 8, 0x22);
    std::u16string name = TexName("discard.tga");
    HGrTexture t = Keep(GrTextureLoad(name.c_str(), GR_TEXTURE_DISCARDABLE));
    Describe(t);
    ASSERT_NE(nullptr, TexData(t)->pixels);
    DdiTextureDiscardPixels(TexId(t));
    EXPECT_EQ(nullptr, TexData(t)->pixels);
    EXPECT_EQ(0x22222222u, ReadLevel(t, 0)[0]);
    // A later load that keeps pixels ends the discarding.
    HGrTexture keep = Keep(GrTextureLoad(name.c_str(), GR_TEXTURE_KEEP_PIXELS));
    EXPECT_EQ(TexData(t), TexData(keep));
    EXPECT_EQ(0u, TexData(t)->flags & GR_TEXTURE_DISCARDABLE);
    EXPECT_ED_ASSERT_IN(DdiTextureDiscardPixels(TexId(t)), "GrTexture");
}

TEST_F(GrTextureTest, FormatCandidates) {
    struct Case {
        u32 format;
        Words list;
    } cases[] = {
        {IMG_FORMAT_VU_88, {IMG_FORMAT_VU_88}},
        {IMG_FORMAT_L_8,
         {IMG_FORMAT_L_8, IMG_FORMAT_AL_88, IMG_FORMAT_RGB_565, IMG_FORMAT_RGB_555, IMG_FORMAT_ARGB_1555,
          IMG_FORMAT_ARGB_4444, IMG_FORMAT_RGB_888, IMG_FORMAT_XRGB_8888, IMG_FORMAT_ARGB_8888}},
        {IMG_FORMAT_RGB_888,
         {IMG_FORMAT_RGB_888, IMG_FORMAT_ARGB_8888, IMG_FORMAT_RGB_565, IMG_FORMAT_RGB_555, IMG_FORMAT_ARGB_1555,
          IMG_FORMAT_ARGB_4444}},
        {IMG_FORMAT_RGB_555,
         {IMG_FORMAT_RGB_555, IMG_FORMAT_ARGB_1555, IMG_FORMAT_RGB_565, IMG_FORMAT_ARGB_4444, IMG_FORMAT_RGB_888,
          IMG_FORMAT_XRGB_8888, IMG_FORMAT_ARGB_8888}},
        {IMG_FORMAT_DXT1,
         {IMG_FORMAT_DXT1, IMG_FORMAT_DXT3, IMG_FORMAT_ARGB_1555, IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_8888}},
        {IMG_FORMAT_DXTA, {IMG_FORMAT_DXTA, IMG_FORMAT_DXT5, IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_8888}},
        {IMG_FORMAT_ARGB_8888, {IMG_FORMAT_ARGB_8888, IMG_FORMAT_ARGB_4444}},
        {IMG_FORMAT_AL_88, {IMG_FORMAT_AL_88, IMG_FORMAT_AL_88, IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_8888}},
    };
    for (const Case& c : cases) {
        Words got;
        for (u32 n = 0; n < 20; n++) {
            u32 f = GrTextureFormatCandidate(c.format, n);
            if (f == IMG_FORMAT_NONE) break;
            got.push_back(f);
        }
        EXPECT_EQ(c.list, got) << "format " << c.format;
    }
    HGrTexture t = Keep(Modifiable(4, 4, 0));
    u32 f, bits;
    EXPECT_EQ(1u, DdiTextureGetFormat(TexId(t), 1, &f, &bits));
    EXPECT_EQ((Words{IMG_FORMAT_ARGB_4444, 16}), (Words{f, bits}));
    EXPECT_EQ(0u, DdiTextureGetFormat(TexId(t), 2, &f, &bits));
    EXPECT_EQ((Words{IMG_FORMAT_NONE, 0}), (Words{f, bits}));
}

TEST_F(GrTextureTest, ServicesOnIdsAndRectangles) {
    HGrTexture t = Keep(Modifiable(16, 8, 0xFF00FF00));
    EXPECT_EQ(1u, DdiTextureExists(TexId(t)));
    EXPECT_EQ(0u, DdiTextureExists(0));
    EXPECT_EQ(0u, DdiTextureExists(0xFFFFF));
    EXPECT_EQ(0u, DdiTextureGetKind(TexId(t)));
    // A rectangle of level 0 into a locked 16 x 8 XRGB surface.
    std::vector<u32> surface(16 * 8, 0xDEADBEEF);
    void* bits[1] = {surface.data()};
    const u32 pitches[1] = {64};
    const u32 at[2] = {4, 2}, size[2] = {16, 8}, rect[4] = {4, 2, 6, 5};
    DdiTextureBltRect(TexId(t), bits, IMG_FORMAT_XRGB_8888, at, size, pitches, rect, 1);
    EXPECT_EQ(0xDEADBEEFu, surface[2 * 16 + 3]);
    EXPECT_EQ(0x00FF00u, surface[2 * 16 + 4] & 0xFFFFFF);
    EXPECT_EQ(0x00FF00u, surface[4 * 16 + 5] & 0xFFFFFF);
    EXPECT_EQ(0xDEADBEEFu, surface[5 * 16 + 5]);
    // Unknown ids and textures without pixels are left alone.
    DdiTextureBltRect(0xFFFF, bits, IMG_FORMAT_XRGB_8888, at, size, pitches, rect, 1);
    HGrTexture blank = Keep(GrTextureCreateBlank(IMG_FORMAT_ARGB_8888, size, 0, 0));
    DdiTextureBltRect(TexId(blank), bits, IMG_FORMAT_XRGB_8888, at, size, pitches, rect, 1);
    EXPECT_EQ(0xDEADBEEFu, surface[5 * 16 + 5]);
    // A texture without pixels is uploaded as the placeholder (white, transparent), at
    // most 4 x 4.
    u32 two[4] = {};
    DdiTextureBltDest dest = {two, IMG_FORMAT_ARGB_8888, 8, 1};
    DdiTextureBlt(TexId(blank), &dest);
    EXPECT_EQ((Words{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}), Words(two, two + 4));
    u32 dims[2], levels, flags;
    EXPECT_ED_ASSERT_IN(DdiTextureDescribe(0xFFFF, dims, &levels, &flags), "grint");
}

TEST_F(GrTextureTest, CreationChecks) {
    void* block = Chain(IMG_FORMAT_ARGB_8888, 8, 8, 1, 0);
    const u32 bad[][2] = {{2, 8}, {8, 12}, {0, 8}};
    for (auto& s : bad) EXPECT_ED_ASSERT_IN(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, s, 1, 0), "GrTexture");
    const u32 size[2] = {8, 8};
    EXPECT_ED_ASSERT_IN(GrTextureCreate(block, IMG_FORMAT_P_8, size, 1, 0), "GrTexture");
    EXPECT_ED_ASSERT_IN(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 0, 0), "GrTexture");
    EXPECT_ED_ASSERT_IN(GrTextureCreateBlank(IMG_FORMAT_ARGB_8888, size, 2, 0), "GrTexture");
    EXPECT_ED_ASSERT_IN(GrTextureLoad(u"x.tga", GR_TEXTURE_ADOPT), "GrTexture");
    // Creation copies min(levels given, levels kept) and generates the rest; flag 0x100
    // keeps the level count given.
    HGrTexture t = Keep(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0));
    HGrTexture exact = Keep(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 2, GR_TEXTURE_EXACT_LEVELS));
    EXPECT_EQ(4u, TexData(t)->levels);
    EXPECT_EQ(2u, TexData(exact)->levels);
    // A cursor must be 32 x 32: it stays without data.
    TestLogCapture log;
    HGrTexture cursor = Keep(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, GR_TEXTURE_CURSOR));
    EXPECT_TRUE(log.Has(2, "Cursor dimensions must be 32x32"));
    EXPECT_EQ(nullptr, TexData(cursor)->pixels);
    // Take-over keeps the caller's block when it is a full chain of the texture's layout.
    void* owned = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 0, nullptr);
    HGrTexture adopted = Keep(GrTextureCreate(owned, IMG_FORMAT_ARGB_8888, size, 4, GR_TEXTURE_ADOPT));
    EXPECT_EQ(owned, TexData(adopted)->pixels);
    GrImageFree(block);
}
