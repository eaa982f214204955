// The profiler's server, its clients and its two modules (DSP graph and CPU usage).
#include "Snd/Wavr/WavrProfile.h"

#include <cstring>

#include "Host/Os/OsEndian.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrNet.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

constexpr unsigned kBufferStep = 16384;
constexpr int kSubscriptions = 32;
// A client's request body may be at most this long; a longer one drops the client.
constexpr unsigned kMaxRequest = 1024;
// A client that stops in the middle of a request is given this many 1 ms retries.
constexpr int kMaxRetries = 1000;


struct Subscription {
    uint8_t type, subtype;
    uint32_t interval, last;
};

struct Client {
    LinkedListNode node;
    uint32_t flags;  // bit 0: dead
    intptr_t socket;
    uint8_t* buffer;
    unsigned capacity, write, sent;
    Subscription subs[kSubscriptions];
};

struct Server {
    intptr_t listening = -1;
    LinkedListNode clients;
    LinkedListNode modules;
    unsigned accumulated = 0;
    CriticalSection* lock = nullptr;
    uint32_t start = 0;
};

Server* s_server = nullptr;

void ReleaseClient(Client* c) {
    c->node.removeNode();
    NetClose(c->socket);
    if (c->buffer) WAVR_FREE(c->buffer);
    WavrDelete(c);
}

int Flush(Client* c) {
    while (c->sent < c->write) {
        unsigned piece = c->write - c->sent;
        if (piece > kBufferStep) piece = kBufferStep;
        unsigned sent = 0;
        int r = NetSend(c->socket, c->buffer + c->sent, piece, &sent);
        // What went out stays out: a piece cut short by a full socket goes on from there.
        c->sent += sent;
        if (r != OK) return r;
    }
    c->sent = c->write = 0;
    return OK;
}

// Receives exactly n bytes, retrying for a while when the client is slow.
int ReceiveAll(intptr_t socket, uint8_t* p, unsigned n, bool mayStop) {
    unsigned done = 0;
    for (int tries = 0; done < n; tries++) {
        unsigned got = 0;
        int r = NetReceive(socket, p + done, n - done, &got);
        done += got;
        if (r == OK) return OK;
        if (r != ERR_NET_WOULD_BLOCK) return r;
        if (done == 0 && mayStop) return r;
        if (tries >= kMaxRetries) return ERR_NET_SOCKET_ERROR;
        WavrOsSleep(1);
    }
    return OK;
}

void ReadRequests(Client* c) {
    for (;;) {
        uint8_t head[kProfileHeaderSize];
        int r = ReceiveAll(c->socket, head, sizeof head, true);
        if (r == ERR_NET_WOULD_BLOCK) return;
        uint32_t size = OsLoadLe32(head);
        if (r != OK || size < kProfileHeaderSize || size - kProfileHeaderSize > kMaxRequest) {
            c->flags |= 1;
            return;
        }
        uint8_t body[kMaxRequest];
        unsigned rest = size - kProfileHeaderSize;
        if (rest && ReceiveAll(c->socket, body, rest, false) != OK) {
            c->flags |= 1;
            return;
        }
        if (head[8] != 0 || head[9] != 0) continue;
        if (size != 18) {
            c->flags |= 1;
            return;
        }
        uint8_t type = body[0], subtype = body[1];
        uint32_t interval = OsLoadLe32(body + 2);
        Subscription* found = nullptr;
        for (Subscription& s : c->subs)
            if (s.type == type && s.subtype == subtype && s.type != 255) found = &s;
        if (found) {
            if (interval == 0) found->type = 255;
            else found->interval = interval;
            continue;
        }
        for (Subscription& s : c->subs) {
            if (s.type != 255) continue;
            s.type = type;
            s.subtype = subtype;
            s.interval = interval;
            s.last = 0;
            break;
        }
    }
}

int Queue(Client* c, const uint8_t* packet, uint32_t size, uint32_t stamp, Subscription* sub) {
    if (size > c->capacity) {
        unsigned capacity = (size / kBufferStep + 1) * kBufferStep;
        uint8_t* grown = static_cast<uint8_t*>(WAVR_REALLOC(c->buffer, capacity));
        if (!grown) return ERR_MEMORY;
        c->buffer = grown;
        c->capacity = capacity;
    }
    if (c->write + size > c->capacity) {
        int r = Flush(c);
        if (r != OK) return r;
    }
    sub->last = stamp;
    memcpy(c->buffer + c->write, packet, size);
    c->write += size;
    return OK;
}

// ---- modules ----

