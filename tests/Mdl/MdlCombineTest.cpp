#include <gtest/gtest.h>

#include <vector>

#include "Mdl/MdlCombine.h"

namespace {

TEST(MdlCombine, BonesPrunedAndReencoded) {
    // A (root), B (child of A), C (child of A), all used: low bytes 0, 0, 1; depth 2.
    MdlPrunedBones p;
    std::vector<u32> use = {1, 1, 1};
    ASSERT_TRUE(MdlCombinePruneBones({0, 1, 1}, &use, {0, 0, 0}, &p));
    EXPECT_EQ((std::vector<u32>{0, 0, 1}), p.words);
    EXPECT_EQ(2u, p.depth);
    EXPECT_EQ(3u, p.deforming);

    // Root R, unused S (child of R) carrying a link, T (child of S) used, U (root) unused,
    // W (child of R) used. S is kept as T's parent with the ancestor flag; U is dropped.
    std::vector<u32> words = {0x40000000u, 1, 2, 0, 1};
    use = {0, 0, 1, 0, 1};
    ASSERT_TRUE(MdlCombinePruneBones(words, &use, {0, 2, 0, 0, 0}, &p));
    EXPECT_EQ((std::vector<u32>{2, 2, 1, 0, 1}), use);
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 4}), p.kept);
    EXPECT_EQ((std::vector<i32>{0, 1, 2, -1, 3}), p.keptIndex);
    EXPECT_EQ((std::vector<i32>{-1, -1, 0, -1, 1}), p.deformIndex);
    EXPECT_EQ(0x40000000u | MDL_BONE_ANCESTOR_ONLY, p.words[0]);
    EXPECT_EQ(MDL_BONE_ANCESTOR_ONLY | 2u << 8, p.words[1]);
    EXPECT_EQ(0u, p.words[2]);
    EXPECT_EQ(2u, p.words[3]);  // W pops T and S
    EXPECT_EQ(2u, p.depth);
    EXPECT_EQ(2u, p.deforming);

    // Broken hierarchies are refused.
    use = {1, 1};
    EXPECT_FALSE(MdlCombinePruneBones({2, 0}, &use, {0, 0}, &p));  // parent after child
    use = {1, 1};
    EXPECT_FALSE(MdlCombinePruneBones({0, 1}, &use, {0, 31}, &p));  // 31 links
}

}  // namespace
