// A network stream's server side from arbitrary bytes: the input is everything the server
// sends, over as many connections as redirects ask for. Opening and reading never read
// outside what arrived and always end.
#include <cstdint>
#include <cstring>

#include "Snd/Wavr/WavrNetFile.h"

using namespace WAVR;

namespace {

class MemoryTransport : public NetTransport {
public:
    MemoryTransport(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    int connect(const char*, unsigned short) override { return mConnects++ < 64 ? OK : ERR_NET_CONNECT; }
    int send(const void*, unsigned) override { return OK; }
    int receive(void* buffer, unsigned size, unsigned* received) override {
        unsigned n = 0;
        while (n < size && mPos < mSize) static_cast<uint8_t*>(buffer)[n++] = mData[mPos++];
        if (received) *received = n;
        return n == size ? OK : ERR_FILE_EOF;
    }
    int readLine(char* buffer, unsigned size, const NetDeadline*) override {
        buffer[0] = 0;
        unsigned stored = 0;
        while (mPos < mSize) {
            char c = (char)mData[mPos++];
            if (c == '\n') break;
            if (c == '\r') continue;
            if (stored + 1 >= size) {
                buffer[stored] = 0;
                return ERR_HTTP;
            }
            buffer[stored++] = c;
        }
        buffer[stored] = 0;
        return OK;
    }
    void close() override {}

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    int mConnects = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size > (1u << 20)) return 0;
    MemoryTransport transport(data, size);
    NetFile file;
    file.setTransport(&transport);
    unsigned length = 0;
    if (file.reallyOpen("http://fuzz.example:8000/stream.mp3", &length) == OK) {
        uint8_t buffer[4096];
        for (int i = 0; i < 1000; i++) {
            unsigned got = 0;
            int r = file.reallyRead(buffer, sizeof buffer, &got);
            if (r != OK && got == 0) break;
        }
        WavrTagList* tags = nullptr;
        file.getTags(&tags);
    }
    file.reallyClose();
    return 0;
}
