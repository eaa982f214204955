// The network file: one GET with ICY metadata asked for, redirects followed, response
// headers turned into tags, and the body read plainly, chunked, or with ICY metadata
// blocks in between whose stream title becomes the ARTIST and TITLE tags.
//
// Everything the server sends is bounded: lines by their buffers (a longer one fails the
// open), header lines by a count, the status line and headers of each answer by a deadline,
// redirects by a count, metadata blocks by their one-byte length, and every receive by the
// socket layer's time-out.
#include "Snd/Wavr/WavrNetFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrNet.h"
#include "Snd/Wavr/WavrOs.h"

namespace WAVR {

namespace {

class SocketTransport : public NetTransport {
public:
    ~SocketTransport() override { close(); }
    int connect(const char* host, unsigned short port) override {
        // A redirect connects again through the same object, so the previous socket has to go
        // first.
        close();
        int r = NetConnect(host, port, &mSocket);
        if (r != OK) {
            // NetConnect can fail with the socket still open, as after a lookup that found
            // nothing. NetClose ignores -1, so the other failures pass through here too.
            NetClose(mSocket);
            mSocket = -1;
        }
        return r;
    }
    int send(const void* data, unsigned length) override { return NetSend(mSocket, data, length, nullptr); }
    int receive(void* buffer, unsigned size, unsigned* received) override {
        return NetReceive(mSocket, buffer, size, received);
    }
    int readLine(char* buffer, unsigned size, const NetDeadline* deadline) override {
        return NetReadLine(mSocket, buffer, size, deadline);
    }
    void close() override {
        NetClose(mSocket);
        mSocket = -1;
    }

private:
    intptr_t mSocket = -1;
};

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool Base64(const char* in, size_t n, char* out, size_t capacity) {
    // Four characters for each started group of three bytes, plus the terminator. "ab" needs 5 and
    // becomes "YWI=", the missing third byte shown by the padding sign.
    size_t need = (n + 2) / 3 * 4 + 1;
    if (need > capacity) return false;
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = (uint8_t)in[i] << 16;
        if (i + 1 < n) v |= (uint8_t)in[i + 1] << 8;
        if (i + 2 < n) v |= (uint8_t)in[i + 2];
        out[o++] = kBase64[v >> 18 & 63];
        out[o++] = kBase64[v >> 12 & 63];
        out[o++] = i + 1 < n ? kBase64[v >> 6 & 63] : '=';
        out[o++] = i + 2 < n ? kBase64[v & 63] : '=';
    }
    out[o] = 0;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// A header line that begins with the name (without regard to case).
const char* HeaderValue(const char* line, const char* name) {
    int n = WavrStrLen(name);
    // The result points into the line itself, so it holds only until the next line is read into
    // that buffer.
    if (WavrStrNICmp(line, name, n)) return nullptr;
    const char* v = line + n;
    while (IsBlank(*v)) v++;
    return v;
}

// These names do two jobs in readHeaders: the whole string is matched against the line, and the
// part before the colon becomes the tag's name.
const char* const kIcyHeaders[] = {"icy-br:", "icy-pub:", "icy-notice1:", "icy-notice2:", "icy-name:",
                                   "icy-genre:", "icy-url:", "icy-irc:", "icy-icq:", "icy-aim:"};
const char* const kIceHeaders[] = {"ice-bitrate: ", "ice-description: ", "ice-public: ", "ice-name: ",
                                   "ice-genre: ", "ice-url: ", "ice-irc: ", "ice-icq: ",
                                   "ice-aim: ", "ice-audio-info: ", "ice-private: "};

}  // namespace

int WavrNetParseUrl(const char* url, NetUrl* out) {
    if (!url || !out) return ERR_INVALID_PARAM;
    // The zero fill also terminates host and path, which are copied below without a terminator.
    // The size tests there refuse a length equal to the array, so one zero remains.
    memset(out, 0, sizeof *out);
    static const char* const kSchemes[] = {"http://", "http:\\\\", "https://", "https:\\\\", "mms://", "mms:\\\\"};
    const char* p = nullptr;
    for (int i = 0; i < 6; i++) {
        int n = WavrStrLen(kSchemes[i]);
        if (!WavrStrNICmp(url, kSchemes[i], n)) {
            p = url + n;
            out->mms = i >= 4;
            break;
        }
    }
    if (!p) return ERR_INVALID_PARAM;
    // Credentials are looked for only before the first slash, so an at sign in the path is left
    // alone. The last one found counts: in "user:p@ss@host/x" the credentials are "user:p@ss" and
    // the host is "host".
    const char* slash = strchr(p, '/');
    const char* end = slash ? slash : p + strlen(p);
    const char* at = nullptr;
    for (const char* q = p; q < end; q++)
        if (*q == '@') at = q;
    char plain[768] = {};
    if (at) {
        size_t n = (size_t)(at - p);
        if (n >= sizeof plain) return ERR_INVALID_PARAM;
        memcpy(plain, p, n);
        p = at + 1;
    }
    size_t h = 0;
    while (p[h] && p[h] != ':' && p[h] != '/') h++;
    if (h >= sizeof out->host) return ERR_INVALID_PARAM;
    memcpy(out->host, p, h);
    p += h;
    out->port = 80;
    if (*p == ':') {
        p++;
        unsigned port = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 256) {
            // Adding stops once the value is past 65535, so a long run of digits cannot wrap round
            // to a valid port. "99999999" stops at 99999 and is refused below.
            if (port <= 65535) port = port * 10 + (unsigned)(*p - '0');
            p++;
            digits++;
        }
        if (port > 65535) return ERR_INVALID_PARAM;
        out->port = (unsigned short)port;
        out->portGiven = true;
    }
    if (!*p || IsBlank(*p)) {
        strcpy(out->path, "/");
    } else {
        size_t n = strlen(p);
        while (n && IsBlank(p[n - 1])) n--;
        if (n >= sizeof out->path) return ERR_INVALID_PARAM;
        memcpy(out->path, p, n);
    }
    if (at && !Base64(plain, strlen(plain), out->credentials, sizeof out->credentials)) return ERR_INVALID_PARAM;
    return OK;
}

