// The report mail: SMTP over TCP to the report host, on a system thread of its own.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "Base/Rtl/EdDialog.h"
#include "Base/Rtl/EdError.h"

struct EdMailThreadHandle {
    pthread_t thread;
    EdMailJob* job;
    std::atomic<u32> exitCode;
    pthread_mutex_t lock;
    pthread_cond_t ended;
};

namespace {

pthread_mutex_t s_configLock = PTHREAD_MUTEX_INITIALIZER;
char s_hostText[256] = ED_MAIL_REPORT_HOST;
char s_recipients[512] = ED_MAIL_RECIPIENTS;

void CopyText(char* dst, u32 bytes, const char* src) {
    size_t n = strlen(src);
    if (n >= bytes) n = bytes - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Sends a whole piece. The socket is blocking, so a short send only happens when a
// signal interrupts it: the rest is sent too, never dropped. A closed peer must not
// raise SIGPIPE.
bool EdMailSendPiece(int fd, const char* data, size_t len) {
    while (len) {
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        len -= (size_t)n;
    }
    return true;
}

bool EdMailSendStep(int fd, const char* text) { return EdMailSendPiece(fd, text, strlen(text)); }

// The message body with every line that starts with '.' sent with one more '.', so that a
// line of the report or the notes cannot end the mail early or lose its first dot.
struct EdMailDataWriter {
    int fd;
    bool lineStart;
};

bool EdMailSendData(EdMailDataWriter* w, const char* text) {
    const char* p = text;
    const char* run = p;
    for (; *p; p++) {
        if (w->lineStart && *p == '.') {
            // Send up to and including this dot, then the dot again.
            if (!EdMailSendPiece(w->fd, run, (size_t)(p - run) + 1)) return false;
            run = p;
        }
        w->lineStart = *p == '\n';
    }
    return EdMailSendPiece(w->fd, run, (size_t)(p - run));
}

bool LineMatches(const char* line, u32 lineLen, const char* pattern) {
    u32 n = (u32)strlen(pattern);
    if (lineLen < n) return false;
    for (u32 i = 0; i < n; i++)
        if (pattern[i] != '?' && pattern[i] != line[i]) return false;
    return true;
}

}  // namespace

// Lines that do not match are dropped; after a match the buffer keeps what follows the
// pattern.
u32 EdMailWaitReply(int fd, EdMailReply* r, const char* pattern) {
    for (;;) {
        u32 start = 0;
        for (;;) {
            const char* nl = (const char*)memchr(r->data + start, '\n', r->used - start);
            if (!nl) break;
            u32 lineEnd = (u32)(nl - r->data);
            if (LineMatches(r->data + start, lineEnd - start, pattern)) {
                u32 cut = start + (u32)strlen(pattern);
                memmove(r->data, r->data + cut, r->used - cut);
                r->used -= cut;
                return 1;
            }
            start = lineEnd + 1;
        }
        memmove(r->data, r->data + start, r->used - start);
        r->used -= start;
        u32 space = ED_MAIL_REPLY_BYTES - 1 - r->used;
        if (space == 0) return 0;  // a line longer than the buffer
        ssize_t n = recv(fd, r->data + r->used, space, 0);
        if (n <= 0) return 0;
        r->used += (u32)n;
    }
}

namespace {

// What a cancelled thread must give back.
struct EdMailResources {
    int fd;
    addrinfo* addresses;
};

void EdMailRelease(void* arg) {
    EdMailResources* res = (EdMailResources*)arg;
    if (res->fd >= 0) close(res->fd);
    res->fd = -1;
    if (res->addresses) freeaddrinfo(res->addresses);
    res->addresses = nullptr;
}

// The dialogue over a connected socket -> 0 sent, 1 failed.
u32 EdMailDialogue(int fd, EdMailJob* job, const char* recipients) {
    if (job->port != 25 && !EdMailSendPiece(fd, "\x08", 1)) return 1;
    EdMailReply reply;
    reply.used = 0;
    const char* next = recipients;
    u32 state = 0;
    while (state < 6) {
        const char* pattern = state == 4 ? "354 " : "2?? ";
        if (!EdMailWaitReply(fd, &reply, pattern)) return state == 5 ? 0 : 1;
        bool ok = true;
        switch (state) {
            case 0:
                ok = EdMailSendStep(fd, "helo ") && EdMailSendStep(fd, ED_MAIL_HELO_DOMAIN) &&
                     EdMailSendStep(fd, "\r\n");
                state = 1;
                break;
            case 1:
                ok = EdMailSendStep(fd, "mail from:<") && EdMailSendStep(fd, job->sender) &&
                     EdMailSendStep(fd, ">\r\n");
                state = 2;
                break;
            case 2: {
                while (*next == ' ') next++;
                const char* end = strchr(next, ';');
                size_t len = end ? (size_t)(end - next) : strlen(next);
                ok = EdMailSendStep(fd, "rcpt to:<") && EdMailSendPiece(fd, next, len) && EdMailSendStep(fd, ">\r\n");
                if (end) {
                    next = end + 1;
                } else {
                    state = 3;
                }
                break;
            }
            case 3:
                ok = EdMailSendStep(fd, "data\r\n");
                state = 4;
                break;
            case 4: {
                EdMailDataWriter w = {fd, true};
                const char* pieces[] = {"From: ",
                                        job->sender,
                                        " <",
                                        job->sender,
                                        ">\r\nTo: ",
                                        recipients,
                                        "\r\nSubject: ",
                                        job->subject,
                                        "\r\nContent-Type: text/plain; charset=\"utf-8\"",
                                        "\r\n\r\n",
                                        job->text,
                                        "\r\n*--> Email from <--*\r\n",
                                        job->sender,
                                        "\r\n\r\n",
                                        job->notes};
                for (const char* piece : pieces)
                    if (ok) ok = EdMailSendData(&w, piece);
                ok = ok && EdMailSendStep(fd, "\r\n.\r\n");
                state = 5;
                break;
            }
            case 5:
                ok = EdMailSendStep(fd, "quit\r\n");
                state = 6;
                break;
        }
        if (!ok) return 1;
    }
    return 0;
}

void* EdMailThreadMain(void* arg) {
    EdMailThreadHandle* h = (EdMailThreadHandle*)arg;
    u32 code = EdMailThread(h->job);
    pthread_mutex_lock(&h->lock);
    h->exitCode.store(code);
    pthread_cond_broadcast(&h->ended);
    pthread_mutex_unlock(&h->lock);
    return nullptr;
}

}  // namespace

void EdMailSetConfig(const char* hostText, const char* recipients) {
    pthread_mutex_lock(&s_configLock);
    CopyText(s_hostText, sizeof s_hostText, hostText ? hostText : ED_MAIL_REPORT_HOST);
    CopyText(s_recipients, sizeof s_recipients, recipients ? recipients : ED_MAIL_RECIPIENTS);
    pthread_mutex_unlock(&s_configLock);
}

void EdMailGetHostText(char* out, u32 bytes) {
    pthread_mutex_lock(&s_configLock);
    CopyText(out, bytes, s_hostText);
    pthread_mutex_unlock(&s_configLock);
}

u32 EdMailThread(EdMailJob* job) {
    char recipients[sizeof s_recipients];
    pthread_mutex_lock(&s_configLock);
    memcpy(recipients, s_recipients, sizeof recipients);
    pthread_mutex_unlock(&s_configLock);

    EdMailResources res = {-1, nullptr};
    u32 code = 1;
    pthread_cleanup_push(EdMailRelease, &res);
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(job->host, nullptr, &hints, &res.addresses) == 0) {
        for (addrinfo* a = res.addresses; a; a = a->ai_next) {
            if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
            res.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (res.fd < 0) break;
            sockaddr_in to;
            memcpy(&to, a->ai_addr, sizeof to);
            to.sin_port = htons((u16)job->port);
            if (connect(res.fd, (const sockaddr*)&to, sizeof to) == 0) break;
            close(res.fd);
            res.fd = -1;
        }
        if (res.fd >= 0) code = EdMailDialogue(res.fd, job, recipients);
    }
    pthread_cleanup_pop(1);
    return code;
}

