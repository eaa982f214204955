// Loopback servers of the session tests (see GcTestServer.h).
#include "Net/Gc/GcTestServer.h"

#include "Support/TestNet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bn.h>
#include <openssl/rand.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace gctest {

namespace {

// Plays the far end of the session's connections on loopback: accepts clients, does the key
// exchange, then decrypts, decodes and records their messages and answers through script
// callbacks. Tables map a message id to field codes, and Encode and Decode walk the same codes.
// Run accepts connections and starts a worker for each; the worker's Serve calls Handshake and
// then loops over Decode, and Release reaps finished workers. Peers, script and received messages
// are shared under the server lock. A peer's send cipher has its own mutex, taken after the server
// lock where both are held.
typedef std::map<uint32_t, std::vector<uint32_t>> TableMap;

// The authentication protocol, as the client sends it.
const TableMap& AuthClient() {
    // The low four bits of a code give the field's kind, the next four a shift and the rest a size
    // or limit. Message 2 is thus a 4-byte number (0x404) and 16 raw bytes (0x1005), 22 bytes on
    // the wire with its id word. An empty list, as for 46, is a message of the id word alone.
    static const TableMap t = {
        {0, {0x404}},
        {1, {0x2017, 0x2017}},
        {2, {0x404, 0x1005}},
        {3, {0x404, 0x4017, 0x1409}},
        {4, {0x404, 0x404, 0x1409, 0x4017, 0x1417, 0x1417}},
        {5, {0x404, 0x404, 0x1409, 0x1409, 0x4017}},
        {6, {0x404, 0x404}},
        {7, {0x404, 0x1417}},
        {8, {0x404, 0x1417}},
        {9, {0x404, 0x1417, 0x400B, 0x6}},
        {10, {0x404, 0x1417}},
        {11, {0x404, 0x404, 0x404, 0x404}},
        {12, {0x404, 0x404, 0x1417}},
        {13, {0x404}},
        {14, {0x404}},
        {15, {0x5C0B, 0x6, 0x1005}},
        {16, {0x404}},
        {17, {0x10017}},
        {18, {0x404, 0x404, 0x1409, 0x4017, 0x6817, 0x1417, 0x1417}},
        {20, {0x404, 0x404, 0x4017, 0x4017, 0x10017}},
        {21, {0x404}},
        {22, {0x404}},
        {23, {0x404}},
        {24, {0x404, 0x4017}},
        {25, {0x404, 0x404, 0x1409, 0x1409}},
        {26, {0x404, 0x404, 0x1417, 0x1417}},
        {27, {0x404, 0x1417, 0x1417}},
        {29, {0x404, 0x404}},
        {31, {0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x4017, 0x1017, 0x10017, 0x2017, 0x1C17, 0x1C17, 0x2017,
              0x2017, 0x1C17, 0x417, 0x2017, 0x417, 0x1C17, 0xC17, 0x1417, 0x4017}},
        {32, {0x404, 0x2000B, 0x6}},
        {33, {0x404, 0x404}},
        {34, {0x404}},
        {35, {0x404}},
        {36, {0x404, 0x4017, 0x1017}},
        {37, {0x404, 0x404, 0x404, 0x404, 0x404, 0x1005}},
        {38, {0x104}},
        {39, {0x404}},
        {40, {0x404, 0x1C17, 0x1C17, 0x2017, 0x2017, 0xC17, 0x1C17, 0x1C17}},
        {41, {0x404, 0x404, 0x404, 0x404, 0x404, 0x404}},
        {42, {0x404, 0x1417, 0x1417}},
        {43, {0x404, 0x802B, 0x6, 0x802B, 0x6}},
        {44, {0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x2017, 0x4017, 0x4017, 0x1C17, 0x417, 0x417, 0xC17, 0x817,
              0x2017, 0x1C17, 0x4017, 0x4017, 0xA17, 0x617, 0x802B, 0x6, 0x802B, 0x6}},
        {45, {0x404}},
        {46, {}},
        {48, {0x404}},
        {49, {0x404}},
        {50, {0x404, 0xA17}},
        {51, {0x404, 0x404, 0x404, 0x404, 0x1217}},
        {52, {0x404, 0x404, 0x404}},
        {53, {0x404}},
        {54, {0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x10005, 0x2017, 0x4017, 0x4017, 0x1C17, 0x417, 0x417, 0xC17,
              0x817, 0x2017, 0x1C17, 0x4017, 0x4017, 0xA17, 0x802B, 0x6, 0x802B, 0x6}},
        {55, {0x404, 0x1417, 0x1417}},
        {56, {0x404, 0x1005, 0x1005, 0x1417, 0x1417}},
    };
    return t;
}

// The authentication protocol, as a server sends it.
const TableMap& AuthServer() {
    // A kind 12 code, as in message 26, is a one-byte count, and the codes after it describe one
    // repeated group. With a count of 2 that message takes 2 + 4 + 1 + 2 * 2 = 11 bytes.
    static const TableMap t = {
        {0, {0x404}},
        {1, {0x404, 0x404, 0x404, 0x404}},
        {2, {0x404, 0x404}},
        {3, {0x404, 0x404}},
        {4, {0x404, 0x80017}},
        {5, {0x404, 0x1C17, 0x1C17, 0x2017, 0x2017, 0xC17, 0x1C17, 0x1C17}},
        {7, {0x404, 0x1005, 0x404, 0x1417, 0x400B, 0x6}},
        {8, {0x404, 0x404, 0x1805, 0x404}},
        {9, {0x404, 0x404, 0x404, 0x1805, 0x404}},
        {10, {0x404, 0x404, 0x1417}},
        {11, {0x404, 0x1417, 0x1417}},
        {12, {0x404, 0x1417, 0x10017}},
        {13, {0x404, 0x404, 0x10017, 0x10017}},
        {14, {0x404, 0x404, 0x200B, 0x6}},
        {16, {0x404, 0x404, 0x1005, 0x1417, 0x1417, 0x10017}},
        {17, {0x404, 0x404, 0x404, 0x805, 0x805, 0x1005, 0x1005, 0x404, 0xC80B, 0x6, 0x104, 0x404}},
        {18, {0x404, 0x404, 0x1005, 0x1417, 0x1417, 0x10017}},
        {19, {0x404}},
        {20, {0x404, 0x404}},
        {22, {0x404, 0x8000B, 0x6}},
        {23, {0x10000B, 0x6}},
        {24, {0x404, 0x805, 0x805, 0xC80B, 0x6}},
        {26, {0x404, 0xB0C, 0x104, 0x104}},
        {27, {0x404, 0x404, 0x404, 0x404}},
        {28, {0x404, 0x404}},
        {29, {0x404, 0x404, 0x404}},
        {30, {0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404}},
        {31, {0x404, 0x102B, 0x6, 0x102B, 0x6}},
        {32, {0x404, 0x204, 0x104, 0x104, 0x1417}},
        {33, {0x404, 0x204, 0x104, 0x104, 0x1417}},
        {34, {0x404, 0xC05}},
        {35, {0x404, 0x404, 0x1005, 0x1005, 0x1005, 0x1017}},
        {36, {0x404, 0x404, 0x404, 0x417, 0x1417, 0x1017}},
        {38, {0x404, 0x404}},
    };
    return t;
}

// The game channel carries the session's messages, the agent protocol's (12 and 13 from the
// client, 0x1F-0x30 from the server; floats and float pairs travel as 4 and 8 raw bytes) and
// those of the game-service clients, whose tests add their formats (AddFormat).
TableMap& GameClient() {
    // Not const, unlike the authentication tables, because AddFormat writes into it. Callers reach
    // it with TableMutex held.
    static TableMap t = {{9, {}}, {11, {0x404}}, {0x0C, {}}, {0x0D, {}}};
    return t;
}

TableMap& GameServer() {
    static TableMap t = {
        {10, {0x404, 0x404}},
        {11, {0x404}},
        {12, {}},
        {13, {0x404}},
        {14, {0x404, 0x404, 0x10017, 0x10017}},
        {0x1F, {0x404}},
        {0x20, {0x404}},
        {0x21, {0x404, 0x404, 0x104, 0x104, 0x12, 0x204, 0x02, 0x104, 0x21, 0x01, 0x404, 0x404,
                0x404, 0x404, 0x404, 0x404, 0x404, 0x02, 0x12, 0x204, 0x404, 0x12, 0x204}},
        {0x22, {0x404}},
        {0x23, {0x404, 0x404}},
        {0x24, {0x404, 0x404}},
        {0x25, {0x404, 0x404}},
        {0x26, {0x404, 0x02, 0x104}},
        {0x27, {0x404, 0x104}},
        {0x28, {0x404, 0x21}},
        {0x29, {0x404}},
        {0x2A, {0x404, 0x12, 0x204, 0x204}},
        {0x2B, {0x404, 0x12, 0x204, 0x204, 0x404}},
        {0x2C, {0x404, 0x01, 0x104}},
        {0x2D, {0x404, 0x12, 0x204}},
        {0x2E, {0x404}},
        {0x2F, {0x404, 0x404, 0x404}},
        {0x30, {0x404, 0x404}},
    };
    return t;
}

// Guards the game tables, which a test may extend while server threads look formats up. As a
// function's static it is constructed on first use, so callers need not care about initialization
// order.
std::mutex& TableMutex() {
    static std::mutex m;
    return m;
}

// Call with TableMutex held: the map returned may be one that AddFormat changes.
const TableMap& Of(Table table) {
    switch (table) {
    case Table::AuthClient:
        return AuthClient();
    case Table::AuthServer:
        return AuthServer();
    case Table::GameClient:
        return GameClient();
    default:
        return GameServer();
    }
}

bool ClientSide(Table table) { return table == Table::AuthClient || table == Table::GameClient; }

// Blob types 5 and 9 read alike.
uint32_t Type(uint32_t c) { return (c & 15) == 9 ? 5 : c & 15; }
// For 0x802B the kind is 11, the shift 2 and N 128: a blob of up to 128 units of 4 bytes each.
uint32_t Shift(uint32_t c) { return (c >> 4) & 15; }
uint32_t N(uint32_t c) { return c >> 8; }

// Writes the low n bytes of v, least significant first, whatever the machine's byte order. Higher
// bytes are dropped, so 0x1FF put into one byte goes out as FF.
void Put(std::string& out, uint64_t v, uint32_t n) {
    for (uint32_t k = 0; k < n; k++) out.push_back((char)(v >> (8 * k)));
}

// The caller checks that at + n lies within the input; the bytes are read here without a check.
// The cast to uint8_t keeps bytes from 0x80 up from sign-extending over the higher ones.
uint64_t Get(const std::string& in, size_t at, uint32_t n) {
    uint64_t v = 0;
    for (uint32_t k = 0; k < n; k++) v |= (uint64_t)(uint8_t)in[at + k] << (8 * k);
    return v;
}

// The fields after a repeat count are sent count times.
void EncodeFields(const std::vector<uint32_t>& codes, size_t first, const Values& values, size_t* vi,
                  std::string& out) {
    // vi is shared with the recursive calls, so repeated groups take their values from one flat
    // list in order. Too few values make at() throw; surplus ones are not looked at.
    for (size_t i = first; i < codes.size(); i++) {
        uint32_t c = codes[i];
        const V& v = values.at(*vi);
        switch (Type(c)) {
        case 0:
        case 1:
            Put(out, v.n, 4);
            ++*vi;
            break;
        case 2:
            Put(out, v.n, 8);
            ++*vi;
            break;
        case 3: {
            std::string b = v.bytes;
            // Short bytes are padded with zeros and long ones cut, so that the field keeps its
            // fixed width and the fields after it stay in place.
            b.resize(12, 0);
            out += b;
            ++*vi;
            break;
        }
        case 4:
            Put(out, v.n, N(c));
            ++*vi;
            break;
        case 5: {
            std::string b = v.bytes;
            // As above but with the width from the code: three bytes given for 0x1005 go out
            // followed by 13 zeros.
            b.resize(N(c), 0);
            out += b;
            ++*vi;
            break;
        }
        case 7:
            Put(out, v.text.size(), 2);
            out += Utf16(v.text);
            ++*vi;
            break;
        case 11:
            // The count is in units, not bytes: 40 bytes under 0x802B are announced as 10. The
            // bytes given should be a whole number of units.
            Put(out, v.bytes.size() >> Shift(c), 2);
            out += v.bytes;
            ++*vi;
            i++;  // its byte field
            break;
        // The count byte comes first, then the rest of the codes once per repetition. For a count
        // of 2 and codes 0x104, 0x104 the list holds 2, a, b, a, b. The count has to fit in a
        // byte.
        case 12: {
            out.push_back((char)v.n);
            ++*vi;
            for (uint64_t k = 0; k < v.n; k++) EncodeFields(codes, i + 1, values, vi, out);
            // The recursive calls have run to the end of the codes, so going on with this loop
            // would send the group once more. With a count of zero nothing follows the count byte.
            return;
        }
        default:
            throw std::runtime_error("field type");
        }
    }
}

// Decodes the fields; false when the bytes run out.
bool DecodeFields(const std::vector<uint32_t>& codes, size_t first, const std::string& in, size_t* at,
                  Values& out, int* bad) {
    // A false return means "wait for more bytes", while a broken limit goes into bad and decoding
    // carries on. A message with an overlong field is therefore reported as bad once its bytes
    // have all arrived, and until then it looks incomplete.
    for (size_t i = first; i < codes.size(); i++) {
        uint32_t c = codes[i];
        V v;
        switch (Type(c)) {
        case 0:
        case 1:
        case 2: {
            uint32_t n = Type(c) == 2 ? 8 : 4;
            if (*at + n > in.size()) return false;
            v.n = Get(in, *at, n);
            *at += n;
            break;
        }
        case 3:
            if (*at + 12 > in.size()) return false;
            v.bytes = in.substr(*at, 12);
            *at += 12;
            break;
        case 4:
            if (*at + N(c) > in.size()) return false;
            v.n = Get(in, *at, N(c));
            *at += N(c);
            break;
        case 5:
            if (*at + N(c) > in.size()) return false;
            v.bytes = in.substr(*at, N(c));
            *at += N(c);
            break;
        case 7: {
            if (*at + 2 > in.size()) return false;
            uint32_t n = (uint32_t)Get(in, *at, 2);
            // The limit itself is already too long here: a 0x1417 text may have 19 units, and 20
            // marks the message bad. Blobs and repeat counts below may reach their limit.
            if (n >= N(c)) *bad = 1;
            if (*at + 2 + 2 * n > in.size()) return false;
            for (uint32_t k = 0; k < n; k++) v.text.push_back((char16_t)Get(in, *at + 2 + 2 * k, 2));
            *at += 2 + 2 * n;
            break;
        }
        case 11: {
            if (*at + 2 > in.size()) return false;
            uint32_t n = (uint32_t)Get(in, *at, 2);
            if (n > N(c)) *bad = 1;
            uint32_t bytes = n << Shift(c);
            if (*at + 2 + bytes > in.size()) return false;
            v.bytes = in.substr(*at + 2, bytes);
            *at += 2 + bytes;
            // Skips the 0x6 code that follows a blob code in the tables. It has no bytes of its
            // own, and reading it as a field would end in the default case.
            i++;
            break;
        }
        case 12: {
            if (*at + 1 > in.size()) return false;
            v.n = (uint8_t)in[*at];
            *at += 1;
            if (v.n > N(c)) *bad = 1;
            // The count is pushed ahead of the repeated values, so the list has the same flat
            // layout that EncodeFields takes.
            out.push_back(v);
            for (uint64_t k = 0; k < v.n; k++)
                if (!DecodeFields(codes, i + 1, in, at, out, bad)) return false;
            return true;
        }
        // An unknown kind has no known length. Returning true with bad set makes Decode answer -1;
        // false would have the caller wait for bytes that could not help.
        default:
            *bad = 1;
            return true;
        }
        out.push_back(v);
    }
    return true;
}

// Turns the 20-byte session value into the 20-byte cipher key, reading and writing it as five
// little-endian words. Each of t0 to t3 feeds on the ones before it, so their order matters, and
// the arithmetic relies on uint32_t wrapping. The client has to arrive at the same bytes, or
// nothing after the handshake decrypts.
void MixKey(const uint8_t session[20], uint8_t out[20]) {
    // The shift must lie between 1 and 31, since a 32-bit shift by 32 is undefined.
    auto rol = [](uint32_t v, int s) { return (v << s) | (v >> (32 - s)); };
    uint32_t w[5];
    for (int i = 0; i < 5; i++) w[i] = (uint32_t)Get(std::string((const char*)session, 20), 4 * i, 4);
    const uint32_t a = 0x67452301, b = 0xEFCDAB89, c = 0x98BADCFE;
    uint32_t t0 = rol(a, 5) + w[0] + 0xB7103887u;
    uint32_t t1 = rol(t0, 5) + w[1] + ((rol(b, 30) & a) ^ c) + 0x6AB4CE0Fu;
    uint32_t t2 = rol(t1, 5) + w[2] + (((rol(b, 30) ^ rol(a, 30)) & t0) ^ rol(b, 30)) + 0xF33D5697u;
    uint32_t t3 = rol(a, 3) + w[3] + rol(t0, 30) + (t1 ^ t2 ^ rol(b, 30)) + 0x6ED9EBA1u;
    uint32_t m[5] = {w[0] + rol(a, 28), w[1] + rol(b, 28), w[2] + t2,
                     w[3] + w[4] + t1 + rol(t3, 5) + (t2 ^ rol(b, 28) ^ rol(a, 30)) + 0x6ED9EBA1u, w[4] + t3};
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 4; k++) out[4 * i + k] = (uint8_t)(m[i] >> (8 * k));
}

