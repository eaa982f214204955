// The world under whatever a game server may send: once the game connection is up, the map
// loaded and the player's agent in the world, 30 seconds of random game messages, every
// message type of the game channel's incoming table with random field contents of the sizes
// its format allows, and now and then one whose count, string length or repeat count is out
// of its format's bounds, while the view draws frame after frame. Nothing may end the
// process, the frames keep coming, and the client's heap grows by less than the bound below.
// A connection the client drops (a message it refuses) is made again; the server lets the
// finished ones go.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Gm/GmWorldFixture.h"
#include "Net/Msg/MsgConn.h"
#include "Support/TestRng.h"

namespace {

// The run's length, and the bytes the client's own heap may add: the records the server's
// messages make are kept while the world runs (some tens of kilobytes in a run of 7,000 to
// 12,000 messages); a leak of a few hundred bytes a message passes the bound. Only the client's
// heap is weighed: the graphics driver's caches and the test's own server and recorders are
// not the client's memory.
const double kSeconds = 30;
const size_t kGrowthBound = 2u << 20;

size_t LiveBytes() { return (size_t)MemBytesInUse(); }

// The processor time the calling thread has used: what the world's own work costs, however
// many other processes share the machine (a frame's wall time on a loaded machine is mostly
// waiting).
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Random wire fields for codes[first ..] of an incoming format, as a server encodes them: words
// and blobs at their sizes, a u16 element count (at most n) before its bytes, a u16 length
// (fewer than n characters) before a string, a u8 repeat count (at most n) before the groups.
// With `wrong`, the first count, length or repeat is one past its bound.
struct Fields {
    dmtest::Rng& rng;
    bool wrong;
    std::string out;
    void Bytes(size_t n) {
        for (size_t k = 0; k < n; k++) out.push_back((char)rng.Next());
    }
    void Le(u32 v, u32 n) {
        for (u32 k = 0; k < n; k++) out.push_back((char)(v >> (8 * k)));
    }
    // A count up to `most`: small mostly, the bound itself now and then; out of bounds once
    // when asked.
    u32 Count(u32 most, u32 past) {
        if (wrong) {
            wrong = false;
            return past;
        }
        u32 r = rng.Next();
        if (r % 16 == 0) return most;
        return r / 16 % (std::min(most, 8u) + 1);
    }
    void Put(const u32* codes, u32 count, u32 first) {
        u32 blob = 0;
        for (u32 i = first; i < count; i++) {
            const u32 c = codes[i], n = MsgFieldN(c), shift = MsgFieldShift(c);
            switch (MsgFieldType(c)) {
            case MSG_TYPE_U32:
            case MSG_TYPE_U32_ALT: Bytes(4); break;
            case MSG_TYPE_U32X2: Bytes(8); break;
            case MSG_TYPE_U32X3: Bytes(12); break;
            case MSG_TYPE_UINT:
            case MSG_TYPE_UINT_ALT:
            case MSG_TYPE_BLOB:
            case MSG_TYPE_BLOB_ALT: Bytes(n); break;
            case MSG_TYPE_COUNT: {
                u32 k = Count(n, n + 1);
                Le(k, 2);
                blob = k << shift;
                break;
            }
            case MSG_TYPE_VARBLOB:
            case MSG_TYPE_VARBLOB_ALT: Bytes(blob); break;
            case MSG_TYPE_STRING: {
                u32 k = n ? Count(n - 1, n) : 0;
                Le(k, 2);
                Bytes(2 * (size_t)k);
                break;
            }
            case MSG_TYPE_REPEAT: {
                u32 k = Count(n, n + 1);
                Le(k, 1);
                for (u32 g = 0; g < std::min(k, n); g++) Put(codes, count, i + 1);
                return;
            }
            default: return;
            }
        }
    }
};

class GmMessageRun : public gmtest::GmWorldFixture {
protected:
    // The incoming formats of the game connection's channel.
    std::vector<std::vector<u32>> Formats() {
        std::vector<std::vector<u32>> out;
        In([&] {
            MsgConn* conn = GcGetGameConn();
            ASSERT_NE(nullptr, conn);
            MsgChannel* ch = conn->channel;
            for (u32 id = 0; id < ch->in.count; id++) {
                const MsgInFormat* f = MsgChannelGetInFormat(ch, id);
                if (f) out.emplace_back(f->codes, f->codes + f->count);
            }
        });
        return out;
    }
    bool Connected() {
        bool up = false;
        In([&] {
            MsgConn* conn = GcGetGameConn();
            up = conn && conn->state == MSG_STATE_ESTABLISHED;
        });
        return up;
    }
    // Connects the game connection again; true once the instance has begun.
    bool Reconnect() {
        svctest::g_seen.clear();
        ExeAddress to = GameAddress();
        In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
        return PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr && Connected(); }, 5000);
    }
};