EdMailThreadHandle* EdMailStart(const char* exeName, const char* hostText, const char* kind, const char* file,
                                int line, const char* notes, u32 textBytes, char* text, u32 synchronous,
                                u32 includeAddress) {
    // The source file's name after its last separator.
    const char* fileName = file ? file : "";
    for (const char* p = fileName; *p; p++)
        if (*p == '\\' || *p == '/') fileName = p + 1;

    // The job at the highest 8-byte-aligned place that leaves room for it; the report is
    // cut just before it.
    uintptr_t end = (uintptr_t)text + textBytes;
    if (textBytes < sizeof(EdMailJob) + 8) return nullptr;
    uintptr_t at = (end - sizeof(EdMailJob)) & ~(uintptr_t)7;
    if (at <= (uintptr_t)text) return nullptr;
    ((char*)at)[-1] = 0;
    EdMailJob* job = (EdMailJob*)at;
    memset(job, 0, sizeof *job);
    job->text = text;

    const char* colon = strchr(hostText, ':');
    size_t hostLen = colon ? (size_t)(colon - hostText) : strlen(hostText);
    if (hostLen >= sizeof job->host) hostLen = sizeof job->host - 1;
    memcpy(job->host, hostText, hostLen);
    job->host[hostLen] = 0;
    if (colon) {
        char* stop;
        unsigned long port = strtoul(colon + 1, &stop, 10);
        job->port = (stop == colon + 1 || *stop || port > 0xFFFF) ? 0 : (u32)port;
    } else {
        job->port = 25;
    }

    const char* sender = EdGetReportSender();
    if (!includeAddress || !sender || !*sender) sender = ED_MAIL_PLACEHOLDER_SENDER;
    CopyText(job->sender, sizeof job->sender, sender);
    bool hasNotes = notes && *notes;
    snprintf(job->subject, sizeof job->subject, "Error:%s %s (%s:%u)%s", kind ? kind : "", exeName ? exeName : "",
             fileName, (u32)line, hasNotes ? " (notes)" : "");
    if (hasNotes) snprintf(job->notes, sizeof job->notes, "User notes:\r\n%s\r\n", notes);

    if (synchronous) {
        EdMailThread(job);
        return nullptr;
    }
    EdMailThreadHandle* h = (EdMailThreadHandle*)calloc(1, sizeof(EdMailThreadHandle));
    if (!h) return nullptr;
    h->job = job;
    h->exitCode.store(ED_MAIL_STILL_ACTIVE);
    pthread_mutex_init(&h->lock, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&h->ended, &attr);
    pthread_condattr_destroy(&attr);
    if (pthread_create(&h->thread, nullptr, EdMailThreadMain, h) != 0) {
        pthread_cond_destroy(&h->ended);
        pthread_mutex_destroy(&h->lock);
        free(h);
        return nullptr;
    }
    return h;
}

u32 EdMailThreadExitCode(EdMailThreadHandle* handle) { return handle ? handle->exitCode.load() : 1; }

u32 EdMailWaitThread(EdMailThreadHandle* handle, u32 ms) {
    if (!handle) return 1;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    u64 ns = (u64)until.tv_nsec + (u64)ms * 1000000ull;
    until.tv_sec += (time_t)(ns / 1000000000ull);
    until.tv_nsec = (long)(ns % 1000000000ull);
    pthread_mutex_lock(&handle->lock);
    while (handle->exitCode.load() == ED_MAIL_STILL_ACTIVE)
        if (pthread_cond_timedwait(&handle->ended, &handle->lock, &until) != 0) break;
    u32 code = handle->exitCode.load();
    pthread_mutex_unlock(&handle->lock);
    return code;
}

void EdMailStopThread(EdMailThreadHandle** handle) {
    EdMailThreadHandle* h = *handle;
    if (!h) return;
    *handle = nullptr;
    if (h->exitCode.load() == ED_MAIL_STILL_ACTIVE) pthread_cancel(h->thread);
    pthread_join(h->thread, nullptr);
    pthread_cond_destroy(&h->ended);
    pthread_mutex_destroy(&h->lock);
    free(h);
}
