// The message formats (the session's, and the agent model's on the game channel) against the
// protocol's tables as a server reads them: every format the client registers has the server's
// field codes, every client message encodes to the bytes the server expects, and every server
// message decodes.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "Engine/Agent/Ag.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Gc/GcTestServer.h"
#include "Net/Msg/MsgConn.h"

using namespace gctest;

namespace {

// Sample values for a format: distinct numbers, patterned blobs, texts (one shorter than
// their limit, at most 23 characters) and counted bytes (at their limit, at most 64 bytes),
// so that every message fits the send buffer.
Values Sample(const std::vector<uint32_t>& codes, uint32_t seed) {
    Values v;
    for (size_t i = 0; i < codes.size(); i++) {
        uint32_t c = codes[i], type = (c & 15) == 9 ? 5 : c & 15, n = c >> 8, shift = (c >> 4) & 15;
        if (type == 0 || type == 1 || type == 2) {
            uint64_t bits = (seed * 2654435761u + i * 40503u) & 0xFFFFFFFFu;
            v.push_back(V(type == 2 ? bits | (bits ^ 0x5A5A5A5Au) << 32 : bits));
        } else if (type == 4) {
            v.push_back(V((uint64_t)((seed * 2654435761u + i * 40503u) & (n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1))));
        } else if (type == 5) {
            std::string b;
            for (uint32_t k = 0; k < n; k++) b.push_back((char)(seed + i + 3 * k));
            v.push_back(V::Bytes(b));
        } else if (type == 7) {
            std::u16string t;
            for (uint32_t k = 0; k + 1 < n && k < 24; k++) t.push_back((char16_t)(u'a' + (seed + k) % 26 + (k % 7 == 3 ? 0x3B0 : 0)));
            v.push_back(V(t));
        } else if (type == 11) {
            std::string b;
            uint32_t bytes = (n << shift) > 64 ? (64 >> shift) << shift : (n << shift);
            for (uint32_t k = 0; k < bytes; k++) b.push_back((char)(seed ^ k));
            v.push_back(V::Bytes(b));
            i++;
        } else if (type == 12) {
            v.push_back(V(3));  // three copies of the group
            for (int copy = 0; copy < 3; copy++)
                for (size_t g = i + 1; g < codes.size(); g++) v.push_back(V((uint64_t)(copy * 16 + g)));
            break;
        }
    }
    return v;
}

// The word form of a message (for MsgConnSendWords), with the storage it points into.
struct Words {
    std::vector<uintptr_t> w;
    std::vector<std::u16string> texts;
    std::vector<std::string> blobs;
};

void MakeWords(uint32_t id, const std::vector<uint32_t>& codes, const Values& values, Words* out) {
    out->texts.reserve(64);
    out->blobs.reserve(64);
    out->w.push_back(id);
    size_t vi = 0;
    for (size_t i = 0; i < codes.size(); i++) {
        uint32_t c = codes[i], type = (c & 15) == 9 ? 5 : c & 15, shift = (c >> 4) & 15;
        const V& v = values[vi++];
        if (type == 4) {
            out->w.push_back((uintptr_t)v.n);
        } else if (type == 5) {
            out->blobs.push_back(v.bytes);
            out->w.push_back((uintptr_t)out->blobs.back().data());
        } else if (type == 7) {
            out->texts.push_back(v.text);
            out->w.push_back((uintptr_t)out->texts.back().c_str());
        } else if (type == 11) {
            out->blobs.push_back(v.bytes);
            out->w.push_back(v.bytes.size() >> shift);
            out->w.push_back((uintptr_t)out->blobs.back().data());
            i++;
        }
    }
}

int g_decoded;
int TableCount(void*, void*) {
    g_decoded++;
    return 1;
}

struct Direction {
    const char* name;
    uint32_t protocol;
    Table client;
    Table server;
};

}  // namespace

