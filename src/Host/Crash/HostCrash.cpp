// Fatal signals, stack unwinding, safe memory reads and thread suspension for the crash
// report. Nothing here uses the program heap once installed.
#include "Host/Crash/HostCrash.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <net/if.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>

namespace {

// Called from the signal handler. A result of -1 resumes the thread; any other result, or having
// no filter, lets the signal end the process.
HostCrashFilter s_filter;
// Whether the fatal signals are left to the handlers that were there before ours; whether
// ours are in place (s_previous then holds the ones they replaced).
std::atomic<bool> s_leaveSignals{false};
std::atomic<bool> s_installed{false};
std::atomic<long> s_utcOffset{0};  // seconds east of UTC

// Reads the offset of local time from UTC now in force.
void RefreshUtcOffset() {
    // Done ahead of time because localtime_r is not safe in a signal handler; HostLocalTimeNow
    // then needs only the stored number. If the conversion fails, the earlier offset stays.
    time_t now = time(nullptr);
    struct tm t;
    if (localtime_r(&now, &t)) s_utcOffset.store(t.tm_gmtoff);
}
const size_t kAltStackBytes = 256 * 1024;
// Set once the thread has a large enough alternate stack, whether ours or one it already had, so
// that repeated initialisation does nothing.
thread_local bool t_altStack;

// A thread's own alternate signal stack goes when the thread ends: the stack the thread had
// before is put back first (so no signal can land on freed memory, and whoever set that one
// up can release it), then ours is unmapped. The process's first thread keeps its stack to
// the very end, for faults in the exit handlers.
struct AltStackOwner {
    void* mem = nullptr;
    stack_t previous;
    ~AltStackOwner() {
        if (!mem) return;
        stack_t back = previous;
        // There was no stack before, so the request is rebuilt with just the disable flag rather
        // than passing back the other fields.
        if (back.ss_flags & SS_DISABLE) {
            memset(&back, 0, sizeof back);
            back.ss_flags = SS_DISABLE;
        }
        // Unmapped only when the switch succeeded; otherwise the kernel would still deliver
        // signals onto this memory.
        if (sigaltstack(&back, nullptr) == 0) munmap(mem, kAltStackBytes);
        mem = nullptr;
    }
};
thread_local AltStackOwner t_altStackOwner;

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
const int kFatalCount = (int)(sizeof kFatalSignals / sizeof kFatalSignals[0]);
struct sigaction s_previous[kFatalCount];

// Reads a segment register of the running thread: 0 cs, 1 ss, 2 ds, 3 es, 4 fs, anything else gs.
u16 ReadSegment(int which) {
    u16 v = 0;
    switch (which) {
        case 0:
            __asm__ volatile("mov %%cs, %0" : "=r"(v));
            break;
        case 1:
            __asm__ volatile("mov %%ss, %0" : "=r"(v));
            break;
        case 2:
            __asm__ volatile("mov %%ds, %0" : "=r"(v));
            break;
        case 3:
            __asm__ volatile("mov %%es, %0" : "=r"(v));
            break;
        case 4:
            __asm__ volatile("mov %%fs, %0" : "=r"(v));
            break;
        default:
            __asm__ volatile("mov %%gs, %0" : "=r"(v));
            break;
    }
    return v;
}

void FromUcontext(HostContext* c, const ucontext_t* uc) {
    const greg_t* g = uc->uc_mcontext.gregs;
    c->rax = (u64)g[REG_RAX];
    c->rbx = (u64)g[REG_RBX];
    c->rcx = (u64)g[REG_RCX];
    c->rdx = (u64)g[REG_RDX];
    c->rsi = (u64)g[REG_RSI];
    c->rdi = (u64)g[REG_RDI];
    c->rbp = (u64)g[REG_RBP];
    c->rsp = (u64)g[REG_RSP];
    c->r8 = (u64)g[REG_R8];
    c->r9 = (u64)g[REG_R9];
    c->r10 = (u64)g[REG_R10];
    c->r11 = (u64)g[REG_R11];
    c->r12 = (u64)g[REG_R12];
    c->r13 = (u64)g[REG_R13];
    c->r14 = (u64)g[REG_R14];
    c->r15 = (u64)g[REG_R15];
    c->rip = (u64)g[REG_RIP];
    c->eflags = (u64)g[REG_EFL];
    // The segment word packs cs, gs and fs; the others are the same for every thread.
    u64 segs = (u64)g[REG_CSGSFS];
    // Each selector takes 16 bits of the word, cs lowest. A zero field is read from the live
    // register instead: a word of 0x33 gives cs 0x33, while gs and fs come from ReadSegment. A
    // context whose word was merely zeroed, as in HostContextCapture, gets them all that way.
    c->cs = (u16)segs ? (u16)segs : ReadSegment(0);
    c->gs = (u16)(segs >> 16) ? (u16)(segs >> 16) : ReadSegment(5);
    c->fs = (u16)(segs >> 32) ? (u16)(segs >> 32) : ReadSegment(4);
    c->ss = ReadSegment(1);
    c->ds = ReadSegment(2);
    c->es = ReadSegment(3);
}

// The futex is the atomic word itself.
static_assert(sizeof(std::atomic<u32>) == sizeof(u32) && std::atomic<u32>::is_always_lock_free, "a futex word");
long Futex(std::atomic<u32>* word, int op, u32 value, const struct timespec* timeout) {
    return syscall(SYS_futex, (u32*)word, op, value, timeout, nullptr, 0);
}

u32 AtomicLoad(std::atomic<u32>* p) { return p->load(std::memory_order_acquire); }
void AtomicStore(std::atomic<u32>* p, u32 v) { p->store(v, std::memory_order_release); }
// Expected is passed by value, so a caller learns only whether the swap happened, not which state
// it found instead.
bool AtomicSwap(std::atomic<u32>* p, u32 expected, u32 desired) {
    return p->compare_exchange_strong(expected, desired, std::memory_order_acq_rel, std::memory_order_acquire);
}

// Translates the signal into an exception record and a register context, hands both to the filter,
// then either resumes the thread or lets the signal's default action end the process. It runs on
// the alternate stack where the thread has one, and restores errno because the interrupted code
// may be about to read it.
void OnFatalSignal(int sig, siginfo_t* si, void* ucv) {
    int savedErrno = errno;
    ucontext_t* uc = (ucontext_t*)ucv;
    HostContext ctx;
    FromUcontext(&ctx, uc);
    HostExceptionRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.address = ctx.rip;
    // A signal that another process sent is no fault here: si_addr holds no address then.
    bool sent = si->si_code <= 0 && si->si_pid != getpid();
    // raise and abort also give a code of zero or less, but with this process's own id, so they go
    // on to the switch below and are reported as faults.
    if (sent) {
        rec.code = HOST_EXCEPTION_SIGNAL_SENT;
        rec.parameterCount = 2;
        rec.information[0] = (u64)sig;
        rec.information[1] = (u64)si->si_pid;
    } else {
        switch (sig) {
        case SIGSEGV:
        case SIGBUS: {
            // The window runs from just under 64 KB below rsp to just under 4 KB above it. With
            // rsp at 0x20000, addresses 0x10001 to 0x20FFF count as stack overflow; all others are
            // access violations, as is every SIGBUS.
            u64 addr = (u64)si->si_addr;
            // A fault just below or at the stack pointer is the stack running into its guard.
            if (sig == SIGSEGV && addr + 65536 > ctx.rsp && addr < ctx.rsp + 4096) {
                rec.code = HOST_EXCEPTION_STACK_OVERFLOW;
            } else {
                rec.code = HOST_EXCEPTION_ACCESS_VIOLATION;
                rec.parameterCount = 2;
                // Bit 1 of the x86 page-fault error code is set for a write, so the first
                // parameter is 1 for a write and 0 otherwise; the second is the address.
                rec.information[0] = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
                rec.information[1] = addr;
            }
            break;
        }
        case SIGFPE:
            rec.code = si->si_code == FPE_INTDIV   ? HOST_EXCEPTION_INT_DIVIDE_BY_ZERO
                       : si->si_code == FPE_INTOVF ? HOST_EXCEPTION_INT_OVERFLOW
                                                   : HOST_EXCEPTION_FLOAT_INVALID;
            break;
        case SIGILL: rec.code = HOST_EXCEPTION_ILLEGAL_INSTRUCTION; break;
        case SIGTRAP:
            // The trap leaves rip after the one-byte breakpoint; the record names the
            // breakpoint instruction itself.
            rec.code = HOST_EXCEPTION_BREAKPOINT;
            ctx.rip -= 1;
            rec.address = ctx.rip;
            break;
        default: rec.code = HOST_EXCEPTION_ABORT; break;
        }
    }
    HostExceptionPointers pointers = {&rec, &ctx};
    int result = s_filter ? s_filter(&pointers) : 1;
    // Only rip is carried back, so other registers the filter changes in the context have no
    // effect. After a breakpoint rip was moved back onto the instruction, so a filter that resumes
    // must step it forward or the trap fires again.
    if (result == -1) {
        uc->uc_mcontext.gregs[REG_RIP] = (greg_t)ctx.rip;
        errno = savedErrno;
        return;
    }
    // End the process with the signal: the default action runs once the handler returns.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    // The signal is blocked while its handler runs, so raise leaves it pending, and it is
    // delivered with the default action on return.
    raise(sig);
    errno = savedErrno;
}

// ---- suspension of other threads ----

enum : u32 { SUSPEND_WAITING = 0, SUSPEND_CLAIMED = 1, SUSPEND_HELD = 2, SUSPEND_RELEASED = 3 };

// A function rather than a constant because the C library determines SIGRTMIN at run time.
int SuspendSignal() { return SIGRTMIN + 4; }

// Runs on the thread being suspended. The slot goes from WAITING to CLAIMED to HELD here, and to
// RELEASED by the requester. Each step forward is a compare-and-swap, so when a timeout and an
// answer coincide exactly one side wins. While the state is HELD the thread stays inside this
// handler.
void OnSuspendSignal(int, siginfo_t* si, void* ucv) {
    int savedErrno = errno;
    HostSuspended* slot = (HostSuspended*)si->si_value.sival_ptr;
    // A signal that arrives after the requester gave up finds the slot RELEASED and leaves it
    // untouched.
    if (slot && AtomicSwap(&slot->state, SUSPEND_WAITING, SUSPEND_CLAIMED)) {
        FromUcontext(&slot->context, (ucontext_t*)ucv);
        slot->tid = HostThreadId();
        // Starting at the interrupted rip drops the frames of this handler from the trace.
        HostTraceCapture(&slot->trace, slot->context.rip);
        // A requester that gave up meanwhile has released the slot: run on.
        if (AtomicSwap(&slot->state, SUSPEND_CLAIMED, SUSPEND_HELD)) {
            // Wakes the requester sleeping in WaitWhile. The loop that follows tests the state
            // again after every wake, since a futex wait may return early.
            Futex(&slot->state, FUTEX_WAKE_PRIVATE, 0x7FFFFFFF, nullptr);
            while (AtomicLoad(&slot->state) == SUSPEND_HELD) Futex(&slot->state, FUTEX_WAIT_PRIVATE, SUSPEND_HELD, nullptr);
        }
    }
    errno = savedErrno;
}

void InstallSuspendHandler() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnSuspendSignal;
    // SA_RESTART lets many system calls interrupted in the target carry on instead of failing with
    // EINTR. Without SA_ONSTACK the handler uses the stack the thread is running on.
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SuspendSignal(), &sa, nullptr);
}

