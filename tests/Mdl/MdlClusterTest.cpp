/*
 * Checks how a list of model files is gathered into a cluster: one geoset, texture index and flag
 * word for each file, and one shared list of textures. Cluster describes a small model whose
 * defaults are accepted, and Image() writes it as chunks 4000 and 4005. The test changes a few
 * fields in each copy, stores the images in an archive and makes a single build call over all of
 * them. The output arrays are filled with markers first, to show which entries the call writes.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Support/TestLog.h"

namespace {

// A bloated model: `geosets` triangles, one material of one stage, one texture name.
struct Cluster {
    u32 geosets = 1;
    u8 materialFlags = 0x1;  // stored: disable culling
    u8 operation = 4;        // stored: the plain texture operation
    // Chooses the vertex layout: 0x11 and 20 bytes a vertex with texture coordinates, 0x1 and 12
    // bytes without.
    bool uv = true;
    u32 fileFlags = 0;
    std::u16string texture = u"grass.dds";

    std::vector<u8> Image() const {
        Bytes h;
        h.u32_(38).u32_(0).u32_(0x08).u32_(0).u32_(0).u32_(0);
        h.u8_(1).u8_(0).u16_(0).u8_(1).u8_(0).u16_(0).u32_(0).u32_(fileFlags).f32_(0).f32_(0);
        h.u8_(0).u8_(0).u8_(0).u8_(0).u32_(0).u32_(0).u32_(0).u32_(0);
        h.u32_(geosets).u32_(0).u16_(0).u16_(0).u16_(0).u16_(0);
        h.u8_(materialFlags).u8_(0).u32_(0).u8_(0).u8_(1);
        h.u16_(0).u8_(0).u32_(0).u8_(operation).u8_(0);
        // The loop must write as many geosets as the header announced above. Each is one triangle
        // with three indices and three vertices, at (0, 0, 0), (1, 1, 0) and (2, 0, 0).
        for (u32 g = 0; g < geosets; ++g) {
            h.u16_(0).u16_(0).u32_(3).u32_(3).u32_(3).u32_(3).u32_(uv ? 0x11 : 0x1).u32_(0).u32_(0).u32_(0);
            h.u16_(0).u16_(1).u16_(2);
            for (u32 v = 0; v < 3; ++v) {
                h.f32_((f32)v).f32_((f32)(v & 1)).f32_(0);
                if (uv) h.f32_(0).f32_(0);
            }
        }
        Bytes names;
        names.u32_(1);
        for (char16_t c : texture) names.u16_(c);
        // The name is stored as 16-bit characters and ended by a zero.
        names.u16_(0);
        return MakeImage(2, {{4000, h.b}, {4005, names.b}});
    }
};

std::u16string ClusterIdName(u32 id) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(id, name);
    // Returned as a string so that the characters outlive the local buffer.
    return name;
}

TEST(MdlCluster, ClusterTestAndSharedTextures) {
    Archive archive("mdl_cluster.dat");
    ASSERT_NE(nullptr, archive.archive);
    // The copies a, b and leaf are accepted. The other three each change one field that makes the
    // build refuse them: two geosets, operation 1 or material flags 0x8.
    Cluster a, b, twoGeosets, badOp, badFlags, leaf;
    a.fileFlags = 0x1000;
    b.materialFlags = 0;
    b.uv = false;
    // The same name as the default but in capitals, to show that textures are matched without
    // regard to case.
    b.texture = u"GRASS.DDS";
    twoGeosets.geosets = 2;
    badOp.operation = 1;
    badFlags.materialFlags = 0x8;
    leaf.texture = u"leaf.dds";
    std::vector<Cluster> models = {a, b, twoGeosets, badOp, badFlags, leaf};
    std::vector<std::u16string> names;
    for (u32 i = 0; i < models.size(); ++i) {
        PutStream(0x801 + i, MDL_STREAM_BLOATED, models[i].Image());
        names.push_back(ClusterIdName(0x801 + i));
    }
    names.push_back(ClusterIdName(0x8FF));  // no such file
    std::vector<const wchar*> list;
    // Pointers are taken only after the last name is added, since a growing vector may move its
    // strings and leave earlier pointers dangling.
    for (auto& n : names) list.push_back(n.c_str());
    const u32 n = (u32)list.size();
    // Not a real handle, so entries that still hold it must not be closed.
    HGrGeoset marker = (HGrGeoset)(uintptr_t)0x1234;
    std::vector<HGrGeoset> geosets(n, marker);
    std::vector<u32> index(n, 99), flags(n, 77);
    std::vector<HGrTexture> textures(n, (HGrTexture)(uintptr_t)0x5678);
    u32 textureCount = 0;
    TestLogCapture log;
    ModelClusterBuild(n, list.data(), geosets.data(), &textureCount, index.data(), textures.data(), flags.data());
    EXPECT_EQ(2u, textureCount);
    // Models a and b share texture 0 and leaf gets texture 1. Refused and missing models have
    // their 99 replaced by 0, so an index of 0 alone doesn't mean success.
    EXPECT_EQ((std::vector<u32>{0, 0, 0, 0, 0, 1, 0}), index);
    // Leaf, with the defaults, gets 2. Model a adds file flag 0x1000 and gets 3, while b, with
    // neither the material flag nor texture coordinates, gets 0. Failed entries keep 77.
    EXPECT_EQ((std::vector<u32>{3, 0, 77, 77, 77, 2, 77}), flags);
    for (u32 i : {0u, 1u, 5u}) EXPECT_NE(nullptr, geosets[i]) << i;
    for (u32 i : {2u, 3u, 4u}) EXPECT_EQ(marker, geosets[i]) << i;  // left as the caller filled them
    // A missing file ends with a null geoset, unlike the refused models, which keep the marker.
    EXPECT_EQ(nullptr, geosets[6]);
    // Entries past the texture count are cleared, not left at their old value.
    for (u32 k = 2; k < n; ++k) EXPECT_EQ(nullptr, textures[k]);
    EXPECT_EQ(3, log.Count("Model: GetClusterInfo failed on '0x000803' (undefined)") +
                     log.Count("Model: GetClusterInfo failed on '0x000804' (undefined)") +
                     log.Count("Model: GetClusterInfo failed on '0x000805' (undefined)"));
    EXPECT_TRUE(log.Has(1, "ClusterModel '0x000802' doesn't use GR_MATERIAL_DISABLE_CULLING"));
    EXPECT_EQ(1, log.Count("DISABLE_CULLING"));
    for (u32 i : {0u, 1u, 5u}) HandleClose(geosets[i]);
    // Closed once for each texture in the list, not for each model, because a and b share one.
    for (u32 k = 0; k < textureCount; ++k)
        if (textures[k]) HandleClose(textures[k]);
}

}  // namespace