// The test group's prime (512 bits, a safe prime) and generator.
const char kPrimeHex[] =
    "d28be75a44d8a130da728126caef61228b33647c3ebd17d822e51617237ea9e7"
    "b6c390e2b6d0ee5513afd0a60e6b95ee8cf6040da3c1be378afafc5effc3913f";

// The result has the full width asked for, with zeros at its high end for small numbers, so the
// fields built from it keep their offsets. The number must fit in that many bytes.
std::string BnToLe(const BIGNUM* n, size_t bytes) {
    std::string be(bytes, 0);
    BN_bn2binpad(n, (unsigned char*)be.data(), (int)bytes);
    return std::string(be.rbegin(), be.rend());
}

// The caller owns the number returned and frees it with BN_free.
BIGNUM* LeToBn(const std::string& le) {
    std::string be(le.rbegin(), le.rend());
    return BN_bin2bn((const unsigned char*)be.data(), (int)be.size(), nullptr);
}

// Waits in steps of 50 ms so that a stopping server is noticed even when the client sends nothing.
// False means stopped, closed or failed.
bool ReadExact(int fd, std::string* out, size_t n, const std::atomic<bool>& stop) {
    out->clear();
    while (out->size() < n) {
        if (stop) return false;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        // Asks for no more than is still missing: bytes beyond n belong to the next handshake part
        // or to the encrypted stream and must stay in the socket.
        ssize_t k = recv(fd, buf, std::min(sizeof buf, n - out->size()), 0);
        if (k <= 0) return false;
        out->append(buf, (size_t)k);
    }
    return true;
}

}  // namespace

