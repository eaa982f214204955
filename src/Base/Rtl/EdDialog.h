// The report dialog shown after a crash report, and the report mail it sends: a plain SMTP
// dialogue with the report host, run on a thread of its own while the dialog counts down.
// Neither uses the program heap: the dialog's state lives on the caller's stack and the
// mail's parameters inside the report text's buffer.
#pragma once
#include "Base/Rtl/Types.h"

// Registers EdReportDialog as the dialog of the crash report (EdSetReportDialog). The
// start-up calls it once.
void EdReportDialogInstall();

// Shows the report dialog modally on the calling thread. text is the report, in a buffer of
// textBytes bytes whose end the mail uses for its parameters (a report that long is cut).
// Answers the dialog's end code (0 when the system could not show it).
int EdReportDialog(const char* exeName, const char* kind, const char* file, int line, u32 textBytes, char* text);

// The report mail's parameters, placed at the end of the report text's buffer.
struct EdMailJob {
    const char* text;
    u32 port;
    char host[128];
    char sender[128];
    char subject[512];
    char notes[1554];
};

// A running or ended send thread.
struct EdMailThreadHandle;

// The server's replies as received, kept across the states of the dialogue.
enum : u32 { ED_MAIL_REPLY_BYTES = 1461 };
struct EdMailReply {
    char data[ED_MAIL_REPLY_BYTES];
    u32 used;
};
// Waits on the socket for a reply line that starts with pattern ('?' matches any
// character) -> 1, or 0 when the connection fails or ends first or a line does not fit.
u32 EdMailWaitReply(int socket, EdMailReply* reply, const char* pattern);

// What the mail needs of the platform layer, which sits above this library: a blocking TCP
// connection to the report host and a thread of its own to send from. The platform layer
// registers it at start-up (ExePlatformInstall); until then every send fails.
struct EdMailPlatform {
    // A connected socket to the host (IPv4) and port, or -1.
    int (*connect)(const char* host, u32 port);
    // The bytes sent or received, 0 or less when the connection failed or (receiving) ended.
    int (*send)(int socket, const void* data, u32 bytes);
    int (*receive)(int socket, void* data, u32 bytes);
    void (*close)(int socket);
    // Runs EdMailThread(job) on a new thread -> its handle, or null when none could start.
    EdMailThreadHandle* (*start)(EdMailJob* job);
    u32 (*exitCode)(EdMailThreadHandle* handle);
    u32 (*wait)(EdMailThreadHandle* handle, u32 ms);
    // Ends a thread that still runs, waits for it and frees the handle.
    void (*stop)(EdMailThreadHandle* handle);
};
void EdMailSetPlatform(const EdMailPlatform* platform);

// Exit code of a send thread that is still running.
#define ED_MAIL_STILL_ACTIVE 259u

// Starts the report mail. hostText is "host:port" (port 25 without a colon, 0 when the
// port is not a number); notes are UTF-8; includeAddress picks the reply address set with
// EdSetReportSender over the placeholder. Runs the mail on a new thread and answers its
// handle, or, when synchronous, runs it on the calling thread and answers null. Null too
// when the thread cannot be started or the buffer cannot hold the parameters.
EdMailThreadHandle* EdMailStart(const char* exeName, const char* hostText, const char* kind, const char* file,
                                int line, const char* notes, u32 textBytes, char* text, u32 synchronous,
                                u32 includeAddress);
// The SMTP dialogue itself -> 0 sent, 1 failed.
u32 EdMailThread(EdMailJob* job);
// ED_MAIL_STILL_ACTIVE while the thread runs, then its exit code.
u32 EdMailThreadExitCode(EdMailThreadHandle* handle);
// Waits up to ms milliseconds for the thread to end -> its exit code (ED_MAIL_STILL_ACTIVE
// when it still runs).
u32 EdMailWaitThread(EdMailThreadHandle* handle, u32 ms);
// Terminates a thread that still runs, and frees the handle; *handle becomes null.
void EdMailStopThread(EdMailThreadHandle** handle);

// The mail's configuration: the report host ("host:port") and the recipient list
// (addresses separated by ';'). Null restores the built-in value. For tests.
void EdMailSetConfig(const char* hostText, const char* recipients);
// The host text of the one sending attempt.
void EdMailGetHostText(char* out, u32 bytes);

// Built-in configuration values: the maker's report server, mail domain and mailboxes.
#define ED_MAIL_REPORT_HOST "reports.quillfen.com:6112"
#define ED_MAIL_HELO_DOMAIN "quillfen.com"
#define ED_MAIL_PLACEHOLDER_SENDER "noreply@quillfen.com"
#define ED_MAIL_RECIPIENTS "crashreports@quillfen.com"
