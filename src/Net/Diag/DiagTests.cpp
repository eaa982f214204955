// The steps of the diagnostic run on the thread "Diag": the report header, the six steps
// with their timing, and the report file with CR LF line ends.
#include <stdio.h>
#include <string.h>

#include <condition_variable>
#include <thread>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/OsCodePage.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"
#include "Exe/ExeLookup.h"
#include "Exe/ExeTime.h"
#include "Exe/OsPath.h"
#include "Exe/OsSysInfo.h"
#include "Exe/W9xSock.h"
#include "Net/Diag/Diag.h"
#include "Net/Diag/DiagInternal.h"

namespace {

// WAIT_MS is how long one look-up or connection may take before it is cancelled; CANCEL_WAIT_MS is
// the pause before the cancel is repeated.
enum : u32 {
    TEST_STEPS = 6,
    WAIT_MS = 10000,
    CANCEL_WAIT_MS = 1000,
    PORT_GAME = 6112,
    PORT_WEB = 80,
    HOST_CHARS = 128,
    // What the address test keeps of its answer: an address page is a few hundred bytes.
    ANSWER_BYTES = 8192,
};

const DiagHosts kHosts = {"checkip.quillfen.com",
                          {"diag.quillfen.com", "File1.quillfen.com", "Auth1.quillfen.com", "gateway.quillfen.com"},
                          "trace.quillfen.com"};
// In the order adapters, connections, route, graphics. The last two are only beginnings: RouteTest
// appends a space and an address, GraphicsReport a space and the path of a temporary file.
const DiagCommands kCommands = {"ip addr show", "ss -n", "tracepath -n", "dxdiag /whql:off /t"};

const DiagHosts* s_hosts = &kHosts;
const DiagCommands* s_commands = &kCommands;

// The index is the step number that Step switches on and that is passed to the progress function,
// so the order here, in Step and in the dialog's own labels must stay the same.
const char* const kTestLabels[TEST_STEPS] = {"Gathering adapter settings",   "Detecting network connections",
                                    "Discovering external address", "Checking server connectivity",
                                    "Tracing network paths",        "Running DirectX diagnostic"};

// One run's shared state.
struct DiagState {
    DiagText report;
    // Atomic because DiagExec polls it without taking the lock. The lock guards the plain fields
    // below, while the report has a lock of its own.
    std::atomic<u32> cancel{0};
    std::mutex lock;
    std::condition_variable wake;
    u32 completions = 0;  // the completion event (auto reset)
    // Look-up results.
    std::vector<ExeAddress> addresses;
    // Connection test.
    u32 open = 0;
    // HTTP test: the answer so far, and the connected socket until its close is handled
    // (a deadline or a cancel shuts it down).
    std::string received;
    ExeSocket* answering = nullptr;
};

// Guards the pointer s_run and keeps the run alive while DiagCancel uses it. Where both are
// needed, this lock is taken before the run's own.
std::mutex s_runLock;
DiagState* s_run;

void Signal(DiagState* r) {
    // Held over the notify as well, so the waiter cannot return, and the run cannot be deleted,
    // while wake is still in use.
    std::lock_guard<std::mutex> hold(r->lock);
    r->completions++;
    r->wake.notify_all();
}

// Waits for the completion or the cancel: 1 when completed.
u32 WaitFor(DiagState* r, u32 ms) {
    std::unique_lock<std::mutex> hold(r->lock);
    // Ends on a completion, a cancel or the timeout. A completion is taken off the count even when
    // a cancel came with it.
    bool done = r->wake.wait_for(hold, std::chrono::milliseconds(ms), [r] { return r->completions || r->cancel; });
    if (done && r->completions) {
        r->completions--;
        return 1;
    }
    return 0;
}

// Waits for an operation; when it does not end in time or the run is cancelled, every
// outstanding operation of its kind is cancelled until its completion comes.
template <class CancelAll>
void Await(DiagState* r, CancelAll cancelAll) {
    if (WaitFor(r, WAIT_MS) && !r->cancel) return;
    for (;;) {
        // Called without the run's lock, which the HTTP test's function takes itself. It is
        // repeated each second until a completion arrives, since the callbacks hold a pointer to
        // the run and must not outlive it.
        cancelAll();
        std::unique_lock<std::mutex> hold(r->lock);
        // Looks at completions alone: the cancel flag stays set once raised, so testing it here
        // would end every wait at once.
        if (r->wake.wait_for(hold, std::chrono::milliseconds(CANCEL_WAIT_MS), [r] { return r->completions != 0; })) {
            r->completions--;
            return;
        }
    }
}

void OnLookup(uintptr_t user, const wchar*, u32 count, const ExeAddress* addresses) {
    DiagState* r = (DiagState*)user;
    {
        // The block ends before Signal, which takes the same lock; a std::mutex cannot be taken
        // twice by one thread.
        std::lock_guard<std::mutex> hold(r->lock);
        r->addresses.assign(addresses, addresses + count);
    }
    Signal(r);
}

// The host's addresses (empty with the failure line written).
std::vector<ExeAddress> Lookup(DiagState* r, const char* host, u32 port) {
    wchar wide[HOST_CHARS];
    OsStrToWide(wide, host, HOST_CHARS);
    {
        std::lock_guard<std::mutex> hold(r->lock);
        // The list is shared by all look-ups of the run. Without the clear, a look-up that
        // delivers nothing would return the previous host's addresses.
        r->addresses.clear();
    }
    u32 id = 0;
    ExeAddrLookup(&id, OnLookup, wide, port, (uintptr_t)r);
    Await(r, [id] { ExeAddrCancel(OnLookup, id); });
    std::vector<ExeAddress> found;
    {
        std::lock_guard<std::mutex> hold(r->lock);
        found = r->addresses;
    }
    if (found.empty()) r->report.Printf("%s - address lookup failed\n", host);
    return found;
}

// ---- connection test ----

struct Attempt {
    // Made by ConnectTest for one connection and deleted by ConnectNotify, at the failure or at
    // the close.
    DiagState* run;
    ExeAddress address;
};

// Gives back one hold on the connection test. The one that brings the count to zero ends the
// host's block with an empty line and signals, so a whole batch of attempts makes a single
// completion.
void Release(DiagState* r) {
    u32 left;
    {
        std::lock_guard<std::mutex> hold(r->lock);
        left = --r->open;
    }
    if (!left) {
        r->report.Append("\n", 1);
        Signal(r);
    }
}

void Outcome(Attempt* a, u32 succeeded) {
    wchar text[64];
    ExeAddrFormat(&a->address, text, 64, 1);
    char narrow[64];
    OsStrToAnsi(narrow, text, sizeof narrow);
    a->run->report.Printf("% 20s - connect %s\n", narrow, succeeded ? "succeeded" : "failed");
}

// A failed attempt ends with one event; a successful one passes through connected and then closed,
// with the attempt kept in the socket's user word between them. Either way it is released once.
u32 ConnectNotify(ExeSocket* socket, u32 code, void* note, uintptr_t* userWord) {
    switch (code) {
    case EXE_SOCKET_CONNECT_FAILED: {
        Attempt* a = (Attempt*)((ExeSocketConnectNote*)note)->user;
        DiagState* r = a->run;
        Outcome(a, 0);
        delete a;
        Release(r);
        return 1;
    }
    case EXE_SOCKET_CONNECTED: {
        Attempt* a = (Attempt*)((ExeSocketConnectNote*)note)->user;
        *userWord = (uintptr_t)a;
        Outcome(a, 1);
        // Being able to connect is all the test asks, so the socket is shut down at once; the
        // close that follows frees the attempt.
        ExeSocketShutdown(socket, 1);
        return 1;
    }
    case EXE_SOCKET_CLOSED: {
        Attempt* a = (Attempt*)*userWord;
        ExeSocketClose(socket);
        if (!a) return 1;
        DiagState* r = a->run;
        delete a;
        Release(r);
        return 1;
    }
    case EXE_SOCKET_RECEIVED: {
        ExeSocketReceiveNote* n = (ExeSocketReceiveNote*)note;
        n->consumed = n->held;
        return 1;
    }
    default: return 1;
    }
}

void ConnectTest(DiagState* r, const char* host) {
    r->report.Printf("%s\n", host);
    std::vector<ExeAddress> found = Lookup(r, host, PORT_GAME);
    if (found.empty()) return;
    {
        std::lock_guard<std::mutex> hold(r->lock);
        // The test's own hold: without it, a first attempt that fails quickly would bring the
        // count to zero and signal while others are still being started. With two addresses and
        // two ports the count can reach 5, four attempts and this one.
        r->open = 1;
    }
    for (u32 port : {PORT_GAME, PORT_WEB}) {
        for (const ExeAddress& address : found) {
            // Leaves the inner loop only, but the flag stays set, so the next port stops at its
            // first address as well.
            if (r->cancel) break;
            Attempt* a = new Attempt{r, address};
            ExeAddrSetPort((u16)port, &a->address);
            {
                std::lock_guard<std::mutex> hold(r->lock);
                // Counted before the connect starts, because its callback may release the attempt
                // before ExeSocketConnect returns.
                r->open++;
            }
            u32 id = 0;
            ExeSocketConnect(&id, &a->address, ConnectNotify, 0, (uintptr_t)a, nullptr, 0, 0, 0, 0, 0);
        }
    }
    // Drops the test's own hold. If every attempt has already ended, this is the call that
    // signals.
    Release(r);
    Await(r, [] { ExeSocketAbortConnects(ConnectNotify, 0); });
}

// ---- HTTP address test ----

u32 HttpNotify(ExeSocket* socket, u32 code, void* note, uintptr_t* userWord) {
    switch (code) {
    case EXE_SOCKET_CONNECT_FAILED: {
        DiagState* r = (DiagState*)((ExeSocketConnectNote*)note)->user;
        r->report.Printf("Connect failed\n");
        Signal(r);
        return 1;
    }
    case EXE_SOCKET_CONNECTED: {
        DiagState* r = (DiagState*)((ExeSocketConnectNote*)note)->user;
        *userWord = (uintptr_t)r;
        std::lock_guard<std::mutex> hold(r->lock);
        // Kept so that HttpTest's cancel function can shut the socket down; aborting connects is
        // meant for those still pending.
        r->answering = socket;
        return 1;
    }
    case EXE_SOCKET_RECEIVED: {
        DiagState* r = (DiagState*)*userWord;
        ExeSocketReceiveNote* n = (ExeSocketReceiveNote*)note;
        n->consumed = n->held;
        u32 kept;
        {
            std::lock_guard<std::mutex> hold(r->lock);
            // Cannot wrap, as received never grows past ANSWER_BYTES. With 8000 bytes kept and 500
            // arriving, room is 192: those are appended and the handler returns 0. Had just 192
            // arrived, all would fit and it would return 1.
            u32 room = ANSWER_BYTES - (u32)r->received.size();
            kept = n->held < room ? n->held : room;
            r->received.append((const char*)n->buffer, kept);
        }
        if (kept == n->held) return 1;
        // A server that answers without end: what came is all the test reads.
        LogPrintf(1, "Diag: the address server's answer passes %u bytes; the rest is not read", (u32)ANSWER_BYTES);
        return 0;
    }
    case EXE_SOCKET_CLOSED: {
        DiagState* r = (DiagState*)*userWord;
        if (r) {
            std::lock_guard<std::mutex> hold(r->lock);
            // Cleared under the lock before the socket is closed, so the cancel function, which
            // tests it under the same lock, cannot shut down a closed socket.
            r->answering = nullptr;
        }
        ExeSocketClose(socket);
        if (!r) return 1;
        std::string body;
        {
            std::lock_guard<std::mutex> hold(r->lock);
            body = r->received;
        }
        std::string text;
        // The answer is looked at only here, after the close. A server that keeps the connection
        // open, as HTTP/1.1 does by default, is therefore read until the deadline shuts the socket
        // down.
        if (DiagHttpBody(body, &text)) {
            r->report.Append(text.data(), (u32)text.size());
            r->report.Append("\n\n", 2);
        } else {
            r->report.Printf("Invalid http response\n");
        }
        Signal(r);
        return 1;
    }
    default: return 1;
    }
}

void HttpTest(DiagState* r, const char* host) {
    std::vector<ExeAddress> found = Lookup(r, host, PORT_WEB);
    if (found.empty() || r->cancel) return;
    // Only the first address is asked; one answer is enough to show the external address.
    ExeAddress address = found[0];
    ExeAddrSetPort(PORT_WEB, &address);
    char request[512];
    int n = snprintf(request, sizeof request, "GET /index.html HTTP/1.1\r\nHost: %s\r\n\r\n", host);
    {
        std::lock_guard<std::mutex> hold(r->lock);
        r->received.clear();
    }
    u32 id = 0;
    ExeSocketConnect(&id, &address, HttpNotify, 0, (uintptr_t)r, request, (u32)n, 0, 0, 0, 0);
    // At the deadline or a cancel: a pending connect is aborted, a connected socket shut down
    // (its close ends the test with what arrived).
    Await(r, [r] {
        // Whether the connect has gone through is not known here, so both cases are covered on
        // each call.
        ExeSocketAbortConnects(HttpNotify, 0);
        std::lock_guard<std::mutex> hold(r->lock);
        if (r->answering) ExeSocketShutdown(r->answering, 1);
    });
}

// ---- route trace and the graphics report ----

void RouteTest(DiagState* r, const char* host) {
    std::vector<ExeAddress> found = Lookup(r, host, PORT_WEB);
    std::vector<DiagText*> outputs;
    std::vector<std::thread> threads;
    for (const ExeAddress& address : found) {
        wchar text[64];
        ExeAddrFormat(&address, text, 64, 0);
        char narrow[64];
        OsStrToAnsi(narrow, text, sizeof narrow);
        std::string line = std::string(s_commands->route) + " " + narrow;
        DiagText* out = new DiagText();
        outputs.push_back(out);
        // The line is captured by value because it ends with this pass of the loop; the text and
        // the run stay until the thread is joined.
        threads.emplace_back([line, out, r] { DiagExec(line.c_str(), out, &r->cancel); });
    }
    for (u32 i = 0; i < threads.size(); i++) {
        threads[i].join();
        r->report.Append(outputs[i]->text.data, outputs[i]->text.count);
        delete outputs[i];
    }
}

void GraphicsReport(DiagState* r) {
    wchar folder[260], name[32], path[260];
    OsGetTempDir(folder, 260);
    // The millisecond clock makes the name, for example DMT12345.tmp. The command is given this
    // path to write its report to, which is then copied into ours.
    StrPrintfW(name, 32, u"DMT%u.tmp", ExeTimeGetMs());
    PathJoin(path, folder, name, 260);
    char narrow[260];
    OsStrToAnsi(narrow, path, sizeof narrow);
    std::string line = std::string(s_commands->graphics) + " " + narrow;
    DiagExec(line.c_str(), &r->report, &r->cancel);
    u32 error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ, &error);
    // Also the way out when the command could not start or was cancelled before it wrote its file.
    if (!file) {
        r->report.Printf("Error %u: unable to read file %s\n", error, narrow);
    } else {
        u32 bytes = 0;
        const void* data = FileLockData(file, &bytes);
        if (data) {
            r->report.Append((const char*)data, bytes);
            FileUnlockData(file, data);
        }
        HandleClose(file);
    }
    // After the handle is closed, and tried even when the file could not be opened. The result is
    // not looked at.
    FileDelete(path, &error);
}