std::string Le32(uint32_t v) {
    std::string s;
    Put(s, v, 4);
    return s;
}

std::string Utf16(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) Put(out, c, 2);
    return out;
}

void AddFormat(Table table, uint32_t id, std::vector<uint32_t> codes) {
    if (table != Table::GameClient && table != Table::GameServer) throw std::runtime_error("game tables only");
    std::lock_guard<std::mutex> lock(TableMutex());
    (table == Table::GameClient ? GameClient() : GameServer())[id] = std::move(codes);
}

// The pointer is used after the lock is gone. That holds while other ids are added, because
// std::map does not move its entries, but setting the same id again rewrites the vector behind it.
// Add a format before messages of its id flow.
const std::vector<uint32_t>* Format(Table table, uint32_t id) {
    std::lock_guard<std::mutex> lock(TableMutex());
    const TableMap& t = Of(table);
    auto it = t.find(id);
    return it == t.end() ? nullptr : &it->second;
}

std::vector<uint32_t> Ids(Table table) {
    std::lock_guard<std::mutex> lock(TableMutex());
    std::vector<uint32_t> ids;
    for (auto& e : Of(table)) ids.push_back(e.first);
    return ids;
}

// Client messages carry 0x8000 in their id word, so client message 2 starts with the bytes 02 80
// and server message 2 with 02 00.
std::string Encode(Table table, uint32_t id, const Values& values) {
    const std::vector<uint32_t>* codes = Format(table, id);
    if (!codes) throw std::runtime_error("no format");
    std::string out;
    Put(out, ClientSide(table) ? (id | 0x8000) : id, 2);
    size_t vi = 0;
    EncodeFields(*codes, 0, values, &vi, out);
    return out;
}

