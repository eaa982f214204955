// Interface images of model files: the archive's image streams and chunk 4003 of a model
// chunk file on disk, with its checks and the white stand-in for an undecodable image.
#include <gtest/gtest.h>

#include "Gr/GrTexture.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Support/TestFiles.h"

namespace {

// An uncompressed 32-bit TGA, 4 x 4 unless told.
std::vector<u8> Tga(u8 w = 4, u8 h = 4) {
    std::vector<u8> t = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, w, 0, h, 0, 32, 0x28};
    for (int i = 0; i < w * h; ++i) t.insert(t.end(), {0x10, 0x20, 0x30, 0xFF});
    return t;
}

std::vector<u8> Chunk4003(u32 first, u32 third, u32 offset, const std::vector<u8>& image) {
    Bytes b;
    b.u32_(first).u32_(0).u32_(third).u32_(offset);
    std::vector<u8> out(b.b.begin(), b.b.end());
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

u32 Format(HGrTexture t) { return IGrTextureFromHandle(t)->data->format; }

struct MdlUiImage : ::testing::Test {
    Archive archive{"mdl_uiimage.dat"};
    HGrTexture first = nullptr, second = nullptr;
    void TearDown() override {
        HandleCloseSafe(first);
        HandleCloseSafe(second);
    }
    std::u16string DiskModel(u32 kind, const std::vector<u8>& chunk) {
        std::string posix = std::string(TestDataRoot()) + "/ui_model.mdl";
        std::vector<u8> image = MakeImage(kind, {{4003, chunk}});
        TestWriteFile(posix, std::string(image.begin(), image.end()));
        return TestClientPath(posix);
    }
};

TEST_F(MdlUiImage, DiskChunkChecks) {
    struct Case {
        const char* what;
        u32 kind, a, b, offset;
        bool image, made;
    };
    const Case cases[] = {
        {"good", 5, 1, 1, 16, true, true},
        {"kind 2", 2, 1, 1, 16, true, true},
        {"kind 3", 3, 1, 1, 16, true, false},
        {"first word 2", 5, 2, 1, 16, true, false},
        {"third word 0", 5, 1, 0, 16, true, false},
        {"offset 15", 5, 1, 1, 15, true, false},
        {"offset past the end", 5, 1, 1, 16 + 82 + 1, true, false},
    };
    for (const Case& c : cases) {
        std::u16string name = DiskModel(c.kind, Chunk4003(c.a, c.b, c.offset, Tga()));
        LoadUiTextureFile(name.c_str(), &first, 0, &second, 0);
        EXPECT_EQ(c.made, first != nullptr) << c.what;
        EXPECT_EQ(nullptr, second) << c.what;
        if (first) { EXPECT_NE((u32)IMG_FORMAT_DXT1, Format(first)) << c.what; }
        HandleCloseSafe(first);
    }
    // An image that does not decode, or whose size no texture can have, gives the white
    // stand-in.
    const std::vector<u8> images[] = {{1, 2, 3, 4, 5}, Tga(6, 4), Tga(2, 2)};
    for (const std::vector<u8>& image : images) {
        std::u16string name = DiskModel(5, Chunk4003(1, 1, 16, image));
        LoadUiTextureFile(name.c_str(), &first, 0, nullptr, 0);
        ASSERT_NE(nullptr, first) << image.size();
        EXPECT_EQ((u32)IMG_FORMAT_DXT1, Format(first)) << image.size();
        EXPECT_EQ(4u, IGrTextureFromHandle(first)->data->width) << image.size();
        HandleClose(first);
        first = nullptr;
    }
}

TEST_F(MdlUiImage, ArchiveStreams) {
    PutStream(0x600, MDL_STREAM_UI_IMAGE, Tga());
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x600, name);
    EXPECT_EQ(1u, LoadUiTextureFile(name, &first, 112, &second, 2));
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(nullptr, second);  // no stream 12
    HandleCloseSafe(first);
    // Neither image stream nor a packed model to unpack them from.
    FileMakeIdName(0x601, name);
    EXPECT_EQ(0u, LoadUiTextureFile(name, &first, 112, &second, 2));
    EXPECT_EQ(nullptr, first);
}

}  // namespace