TEST(GcMessageTable, EveryFormatMatchesTheProtocolAndRoundTrips) {
    GcAuthRegisterChannel();
    GcGameRegisterChannel();
    // The agent model's messages share the game channel.
    AgMsgRegister();
    const Direction directions[] = {
        {"auth", GC_PROTOCOL_AUTH, Table::AuthClient, Table::AuthServer},
        {"game", GC_PROTOCOL_GAME, Table::GameClient, Table::GameServer},
    };
    for (const Direction& d : directions) {
        SCOPED_TRACE(d.name);
        u32 largest = 0;
        MsgChannel* channel = MsgChannelAcquire(d.protocol, 0, &largest);
        ASSERT_NE(nullptr, channel);

        // Client messages: the registered codes and the bytes on the wire.
        std::vector<uint32_t> outIds;
        for (u32 id = 0; id < channel->out.count; id++)
            if (channel->out.data[id].count) outIds.push_back(id);
        EXPECT_EQ(Ids(d.client), outIds);
        MsgConn* conn = MsgConnAlloc(nullptr, d.protocol);
        ASSERT_NE(nullptr, conn);
        conn->state = MSG_STATE_ESTABLISHED;
        for (uint32_t id : Ids(d.client)) {
            SCOPED_TRACE(testing::Message() << "client message " << id);
            const std::vector<uint32_t>& codes = *Format(d.client, id);
            const MsgOutFormat* f = MsgChannelGetOutFormat(channel, id);
            EXPECT_EQ(codes, std::vector<uint32_t>(f->codes + 1, f->codes + f->count));
            Values values = Sample(codes, id);
            Words words;
            MakeWords(id, codes, values, &words);
            conn->sendPos = 0;
            MsgConnSendWords(conn, words.w.data(), (u32)words.w.size());
            std::string sent((const char*)conn->sendBuffer, conn->sendPos);
            EXPECT_EQ(Encode(d.client, id, values), sent);
            Message back;
            EXPECT_EQ((long)sent.size(), Decode(d.client, sent, &back));
            EXPECT_EQ(values, back.v);
        }
        conn->sendPos = 0;
        MsgConnDestroy(conn, 0, 0);

        // Server messages: the registered codes, and the client's decoder takes every one
        // (through a twin channel whose handler only counts).
        std::vector<uint32_t> inIds;
        for (u32 id = 0; id < channel->in.count; id++)
            if (channel->in.data[id].count) inIds.push_back(id);
        EXPECT_EQ(Ids(d.server), inIds);
        std::vector<MsgInFormat> twin;
        for (uint32_t id : inIds) {
            const MsgInFormat* f = MsgChannelGetInFormat(channel, id);
            EXPECT_EQ(*Format(d.server, id), std::vector<uint32_t>(f->codes + 1, f->codes + f->count)) << id;
            twin.push_back({f->codes, f->count, TableCount});
        }
        MsgChannelRegister(0x7E, 0, nullptr, 0, twin.data(), (u32)twin.size());
        MsgConn* reader = MsgConnAlloc(nullptr, 0x7E);
        ASSERT_NE(nullptr, reader);
        reader->state = MSG_STATE_ESTABLISHED;
        for (uint32_t id : inIds) {
            SCOPED_TRACE(testing::Message() << "server message " << id);
            std::string bytes = Encode(d.server, id, Sample(*Format(d.server, id), id));
            g_decoded = 0;
            reader->reader.pos = (const u8*)bytes.data();
            reader->reader.end = (const u8*)bytes.data() + bytes.size();
            EXPECT_EQ(1, MsgConnDecode(reader, nullptr));
            EXPECT_EQ(1, g_decoded);
            EXPECT_EQ(reader->reader.end, reader->reader.pos);
            EXPECT_EQ(0u, reader->reader.count);
        }
        MsgConnDestroy(reader, 0, 0);
        MsgChannelUnregister(0x7E, 0);
        MsgChannelRelease(channel);
    }
    GcAuthUnregisterChannel();
    GcGameUnregisterChannel();
}