// Returns the bytes used, 0 when the message is still incomplete and -1 when it cannot be decoded:
// no client bit on a client table, an unknown id or a broken limit. Serve depends on telling 0
// from -1, as the first keeps the buffer and the second empties it.
long Decode(Table table, const std::string& bytes, Message* out) {
    if (bytes.size() < 2) return 0;
    uint32_t word = (uint32_t)Get(bytes, 0, 2);
    if (ClientSide(table) && !(word & 0x8000)) return -1;
    uint32_t id = word & 0x7FFF;
    const std::vector<uint32_t>* codes = Format(table, id);
    if (!codes) return -1;
    size_t at = 2;
    int bad = 0;
    out->id = id;
    out->v.clear();
    if (!DecodeFields(*codes, 0, bytes, &at, out->v, &bad)) return 0;
    return bad ? -1 : (long)at;
}

DhKey MakeDhKey() {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* p = nullptr;
    BN_hex2bn(&p, kPrimeHex);
    BIGNUM* g = BN_new();
    BN_set_word(g, 2);
    BIGNUM* x = BN_new();
    // Forcing the top bit makes the private exponent exactly 500 bits long, below the 512-bit
    // prime.
    BN_rand(x, 500, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
    BIGNUM* y = BN_new();
    BN_mod_exp(y, g, x, p, ctx);
    DhKey key;
    // The parameters are 4 + 4 + 64 + 64 = 136 bytes, with prime and public value little-endian.
    // The private half stays in the DhKey for Handshake.
    key.params = Le32(1) + Le32(2) + BnToLe(p, 64) + BnToLe(y, 64);
    key.privateLe = BnToLe(x, 64);
    BN_free(p);
    BN_free(g);
    BN_free(x);
    BN_free(y);
    BN_CTX_free(ctx);
    return key;
}

// ---- RC4 ----

void Peer::Rc4::Init(const uint8_t* key, size_t n) {
    // Starts from the identity permutation and swaps entries under the key, which repeats when
    // shorter than 256 bytes. The key must not be empty, because its length is a divisor.
    for (int k = 0; k < 256; k++) s[k] = (uint8_t)k;
    uint8_t jj = 0;
    for (int k = 0; k < 256; k++) {
        jj = (uint8_t)(jj + s[k] + key[k % n]);
        std::swap(s[k], s[jj]);
    }
    i = j = 0;
}

// Encrypts and decrypts alike, as it XORs with the key stream. Position and permutation carry over
// between calls, so a message may be split at will, but each byte has to pass through once and in
// order.
void Peer::Rc4::Crypt(uint8_t* p, size_t n) {
    for (size_t k = 0; k < n; k++) {
        i = (uint8_t)(i + 1);
        j = (uint8_t)(j + s[i]);
        std::swap(s[i], s[j]);
        p[k] ^= s[(uint8_t)(s[i] + s[j])];
    }
}

// ---- peers ----

void Peer::Send(uint32_t id, const Values& values) {
    SendPlain(Encode(server_->serverTable_, id, values));
}

void Peer::SendPlain(const std::string& bytes) {
    // Held over both the encryption and the write. If two senders could swap between them, the
    // bytes would reach the client in another order than their key stream.
    std::lock_guard<std::mutex> lock(sendMutex_);
    std::string b = bytes;
    send_.Crypt((uint8_t*)b.data(), b.size());
    server_->Write(*this, b);
}

// Goes out unencrypted, since Handshake sends it before there is a key. The second byte is the
// whole length: 2 + 4 = 6.
void Peer::SendNotice(uint32_t value) { server_->Write(*this, std::string("\x02\x06", 2) + Le32(value)); }

void Peer::Close() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // Shuts the connection down without closing the descriptor. The worker's poll and recv wake up
    // and end, while the number stays reserved until Release or the destructor closes it.
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

// Takes no lock itself; with a live connection the caller holds the server's, because Serve
// appends to got.
int Peer::Find(uint32_t id, size_t from) const {
    for (size_t k = from; k < got.size(); k++)
        if (got[k].id == id) return (int)k;
    return -1;
}

// ---- servers ----

Server::Server(const char* ip, uint16_t port, Table clientTable, Table serverTable, const DhKey& key)
    : clientTable_(clientTable), serverTable_(serverTable), key_(key) {
    int fd = TestListen(ip, port, &port_);
    if (fd < 0) return;
    listenFd_ = fd;
    // Started last, since Run reads listenFd_ at once. When listening fails there is no thread,
    // which the destructor allows for with joinable().
    thread_ = std::thread([this] { Run(); });
}

Server::~Server() {
    stop_ = true;
    // The accept thread goes first: once it has ended, no peer or worker can be added and Release
    // no longer runs. Then the connections are shut down to wake the workers, the workers joined,
    // and the remaining descriptors closed when nobody reads them.
    if (thread_.joinable()) thread_.join();
    {
        auto lock = Lock();
        for (auto& p : peers) p->Close();
    }
    for (auto& w : workers_) w.thread.join();
    if (listenFd_ >= 0) close(listenFd_);
    for (auto& p : peers)
        if (p->fd_ >= 0) close(p->fd_);
}

void Server::SetScript(Script script) {
    auto lock = Lock();
    // Open connections see the new callbacks from their next event on, as Serve reads script_ each
    // time. A handshake under way keeps the copy it took.
    script_ = std::move(script);
}

bool Server::WaitFor(const std::function<bool()>& pred, int ms) {
    // The condition runs with the server lock held, so it may read peers and their messages
    // directly.
    auto lock = Lock();
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), pred);
}

