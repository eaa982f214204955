// The servers' parameter block from a file: the session's connections agree their key with a
// server that holds the block's private value, and a file that is no usable block is refused
// with its reason while the block in use stays as it was.
#include "Net/Gc/GcTestHarness.h"

using namespace gctest;

namespace {

class GcServerKey : public GcFixture {
protected:
    std::string path_;

    void SetUp() override {
        GcFixture::SetUp();
        // The connections take the block the session holds, not the fixture's.
        GcTestSetDhParams(nullptr, 0);
        path_ = std::string(TestDataRoot()) + "/server.key";
    }
    void TearDown() override {
        GcLoadServerParams(nullptr, nullptr, 0);
        GcFixture::TearDown();
    }

    bool Load(const std::string& bytes, std::string* why) {
        TestWriteFile(path_, bytes);
        char text[160] = "unchanged";
        bool ok = GcLoadServerParams(TestClientPath(path_).c_str(), text, sizeof text);
        *why = text;
        return ok;
    }

    static std::string InUse() {
        u32 bytes = 0;
        const u8* block = GcDhParams(&bytes);
        return std::string((const char*)block, bytes);
    }
};

// The block's 64-byte little-endian number at offset `at` set to the small value v.
std::string WithNumber(std::string block, size_t at, u32 v) {
    block.replace(at, 64, Le32(v) + std::string(60, '\0'));
    return block;
}

}  // namespace

TEST_F(GcServerKey, TheFileBlockAgreesTheKeyWithItsServer) {
    std::string why;
    std::string builtIn = InUse();
    ASSERT_TRUE(Load(key_.params, &why)) << why;
    EXPECT_EQ("", why);
    EXPECT_EQ(key_.params, InUse());
    EXPECT_NE(builtIn, InUse());
    // The server holds the private value of the file's block: the key is agreed and the
    // server's hello arrives through the cipher.
    StartConnected(AnswerHello);
    EXPECT_EQ(36853u, Got(auth_.get(), 2).v[0].n);
    // Back to the built-in block.
    EXPECT_TRUE(GcLoadServerParams(nullptr, nullptr, 0));
    EXPECT_EQ(builtIn, InUse());
}

TEST_F(GcServerKey, ABlockThatCannotServeIsRefusedAndTheOneInUseStays) {
    std::string why;
    ASSERT_TRUE(Load(key_.params, &why)) << why;
    const std::string good = key_.params;
    std::string prime = good.substr(8, 64);
    std::string primeLess1 = prime, primeLess2 = prime;
    primeLess1[0] = (char)(prime[0] - 1);  // the prime is odd: only its lowest byte changes
    primeLess2[0] = (char)(prime[0] - 2);
    std::string evenPrime = good;
    evenPrime[8] = (char)(evenPrime[8] & 0xFE);
    struct Case {
        std::string bytes;
        const char* why;
    } cases[] = {
        {"", "it holds 0 bytes, not 136"},
        {good.substr(0, 135), "it holds 135 bytes, not 136"},
        {good + "x", "it holds 137 bytes, not 136"},
        {Le32(2) + good.substr(4), "its version is 2, not 1"},
        {Le32(0) + good.substr(4), "its version is 0, not 1"},
        {good.substr(0, 4) + Le32(1) + good.substr(8), "its generator is 1"},
        {evenPrime, "its prime is not an odd number above 3"},
        {WithNumber(good, 8, 3), "its prime is not an odd number above 3"},
        {WithNumber(good, 72, 1), "its server value is not between 2 and the prime less 2"},
        {good.substr(0, 72) + primeLess1, "its server value is not between 2 and the prime less 2"},
        {good.substr(0, 72) + prime, "its server value is not between 2 and the prime less 2"},
        {good.substr(0, 72) + std::string(64, '\xFF'), "its server value is not between 2 and the prime less 2"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Load(c.bytes, &why)) << c.why;
        EXPECT_EQ(c.why, why);
        EXPECT_EQ(good, InUse()) << c.why;
    }
    char text[160] = "";
    EXPECT_FALSE(GcLoadServerParams(TestClientPath(path_ + ".missing").c_str(), text, sizeof text));
    EXPECT_STREQ("it cannot be read (system error 2)", text);
    EXPECT_EQ(good, InUse());
    // The edges of the server value are usable.
    for (const std::string& edge : {WithNumber(good, 72, 2), good.substr(0, 72) + primeLess2}) {
        ASSERT_TRUE(Load(edge, &why)) << why;
        EXPECT_EQ(edge, InUse());
    }
}
