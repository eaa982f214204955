// The report mail: SMTP over TCP to the report host, on a thread of its own.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "Base/Rtl/EdDialog.h"
#include "Base/Rtl/EdError.h"
#include "Host/Os/OsLock.h"

namespace {

// Sends the crash report as a mail over a TCP socket. EdMailStart builds a job at the end of the
// report's own buffer and either runs EdMailThread in place or hands the job to the platform to
// start. EdMailThread copies the recipients, connects, and lets EdMailDialogue alternate between
// waiting for a reply and sending the next command. Host text and recipients are shared under
// s_configLock, while the platform table is an atomic pointer that has to be set before a mail can
// go out.
OsLock s_configLock = OS_LOCK_STATIC_INIT;
std::atomic<const EdMailPlatform*> s_mailPlatform{nullptr};
char s_hostText[256] = ED_MAIL_REPORT_HOST;
char s_recipients[512] = ED_MAIL_RECIPIENTS;

// Cuts the source to bytes - 1 characters and adds the terminator: with bytes 4, "abcdef" becomes
// "abc". bytes must be at least 1, because the subtraction is unsigned.
void CopyText(char* dst, u32 bytes, const char* src) {
    size_t n = strlen(src);
    if (n >= bytes) n = bytes - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Sends a whole piece. The socket is blocking, so a short send only happens when a
// signal interrupts it: the rest is sent too, never dropped.
bool EdMailSendPiece(int fd, const char* data, size_t len) {
    while (len) {
        int n = s_mailPlatform.load()->send(fd, data, (u32)len);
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
    // Carried from one EdMailSendData call to the next, so a dot that opens a piece is doubled
    // only when the text before it ended with a newline.
    bool lineStart;
};

bool EdMailSendData(EdMailDataWriter* w, const char* text) {
    const char* p = text;
    const char* run = p;
    for (; *p; p++) {
        if (w->lineStart && *p == '.') {
            // Send up to and including this dot, then the dot again.
            if (!EdMailSendPiece(w->fd, run, (size_t)(p - run) + 1)) return false;
            // The new run starts at the dot already sent, so that dot goes out twice: "a\n.b" is
            // sent as "a\n." and then ".b".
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
                // Only the pattern is cut off, so after "250 ok" the text "ok" stays in front; the
                // next wait drops it as a line that does not match.
                u32 cut = start + (u32)strlen(pattern);
                memmove(r->data, r->data + cut, r->used - cut);
                r->used -= cut;
                return 1;
            }
            start = lineEnd + 1;
        }
        // No whole line matched, so the unfinished last line moves to the front and the next
        // receive can complete it. A refusal such as "550 no" is dropped like other lines, and the
        // wait goes on until a match arrives, receive gives 0 or less, or the buffer is full.
        memmove(r->data, r->data + start, r->used - start);
        r->used -= start;
        u32 space = ED_MAIL_REPLY_BYTES - 1 - r->used;
        if (space == 0) return 0;  // a line longer than the buffer
        const EdMailPlatform* platform = s_mailPlatform.load();
        int n = platform ? platform->receive(fd, r->data + r->used, space) : 0;
        if (n <= 0) return 0;
        r->used += (u32)n;
    }
}

namespace {

// The connection of a send: closed when the send ends, also when its thread is stopped
// while it waits on the server.
struct EdMailConnection {
    const EdMailPlatform* platform;
    int socket;
    ~EdMailConnection() {
        if (socket >= 0) platform->close(socket);
    }
};

// The dialogue over a connected socket -> 0 sent, 1 failed.
u32 EdMailDialogue(int fd, EdMailJob* job, const char* recipients) {
    if (job->port != 25 && !EdMailSendPiece(fd, "\x08", 1)) return 1;
    EdMailReply reply;
    reply.used = 0;
    const char* next = recipients;
    u32 state = 0;
    while (state < 6) {
        const char* pattern = state == 4 ? "354 " : "2?? ";
        // Once the text has been sent in state 4, a missing reply still answers 0; in an earlier
        // state it answers 1.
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
                // One recipient goes out per pass, since each needs its own reply. With "a; b" the
                // first pass sends a and stays in state 2, the next skips the space, sends b and
                // moves to state 3.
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

}  // namespace

void EdMailSetConfig(const char* hostText, const char* recipients) {
    OsLockEnter(&s_configLock);
    CopyText(s_hostText, sizeof s_hostText, hostText ? hostText : ED_MAIL_REPORT_HOST);
    CopyText(s_recipients, sizeof s_recipients, recipients ? recipients : ED_MAIL_RECIPIENTS);
    OsLockLeave(&s_configLock);
}

void EdMailGetHostText(char* out, u32 bytes) {
    OsLockEnter(&s_configLock);
    CopyText(out, bytes, s_hostText);
    OsLockLeave(&s_configLock);
}

u32 EdMailThread(EdMailJob* job) {
    // A private copy lets the lock go before the network calls, so a slow server cannot hold up
    // EdMailSetConfig.
    char recipients[sizeof s_recipients];
    OsLockEnter(&s_configLock);
    memcpy(recipients, s_recipients, sizeof recipients);
    OsLockLeave(&s_configLock);

    const EdMailPlatform* platform = s_mailPlatform.load();
    if (!platform) return 1;
    EdMailConnection connection = {platform, platform->connect(job->host, job->port)};
    if (connection.socket < 0) return 1;
    return EdMailDialogue(connection.socket, job, recipients);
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
    // Eight spare bytes cover the up to 7 lost by rounding down and the terminator written just
    // before the job. The report is not copied: job->text points into the caller's buffer, which
    // must stay in place until the mail has been sent.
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
        // An empty, non-numeric or too large port becomes 0: "host:", "host:25x" and "host:70000"
        // all do. Without a colon the port is 25.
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
        // The outcome is dropped here, so null means a finished synchronous send as well as a job
        // that could not be placed or started.
        EdMailThread(job);
        return nullptr;
    }
    const EdMailPlatform* platform = s_mailPlatform.load();
    return platform ? platform->start(job) : nullptr;
}

// A null handle reads as 1, the code EdMailThread gives for a failed send.
u32 EdMailThreadExitCode(EdMailThreadHandle* handle) { return handle ? s_mailPlatform.load()->exitCode(handle) : 1; }

u32 EdMailWaitThread(EdMailThreadHandle* handle, u32 ms) { return handle ? s_mailPlatform.load()->wait(handle, ms) : 1; }

void EdMailStopThread(EdMailThreadHandle** handle) {
    // The caller's handle is cleared before the stop, so a second call finds null and does
    // nothing.
    EdMailThreadHandle* h = *handle;
    if (!h) return;
    *handle = nullptr;
    s_mailPlatform.load()->stop(h);
}

void EdMailSetPlatform(const EdMailPlatform* platform) { s_mailPlatform.store(platform); }