void Server::Release() {
    for (size_t k = 0; k < workers_.size();) {
        // This copy keeps the peer alive after it has been taken out of both lists below.
        std::shared_ptr<Peer> peer = workers_[k].peer;
        {
            auto lock = Lock();
            if (!peer->closed) {
                // The index moves on just for workers that are kept; erasing one brings the next
                // into the same place.
                k++;
                continue;
            }
            if (forgetClosed) peers.erase(std::remove(peers.begin(), peers.end(), peer), peers.end());
        }
        cv_.notify_all();
        workers_[k].thread.join();  // past its last step
        workers_.erase(workers_.begin() + (long)k);
        // Excludes a sender or Close in another thread while the descriptor is closed. They find
        // -1 afterwards and leave alone a number the system may have given to a new connection.
        std::lock_guard<std::mutex> lock(peer->sendMutex_);
        close(peer->fd_);
        peer->fd_ = -1;
    }
}

void Server::Run() {
    while (!stop_) {
        Release();
        pollfd p = {listenFd_, POLLIN, 0};
        // The timeout bounds how long a stop request or a finished worker waits for attention when
        // no client connects.
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto peer = std::make_shared<Peer>();
        peer->fd_ = fd;
        peer->server_ = this;
        {
            auto lock = Lock();
            // The peer is listed with its descriptor and server already set, and before its worker
            // starts, so a test can find it as soon as it is accepted.
            peers.push_back(peer);
            accepted++;
        }
        cv_.notify_all();
        workers_.push_back(Worker{std::thread([this, peer] { Serve(peer); }), peer});
    }
}