NetFile::NetFile(SystemI* system) : WavrFile(system) {}

NetFile::~NetFile() {
    // Must come before the delete: reallyClose calls through mTransport, which may be the same
    // object as mSocketTransport. Only the transport made in reallyOpen is deleted here.
    reallyClose();
    if (mSocketTransport) WavrDelete(mSocketTransport);
}

int NetFile::getTags(WavrTagList** out) {
    if (!out) return ERR_INVALID_PARAM;
    *out = &mTags;
    return OK;
}

int NetFile::reallyOpen(const void* name, unsigned* fileSize) {
    int r = NetInit();
    if (r != OK) return r;
    char url[1024];
    // The name is 16-bit text under this flag. Units of 128 and above become '?', and either
    // branch cuts the name at 1023 characters.
    if (mFlags & FILE_FLAG_UNICODE) {
        const uint16_t* w = static_cast<const uint16_t*>(name);
        size_t i = 0;
        for (; w[i] && i < sizeof url - 1; i++) url[i] = w[i] < 128 ? (char)w[i] : '?';
        url[i] = 0;
    } else {
        WavrStrNCpy(url, static_cast<const char*>(name), sizeof url - 1);
        url[sizeof url - 1] = 0;
    }
    NetUrl parsed;
    r = WavrNetParseUrl(url, &parsed);
    if (r != OK) return r;
    // The parser accepts mms addresses and marks them, but there is no way to open one here, so
    // they end before any connection is made.
    if (parsed.mms) return ERR_UNSUPPORTED;
    // A transport that is already set is used as it is; the socket one is made only when there is
    // none.
    if (!mTransport) {
        mSocketTransport = WAVR_NEW(SocketTransport);
        if (!mSocketTransport) return ERR_MEMORY;
        mTransport = mSocketTransport;
    }
    r = request(&parsed, url);
    if (r != OK) {
        // readHeaders may have allocated the metadata buffer before failing, and the connection
        // may still be open; this releases both.
        reallyClose();
        return r;
    }
    if (fileSize) *fileSize = mContentLength;
    return OK;
}

