// The profiler's packets to a loopback client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Host/Thread/HostThread.h"
#include "Snd/Wavr/WavrProfile.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

// The port in the address stays 0, so bind lets the system choose an unused one, and getsockname
// reads back which it was. The socket is closed before returning so that the profile server can
// bind the same number.
unsigned short FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&a, sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, (sockaddr*)&a, &n);
    close(s);
    return ntohs(a.sin_port);
}

// The top byte is widened to unsigned before its shift: as a plain int, a byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t ProfileLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// One packet from the server. The size field counts the 12-byte header too, so the payload holds
// size - 12 bytes.
struct Packet {
    uint32_t size = 0, stamp = 0;
    uint8_t type = 0, subtype = 0;
    std::vector<uint8_t> payload;
};

class Client {
public:
    explicit Client(unsigned short port) {
        mSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(mSocket, (sockaddr*)&a, sizeof a) == 0;
    }
    ~Client() { close(mSocket); }
    // Sends an 18-byte packet: the size at offset 0, the type at 12 and the interval at 14, which
    // is unaligned and therefore copied with memcpy. Passing another sizeField changes the claimed
    // size but not the number of bytes sent, which is how a malformed packet is made.
    void subscribe(uint8_t type, uint32_t interval, uint32_t sizeField = 18) {
        uint8_t p[18] = {};
        memcpy(p, &sizeField, 4);
        p[12] = type;
        memcpy(p + 14, &interval, 4);
        // A server that has closed already (a subscription it refused) fails the send instead of
        // ending the test program with SIGPIPE.
        send(mSocket, p, sizeof p, MSG_NOSIGNAL);
    }
    // Everything that arrives within the wait, as packets; false when the server closed.
    bool receive(std::vector<Packet>* out, int waitMs = 200) {
        // The first poll waits the full time; once data has come, a gap of 20 ms without more ends
        // the reading.
        pollfd p{mSocket, POLLIN, 0};
        while (poll(&p, 1, waitMs) > 0) {
            uint8_t b[65536];
            ssize_t n = recv(mSocket, b, sizeof b, 0);
            if (n <= 0) return false;
            mData.insert(mData.end(), b, b + n);
            waitMs = 20;
        }
        // TCP may split a packet anywhere, so an incomplete one stays in mData until a later call
        // completes it.
        while (mData.size() >= 12 && mData.size() >= ProfileLe32(mData.data())) {
            Packet k;
            k.size = ProfileLe32(mData.data());
            k.stamp = ProfileLe32(mData.data() + 4);
            k.type = mData[8];
            k.subtype = mData[9];
            k.payload.assign(mData.begin() + 12, mData.begin() + k.size);
            mData.erase(mData.begin(), mData.begin() + k.size);
            out->push_back(k);
        }
        return true;
    }
    bool connected = false;

private:
    int mSocket;
    std::vector<uint8_t> mData;
};

struct ProfiledSystem {
    HSystem s = nullptr;
    unsigned short port;
    ProfiledSystem() {
        port = FreePort();
        EXPECT_EQ(System_Create(&s), 0);
        EXPECT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND_NRT), 0);
        // The port has to be in place before init, which is where profiling is enabled.
        s->advanced.profileport = port;
        EXPECT_EQ(System::init(s, 8, INIT_STREAM_FROM_UPDATE | INIT_ENABLE_PROFILE, nullptr), 0);
    }
    ~ProfiledSystem() { System::release(s); }
    // The host clock is moved by hand, so the time between two updates is exact. The default of 60
    // ms is above the 50 ms below which an update sends nothing.
    void tick(unsigned ms = 60) {
        HostClockAdvanceMs(ms);
        ASSERT_EQ(System::update(s), 0);
    }
};

}  // namespace

TEST(WavrProfile, SubscribedClientsGetGraphAndCpuPackets) {
    ProfiledSystem p;
    ASSERT_TRUE(ProfileServer::exists());
    Client c(p.port);
    ASSERT_TRUE(c.connected);
    p.tick();  // accepts the client
    c.subscribe(1, 0);
    c.subscribe(3, 0);
    p.tick();  // reads the subscriptions
    p.tick();
    std::vector<Packet> got;
    ASSERT_TRUE(c.receive(&got));
    // Both pointers lead into got, so they are valid until got is next changed.
    const Packet* dsp = nullptr;
    const Packet* cpu = nullptr;
    for (const Packet& k : got) {
        if (k.type == 1 && !dsp) dsp = &k;
        if (k.type == 3 && !cpu) cpu = &k;
    }
    ASSERT_TRUE(dsp);
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->size, 24u);
    EXPECT_EQ(cpu->payload.size(), 12u);
    // The graph, depth first from the sound card: at least the sound card and the channel
    // group target below it.
    ASSERT_EQ((dsp->size - 12) % 45, 0u);
    // Two records of 45 bytes after the header make at least 102 bytes.
    ASSERT_GE(dsp->size, 12u + 2 * 45);
    // Within a record, a 32-bit value that differs between the two units is at 0, the name at 4,
    // further 32-bit values at 36 and 41, and a single byte at 40.
    const uint8_t* r0 = dsp->payload.data();
    const uint8_t* r1 = r0 + 45;
    EXPECT_STREQ((const char*)r0 + 4, "WAVR SoundCard Unit");
    EXPECT_EQ(ProfileLe32(r0 + 36), 1u);
    EXPECT_EQ(r0[40], 1);
    EXPECT_EQ((int32_t)ProfileLe32(r0 + 41), 0);
    EXPECT_STREQ((const char*)r1 + 4, "WAVR ChannelGroup Target Unit");
    EXPECT_EQ((int32_t)ProfileLe32(r1 + 41), 1);
    EXPECT_NE(ProfileLe32(r0), ProfileLe32(r1));
    // Interval 0 again removes the subscription: no more graph packets.
    c.subscribe(1, 0);
    p.tick();
    got.clear();
    // Drains graph packets sent before the removal took effect, so that the check below sees later
    // packets alone.
    c.receive(&got, 50);
    p.tick();
    p.tick();
    got.clear();
    ASSERT_TRUE(c.receive(&got));
    for (const Packet& k : got) EXPECT_NE(k.type, 1);
}

TEST(WavrProfile, MalformedClientsAreDroppedAndUpdatesBelow50msDoNothing) {
    ProfiledSystem p;
    Client good(p.port);
    p.tick();
    Client bad(p.port);
    p.tick();
    good.subscribe(3, 0);
    // All 18 bytes are sent; the claimed size is what makes the packet malformed.
    bad.subscribe(3, 0, 5);  // a size field below 12
    p.tick();
    p.tick();
    std::vector<Packet> got;
    EXPECT_FALSE(bad.receive(&got)) << "the server closed the malformed client";
    got.clear();
    ASSERT_TRUE(good.receive(&got));
    EXPECT_FALSE(got.empty());
    // Updates that add up to less than 50 ms send nothing; the next 60 ms do.
    p.tick(60);
    // The clock does not move in these two updates, so they add nothing to the packet of the
    // update before.
    p.tick(0);
    p.tick(0);
    got.clear();
    ASSERT_TRUE(good.receive(&got, 100));
    EXPECT_EQ(got.size(), 1u) << "one packet from the 60 ms update only";
    got.clear();
    p.tick(60);
    ASSERT_TRUE(good.receive(&got));
    EXPECT_EQ(got.size(), 1u);
}