class CpuModule : public ProfileModule {
public:
    int update(SystemI* system, unsigned) override {
        uint8_t packet[24] = {};
        float usage[3] = {};
        system->getCPUUsage(&usage[0], &usage[1], &usage[2], nullptr);
        OsStoreLe32(packet, sizeof packet);
        packet[8] = 3;
        memcpy(packet + 12, usage, sizeof usage);
        int r = ProfileServer::send(packet);
        return r == ERR_NET_WOULD_BLOCK ? OK : r;
    }
};

class DspModule : public ProfileModule {
public:
    int init() override {
        mStackCapacity = 32;
        mStack = static_cast<DSPI**>(WAVR_ALLOC(sizeof(DSPI*) * mStackCapacity));
        mCapacity = 300;
        mPacket = static_cast<uint8_t*>(WAVR_ALLOC(mCapacity * kProfileDspRecordSize + kProfileHeaderSize));
        return mStack && mPacket ? OK : ERR_MEMORY;
    }
    int release() override {
        if (mStack) WAVR_FREE(mStack);
        if (mPacket) WAVR_FREE(mPacket);
        mStack = nullptr;
        mPacket = nullptr;
        return OK;
    }
    int update(SystemI* system, unsigned) override {
        DSPI* root = system->soundCard;
        if (!root) return ERR_INTERNAL;
        CriticalScope lock(system->connectionLock);
        unsigned count = 0;
        int depth = 0;
        mStack[depth++] = root;
        while (depth > 0) {
            DSPI* unit = mStack[--depth];
            if (count + 1 >= mCapacity) {
                uint8_t* grown = static_cast<uint8_t*>(WAVR_REALLOC(mPacket, mCapacity * 90 + kProfileHeaderSize));
                if (!grown) return ERR_MEMORY;
                mPacket = grown;
                mCapacity *= 2;
            }
            bool seen = false;
            for (unsigned i = 0; i < count && !seen; i++)
                seen = OsLoadLe32(mPacket + kProfileHeaderSize + i * kProfileDspRecordSize) == (uint32_t)(uintptr_t)unit;
            uint8_t* rec = mPacket + kProfileHeaderSize + count * kProfileDspRecordSize;
            OsStoreLe32(rec, (uint32_t)(uintptr_t)unit);
            memset(rec + 4, 0, 32);
            memcpy(rec + 4, unit->description.name, 31);
            OsStoreLe32(rec + 36, (uint32_t)unit->numInputs);
            rec[40] = (unit->flags & DSP_FLAG_ACTIVE) ? 1 : 0;
            OsStoreLe32(rec + 41, (uint32_t)unit->treeLevel);
            count++;
            if (seen) continue;
            // Inputs from the last to the first, so that the first is visited next.
            int inputs = unit->numInputs;
            while (depth + inputs > mStackCapacity) {
                DSPI** grown = static_cast<DSPI**>(WAVR_REALLOC(mStack, sizeof(DSPI*) * mStackCapacity * 2));
                if (!grown) return ERR_MEMORY;
                mStack = grown;
                mStackCapacity *= 2;
            }
            int k = depth + inputs;
            for (LinkedListNode* n = unit->inputHead.next; n != &unit->inputHead; n = n->next)
                mStack[--k] = static_cast<DSPConnection*>(n->data)->inputUnit();
            depth += inputs;
        }
        OsStoreLe32(mPacket, count * kProfileDspRecordSize + kProfileHeaderSize);
        OsStoreLe32(mPacket + 4, 0);
        mPacket[8] = 1;
        mPacket[9] = mPacket[10] = mPacket[11] = 0;
        int r = ProfileServer::send(mPacket);
        return r == ERR_NET_WOULD_BLOCK ? OK : r;
    }

private:
    DSPI** mStack = nullptr;
    int mStackCapacity = 0;
    uint8_t* mPacket = nullptr;
    unsigned mCapacity = 0;
};

ProfileModule* s_cpu = nullptr;
ProfileModule* s_dsp = nullptr;

template <class M>
int CreateModule(ProfileModule** slot) {
    if (*slot) return OK;
    M* m = WAVR_NEW(M);
    if (!m) return ERR_MEMORY;
    int r = m->init();
    if (r != OK) {
        m->release();
        WavrDelete(m);
        return r;
    }
    *slot = m;
    return ProfileServer::addModule(m);
}

int ReleaseModule(ProfileModule** slot) {
    if (!*slot || WavrSystems().initialisedCount > 1) return OK;
    ProfileServer::removeModule(*slot);
    (*slot)->release();
    WavrDelete(*slot);
    *slot = nullptr;
    return OK;
}

}  // namespace