// Each turn of the loop is one connection and one answer. A redirect rewrites host, port and path
// in *url and goes round again; every other status returns. fullUrl stays the address first asked
// for, and readHeaders takes the file extension from it.
int NetFile::request(NetUrl* url, const char* fullUrl) {
    char line[8192];
    for (int redirects = 0;; redirects++) {
        int r = mTransport->connect(url->host, url->port);
        if (r != OK) return r;
        char head[2048];
        int n = snprintf(head, sizeof head, "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: WAVR/%d.%d\r\nIcy-MetaData:1\r\n",
                         url->path, url->host, 22, 2);
        if (url->credentials[0])
            n += snprintf(head + n, sizeof head - n, "Authorization: Basic %s\r\n", url->credentials);
        n += snprintf(head + n, sizeof head - n, "Connection: close\r\n\r\n");
        r = mTransport->send(head, (unsigned)n);
        if (r != OK) return r;
        // One deadline covers the status line and all headers of this answer, so many slow lines
        // cannot add up beyond it. A redirect starts a new one with its next request.
        const NetDeadline header = {WavrOsClockMs(), kNetHeaderTimeoutMs};
        r = mTransport->readLine(line, sizeof line, &header);
        if (r != OK) return r;
        char* first = line;
        while (*first == ' ') first++;
        char* second = first;
        while (*second && *second != ' ') second++;
        size_t firstLength = (size_t)(second - first);
        while (*second == ' ') second++;
        // Accepts both "HTTP/1.1 200 OK" and the short "ICY 200 OK". In the second the first word
        // has 3 characters and atoi reads 200 from the rest.
        bool known = (firstLength == 8 && (!strncmp(first, "HTTP/1.0", 8) || !strncmp(first, "HTTP/1.1", 8))) ||
                     (firstLength == 3 && !strncmp(first, "ICY", 3));
        if (!known || !*second) return ERR_INVALID_PARAM;
        mStatus = atoi(second);
        switch (mStatus) {
        case 200: return readHeaders(fullUrl, &header);
        case 301:
        case 302:
        case 303:
        case 305:
        case 307: {
            if (redirects >= kMaxRedirects) return ERR_HTTP;
            const char* location = nullptr;
            for (int i = 0; i < kMaxHeaderLines && !location; i++) {
                r = mTransport->readLine(line, sizeof line, &header);
                if (r != OK) return r;
                // An empty line ends the headers, so no target can follow it.
                if (!line[0]) return ERR_HTTP;
                if (!strncmp(line, "Location: ", 10)) location = line + 10;
            }
            if (!location) return ERR_HTTP;
            // Holds the longest line, 8191 characters, together with the 7 of the added scheme.
            char target[8300];
            if (WavrStrNICmp(location, "http://", 7) && WavrStrNICmp(location, "http:\\\\", 7))
                snprintf(target, sizeof target, "http://%s", location);
            else
                snprintf(target, sizeof target, "%s", location);
            NetUrl next;
            r = WavrNetParseUrl(target, &next);
            if (r != OK) return r;
            // A location without a host stays on the same server, port included.
            if (next.host[0]) {
                strcpy(url->host, next.host);
                url->port = next.port;
            } else if (next.portGiven) {
                url->port = next.port;
            }
            if (next.path[0]) strcpy(url->path, next.path);
            // Drops the rest of this answer; its unread headers and body must not be mistaken for
            // the next reply.
            mTransport->close();
            continue;
        }
        case 401:
        case 403: return ERR_HTTP_ACCESS;
        case 404: return ERR_FILE_NOT_FOUND;
        case 407: return ERR_HTTP_PROXY_AUTH;
        case 408: return ERR_HTTP_TIMEOUT;
        default:
            if (mStatus >= 500 && mStatus <= 505) return ERR_HTTP_SERVER_ERROR;
            return ERR_HTTP;
        }
    }
}

