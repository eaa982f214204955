// The test service's servers: started on the given addresses with the content and the key,
// their scripts, the journal, and the texts the client's environment needs (see Service.h).
#include "Service/Service.h"

#include <arpa/inet.h>

#include <chrono>

#include "ChCli/ChCliServerTables.h"
#include "ItCli/ItCliServerTables.h"
#include "MsCli/MsCliServerTables.h"

namespace dmservice {

namespace {

// The bytes are stored as they are, so the packed and unpacked sizes are equal. The checksum takes
// the file id as well, so an image belongs under the id it was built with.
fctest::Image Stored(uint32_t fileId, const std::string& bytes) {
    fctest::Image image;
    image.unpacked = (uint32_t)bytes.size();
    image.checksum = fctest::Checksum(fileId, bytes);
    image.packed = bytes;
    return image;
}

}  // namespace

std::string CorruptMap(const std::string& map) {
    // The first bytes stay, so the file still looks like a map; everything after them is
    // scrambled, so no section can be read from it.
    std::string out = map;
    // The mask depends on the position: at 16 it is 0x5A ^ 0xF0 = 0xAA, at 17 it is 0x55. The
    // length stays the same, and a file of 16 bytes or fewer comes back unchanged.
    for (size_t i = 16; i < out.size(); i++) out[i] = (char)(out[i] ^ 0x5A ^ (char)(i * 31));
    return out;
}

Service::Service(Options options) : options_(std::move(options)) {
    key_ = gctest::MakeDhKey();
    content_ = MakeContent(options_.portalLibrary);
    // The stylist works on a character of a profession the appearance tables know.
    if (options_.looks)
        for (Account& a : options_.accounts)
            for (Character& c : a.characters) c.appearance = kLooksAppearance;
    // This happens before Start builds the stored images, so their checksums are taken over the
    // scrambled bytes.
    if (options_.corruptMap)
        for (ContentFile& c : content_)
            if (c.fileId == kMapFileId) c.bytes = CorruptMap(c.bytes);
}

Service::~Service() {
    {
        // The flag changes under the mutex that belongs to tickCv_, so a ticker between its check
        // and its wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(tickMutex_);
        stopTicks_ = true;
    }
    tickCv_.notify_all();
    // The thread exists only once Start has got past both listening checks, hence the test before
    // joining.
    if (ticker_.joinable()) ticker_.join();
    // The servers' threads run the scripts, which use this object: they end first.
    auth_.reset();
    game_.reset();
    // Members are destroyed in reverse order of declaration, which would end the journal and its
    // mutex before the file servers whose observers write to it. Clearing them here avoids that.
    files_.clear();
}

// A failure returns at once and leaves what has already started running; the destructor stops it,
// including the ticker when a file server's address is the one that fails.
bool Service::Start(std::string* why) {
    // The game server speaks the game-service clients' messages on the game channel.
    svctest::AddServiceFormats();
    svctest::AddCharFormats();
    // Character creation dresses its preview with the item protocol.
    svctest::AddItemFormats();
    auth_ = std::make_unique<gctest::Server>(options_.authIp.c_str(), options_.authPort, gctest::Table::AuthClient,
                                             gctest::Table::AuthServer, key_);
    if (!auth_->Listening()) {
        *why = "cannot listen on " + options_.authIp + ":" + std::to_string(options_.authPort);
        return false;
    }
    // Read back from the server, since a requested port of 0 is replaced by the one actually
    // bound.
    authPort_ = auth_->Port();
    game_ = std::make_unique<gctest::Server>(options_.gameIp.c_str(), options_.filePort, gctest::Table::GameClient,
                                             gctest::Table::GameServer, key_);
    if (!game_->Listening()) {
        *why = "cannot listen on " + options_.gameIp + ":" + std::to_string(options_.filePort);
        return false;
    }
    ticker_ = std::thread([this] { RunTicks(); });
    // Port 0: the one the game server got, for the file servers as well.
    options_.filePort = game_->Port();
    // Built once from the final content and served by every file server. It is put separately
    // below because content_ does not hold the table itself.
    std::string table = MakeTable(content_);
    for (const std::string& ip : options_.fileIps) {
        auto files = std::make_unique<fctest::FileServer>(ip.c_str(), options_.filePort);
        if (!files->Listening()) {
            *why = "cannot listen on " + ip + ":" + std::to_string(options_.filePort);
            return false;
        }
        files->SetInfo(0x5A17, kTableFileId, kProgramFileId);
        files->Put(kTableFileId, 0, Stored(kTableFileId, table));
        for (const ContentFile& c : content_) files->Put(c.fileId, 0, Stored(c.fileId, c.bytes));
        std::string name = "files " + ip;
        // The name is captured by value: the observer outlives this pass of the loop, and the
        // local string does not.
        files->SetObserver([this, name](const std::string& line) {
            Note(name + ": " + line);
        });
        files_.push_back(std::move(files));
    }

    gctest::Script auth;
    auth.silent = options_.muteAuth;
    auth.onMessage = [this](gctest::Peer& p, const gctest::Message& m) { OnAuth(p, m); };
    auth.onEstablished = [this](gctest::Peer&) { Note("auth: key agreed"); };
    auth.onUndecodable = [this](gctest::Peer&) { Note("auth: bytes that are no message (the client's key differs)"); };
    auth.onClosed = [this](gctest::Peer& p) {
        // After an erase the index steps back, so the next pass looks at the element that moved
        // into the gap. At index 0 the unsigned value wraps and the increment brings it back to 0.
        for (size_t i = 0; i < logins_.size(); i++)
            if (logins_[i].first == &p) logins_.erase(logins_.begin() + (long)i--);
        Note("auth: closed");
    };
    auth_->SetScript(auth);
    gctest::Script game;
    game.silent = options_.muteGame;
    game.onMessage = [this](gctest::Peer& p, const gctest::Message& m) { OnGame(p, m); };
    game.onEstablished = [this](gctest::Peer& p) { OnGameEstablished(p); };
    game.onUndecodable = [this](gctest::Peer&) { Note("game: bytes that are no message"); };
    // The line is noted after the clean-up has returned, so a test waiting for it does not run
    // ahead of OnGameClosed.
    game.onClosed = [this](gctest::Peer& p) {
        OnGameClosed(p);
        Note("game: closed");
    };
    game_->SetScript(game);
    Note("listening");
    return true;
}

std::string Service::HostsFile() const {
    std::string out;
    // The names go round the addresses in turn: with two addresses, File1 and File3 get the first
    // and File2 the second. At least one address is required, as the count is the divisor.
    for (size_t n = 1; n <= 12; n++)
        out += options_.fileIps[(n - 1) % options_.fileIps.size()] + " File" + std::to_string(n) + ".quillfen.com\n";
    return out;
}

// Call this after Start: until then authPort_ is 0 and a requested file port of 0 has not been
// replaced.
std::string Service::ReadyText() const {
    std::string out = "auth " + options_.authIp + ":" + std::to_string(authPort_) + "\n";
    out += "game " + options_.gameIp + ":" + std::to_string(options_.filePort) + "\n";
    for (const std::string& ip : options_.fileIps)
        out += "files " + ip + ":" + std::to_string(options_.filePort) + "\n";
    for (const Account& a : options_.accounts)
        out += "account " + std::string(a.name.begin(), a.name.end()) + " " +
               std::string(a.password.begin(), a.password.end()) + "\n";
    return out;
}

std::string Service::GameAddressBlock() const {
    in_addr ip = {};
    inet_pton(AF_INET, options_.gameIp.c_str(), &ip);
    // The length is given explicitly because the second byte is zero and would end a plain C
    // string. The whole block is 2 + 2 + 4 + 16 = 24 bytes.
    std::string block("\x02\x00", 2);
    // High byte first: port 6112 (0x17E0) becomes 17 E0. The address needs no swap, as inet_pton
    // already stores it in network order.
    block += (char)(options_.filePort >> 8);
    block += (char)options_.filePort;
    block += std::string((const char*)&ip.s_addr, 4);
    return block + std::string(16, '\0');
}

void Service::Note(const std::string& line) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(journalMutex_);
        journal_.push_back(line);
        // The sink is copied under the lock and called after its release, so a slow sink does not
        // hold up other threads' journal lines.
        sink = sink_;
    }
    journalCv_.notify_all();
    if (sink) sink(line);
}

std::vector<std::string> Service::Journal() {
    // Returns a copy, so the caller can walk the lines while server threads append more.
    std::lock_guard<std::mutex> lock(journalMutex_);
    return journal_;
}

void Service::SetJournalSink(std::function<void(const std::string&)> sink) {
    // Lines already noted are not replayed to the new sink, and a Note under way may still call
    // the old one.
    std::lock_guard<std::mutex> lock(journalMutex_);
    sink_ = std::move(sink);
}

bool Service::WaitForJournal(const std::string& start, int ms) {
    std::unique_lock<std::mutex> lock(journalMutex_);
    // The whole journal is searched on each wake-up, so a line noted before the call counts at
    // once. To wait for a second line of the same kind, a test needs a longer or different prefix.
    return journalCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        for (const std::string& line : journal_)
            if (line.compare(0, start.size(), start) == 0) return true;
        return false;
    });
}

}  // namespace dmservice