// Waits until the slot's state is no longer `from`, up to the deadline.
void WaitWhile(HostSuspended* slot, u32 from, const struct timespec* deadline) {
    for (;;) {
        if (AtomicLoad(&slot->state) != from) return;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // FUTEX_WAIT takes a relative time, so the remainder is worked out afresh each round and
        // early wakes do not extend the wait. A deadline of 5 s 200 ms at 4 s 900 ms leaves 1000 -
        // 700 = 300 ms.
        long long left = (deadline->tv_sec - now.tv_sec) * 1000000000ll + (deadline->tv_nsec - now.tv_nsec);
        if (left <= 0) return;
        struct timespec rel = {(time_t)(left / 1000000000ll), (long)(left % 1000000000ll)};
        Futex(&slot->state, FUTEX_WAIT_PRIVATE, from, &rel);
    }
}

_Unwind_Reason_Code TraceStep(struct _Unwind_Context* context, void* arg);

struct TraceCollect {
    // The 60 extra entries leave room for the handler frames that HostTraceCapture skips, so that
    // they do not use up the frames wanted.
    static const u32 kMax = HOST_TRACE_FRAMES + 60;
    u32 count;
    HostFrame frames[kMax];
};

// Called by the unwinder once per frame, innermost first. Any result but _URC_NO_REASON ends the
// walk, here when the array is full or the pc is zero.
_Unwind_Reason_Code TraceStep(struct _Unwind_Context* context, void* arg) {
    TraceCollect* c = (TraceCollect*)arg;
    if (c->count >= TraceCollect::kMax) return _URC_END_OF_STACK;
    u64 pc = (u64)_Unwind_GetIP(context);
    if (pc == 0) return _URC_END_OF_STACK;
    c->frames[c->count].pc = pc;
    c->frames[c->count].frame = (u64)_Unwind_GetCFA(context);
    c->count++;
    return _URC_NO_REASON;
}

}  // namespace

