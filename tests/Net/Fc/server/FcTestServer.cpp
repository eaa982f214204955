// The loopback file server of the file-service tests (see FcTestServer.h).
#include "Net/Fc/server/FcTestServer.h"

#include "Support/TestNet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace fctest {

namespace {

enum : uint8_t {
    HELLO = 0,
    INFO = 2,
    REQUEST = 3,
    REFUSED = 4,
    FILE_HEADER = 5,
    FILE_DATA = 6,
    ACK = 7,
    KEEP_ALIVE = 8,
    CANCEL = 15,
    WINDOW = 16,
};

const size_t kPrefix = 5;  // the byte 1 and u32 0 before the first message

}  // namespace

// Low byte first whatever the host's byte order: 0x1101 becomes the bytes 01 11 00 00.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = (char)(v >> (8 * i));
    return s;
}

// The inverse of Le32. The caller makes sure that at + 3 lies inside s; the cast to uint8_t keeps
// bytes from 0x80 up from being sign-extended.
uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | (uint8_t)s[at + i];
    return v;
}

// Runs the CRC over the bytes, then carries it on over the id's four little-endian bytes, so equal
// contents under two ids get different checksums.
uint32_t Checksum(uint32_t fileId, const std::string& bytes) {
    uLong crc = crc32(0, (const Bytef*)bytes.data(), (uInt)bytes.size());
    std::string id = Le32(fileId);
    return (uint32_t)crc32(crc, (const Bytef*)id.data(), 4);
}

// If the pipe or the listening socket fails, no thread starts and Listening() stays false. The
// thread starts last because Run uses the descriptors set up before it.
FileServer::FileServer(const char* ip, uint16_t port) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    int fd = TestListen(ip, port, &port_, SOCK_NONBLOCK);
    if (fd < 0) return;
    listenFd_ = fd;
    listening_ = true;
    thread_ = std::thread([this] { Run(); });
}

// The thread is joined before the descriptors are closed, so Run can't poll or read a closed one,
// and conns needs no lock here.
FileServer::~FileServer() {
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
    for (auto& c : conns)
        if (c->fd >= 0) close(c->fd);
    if (listenFd_ >= 0) close(listenFd_);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void FileServer::Wake() {
    char b = 1;
    if (wake_[1] >= 0 && write(wake_[1], &b, 1) < 0) { /* a full pipe wakes the loop all the same */ }
}

// Run notifies after each pass, so pred is checked again even when nothing has changed. It runs
// with the lock held and must not take it again; the result is false if it still fails at the
// timeout.
bool FileServer::WaitFor(const std::function<bool()>& pred, int ms) {
    auto lock = Lock();
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), pred);
}

void FileServer::SetInfo(uint32_t value, uint32_t tableFileId, uint32_t infoFileId) {
    auto lock = Lock();
    value_ = value;
    table_ = tableFileId;
    info_ = infoFileId;
}

void FileServer::Put(uint32_t fileId, uint32_t referenceId, const Image& image) {
    auto lock = Lock();
    files_[{fileId, referenceId}] = image;
}

void FileServer::HoldInfo(bool hold) {
    auto lock = Lock();
    holdInfo_ = hold;
}

// Catches up the connections whose hello came during the hold. Those that say hello later get the
// announcement from Parse.
void FileServer::ReleaseInfo() {
    {
        auto lock = Lock();
        holdInfo_ = false;
        for (auto& c : conns)
            if (c->open && c->helloSeen && !c->infoSent) SendInfo(*c);
    }
    Wake();
}

void FileServer::SetRefuse(bool refuse) {
    auto lock = Lock();
    refuse_ = refuse;
}

void FileServer::SetChunk(size_t bytes) {
    auto lock = Lock();
    chunk_ = bytes;
}

void FileServer::DieAfter(uint64_t bytes) {
    auto lock = Lock();
    dieAfter_ = bytes;
}

