/*
 * Checks the step that turns a packed model into bloated streams in an archive, through the
 * file-level calls. Each test opens its own Archive, which becomes the default one, so the streams
 * written by a call can be read back by id with Stream. ModelBloatFile gets its packed bytes from
 * memory, while IMdlDecompUnpackUiImpostor reads them from the file's packed stream.
 */
#include <gtest/gtest.h>

#include "Base/Rtl/File.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

TEST(MdlBloatFile, KindFiveInTwoStepsWritesEveryStream) {
    Archive archive("mdl_bloat.dat");
    ASSERT_NE(nullptr, archive.archive);
    Bytes names;
    names.u32_(1).u32_(0);
    std::vector<u8> ui = {1, 2, 3}, impostor = {4, 5};
    std::vector<u8> packed = MakeImage(5, {{3003, names.b}, {4003, ui}, {4010, impostor}});
    void* state = nullptr;
    EXPECT_EQ(1u, ModelBloatFile(0x1234, (u32)packed.size(), packed.data(), &state));
    EXPECT_NE(nullptr, state);
    std::vector<u8> model = Stream(0x1234, MDL_STREAM_BLOATED);
    EXPECT_EQ(5u, RiffGetKind((u32)model.size(), model.data()));
    EXPECT_TRUE(ReadImage(model.data(), (u32)model.size()).count(4005));
    std::vector<u8> collision = Stream(0x1234, MDL_STREAM_COLLISION);
    EXPECT_TRUE(ReadImage(collision.data(), (u32)collision.size()).count(4012));
    EXPECT_TRUE(Stream(0x1234, MDL_STREAM_UI_IMAGE).empty());

    // The state left by the first call selects the second step, which writes both interface
    // streams and resets the pointer to null.
    EXPECT_EQ(1u, ModelBloatFile(0x1234, (u32)packed.size(), packed.data(), &state));
    EXPECT_EQ(nullptr, state);
    EXPECT_EQ(ui, Stream(0x1234, MDL_STREAM_UI_IMAGE));
    EXPECT_EQ(impostor, Stream(0x1234, MDL_STREAM_UI_IMPOSTOR));

    // Without a state one call does everything; a kind-2 model has no interface images.
    std::vector<u8> plain = MakeImage(2, {{3003, names.b}, {4003, ui}});
    EXPECT_EQ(1u, ModelBloatFile(0x2345, (u32)plain.size(), plain.data(), nullptr));
    EXPECT_FALSE(Stream(0x2345, MDL_STREAM_BLOATED).empty());
    EXPECT_TRUE(Stream(0x2345, MDL_STREAM_UI_IMAGE).empty());
    std::vector<u8> five = MakeImage(5, {{4003, ui}});
    EXPECT_EQ(1u, ModelBloatFile(0x3456, (u32)five.size(), five.data(), nullptr));
    EXPECT_EQ(ui, Stream(0x3456, MDL_STREAM_UI_IMAGE));

    // No packed model: nothing written, result 1.
    const u8 junk[] = {'n', 'o', 'p', 'e', 0, 0};
    // The result is 1 here although nothing is written; MdlBloatImages reports the same situation
    // as 2.
    EXPECT_EQ(1u, ModelBloatFile(0x4567, sizeof junk, junk, nullptr));
    EXPECT_TRUE(Stream(0x4567, MDL_STREAM_BLOATED).empty());
}

TEST(MdlBloatFile, InterfaceImagesFromThePackedStream) {
    Archive archive("mdl_ui.dat");
    ASSERT_NE(nullptr, archive.archive);
    // An ASSERT failure in here leaves just the lambda, not the test. An empty vector may return a
    // null data pointer, so a zero-length write is given the address of a dummy byte.
    auto put = [](u32 id, const std::vector<u8>& bytes) {
        u32 error = 0;
        HFile f = FileArchiveOpenId(nullptr, id, MDL_STREAM_PACKED, FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, f);
        const u8 none = 0;
        FileWrite(f, bytes.empty() ? &none : bytes.data(), (u32)bytes.size());
        HandleClose(f);
    };
    std::vector<u8> ui = {7, 8, 9};
    put(0x11, MakeImage(5, {{4003, ui}}));
    put(0x12, MakeImage(5, {{4010, ui}}));
    // This stream exists but holds no bytes, so it fails at the lock and is logged, with the id in
    // hex.
    put(0x13, {});
    EXPECT_EQ(1u, IMdlDecompUnpackUiImpostor(0x11));
    EXPECT_EQ(ui, Stream(0x11, MDL_STREAM_UI_IMAGE));
    EXPECT_EQ(0u, IMdlDecompUnpackUiImpostor(0x12));  // no chunk 4003
    TestLogCapture log;
    EXPECT_EQ(0u, IMdlDecompUnpackUiImpostor(0x13));
    EXPECT_TRUE(log.Has(2, "IMdlDecompUnpackUiImpostor: unable to lock file 13"));
    EXPECT_EQ(0u, IMdlDecompUnpackUiImpostor(0x14));  // no packed stream at all
}

}  // namespace
