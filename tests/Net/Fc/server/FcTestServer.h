// A loopback file server for the file-service tests, written from the server's side of the
// file-server protocol: it reads the client's opening bytes and messages, announces its info
// file and dependency table, serves the files asked for (whole or as deltas against a
// reference) paced by the client's window and acknowledgements, answers cancels, and can
// misbehave on purpose (hold its announcement, refuse, die mid-file, send raw bytes). It shares
// no code with the client; checksums come from zlib.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fctest {

// A file as the server sends it.
struct Image {
    uint32_t unpacked = 0;  // bytes of the file
    std::string packed;     // what goes on the wire
    uint32_t checksum = 0;  // CRC-32 of the file's bytes continued over the file id
};

// The client's checksum of a file (zlib's CRC-32).
uint32_t Checksum(uint32_t fileId, const std::string& bytes);
std::string Le32(uint32_t v);
uint32_t Get32(const std::string& s, size_t at);

// One message the client sent.
struct Msg {
    uint8_t sequence;
    uint8_t type;
    std::string payload;  // after the 4-byte header
};

// One accepted connection (guarded by the server's lock).
struct Conn {
    int fd = -1;
    bool open = true;
    std::string raw;  // every byte received, the opening bytes included
    std::vector<Msg> got;
    std::vector<std::pair<uint32_t, uint32_t>> requested;  // (file id, reference id) in order
    std::vector<size_t> batches;                           // pairs per request message
    std::vector<size_t> sentBeforeBatch;                   // files sent whole before each one
    uint32_t window = 16384;
    uint32_t sentSinceAck = 0;
    uint8_t lastSequence = 0;  // the last client sequence seen
    bool helloSeen = false;
    bool infoSent = false;
    // What is being sent.
    std::deque<std::pair<uint32_t, uint32_t>> queue;
    bool sending = false;
    uint32_t fileId = 0;
    std::string packed;
    size_t offset = 0;
    std::string in;
    std::string out;
    uint64_t dataSent = 0;
    size_t filesSent = 0;
};

class FileServer {
public:
    // Listens on ip and port (0: any).
    FileServer(const char* ip, uint16_t port);
    ~FileServer();
    uint16_t Port() const { return port_; }
    bool Listening() const { return listening_; }

    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_); }
    // Waits (without pumping anything) up to ms for the condition, checked under the lock.
    bool WaitFor(const std::function<bool()>& pred, int ms = 10000);

    // ---- set-up (before or while serving; take the lock themselves) ----
    void SetInfo(uint32_t value, uint32_t tableFileId, uint32_t infoFileId);
    // The file served for (file id, reference id); reference 0 is the whole file, used as
    // well for a reference the server has no delta against.
    void Put(uint32_t fileId, uint32_t referenceId, const Image& image);
    // Holds the announcement on new connections until ReleaseInfo.
    void HoldInfo(bool hold);
    void ReleaseInfo();
    // Answers the hello with a refusal.
    void SetRefuse(bool refuse);
    // Largest data payload per message.
    void SetChunk(size_t bytes);
    // Closes every connection and stops listening once this many data bytes went out on a
    // connection (0: never).
    void DieAfter(uint64_t bytes);
    // Sends nothing at all (files are queued but never started).
    void SetStalled(bool stalled);
    // Stepped sending: nothing goes out until Step, which lets the server send until the
    // window is full or nothing is left.
    void SetStepped(bool stepped);
    void Step();
    // Sends the file a second time right after it went out once.
    void Repeat(uint32_t fileId);
    // Closes every connection and stops listening now.
    void Kill();
    // Sends raw bytes on connection i.
    void SendRaw(size_t i, const std::string& bytes);
    // Sends a message with the connection's echoed sequence.
    void SendMessage(size_t i, uint8_t type, const std::string& payload);
    // Called under the lock, on the server's thread, with a line for each hello, each file
    // asked for and each file sent whole.
    void SetObserver(std::function<void(const std::string&)> observer);

    // ---- observation (call under the lock) ----
    std::vector<std::unique_ptr<Conn>> conns;
    uint64_t TotalDataSent() const;
    size_t Requested(uint32_t fileId) const;  // how often the file was asked for, all connections
    // The same, taking the lock itself (not from inside WaitFor's predicate).
    size_t RequestedNow(uint32_t fileId) {
        auto lock = Lock();
        return Requested(fileId);
    }
    // Set on the server's thread once a kill has closed everything; read by the test.
    std::atomic<bool> dead{false};

private:
    void Run();
    void Accept();
    void Parse(Conn& c);
    void Produce(Conn& c);
    void Flush(Conn& c);
    void Close(Conn& c);
    void SendInfo(Conn& c);
    std::string Header(const Conn& c, uint8_t type, size_t payloadBytes) const;
    void Wake();

    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::pair<uint32_t, uint32_t>, Image> files_;
    uint32_t value_ = 0x5A17, table_ = 0x1101, info_ = 0x1106;
    bool holdInfo_ = false;
    bool refuse_ = false;
    bool stalled_ = false;
    size_t chunk_ = 4000;
    uint64_t dieAfter_ = 0;
    bool killPending_ = false;
    bool stepped_ = false;
    bool permit_ = false;
    std::vector<uint32_t> repeat_;
    std::function<void(const std::string&)> observer_;
    int listenFd_ = -1;
    std::atomic<bool> listening_{false};
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace fctest
