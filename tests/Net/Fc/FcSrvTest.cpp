// The file-server client against loopback servers: the bytes on the wire, the choice of
// server, pacing, keep-alive and idle time-outs, and the server messages it refuses.
#include <gtest/gtest.h>

#include "Net/Fc/FcInternal.h"
#include "Net/Fc/FcTestHarness.h"
#include "Support/TestLog.h"

using namespace fctest;

namespace {

std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string Msg(uint8_t seq, uint8_t type, const std::string& payload) {
    size_t n = 4 + payload.size();
    return std::string{(char)seq, (char)type, (char)(n & 0xFF), (char)(n >> 8)} + payload;
}

using FcSrv = FcFixture;

TEST_F(FcSrv, WireBytesOfOneDownload) {
    FileServer* a = AddServer(0);
    std::string content = Bytes(1, 3000);
    std::string table = Table({{0x2001, 0x2001, {}}});
    Serve(a, 0x1101, table, {{0x2001, content}});
    Start();
    u32 id = Request({0x2001});
    ASSERT_TRUE(WaitDone(id));
    EXPECT_EQ(content, Read(0x2001));

    u32 tableBytes = (u32)Whole(0x1101, table).packed.size();
    u32 fileBytes = (u32)Whole(0x2001, content).packed.size();
    std::string expected = std::string("\x01\x00\x00\x00\x00\xF1\x00\x10\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 21) +
                           Msg(0xF1, 0x10, Le32(4) + Le32(16384)) +   // the window at selection
                           Msg(0xF2, 0x03, Le32(0x1101) + Le32(0)) +  // the dependency table
                           Msg(0xF2, 0x07, Le32(tableBytes)) +        // its acknowledgement
                           Msg(0xF3, 0x03, Le32(0x2001) + Le32(0)) + Msg(0xF3, 0x07, Le32(fileBytes));
    auto lock = a->Lock();
    EXPECT_EQ(Hex(expected), Hex(a->conns.at(0)->raw));
}

}  // namespace