// Only Produce looks at this flag, so announcements, cancel answers and bytes already buffered
// still go out.
void FileServer::SetStalled(bool stalled) {
    {
        auto lock = Lock();
        stalled_ = stalled;
    }
    Wake();
}

// Dropping the permit keeps an earlier Step from counting in the new mode.
void FileServer::SetStepped(bool stepped) {
    {
        auto lock = Lock();
        stepped_ = stepped;
        permit_ = false;
    }
    Wake();
}

// The permit is a flag, not a count: two calls before the server's next pass allow one round of
// sending.
void FileServer::Step() {
    {
        auto lock = Lock();
        permit_ = true;
    }
    Wake();
}

void FileServer::Repeat(uint32_t fileId) {
    auto lock = Lock();
    repeat_.push_back(fileId);
}

// Must be called without the lock, since the server's thread needs it to close everything and set
// dead.
void FileServer::Kill() {
    {
        auto lock = Lock();
        killPending_ = true;
    }
    Wake();
    WaitFor([this] { return dead.load(); });
}

void FileServer::SendRaw(size_t i, const std::string& bytes) {
    {
        auto lock = Lock();
        if (i < conns.size()) conns[i]->out += bytes;
    }
    Wake();
}

void FileServer::SendMessage(size_t i, uint8_t type, const std::string& payload) {
    {
        auto lock = Lock();
        if (i < conns.size()) conns[i]->out += Header(*conns[i], type, payload.size()) + payload;
    }
    Wake();
}

void FileServer::SetObserver(std::function<void(const std::string&)> observer) {
    auto lock = Lock();
    observer_ = std::move(observer);
}

uint64_t FileServer::TotalDataSent() const {
    uint64_t n = 0;
    for (auto& c : conns) n += c->dataSent;
    return n;
}

size_t FileServer::Requested(uint32_t fileId) const {
    size_t n = 0;
    for (auto& c : conns)
        for (auto& r : c->requested) n += r.first == fileId;
    return n;
}

// Layout: the last client sequence, the type, then a 16-bit little-endian length that includes
// these 4 bytes. A payload of 4000 gives 4004, sent as A4 0F; payloads above 65531 don't fit.
std::string FileServer::Header(const Conn& c, uint8_t type, size_t payloadBytes) const {
    size_t length = 4 + payloadBytes;
    std::string h(4, '\0');
    h[0] = (char)c.lastSequence;
    h[1] = (char)type;
    h[2] = (char)(length & 0xFF);
    h[3] = (char)(length >> 8);
    return h;
}

void FileServer::SendInfo(Conn& c) {
    std::string p = Le32(value_) + Le32(table_) + Le32(info_) + std::string(12, '\x77') + Le32(0);
    c.out += Header(c, INFO, p.size()) + p;
    c.infoSent = true;
}

// Takes every waiting connection until accept4 fails. Entries are never removed from conns, so an
// index given to SendRaw or SendMessage keeps its meaning.
void FileServer::Accept() {
    for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        conns.push_back(std::move(c));
    }
}