// Gives the calling thread an alternate signal stack, without which a stack overflow leaves the
// handler nowhere to run. A failure leaves t_altStack false, so a later call tries again.
void HostCrashThreadInit() {
    if (t_altStack) return;
    RefreshUtcOffset();
    stack_t old;
    memset(&old, 0, sizeof old);
    old.ss_flags = SS_DISABLE;
    // A stack that is already large enough is kept. A smaller one is replaced, and remembered in
    // old so that it can be put back when the thread ends.
    if (sigaltstack(nullptr, &old) == 0 && !(old.ss_flags & SS_DISABLE) && old.ss_size >= kAltStackBytes) {
        t_altStack = true;
        return;
    }
    void* mem = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = mem;
    ss.ss_size = kAltStackBytes;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mem, kAltStackBytes);
        return;
    }
    t_altStack = true;
    // On Linux the first thread's id equals the process id. For that thread mem stays null, which
    // makes the owner's destructor do nothing.
    if (HostThreadId() != (u32)getpid()) {
        t_altStackOwner.previous = old;
        t_altStackOwner.mem = mem;
    }
}

void HostCrashInstall(HostCrashFilter filter) {
    // Stored before any handler is in place, since a signal may arrive as soon as sigaction
    // returns.
    s_filter = filter;
    RefreshUtcOffset();
    // Unwinding loads its support on first use; do that now rather than in a handler.
    HostTrace warm;
    HostTraceCapture(&warm, 0);
    HostCrashThreadInit();
    InstallSuspendHandler();
    // Leaving the fatal signals alone does not affect suspension, whose handler is already
    // installed by now.
    if (s_leaveSignals.load()) return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // With every fatal signal blocked in the handler, a fault inside the filter ends the process
    // rather than entering the handler again.
    for (int sig : kFatalSignals) sigaddset(&sa.sa_mask, sig);
    // The handlers ours replace are the ones to put back (a second install replaces ours).
    for (int i = 0; i < kFatalCount; i++) {
        struct sigaction previous;
        sigaction(kFatalSignals[i], &sa, &previous);
        if (!(previous.sa_flags & SA_SIGINFO) || previous.sa_sigaction != OnFatalSignal) s_previous[i] = previous;
    }
    s_installed.store(true);
}

