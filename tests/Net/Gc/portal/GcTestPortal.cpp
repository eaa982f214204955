// The scripted portal login library (see GcTestPortal.h). Its result records: four u16
// status words, then the 16-byte token (notification 2), or one pointer-sized word (a value,
// or the list of name pointers) and a u32 count.
//
// Built with GC_TEST_PORTAL_CREDENTIALS it is the test service's portal instead: every login
// succeeds at the portal with one game account named as the account, and the user id and
// game token come from the typed account name and password (Service/ServiceToken.h), which
// the service's authentication server checks.
#include "GcTestPortal.h"

#include <string.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#ifdef GC_TEST_PORTAL_CREDENTIALS
#include "Service/ServiceToken.h"
#endif

namespace {

typedef void (*NotifyProc)(uint32_t code, uintptr_t user, const void* result);

struct Result {
    uint16_t status[4];
    union {
        uint8_t token[16];
        struct {
            uintptr_t payload;
            uint32_t count;
        } list;
    };
};

PortalTestScript g_script;
std::string g_calls;
NotifyProc g_notify;
uintptr_t g_user;
const char16_t* g_names[4] = {u"Game Account One", u"Game Account Two", u"Game Account Three", u"Four"};

#ifdef GC_TEST_PORTAL_CREDENTIALS
std::u16string g_account, g_password;
uint8_t g_credentialId[16];
const char16_t* g_accountName[1];
#endif

std::mutex g_m;
std::condition_variable g_cv;
std::deque<std::function<void()>> g_queue;
std::thread g_thread;
bool g_stop;

std::string Narrow(const char16_t* s) {
    std::string out;
    if (!s) return "(null)";
    for (; *s; s++) out.push_back(*s < 128 ? (char)*s : '?');
    return out;
}

void Record(const std::string& line) { g_calls += line + "\n"; }

void Deliver(uint32_t code, Result r) {
    auto call = [code, r] {
        Result copy = r;
        if (g_notify) g_notify(code, g_user, &copy);
    };
    if (!g_script.threaded) {
        call();
        return;
    }
    std::lock_guard<std::mutex> lock(g_m);
    if (!g_thread.joinable()) {
        g_stop = false;
        g_thread = std::thread([] {
            std::unique_lock<std::mutex> held(g_m);
            for (;;) {
                g_cv.wait(held, [] { return g_stop || !g_queue.empty(); });
                if (g_queue.empty()) return;
                auto f = g_queue.front();
                g_queue.pop_front();
                held.unlock();
                f();
                held.lock();
            }
        });
    }
    g_queue.push_back(call);
    g_cv.notify_all();
}

Result Status(const uint16_t s[4]) {
    Result r;
    memset(&r, 0, sizeof r);
    memcpy(r.status, s, sizeof r.status);
    return r;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void PortalTestSetScript(const PortalTestScript* script) { g_script = *script; }
__attribute__((visibility("default"))) const char* PortalTestCalls() { return g_calls.c_str(); }

__attribute__((visibility("default"))) void PortalInitialize(uint32_t port) {
    Record("Initialize(" + std::to_string(port) + ")");
}
__attribute__((visibility("default"))) void PortalInitializeWithParams(uint32_t one, uint32_t zero, const void* address,
                                                                       uint32_t port, const char16_t* game) {
    const uint8_t* a = (const uint8_t*)address;
    Record("InitializeWithParams(" + std::to_string(one) + "," + std::to_string(zero) + "," + std::to_string(a[4]) + "." +
           std::to_string(a[5]) + "." + std::to_string(a[6]) + "." + std::to_string(a[7]) + ":" +
           std::to_string(a[2] << 8 | a[3]) + "," + std::to_string(port) + "," + Narrow(game) + ")");
}
__attribute__((visibility("default"))) void PortalStartCleanup() { Record("StartCleanup"); }
__attribute__((visibility("default"))) void PortalDestroy() {
    Record("Destroy");
    {
        std::lock_guard<std::mutex> lock(g_m);
        g_stop = true;
    }
    g_cv.notify_all();
    if (g_thread.joinable()) g_thread.join();
    g_thread = std::thread();
}
__attribute__((visibility("default"))) void PortalRegisterNotify(NotifyProc proc, uintptr_t user) {
    Record("RegisterNotify");
    g_notify = proc;
    g_user = user;
}
__attribute__((visibility("default"))) void PortalLogin(const char16_t* account, const char16_t* password,
                                                        const char16_t* language) {
    Record("Login(" + Narrow(account) + "," + Narrow(password) + "," + Narrow(language) + ")");
#ifdef GC_TEST_PORTAL_CREDENTIALS
    g_account = account ? account : u"";
    g_password = password ? password : u"";
    dmservice::TokenUserId(g_account, g_credentialId);
    Deliver(0, Status(g_script.loginStatus));
    return;
#endif
    if (g_script.unknownCode) {
        Deliver(g_script.unknownCode, Status(g_script.loginStatus));
        return;
    }
    if (g_script.secondStep) {
        Result r = Status(g_script.loginStatus);
        r.list.payload = g_script.secondStep;
        Deliver(1, r);
        return;
    }
    Deliver(0, Status(g_script.loginStatus));
}
__attribute__((visibility("default"))) uint32_t PortalLoginSecondaryAuth(void* a, void* b) {
    Record("SecondaryAuth");
    return 77;
}
__attribute__((visibility("default"))) const uint8_t* PortalGetUserId() {
#ifdef GC_TEST_PORTAL_CREDENTIALS
    return g_credentialId;
#endif
    return g_script.userId;
}
__attribute__((visibility("default"))) void PortalListGameAccounts(const char16_t* game) {
    Record("ListGameAccounts(" + Narrow(game) + ")");
    Result r = Status(g_script.listStatus);
    r.list.payload = (uintptr_t)g_names;
    r.list.count = g_script.accountCount;
#ifdef GC_TEST_PORTAL_CREDENTIALS
    g_accountName[0] = g_account.c_str();
    r.list.payload = (uintptr_t)g_accountName;
    r.list.count = 1;
#endif
    Deliver(4, r);
}
__attribute__((visibility("default"))) void PortalRequestGameToken(const char16_t* game, const char16_t* account) {
    Record("RequestGameToken(" + Narrow(game) + "," + Narrow(account) + ")");
    Result r = Status(g_script.tokenStatus);
    memcpy(r.token, g_script.token, 16);
#ifdef GC_TEST_PORTAL_CREDENTIALS
    dmservice::TokenGameToken(g_account, g_password, r.token);
#endif
    Deliver(2, r);
}
__attribute__((visibility("default"))) void PortalCancelLogin(uint32_t value) {
    Record("CancelLogin(" + std::to_string(value) + ")");
}
__attribute__((visibility("default"))) uint32_t PortalGetGameAccountList(void* out8) {
    Record("GetGameAccountList");
    memset(out8, 0xAB, 8);
    return 5;
}
}