namespace ProfileServer {

bool exists() { return s_server != nullptr; }

int create(unsigned short port) {
    if (s_server) return OK;
    Server* s = WAVR_NEW(Server);
    if (!s) return ERR_MEMORY;
    s->clients.initNode();
    s->modules.initNode();
    int r = NetInit();
    if (r == OK) r = NetListen(port ? port : kProfileDefaultPort, &s->listening);
    if (r == OK) r = WavrOsCriticalSectionCreate(&s->lock);
    if (r != OK) {
        NetClose(s->listening);
        WavrDelete(s);
        return r;
    }
    s->start = WavrOsClockMs();
    s_server = s;
    return OK;
}

int release() {
    if (!s_server || WavrSystems().initialisedCount > 1) return OK;
    Server* s = s_server;
    NetClose(s->listening);
    while (!s->clients.isEmpty()) ReleaseClient(static_cast<Client*>(s->clients.next->data));
    while (!s->modules.isEmpty()) {
        ProfileModule* m = static_cast<ProfileModule*>(s->modules.next->data);
        m->node.removeNode();
        m->release();
        if (m == s_cpu) s_cpu = nullptr;
        if (m == s_dsp) s_dsp = nullptr;
        WavrDelete(m);
    }
    WavrOsCriticalSectionFree(s->lock);
    WavrDelete(s);
    s_server = nullptr;
    return OK;
}

int addModule(ProfileModule* m) {
    if (!s_server || !m) return ERR_UNINITIALISED;
    m->node.initNode();
    m->node.data = m;
    m->node.addBefore(&s_server->modules);
    return OK;
}

int removeModule(ProfileModule* m) {
    if (m) m->node.removeNode();
    return OK;
}

int update(SystemI* system, unsigned elapsed) {
    Server* s = s_server;
    if (!s) return ERR_UNINITIALISED;
    s->accumulated += elapsed;
    if (s->accumulated < 50) return OK;
    unsigned step = s->accumulated;
    s->accumulated = 0;
    intptr_t socket = -1;
    if (NetAccept(s->listening, &socket) == OK) {
        Client* c = WAVR_NEW(Client);
        if (c) c->buffer = static_cast<uint8_t*>(WAVR_ALLOC(kBufferStep));
        if (!c || !c->buffer) {
            if (c) WavrDelete(c);
            NetClose(socket);
        } else {
            c->node.initNode();
            c->node.data = c;
            c->socket = socket;
            c->capacity = kBufferStep;
            for (Subscription& sub : c->subs) sub.type = 255;
            CriticalScope lock(s->lock);
            c->node.addBefore(&s->clients);
        }
    }
    for (LinkedListNode* n = s->modules.next; n != &s->modules; n = n->next) {
        ProfileModule* m = static_cast<ProfileModule*>(n->data);
        m->elapsed += step;
        if (m->interval == 0 || m->elapsed > m->interval) {
            int r = m->update(system, m->elapsed);
            m->elapsed = 0;
            if (r != OK) return r;
        }
    }
    int result = OK;
    {
        CriticalScope lock(s->lock);
        for (LinkedListNode* n = s->clients.next; n != &s->clients; n = n->next) {
            Client* c = static_cast<Client*>(n->data);
            if (c->flags & 1) continue;
            ReadRequests(c);
            if (c->flags & 1) continue;
            int r = Flush(c);
            if (r != OK && r != ERR_NET_WOULD_BLOCK) {
                c->flags |= 1;
                result = r;
                break;
            }
        }
        for (LinkedListNode* n = s->clients.next; n != &s->clients;) {
            LinkedListNode* next = n->next;
            Client* c = static_cast<Client*>(n->data);
            if (c->flags & 1) ReleaseClient(c);
            n = next;
        }
    }
    return result;
}

int send(uint8_t* packet) {
    Server* s = s_server;
    if (!s || !packet) return ERR_UNINITIALISED;
    CriticalScope lock(s->lock);
    uint32_t stamp = WavrOsClockMs() - s->start;
    OsStoreLe32(packet + 4, stamp);
    uint32_t size = OsLoadLe32(packet);
    for (LinkedListNode* n = s->clients.next; n != &s->clients; n = n->next) {
        Client* c = static_cast<Client*>(n->data);
        if (c->flags & 1) continue;
        for (Subscription& sub : c->subs) {
            if (sub.type == 255 || sub.type != packet[8] || sub.subtype != packet[9]) continue;
            if (!(sub.interval < stamp - sub.last)) continue;
            int r = Queue(c, packet, size, stamp, &sub);
            if (r == ERR_NET_WOULD_BLOCK) return r;
            if (r == ERR_MEMORY) return r;
            if (r != OK) c->flags |= 1;
            break;
        }
    }
    return OK;
}

}  // namespace ProfileServer

int ProfileCpu::create() { return CreateModule<CpuModule>(&s_cpu); }
int ProfileCpu::release() { return ReleaseModule(&s_cpu); }
int ProfileDsp::create() { return CreateModule<DspModule>(&s_dsp); }
int ProfileDsp::release() { return ReleaseModule(&s_dsp); }

}  // namespace WAVR
