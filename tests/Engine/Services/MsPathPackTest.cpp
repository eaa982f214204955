// Path packs: the chunk's header and names, the names' limits, and the packed list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Services/MsPathPack.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

// A path-pack chunk written from its layout.
std::vector<u8> Pack(u32 signature, u8 version, const std::vector<std::u16string>& names, bool lastNul = true) {
    std::vector<u8> b = {(u8)signature, (u8)(signature >> 8), (u8)(signature >> 16), (u8)(signature >> 24), version};
    for (size_t i = 0; i < names.size(); i++) {
        for (char16_t c : names[i]) {
            b.push_back((u8)c);
            b.push_back((u8)(c >> 8));
        }
        if (lastNul || i + 1 < names.size()) {
            b.push_back(0);
            b.push_back(0);
        }
    }
    return b;
}

std::u16string Text(const Array<wchar>& a) { return std::u16string(a.data, a.data + a.count); }

TEST(MsPathPack, ReadsNames) {
    Array<wchar> out;
    std::vector<u8> b = Pack(MAP_PATH_SIGNATURE, 1, {});
    EXPECT_TRUE(MapPathRead((u32)b.size(), b.data(), &out)) << "header only";
    EXPECT_EQ(0u, out.count);

    b = Pack(MAP_PATH_SIGNATURE, 1, {u"a\\b.dds", u"cd", u"frag"}, false);
    b.push_back(0x41);  // an odd byte after the fragment
    out.Add(u'x');      // reads append
    EXPECT_TRUE(MapPathRead((u32)b.size(), b.data(), &out));
    EXPECT_EQ(std::u16string(u"xa\\b.dds\0cd\0", 12), Text(out)) << "the fragment without its NUL is dropped";

    out.count = 0;
    b = Pack(MAP_PATH_SIGNATURE_OLD, 1, {u"old"});
    EXPECT_TRUE(MapPathRead((u32)b.size(), b.data(), &out));
    out.Add(0);
    Array<u8> written;
    MapPathWrite(out.data, &written);
    EXPECT_EQ(Pack(MAP_PATH_SIGNATURE, 1, {u"old"}), std::vector<u8>(written.data, written.data + written.count))
        << "written back with the current signature";
}

TEST(MsPathPack, RefusesBadChunksAndNames) {
    TestLogCapture log;
    Array<wchar> out;
    out.Add(u'k');
    std::u16string longest(259, u'n'), tooLong(260, u'n');
    std::vector<u8> ok = Pack(MAP_PATH_SIGNATURE, 1, {longest});
    EXPECT_TRUE(MapPathRead((u32)ok.size(), ok.data(), &out));
    EXPECT_EQ(1u + 260u, out.count);
    out.count = 1;

    struct Row {
        std::vector<u8> bytes;
        std::string message;
    };
    const Row rows[] = {
        {{0x30, 0x98, 0x93, 0x29}, "MapPath: Invalid size"},
        {Pack(0x12345678, 1, {u"a"}), "MapPath: Invalid signature (expected 29939830, found 12345678)"},
        {Pack(MAP_PATH_SIGNATURE, 2, {u"a"}), "MapPath: Invalid version (found 2, expected 1)"},
        {Pack(MAP_PATH_SIGNATURE, 1, {u"first", tooLong}), "MapPath: Invalid filename '" + std::string(260, 'n') + "'"},
        {Pack(MAP_PATH_SIGNATURE, 1, {u"first", u""}), "MapPath: Invalid filename ''"},
    };
    for (const Row& r : rows) {
        log.Clear();
        EXPECT_FALSE(MapPathRead((u32)r.bytes.size(), r.bytes.data(), &out)) << r.message;
        EXPECT_TRUE(log.Has(2, r.message)) << r.message;
        EXPECT_EQ(1u, out.count) << "the caller's names are as they were: " << r.message;
    }
    wchar idName[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x12345, idName);
    log.Clear();
    EXPECT_TRUE(MapPathCheckName(idName, nullptr));
    u32 length = 0;
    EXPECT_FALSE(MapPathCheckName(u"", &length));
    EXPECT_TRUE(log.Has(2, "MapPath: Invalid filename ''"));
}

TEST(MsPathPack, WritesPackedListsAndIndexesThem) {
    const wchar list[] = u"a\0bc\0";  // and the implicit ending NUL
    Array<u8> out;
    MapPathWrite(list, &out);
    EXPECT_EQ(15u, out.count);
    EXPECT_EQ(Pack(MAP_PATH_SIGNATURE, 1, {u"a", u"bc"}), std::vector<u8>(out.data, out.data + out.count));

    Array<u32> index;
    MsPathPackIndex(list, &index);
    ASSERT_EQ(2u, index.count);
    EXPECT_EQ(0u, index.data[0]);
    EXPECT_EQ(2u, index.data[1]);
    MsPathPackIndex(nullptr, &index);
    EXPECT_EQ(0u, index.count);

    std::u16string bad(u"ok");
    bad.push_back(0);
    bad += std::u16string(260, u'z');
    bad.push_back(0);
    EXPECT_ED_ASSERT_IN(MapPathWrite(bad.c_str(), &out), "MsPathPack");
    EXPECT_ED_ASSERT_IN(MapPathRead(0, nullptr, nullptr), "MsPathPack");
}

}  // namespace
