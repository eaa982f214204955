// Loopback authentication and game servers for the session tests, written from the server's
// side of the protocol: they read the connect header, run the key agreement over a test group
// whose private value only they know (OpenSSL's big numbers), speak RC4 with their own cipher
// and encode and decode messages with their own copy of the message tables. They share no
// code with the client.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gctest {

// One field's value: a number, bytes (blobs, counted bytes) or text. A float field carries its
// bits in n, a pair of floats x in the low and y in the high half.
struct V {
    uint64_t n = 0;
    std::string bytes;
    std::u16string text;
    V() = default;
    V(uint64_t v) : n(v) {}
    V(int v) : n((uint32_t)v) {}
    V(uint32_t v) : n(v) {}
    V(const char16_t* t) : text(t) {}
    V(std::u16string t) : text(std::move(t)) {}
    static V Bytes(std::string b) {
        V v;
        v.bytes = std::move(b);
        return v;
    }
    bool operator==(const V& o) const { return n == o.n && bytes == o.bytes && text == o.text; }
};
typedef std::vector<V> Values;

struct Message {
    uint32_t id;
    Values v;
    std::string bytes;  // the message as it came, id included (plain)
};

// The tables: what the client sends and what a server sends, by message id. Field types
// 0 and 1 are 4-byte words, type 2 an 8-byte pair (one number).
enum class Table { AuthClient, AuthServer, GameClient, GameServer };
const std::vector<uint32_t>* Format(Table table, uint32_t id);
// Adds (or replaces) a format of the game channel's tables: the game-service clients' tests
// add their messages before a server starts.
void AddFormat(Table table, uint32_t id, std::vector<uint32_t> codes);
std::vector<uint32_t> Ids(Table table);

// Encodes a message (the client sets bit 15 of its ids; servers do not).
std::string Encode(Table table, uint32_t id, const Values& values);
// Decodes one message from the front of bytes: the bytes used, 0 when incomplete, -1 when
// the bytes are no message of the table.
long Decode(Table table, const std::string& bytes, Message* out);

// The parameter block {u32 1, u32 2, prime, public value} of a fresh test group key.
struct DhKey {
    std::string params;     // 136 bytes
    std::string privateLe;  // the private value, little-endian
};
DhKey MakeDhKey();

class Server;

// One accepted connection.
class Peer {
public:
    std::string header;  // the connect header
    bool established = false;
    std::vector<Message> got;
    bool closed = false;

    void Send(uint32_t id, const Values& values);
    // Sends raw plain bytes (encrypted on the way).
    void SendPlain(const std::string& bytes);
    // Sends a handshake notice in place of the key (kind 2).
    void SendNotice(uint32_t value);
    void Close();
    // Index of the first message with that id at or after from, -1 when none.
    int Find(uint32_t id, size_t from = 0) const;

private:
    friend class Server;
    int fd_ = -1;
    Server* server_ = nullptr;
    std::mutex sendMutex_;
    std::string in_;
    struct Rc4 {
        uint8_t s[256];
        uint8_t i = 0, j = 0;
        void Init(const uint8_t* key, size_t n);
        void Crypt(uint8_t* p, size_t n);
    } send_, recv_;
};

// What a server does with a connection.
struct Script {
    // Called on the server's thread for every message the client sends; may answer.
    std::function<void(Peer&, const Message&)> onMessage;
    // Called once the key is agreed.
    std::function<void(Peer&)> onEstablished;
    // Called when the client's bytes are no message of the table (a key the server cannot
    // share leaves only such bytes); the stream is dropped.
    std::function<void(Peer&)> onUndecodable;
    // Called once the connection has closed.
    std::function<void(Peer&)> onClosed;
    // Never answer the client's key packet.
    bool silent = false;
    // Answer the key packet with this notice instead of the key (0: none).
    uint32_t refuseWith = 0;
};

class Server {
public:
    // Listens on ip (e.g. "127.0.0.1") and port (0: any).
    Server(const char* ip, uint16_t port, Table clientTable, Table serverTable, const DhKey& key);
    ~Server();
    uint16_t Port() const { return port_; }
    bool Listening() const { return listenFd_ >= 0; }

    // All state below is guarded by Lock().
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_); }
    void SetScript(Script script);
    std::vector<std::shared_ptr<Peer>> peers;
    size_t accepted = 0;
    // A connection that has closed is let go: its thread ends and its socket is closed. With
    // forgetClosed it also leaves `peers` (a long run of reconnections keeps only the live
    // ones; a Peer held elsewhere stays valid).
    bool forgetClosed = false;
    // Waits (without pumping anything) up to ms for the condition.
    bool WaitFor(const std::function<bool()>& pred, int ms);
    void Notify() { cv_.notify_all(); }

private:
    friend class Peer;
    void Run();
    // Joins the threads of the connections that have closed and closes their sockets.
    void Release();
    void Serve(std::shared_ptr<Peer> peer);
    bool Handshake(Peer& peer);
    void Write(Peer& peer, std::string bytes);

    std::mutex m_;
    std::condition_variable cv_;
    Script script_;
    Table clientTable_, serverTable_;
    DhKey key_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<Peer> peer;
    };
    std::vector<Worker> workers_;  // the server's thread alone changes it
};

// Little-endian helpers.
std::string Le32(uint32_t v);
std::string Utf16(const std::u16string& s);

}  // namespace gctest