TEST_F(GmMessageRun, RandomGameMessagesLeaveTheWorldRunning) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    Start();
    ASSERT_FALSE(HasFailure());
    OtherCharacter(6, 61, -1150, 250, 1, u"Wren");
    // The frames before the run make the device's buffers and textures of an ended frame.
    for (int i = 0; i < 10; i++) {
        ShowFrame(0.05f);
        Pump();
    }
    const std::vector<std::vector<u32>> formats = Formats();
    ASSERT_GT(formats.size(), 100u);

    {
        auto lock = game_->Lock();
        game_->forgetClosed = true;
    }
    dmtest::Rng rng(0x55D15C0u);
    const size_t before = LiveBytes();
    using Clock = std::chrono::steady_clock;
    // The run lasts its time, and longer on a busy machine until every message type came round
    // in a hundred frames, but never past three times its time of this thread's own work (a
    // loaded machine stretches the wall time, not the work).
    const auto end = Clock::now() + std::chrono::milliseconds((int)(kSeconds * 1000));
    // The game thread's processor time (the world and the software rasteriser work there).
    auto work = [&] {
        double t = 0;
        In([&] { t = ThreadSeconds(); });
        return t;
    };
    const double workFrom = work();
    u32 frames = 0, sent = 0, wrongSent = 0, drops = 0, reconnects = 0;
    double longest = 0;
    size_t next = 0;
    while (work() - workFrom < 3 * kSeconds &&
           (Clock::now() < end || sent < formats.size() || frames < 100)) {
        if (!Connected()) {
            drops++;
            if (Reconnect()) reconnects++;
        }
        // A batch walks the table in order from where the last one stopped, so that every
        // message type comes round, about one in fifty out of bounds.
        std::string batch;
        for (int k = 0; k < 12; k++) {
            const std::vector<u32>& f = formats[next++ % formats.size()];
            const bool wrong = rng.Next() % 50 == 0;
            Fields fields{rng, wrong, {}};
            fields.Le(f[0], 2);
            fields.Put(f.data(), (u32)f.size(), 1);
            wrongSent += wrong && !fields.wrong;  // the format had a bound to break
            batch += fields.out;
            sent++;
        }
        if (Connected())
            if (auto peer = NewestPeer(game_.get())) peer->SendPlain(batch);
        // A frame's cost is its work on the game thread: a frame that loops burns it; one that
        // waits for ever is the test's time-out's.
        const double t0 = work();
        ShowFrame(0.05f);
        longest = std::max(longest, work() - t0);
        frames++;
        for (int k = 0; k < 3; k++) Pump();
        // The recorders of notices and sounds keep what they saw: not the client's memory.
        svctest::g_seen.clear();
        sound_->calls.clear();
        {
            auto lock = game_->Lock();
            for (auto& p : game_->peers) p->got.clear();
        }
    }
    for (int i = 0; i < 3; i++) {
        ShowFrame(0.05f);
        Pump();
    }
    const size_t after = LiveBytes();
    // The server let the connections that ended go: the live one is left (and one that just
    // ended, at most).
    size_t held = 0;
    EXPECT_TRUE(game_->WaitFor([&] { return (held = game_->peers.size()) <= 2; }, 2000)) << held << " connections held";
    const size_t growth = after > before ? after - before : 0;
    printf(
        "message run: %u messages of %zu types (%u out of bounds), %u frames (longest %.2f s of work), %u drops, "
        "%u reconnects, live bytes %zu -> %zu\n",
        sent, formats.size(), wrongSent, frames, longest, drops, reconnects, before, after);
    EXPECT_GE(sent, (u32)formats.size()) << "every message type came round";
    EXPECT_GT(wrongSent, 0u);
    EXPECT_GE(frames, 100u) << "the frames kept coming";
    EXPECT_LT(longest, 5.0) << "no frame hung";
    EXPECT_LT(growth, kGrowthBound) << "live bytes grew by " << growth;
}

}  // namespace