void Server::Write(Peer& peer, std::string bytes) {
    size_t at = 0;
    while (peer.fd_ >= 0 && at < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. The loop resumes after partial sends; on failure the
        // rest is dropped silently.
        ssize_t k = send(peer.fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (k <= 0) return;
        at += (size_t)k;
    }
}

bool Server::Handshake(Peer& peer) {
    std::string head;
    if (!ReadExact(peer.fd_, &head, 2, stop_)) return false;
    // The length includes the two bytes already read, so 62 or 14 more follow.
    size_t length = head[1] == 5 ? 64 : 16;
    std::string rest;
    if (!ReadExact(peer.fd_, &rest, length - 2, stop_)) return false;
    Script script;
    {
        auto lock = Lock();
        peer.header = head + rest;
        script = script_;
    }
    cv_.notify_all();
    std::string kind;
    if (!ReadExact(peer.fd_, &kind, 2, stop_) || kind[0] != 0) return false;
    std::string value;
    // The second byte counts its own two-byte head, so a value of 64 bytes is announced as 66.
    if (!ReadExact(peer.fd_, &value, (uint8_t)kind[1] - 2, stop_)) return false;
    // Both cases come after the client's header and key value have been read, so a test can still
    // inspect the header. Serve then keeps the connection open and discards what arrives.
    if (script.silent) return false;
    if (script.refuseWith) {
        peer.SendNotice(script.refuseWith);
        return false;
    }
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* p = nullptr;
    BN_hex2bn(&p, kPrimeHex);
    BIGNUM* x = LeToBn(value);
    BIGNUM* priv = LeToBn(key_.privateLe);
    BIGNUM* s = BN_new();
    // Raises the client's public value to the server's private exponent, which gives the same
    // secret as the client's own calculation with the public value from params.
    BN_mod_exp(s, x, priv, p, ctx);
    std::string secret = BnToLe(s, 64);
    BN_free(p);
    BN_free(x);
    BN_free(priv);
    BN_free(s);
    BN_CTX_free(ctx);
    uint8_t nonce[20];
    RAND_bytes(nonce, sizeof nonce);
    uint8_t session[20], mixed[20];
    // The nonce travels in the clear, and the client recovers the session value by XORing it with
    // the first 20 bytes of its own little-endian secret.
    for (int k = 0; k < 20; k++) session[k] = nonce[k] ^ (uint8_t)secret[k];
    MixKey(session, mixed);
    peer.send_.Init(mixed, 20);
    // Both directions start from the same key state, but as separate copies: each advances by the
    // bytes of its own direction.
    peer.recv_ = peer.send_;
    Write(peer, std::string("\x01\x16", 2) + std::string((const char*)nonce, 20));
    return true;
}

void Server::Serve(std::shared_ptr<Peer> peer) {
    bool ok = Handshake(*peer);
    if (ok) {
        auto lock = Lock();
        peer->established = true;
        // Script callbacks run on this worker with the server lock held. They may call Send, which
        // takes the peer's own send mutex, but while they run no other worker can record a
        // message.
        if (script_.onEstablished) script_.onEstablished(*peer);
    }
    cv_.notify_all();
    while (!stop_) {
        pollfd p = {peer->fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t k = recv(peer->fd_, buf, sizeof buf, 0);
        if (k <= 0) break;
        if (!ok) continue;  // a refused or silent handshake: the bytes are ignored
        std::string plain(buf, (size_t)k);
        peer->recv_.Crypt((uint8_t*)plain.data(), plain.size());
        auto lock = Lock();
        // One recv may bring part of a message or several, so the plain bytes gather here and the
        // loop takes out whole messages until Decode reports an incomplete one.
        peer->in_ += plain;
        for (;;) {
            Message m;
            long used = Decode(clientTable_, peer->in_, &m);
            if (used == 0) break;
            if (used < 0) {
                peer->got.push_back(Message{0xFFFFFFFFu, {}});  // undecodable: recorded, stream dropped
                // The cipher has already passed over these bytes, so emptying the buffer leaves it
                // in step and later data still decrypts properly.
                peer->in_.clear();
                if (script_.onUndecodable) script_.onUndecodable(*peer);
                break;
            }
            m.bytes = peer->in_.substr(0, (size_t)used);
            peer->in_.erase(0, (size_t)used);
            // Recorded before the callback, which can therefore find this message in got.
            peer->got.push_back(m);
            if (script_.onMessage) script_.onMessage(*peer, m);
        }
        cv_.notify_all();
    }
    {
        auto lock = Lock();
        // The worker's last change to the peer, made under the lock. Release takes it as leave to
        // join this thread and close the descriptor.
        peer->closed = true;
        if (script_.onClosed) script_.onClosed(*peer);
    }
    cv_.notify_all();
}

}  // namespace gctest