// Sorts the headers into body length, chunking, metadata interval and tags. The first telling
// header fixes mKind, as the tests for a negative value show: 1 for a length or chunking, 2 for
// icy headers, 3 for ice ones. mKind then decides how mHint is chosen.
int NetFile::readHeaders(const char* url, const NetDeadline* deadline) {
    char line[8192];
    for (int i = 0; i < kMaxHeaderLines; i++) {
        // A line that does not fit or headers past their deadline fail the open: what is left
        // of them would be taken for the body.
        int r = mTransport->readLine(line, sizeof line, deadline);
        if (r != OK) return r;
        if (!line[0]) break;
        const char* v;
        if ((v = HeaderValue(line, "Content-Length:"))) {
            mContentLength = (unsigned)strtoul(v, nullptr, 10);
            if (mKind < 0) mKind = 1;
            continue;
        }
        if ((v = HeaderValue(line, "Transfer-Encoding:")) && !WavrStrNICmp(v, "chunked", 7)) {
            mChunked = true;
            if (mKind < 0) mKind = 1;
            continue;
        }
        if ((v = HeaderValue(line, "icy-metaint:"))) {
            unsigned long interval = strtoul(v, nullptr, 10);
            // Capped to stay within a signed 32-bit range.
            mMetaInterval = interval > 0x7FFFFFFF ? 0x7FFFFFFF : (unsigned)interval;
            if (mKind < 0) mKind = 2;
            continue;
        }
        for (int pass = 0; pass < 2; pass++) {
            const char* const* names = pass ? kIceHeaders : kIcyHeaders;
            int count = pass ? 11 : 10;
            for (int k = 0; k < count; k++) {
                if (WavrStrNICmp(line, names[k], WavrStrLen(names[k]))) continue;
                char tag[32];
                int n = 0;
                for (const char* q = names[k]; *q && *q != ':' && n < 31; q++) tag[n++] = *q;
                tag[n] = 0;
                const char* value = line + WavrStrLen(names[k]);
                while (IsBlank(*value)) value++;
                // The length passed includes the terminator.
                mTags.add(pass ? TAGTYPE_ICECAST : TAGTYPE_SHOUTCAST, tag, value, (unsigned)strlen(value) + 1,
                          TAGDATATYPE_STRING, false);
                if (mKind < 0) mKind = pass ? 3 : 2;
                // Ends the outer loop as well, since a line matches one name at most.
                pass = 2;
                break;
            }
        }
    }
    // With an icy stream or no telling header the hint is 4. For kinds 1 and 3 the address
    // decides, ".ogg" giving 3 and ".mp3" giving 4, and with other endings mHint keeps its value.
    if (mKind != 1 && mKind != 3) {
        mHint = 4;
    } else {
        size_t n = strlen(url);
        if (n > 4 && !WavrStrICmp(url + n - 4, ".ogg")) mHint = 3;
        else if (n > 4 && !WavrStrICmp(url + n - 4, ".mp3")) mHint = 4;
    }
    if (mMetaInterval) {
        mMetaCountdown = mMetaInterval;
        // The length byte counts units of 16, so the largest block is 16 * 255 = 4080 bytes; one
        // more keeps the text terminated.
        mMeta = static_cast<char*>(WAVR_CALLOC(16 * 255 + 1));
        if (!mMeta) return ERR_MEMORY;
    }
    return OK;
}

int NetFile::reallyClose() {
    if (mTransport) mTransport->close();
    if (mMeta) WAVR_FREE(mMeta);
    // A failed open closes here and the destructor closes again, so the pointer must not be left
    // behind.
    mMeta = nullptr;
    return OK;
}

namespace {

// The text of a "Key='value';" field of the metadata block: what follows the key, up to the
// closing quote before the first semicolon. False when the key or the semicolon is missing.
bool MetaField(const char* block, const char* key, char* text) {
    const char* start = strstr(block, key);
    if (!start) return false;
    start += strlen(key);
    const char* semicolon = strchr(start, ';');
    // Guards the length below: a semicolon directly at start would make it wrap to a huge size.
    if (!semicolon || semicolon <= start) return false;
    // Leaves out the closing quote. For "StreamTitle='A - B';" the semicolon is 6 past start, so 5
    // characters are copied. The caller's text must be as large as the block.
    size_t n = (size_t)(semicolon - 1 - start);
    memcpy(text, start, n);
    text[n] = 0;
    return true;
}

}  // namespace

// The first " - " splits the title: "A - B - C" gives ARTIST "A" and TITLE "B - C". Without one
// the whole text becomes ARTIST and TITLE is left as it was.
void NetFile::parseMetadata() {
    char text[16 * 255 + 1];
    if (MetaField(mMeta, "StreamTitle='", text)) {
        char* dash = strstr(text, " - ");
        if (dash) *dash = 0;
        mTags.add(TAGTYPE_SHOUTCAST, "ARTIST", text, (unsigned)strlen(text) + 1, TAGDATATYPE_STRING, true);
        if (dash)
            mTags.add(TAGTYPE_SHOUTCAST, "TITLE", dash + 3, (unsigned)strlen(dash + 3) + 1, TAGDATATYPE_STRING, true);
    }
    if (MetaField(mMeta, "StreamUrl='", text))
        mTags.add(TAGTYPE_SHOUTCAST, "StreamUrl", text, (unsigned)strlen(text) + 1, TAGDATATYPE_STRING, true);
}