void HostCrashLeaveSignals() {
    s_leaveSignals.store(true);
    // The exchange lets just one caller restore the saved handlers, and only if ours were in
    // place. The flag set above stays set, so later installs keep off these signals.
    if (!s_installed.exchange(false)) return;
    for (int i = 0; i < kFatalCount; i++) sigaction(kFatalSignals[i], &s_previous[i], nullptr);
}

// Collects the whole stack first, then copies the part wanted. If fromPc matches entry 5, the
// trace starts at entry 5; with a zero or unmatched fromPc it starts at the caller of this
// function.
void HostTraceCapture(HostTrace* trace, u64 fromPc) {
    TraceCollect c;
    c.count = 0;
    _Unwind_Backtrace(TraceStep, &c);
    // Frame 0 is this function itself.
    u32 start = c.count > 0 ? 1 : 0;
    if (fromPc) {
        for (u32 i = 0; i < c.count; ++i) {
            if (c.frames[i].pc == fromPc) {
                start = i;
                break;
            }
        }
    }
    trace->count = 0;
    for (u32 i = start; i < c.count && trace->count < HOST_TRACE_FRAMES; ++i) trace->frames[trace->count++] = c.frames[i];
}

// Records the state as it will be in the caller after this function returns. It must stay out of
// line, because the values are read from its own stack frame.
__attribute__((noinline)) void HostContextCapture(HostContext* context) {
    ucontext_t uc;
    memset(&uc, 0, sizeof uc);  // getcontext leaves the flags and segment words alone
    getcontext(&uc);
    FromUcontext(context, &uc);
    u64 flags;
    __asm__ volatile("pushfq\n\tpopq %0" : "=r"(flags));
    context->eflags = flags;
    void* frame = __builtin_frame_address(0);
    context->rip = (u64)__builtin_return_address(0);
    // The saved rbp and the return address take 8 bytes each at the frame address, so the caller's
    // rsp is 16 above it: a frame at 0x7000 gives 0x7010.
    context->rsp = (u64)frame + 16;
    context->rbp = *(u64*)frame;
}