void FileServer::Parse(Conn& c) {
    for (;;) {
        // raw keeps everything and in only what is unread, so their difference is the number of
        // bytes consumed. With 3 bytes received, nothing is consumed, skip is 5 and the parser
        // waits; once 5 are there they are dropped and skip becomes 0.
        size_t skip = c.raw.size() - c.in.size() < kPrefix ? kPrefix - (c.raw.size() - c.in.size()) : 0;
        if (skip) {
            if (c.in.size() < skip) return;
            c.in.erase(0, skip);
            continue;
        }
        if (c.in.size() < 4) return;
        size_t length = (uint8_t)c.in[2] | (size_t)(uint8_t)c.in[3] << 8;
        // The length counts the header itself, so a smaller value would make length - 4 wrap
        // below.
        if (length < 4) {
            Close(c);
            return;
        }
        // An incomplete message stays in the buffer until a later pass brings the rest.
        if (c.in.size() < length) return;
        Msg m{(uint8_t)c.in[0], (uint8_t)c.in[1], c.in.substr(4, length - 4)};
        c.in.erase(0, length);
        // Set before the switch so that the answers below echo this message's sequence.
        c.lastSequence = m.sequence;
        c.got.push_back(m);
        switch (m.type) {
        case HELLO:
            c.helloSeen = true;
            if (observer_) observer_("hello");
            if (refuse_)
                c.out += Header(c, REFUSED, 0);
            else if (!holdInfo_)
                SendInfo(c);
            break;
        case REQUEST:
            c.batches.push_back(m.payload.size() / 8);
            c.sentBeforeBatch.push_back(c.filesSent);
            // Each pair takes 8 bytes and a shorter tail is ignored: 20 bytes give two pairs.
            for (size_t at = 0; at + 8 <= m.payload.size(); at += 8) {
                auto pair = std::make_pair(Get32(m.payload, at), Get32(m.payload, at + 4));
                c.requested.push_back(pair);
                c.queue.push_back(pair);
                if (observer_) observer_("request " + std::to_string(pair.first));
            }
            break;
        case ACK: {
            uint32_t n = m.payload.size() >= 4 ? Get32(m.payload, 0) : 0;
            // Clamped at zero, so acknowledging 4000 bytes when 3000 are outstanding doesn't wrap
            // around.
            c.sentSinceAck = n > c.sentSinceAck ? 0 : c.sentSinceAck - n;
            break;
        }
        case CANCEL:
            // Names the file under way, or 0 if there is none. Only the queue is dropped; a file
            // already started still runs to its end.
            c.out += Header(c, CANCEL, 4) + Le32(c.sending ? c.fileId : 0);
            c.queue.clear();
            break;
        case WINDOW:
            if (m.payload.size() >= 8) c.window = Get32(m.payload, 4);
            break;
        default:
            break;
        }
    }
}

void FileServer::Produce(Conn& c) {
    if (stalled_ || !c.infoSent || (stepped_ && !permit_)) return;
    // Uses up the permit on every return from here on, even if nothing was sent. With several
    // connections, the first one announced takes the step.
    struct EndStep {
        FileServer* s;
        ~EndStep() { s->permit_ = false; }
    } endStep{this};
    // Limits what piles up for a slow reader; the rest follows once Flush has made room.
    while (c.out.size() < (1u << 18)) {
        if (!c.sending) {
            if (c.queue.empty()) return;
            auto pair = c.queue.front();
            c.queue.pop_front();
            auto it = files_.find(pair);
            if (it == files_.end()) it = files_.find({pair.first, 0});
            if (it == files_.end()) {
                c.out += Header(c, REFUSED, 0);
                return;
            }
            const Image& image = it->second;
            c.out += Header(c, FILE_HEADER, 16) + Le32(pair.first) + Le32(image.unpacked) +
                     Le32((uint32_t)image.packed.size()) + Le32(image.checksum);
            c.sending = true;
            c.fileId = pair.first;
            // A copy, so a later Put for the same file doesn't change a transfer under way.
            c.packed = image.packed;
            c.offset = 0;
        }
        // With the default window of 16384 and chunks of 4000, a long file goes out as four full
        // chunks and one of 384; then room is 0 until an acknowledgement. The comparison also
        // covers a window lowered below what is outstanding.
        size_t room = c.window > c.sentSinceAck ? c.window - c.sentSinceAck : 0;
        size_t n = std::min(std::min(chunk_, c.packed.size() - c.offset), room);
        // Cuts the last message to end exactly on the limit: with a limit of 10000 and 8000 sent,
        // a chunk of 4000 shrinks to 2000.
        if (dieAfter_ && c.dataSent + n >= dieAfter_) n = dieAfter_ > c.dataSent ? (size_t)(dieAfter_ - c.dataSent) : 0;
        if (n) {
            c.out += Header(c, FILE_DATA, n) + c.packed.substr(c.offset, n);
            c.offset += n;
            c.sentSinceAck += (uint32_t)n;
            c.dataSent += n;
        }
        // Comes before the completion check, so a file ending exactly on the limit isn't counted
        // as sent.
        if (dieAfter_ && c.dataSent >= dieAfter_) return;
        // An empty image gets here at once, finished with a header and no data message.
        if (c.offset == c.packed.size()) {
            for (size_t k = 0; k < repeat_.size(); k++) {
                if (repeat_[k] != c.fileId) continue;
                repeat_.erase(repeat_.begin() + (long)k);
                // Goes ahead of the waiting files, and with reference 0, so the second copy is the
                // whole file even after a delta.
                c.queue.push_front({c.fileId, 0});
                break;
            }
            if (observer_)
                observer_("sent " + std::to_string(c.fileId) + " (" + std::to_string(c.packed.size()) + " bytes)");
            c.sending = false;
            c.fileId = 0;
            c.filesSent++;
            continue;
        }
        if (!n) return;
    }
}

