// Sounds opened from a URL: a small HTTP/1.1 client with ICY metadata, redirects, chunked
// bodies and the response headers as tags. Not seekable backwards.
#pragma once
#include <cstdint>

#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrNet.h"
#include "Snd/Wavr/WavrTag.h"

namespace WAVR {

// Where the file's bytes come from: the socket layer, or a stand-in (fuzzing).
class NetTransport {
public:
    virtual ~NetTransport() = default;
    virtual int connect(const char* host, unsigned short port) = 0;
    virtual int send(const void* data, unsigned length) = 0;
    virtual int receive(void* buffer, unsigned size, unsigned* received) = 0;
    // As NetReadLine: 26 for a line that does not fit, 30 when the deadline passes.
    virtual int readLine(char* buffer, unsigned size, const NetDeadline* deadline) = 0;
    virtual void close() = 0;
};

struct NetUrl {
    char host[256];
    char path[256];
    char credentials[1024];  // Base64, empty when none
    unsigned short port;     // 80 when the URL names none
    bool portGiven;
    bool mms;
};

// Parses an http, https or mms URL; 37 when it is none or a part does not fit.
int WavrNetParseUrl(const char* url, NetUrl* out);

class NetFile : public WavrFile {
public:
    explicit NetFile(SystemI* system = nullptr);
    ~NetFile() override;
    int getTags(WavrTagList** out) override;
    int reallyOpen(const void* name, unsigned* fileSize) override;
    int reallyClose() override;
    int reallyRead(void* buffer, unsigned size, unsigned* read) override;
    int reallySeek(unsigned position) override;

    // Replaces the socket transport (the file does not own it).
    void setTransport(NetTransport* transport) { mTransport = transport; }
    int serverKind() const { return mKind; }
    int statusCode() const { return mStatus; }
    int contentHint() const { return mHint; }
    unsigned metaInterval() const { return mMetaInterval; }
    WavrTagList& tags() { return mTags; }

    static constexpr int kMaxRedirects = 16;
    static constexpr int kMaxHeaderLines = 512;

private:
    int request(NetUrl* url, const char* fullUrl);
    int readHeaders(const char* url, const NetDeadline* deadline);
    int readMetadata();
    void parseMetadata();

    NetTransport* mTransport = nullptr;
    NetTransport* mSocketTransport = nullptr;
    int mKind = -1;
    unsigned mReceived = 0;
    int mStatus = 0;
    unsigned mMetaInterval = 0;
    unsigned mMetaCountdown = 0;
    char* mMeta = nullptr;
    int mHint = 0;
    WavrTagList mTags;
    bool mChunked = false;
    bool mChunkSeen = false;
    unsigned mChunkLeft = 0;
    unsigned mContentLength = 0xFFFFFFFFu;
};

}  // namespace WAVR