// The kernel does the copying, so an unreadable address gives 0 instead of a fault. A partial read
// counts as a failure too, though dst may then have been partly written.
int HostReadMemory(void* dst, u64 address, u32 bytes) {
    if (bytes == 0) return 1;
    struct iovec local = {dst, bytes};
    struct iovec remote = {(void*)address, bytes};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n == (ssize_t)bytes) return 1;
    // Only a missing or forbidden system call is worth a second attempt; other errors, such as a
    // bad address, are final.
    if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return 0;
    // Without process_vm_readv: the process's own memory file.
    int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    n = pread(fd, dst, bytes, (off_t)address);
    close(fd);
    return n == (ssize_t)bytes;
}

// Writes "module!symbol+0x1f" when a symbol is known, the offset counting from the symbol, or
// "module+0x1f" counting from the module's load base. The text is empty when no module holds the
// address, and is cut to fit with its terminator kept.
void HostSymbolName(u64 address, char* out, u32 outBytes) {
    if (!outBytes) return;
    out[0] = 0;
    Dl_info info;
    if (!dladdr((void*)address, &info) || !info.dli_fname) return;
    const char* module = strrchr(info.dli_fname, '/');
    module = module ? module + 1 : info.dli_fname;
    char num[24];
    // Digits come out lowest first into tmp and are then reversed: 31 yields 'f', '1' and becomes
    // "0x1f". The do loop makes zero print as "0x0".
    auto hex = [&](u64 v) {
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        int k = 0;
        num[k++] = '0';
        num[k++] = 'x';
        while (n) num[k++] = tmp[--n];
        num[k] = 0;
    };
    size_t used = 0;
    auto put = [&](const char* s) {
        while (*s && used + 1 < outBytes) out[used++] = *s++;
        out[used] = 0;
    };
    put(module);
    if (info.dli_sname && info.dli_saddr) {
        put("!");
        put(info.dli_sname);
        hex(address - (u64)info.dli_saddr);
    } else {
        hex(address - (u64)info.dli_fbase);
    }
    put("+");
    put(num);
}

void HostExePath(char* out, u32 outBytes) {
    if (!outBytes) return;
    // readlink adds no terminator, so one byte is held back for it. A failure gives an empty
    // string.
    ssize_t n = readlink("/proc/self/exe", out, outBytes - 1);
    out[n > 0 ? n : 0] = 0;
}

// Uses plain arithmetic on the stored offset instead of the library's time conversion, so it can
// run inside a crash handler.
void HostLocalTimeNow(HostDateTime* out) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    long long t = (long long)ts.tv_sec + s_utcOffset.load();
    // Rounds down for times before 1970 as well: t = -1 gives day -1 and second 86399, which is
    // 23:59:59.
    long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    long long secs = t - days * 86400;
    out->hour = (int)(secs / 3600);
    out->minute = (int)(secs / 60 % 60);
    out->second = (int)(secs % 60);
    // Days since 1970-01-01 to a civil date (proleptic Gregorian, eras of 400 years).
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    out->day = (int)(doy - (153 * mp + 2) / 5 + 1);
    out->month = (int)(mp < 10 ? mp + 3 : mp - 9);
    out->year = (int)(yoe + era * 400 + (out->month <= 2 ? 1 : 0));
}