int NetFile::readMetadata() {
    // With these hints nothing is taken from the stream; the interval just starts over.
    if (mHint == 0 || mHint == 3) {
        mMetaCountdown = mMetaInterval;
        return OK;
    }
    if (mHint != 4) return ERR_INVALID_PARAM;
    uint8_t length = 0;
    unsigned got = 0;
    if (mTransport->receive(&length, 1, &got) != OK || got != 1) return ERR_NET_SOCKET_ERROR;
    // Clears the previous block, so a shorter one ends in zeros and the string searches stop
    // inside the buffer.
    memset(mMeta, 0, 16 * 255 + 1);
    // A length of 3 means 48 bytes follow. A length of 0 means no change, and the tags stay as
    // they are.
    if (length) {
        int r = mTransport->receive(mMeta, 16u * length, &got);
        if (r != OK) return r;
        parseMetadata();
    }
    // Reached only on success. After a failure the countdown stays at 0, which reallySeek uses to
    // recognise a metadata error.
    mMetaCountdown = mMetaInterval;
    return OK;
}

// Cuts the request down to the nearest boundary, so one receive does not cross the end of a chunk,
// a metadata block or the body. With 3000 bytes left in the chunk, 1000 to the metadata and 500 of
// the body, 500 are asked for. Short reads are normal and the caller has to repeat.
int NetFile::reallyRead(void* buffer, unsigned size, unsigned* read) {
    if (read) *read = 0;
    if (!mTransport) return ERR_FILE_EOF;
    if (mChunked) {
        if (mChunkLeft == 0) {
            char line[256];
            int r = mTransport->readLine(line, sizeof line, nullptr);
            // The data of a chunk ends with a line break of its own before the next size.
            if (r == OK && !line[0] && mChunkSeen) r = mTransport->readLine(line, sizeof line, nullptr);
            if (r != OK) return r;
            char* end = nullptr;
            // Chunk sizes are hexadecimal: "1A" is 26. Parsing stops at the first other character,
            // so anything after the digits is ignored.
            unsigned long n = strtoul(line, &end, 16);
            if (end == line) return ERR_FILE_EOF;
            mChunkLeft = n > 0x7FFFFFFF ? 0x7FFFFFFF : (unsigned)n;
            mChunkSeen = true;
        }
        if (size > mChunkLeft) size = mChunkLeft;
        // The closing chunk has size 0, which leaves nothing to ask for and ends the body.
        if (size == 0) return ERR_FILE_EOF;
    }
    if (mMetaInterval && mMeta) {
        if (mMetaCountdown == 0) {
            int r = readMetadata();
            if (r != OK) return r;
        }
        if (size > mMetaCountdown) size = mMetaCountdown;
    }
    // All bits set stands for a length that is not known; the body then runs until the transport
    // reports its end.
    if (mContentLength != 0xFFFFFFFFu) {
        if (mReceived >= mContentLength) return ERR_FILE_EOF;
        if (size > mContentLength - mReceived) size = mContentLength - mReceived;
    }
    if (size > 4096) size = 4096;
    unsigned got = 0;
    int r = mTransport->receive(buffer, size, &got);
    // Counted even when receive failed, because those bytes have left the stream and the next
    // boundary is that much nearer. Metadata is not included, so positions are in body bytes.
    mReceived += got;
    if (mMetaInterval) mMetaCountdown -= got <= mMetaCountdown ? got : mMetaCountdown;
    if (mChunked) mChunkLeft -= got <= mChunkLeft ? got : mChunkLeft;
    if (read) *read = got;
    return r;
}

// The stream only runs forward, so skipping means reading and discarding. From 1000 to 10000 takes
// reads of 4096, 4096 and 808 bytes when nothing cuts them shorter.
int NetFile::reallySeek(unsigned position) {
    if (position < mReceived) return ERR_FILE_CANT_SEEK;
    if (position == mReceived) return OK;
    uint8_t scratch[4096];
    while (mReceived < position) {
        unsigned want = position - mReceived;
        if (want > sizeof scratch) want = sizeof scratch;
        unsigned got = 0;
        int r = reallyRead(scratch, want, &got);
        // Passes on a failure to read a metadata block as itself; other reads that bring nothing
        // count as a position that cannot be reached.
        if (r == ERR_NET_SOCKET_ERROR && mMetaInterval && mMetaCountdown == 0) return r;
        if (got == 0) return ERR_FILE_CANT_SEEK;
    }
    return OK;
}

}  // namespace WAVR