void Section(DiagState* r, const char* title) {
    char line[80];
    // 78 signs, the line feed and the end mark fill the 80 bytes exactly. The rule is printed
    // above and below the title.
    memset(line, '=', 78);
    line[78] = '\n';
    line[79] = 0;
    r->report.Printf("\n%s= %s\n%s", line, title, line);
}

void Step(DiagState* r, u32 step) {
    switch (step) {
    case 0: DiagExec(s_commands->adapters, &r->report, &r->cancel); break;
    case 1: DiagExec(s_commands->connections, &r->report, &r->cancel); break;
    case 2: HttpTest(r, s_hosts->address); break;
    case 3:
        for (const char* host : s_hosts->connect) {
            if (r->cancel) break;
            ConnectTest(r, host);
        }
        break;
    case 4: RouteTest(r, s_hosts->trace); break;
    case 5: GraphicsReport(r); break;
    default: break;
    }
}

}  // namespace

bool DiagHttpBody(const std::string& response, std::string* body) {
    std::string lower = response;
    for (char& c : lower) c = (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
    size_t open = lower.find("<body>");
    // A missing opening tag leaves close at npos too, so the one test below covers both tags.
    size_t close = open == std::string::npos ? open : lower.find("</body>", open + 6);
    if (close == std::string::npos) return false;
    body->assign(response, open + 6, close - open - 6);
    return true;
}

const wchar* DiagLogFileName() { return u"NetworkDiag.log"; }

// Keeps the pointer, not a copy, so the hosts must stay valid while runs use them; null brings
// back the built-in ones. DiagSetCommands works the same way.
void DiagSetHosts(const DiagHosts* hosts) { s_hosts = hosts ? hosts : &kHosts; }
void DiagSetCommands(const DiagCommands* commands) { s_commands = commands ? commands : &kCommands; }

void DiagCancel() {
    std::lock_guard<std::mutex> hold(s_runLock);
    if (!s_run) return;
    s_run->cancel = 1;
    // Taken after the flag is set: a waiter that has just found the flag clear is then already
    // asleep when the notify comes, and does not miss it. Running commands are not woken; DiagExec
    // polls the flag.
    std::lock_guard<std::mutex> wake(s_run->lock);
    s_run->wake.notify_all();
}

// Runs all steps on the calling thread, writes the report even for a cancelled run, and returns 1
// when no cancel came. A report that cannot be written is logged and does not change the result.
u32 DiagRunSteps(const wchar* path, DiagStepProc progress) {
    DiagState* r = new DiagState();
    {
        std::lock_guard<std::mutex> hold(s_runLock);
        s_run = r;
    }
    char kernel[256], distribution[256];
    OsGetSystemName(kernel, sizeof kernel, distribution, sizeof distribution);
    r->report.Printf("Quillfen diagnostic utility [%u]\n\n", ProductBuildId());
    r->report.Printf("System: %s\nDistribution: %s\n\n", kernel, distribution);
    for (u32 step = 0; step < TEST_STEPS && !r->cancel; step++) {
        if (progress) progress(step, 0);
        Section(r, kTestLabels[step]);
        u32 start = ExeTimeGetMs();
        Step(r, step);
        // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFF00
        // to 0x100 is 512 ms, shown as 0.51.
        r->report.Printf("Completed in %3.2f seconds\n\n", (ExeTimeGetMs() - start) * 0.001);
        if (progress) progress(step, 1);
    }
    // Read once, so the report's last lines and the return value agree even if a cancel comes in
    // between.
    u32 complete = r->cancel ? 0 : 1;
    Section(r, "Result");
    r->report.Printf("Test %s\n<EOF>\n", complete ? "complete" : "canceled");

    // The file: no carriage returns or NULs, every line feed a CR LF.
    Array<char> file;
    file.growStep = 4096;
    for (u32 i = 0; i < r->report.text.count; i++) {
        char c = r->report.text.data[i];
        // Dropping every carriage return first keeps a CR LF in a command's output from becoming
        // CR CR LF: "a\r\nb\n" is written as "a\r\nb\r\n".
        if (c == '\r' || c == 0) continue;
        if (c == '\n') file.Add('\r');
        file.Add(c);
    }
    u32 error = 0;
    HFile out = FileOpen(path, FILE_OPEN_WRITE, &error);
    if (out) {
        FileWrite(out, file.data, file.count);
        HandleClose(out);
    } else {
        wchar shown[OS_PATH_CHARS];
        OsPathShowW(shown, path, OS_PATH_CHARS);
        LogPrintfW(2, u"Diag: the report cannot be written to %s [%u]", shown, error);
    }
    file.FreeStorage();
    {
        std::lock_guard<std::mutex> hold(s_runLock);
        // Cleared under the lock before the delete; a DiagCancel already under way finishes first,
        // and a later one finds no run.
        s_run = nullptr;
    }
    delete r;
    return complete;
}