// Writes straight to standard error without stdio buffers or locks, continuing after partial
// writes and interruptions and giving up on any other error.
void HostCrashPrint(const char* text) {
    size_t n = strlen(text);
    while (n) {
        ssize_t done = write(2, text, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        text += done;
        n -= (size_t)done;
    }
}

const char* HostSignalName(u32 signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

u32 HostThreadId() { return (u32)syscall(SYS_gettid); }

// Ends only the calling thread. Since the library is bypassed, thread_local destructors such as
// AltStackOwner's do not run.
void HostThreadEndNow(u32 exitCode) {
    // The thread system call, not the library's thread exit (which unwinds the stack).
    for (;;) syscall(SYS_exit, (long)exitCode);
}

u32 HostComputerName(char* out, u32 outBytes) {
    if (!outBytes) return 0;
    if (gethostname(out, outBytes) != 0) out[0] = 0;
    // gethostname may leave a truncated name without a terminator.
    out[outBytes - 1] = 0;
    return out[0] ? 1 : 0;
}

// Lists the IPv4 addresses of the interfaces, separated by spaces, leaving out loopback
// (127.x.x.x). Any failure leaves the text empty.
void HostIpAddresses(char* out, u32 outBytes) {
    if (!outBytes) return;
    out[0] = 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    struct ifreq reqs[32];
    struct ifconf conf;
    conf.ifc_len = sizeof reqs;
    conf.ifc_req = reqs;
    if (ioctl(fd, SIOCGIFCONF, &conf) == 0) {
        size_t used = 0;
        int n = conf.ifc_len / (int)sizeof(struct ifreq);
        for (int i = 0; i < n; ++i) {
            if (reqs[i].ifr_addr.sa_family != AF_INET) continue;
            const struct sockaddr_in* sin = (const struct sockaddr_in*)&reqs[i].ifr_addr;
            // The address is in network byte order, so its bytes in memory are already in printed
            // order.
            const u8* b = (const u8*)&sin->sin_addr.s_addr;
            if (b[0] == 127) continue;
            char text[20];
            int k = 0;
            for (int j = 0; j < 4; ++j) {
                u32 v = b[j];
                if (v >= 100) text[k++] = (char)('0' + v / 100);
                if (v >= 10) text[k++] = (char)('0' + v / 10 % 10);
                text[k++] = (char)('0' + v % 10);
                if (j < 3) text[k++] = '.';
            }
            text[k] = 0;
            size_t need = (used ? 1 : 0) + (size_t)k;
            // Stops before an address that would not fit whole with its separator and terminator,
            // so none is cut short.
            if (used + need + 1 > outBytes) break;
            if (used) out[used++] = ' ';
            memcpy(out + used, text, (size_t)k);
            used += (size_t)k;
            out[used] = 0;
        }
    }
    close(fd);
}

// Signals the thread with the slot's address and waits for it to capture itself and stop. After
// success the thread stays stopped until HostResumeThread. The slot must stay valid even after a
// timeout, because a late signal still reads its state.
int HostSuspendThread(pthread_t thread, HostSuspended* slot, u32 timeoutMs) {
    slot->thread = thread;
    slot->captured = 0;
    slot->tid = 0;
    slot->trace.count = 0;
    AtomicStore(&slot->state, SUSPEND_WAITING);
    // A thread cannot wait for itself, so it is captured directly and the slot is left RELEASED,
    // with nothing to resume.
    if (pthread_equal(thread, pthread_self())) {
        HostContextCapture(&slot->context);
        slot->tid = HostThreadId();
        HostTraceCapture(&slot->trace, 0);
        slot->captured = 1;
        AtomicStore(&slot->state, SUSPEND_RELEASED);
        return 1;
    }
    static std::atomic<int> installed{0};
    if (!installed.exchange(1)) InstallSuspendHandler();
    union sigval value;
    value.sival_ptr = slot;
    if (pthread_sigqueue(thread, SuspendSignal(), value) != 0) {
        AtomicStore(&slot->state, SUSPEND_RELEASED);
        return 0;
    }
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    // The milliseconds may carry into the seconds: 1500 ms added to 700,000,000 ns gives
    // 1,200,000,000, which becomes one more second and 200,000,000 ns.
    deadline.tv_nsec += (long)(timeoutMs % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000;
    }
    WaitWhile(slot, SUSPEND_WAITING, &deadline);
    // If the thread claims the slot just as the time runs out, this swap fails and the wait goes
    // on.
    if (AtomicSwap(&slot->state, SUSPEND_WAITING, SUSPEND_RELEASED)) return 0;  // no answer: abandoned
    // The thread has claimed the slot: give it a moment more to finish its capture.
    struct timespec more = deadline;
    more.tv_sec += 1;
    WaitWhile(slot, SUSPEND_CLAIMED, &more);
    if (AtomicLoad(&slot->state) != SUSPEND_HELD) return 0;
    slot->captured = 1;
    return 1;
}

void HostResumeThread(HostSuspended* slot) {
    // The state must change before the wake; otherwise the thread would find it still HELD and
    // sleep again.
    AtomicStore(&slot->state, SUSPEND_RELEASED);
    Futex(&slot->state, FUTEX_WAKE_PRIVATE, 0x7FFFFFFF, nullptr);
}