void FileServer::Flush(Conn& c) {
    while (!c.out.empty() && c.open) {
        ssize_t k = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full socket buffer ends the attempt; the remainder stays in out, and Run polls for
        // POLLOUT.
        if (k <= 0) return;
        c.out.erase(0, (size_t)k);
    }
}

// Only shuts the socket down. The destructor closes the descriptor, so its number isn't reused
// while the Conn still holds it.
void FileServer::Close(Conn& c) {
    if (!c.open) return;
    c.open = false;
    shutdown(c.fd, SHUT_RDWR);
}

// Each pass builds the poll set under the lock, waits without it so that tests can change state,
// then serves every open connection. The poll results aren't read, because the non-blocking calls
// find out for themselves what is ready.
void FileServer::Run() {
    while (!stop_) {
        std::vector<pollfd> fds;
        std::vector<Conn*> owners;
        {
            auto lock = Lock();
            if (listening_) fds.push_back({listenFd_, POLLIN, 0});
            fds.push_back({wake_[0], POLLIN, 0});
            for (auto& c : conns) {
                if (!c->open) continue;
                short events = POLLIN;
                // Asked for only with bytes waiting; a writable idle socket would otherwise end
                // every poll at once.
                if (!c->out.empty()) events |= POLLOUT;
                fds.push_back({c->fd, events, 0});
                owners.push_back(c.get());
            }
        }
        poll(fds.data(), fds.size(), 20);
        char drain[64];
        while (read(wake_[0], drain, sizeof drain) > 0) {
        }
        auto lock = Lock();
        if (listening_) Accept();
        for (auto& cp : conns) {
            Conn& c = *cp;
            if (!c.open) continue;
            char buf[65536];
            for (;;) {
                ssize_t k = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (k > 0) {
                    c.raw.append(buf, (size_t)k);
                    c.in.append(buf, (size_t)k);
                    continue;
                }
                // The client has closed its side. A negative result just ends the reading for this
                // pass.
                if (k == 0) Close(c);
                break;
            }
            if (!c.open) continue;
            Parse(c);
            Produce(c);
            Flush(c);
            if (dieAfter_ && c.dataSent >= dieAfter_) {
                // Whatever is still buffered goes out first, then the server is gone.
                int flags = fcntl(c.fd, F_GETFL);
                // Blocking mode makes send wait for the client to read, so the bytes up to the
                // limit aren't lost to a full socket buffer.
                fcntl(c.fd, F_SETFL, flags & ~O_NONBLOCK);
                while (!c.out.empty()) {
                    ssize_t k = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                    if (k <= 0) break;
                    c.out.erase(0, (size_t)k);
                }
                killPending_ = true;
                break;
            }
        }
        if (killPending_ && !dead) {
            for (auto& o : conns) Close(*o);
            if (listening_) {
                close(listenFd_);
                listenFd_ = -1;
                listening_ = false;
            }
            // Set last, so whoever sees it finds the connections shut down and the listener
            // closed.
            dead = true;
        }
        cv_.notify_all();
    }
}

}  // namespace fctest
