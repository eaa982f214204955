// A loopback SMTP server for the report mail tests: accepts one connection, answers the
// client's commands by a simple script and records every byte it receives.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class EdMailPeer {
public:
    enum Mode {
        kAccept,             // accepts the mail
        kRejectRecipient,    // answers "550" to the first recipient and hangs up
        kCloseAfterMessage,  // closes the connection instead of answering the message
        kHangUpAtData,       // answers "354" as it closes, without reading the message
        kSilent,             // accepts the connection and never answers
        kLongLine,           // greets with a line longer than any reply buffer
    };

    explicit EdMailPeer(Mode mode, std::string greeting = "220-mail.test first\r\n220-more\r\n220 ready\r\n")
        : mode_(mode), greeting_(std::move(greeting)) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, (sockaddr*)&a, sizeof a);
        listen(listen_, 4);
        socklen_t len = sizeof a;
        getsockname(listen_, (sockaddr*)&a, &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }

    ~EdMailPeer() {
        stop_ = true;
        thread_.join();
        close(listen_);
    }

    int Port() const { return port_; }
    std::string HostText() const { return "127.0.0.1:" + std::to_string(port_); }

    // Everything received so far.
    std::string Received() {
        std::lock_guard<std::mutex> g(lock_);
        return received_;
    }
    bool Connected() const { return connected_; }
    // Waits (up to 10 s) until the client closed the connection or the script ended.
    bool WaitDone() {
        for (int i = 0; i < 1000 && !done_; i++) usleep(10000);
        return done_;
    }

private:
    void Send(int fd, const std::string& s) { send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

    // Reads until the received data holds `until` after position from; false when the
    // connection ends or the peer is stopped.
    bool ReadUntil(int fd, size_t from, const std::string& until, size_t* end) {
        for (;;) {
            {
                std::lock_guard<std::mutex> g(lock_);
                size_t at = received_.find(until, from);
                if (at != std::string::npos) {
                    *end = at + until.size();
                    return true;
                }
            }
            pollfd p = {fd, POLLIN, 0};
            int r = poll(&p, 1, 20);
            if (stop_) return false;
            if (r <= 0) continue;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            std::lock_guard<std::mutex> g(lock_);
            received_.append(buf, (size_t)n);
        }
    }

    void Run() {
        int fd = -1;
        while (!stop_ && fd < 0) {
            pollfd p = {listen_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (fd < 0) return;
        connected_ = true;
        Script(fd);
        if (mode_ == kSilent) {
            size_t end;
            ReadUntil(fd, 0, "never", &end);  // until stopped or closed by the client
        }
        close(fd);
        done_ = true;
    }

    void Script(int fd) {
        if (mode_ == kSilent) return;
        if (mode_ == kLongLine) {
            Send(fd, std::string(3000, 'x') + "\r\n220 ready\r\n");
            size_t end;
            ReadUntil(fd, 0, "never", &end);
            return;
        }
        Send(fd, greeting_);
        size_t pos = 0, end;
        bool firstRecipient = true;
        for (;;) {
            if (!ReadUntil(fd, pos, "\r\n", &end)) return;
            std::string line;
            {
                std::lock_guard<std::mutex> g(lock_);
                line = received_.substr(pos, end - pos);
            }
            pos = end;
            if (!line.empty() && line[0] == '\x08') line.erase(0, 1);
            if (line.rfind("helo ", 0) == 0 || line.rfind("mail from:", 0) == 0) {
                Send(fd, "250 ok\r\n");
            } else if (line.rfind("rcpt to:", 0) == 0) {
                if (mode_ == kRejectRecipient && firstRecipient) {
                    Send(fd, "550 no such user\r\n");
                    return;  // and hangs up
                }
                Send(fd, "250 ok\r\n");
                firstRecipient = false;
            } else if (line == "data\r\n") {
                if (mode_ == kHangUpAtData) {
                    // The answer is held back until the close sends it, so the client can
                    // only start the message once the connection is gone: the reset its
                    // first bytes draw fails the sends that follow. (Sent at once, the
                    // answer would race the close, and a client whose whole message fits
                    // into the socket buffers before the close would see only the failed
                    // reply wait, which counts as sent.)
                    send(fd, "354 go ahead\r\n", 14, MSG_NOSIGNAL | MSG_MORE);
                    return;
                }
                Send(fd, "354 go ahead\r\n");
                if (!ReadUntil(fd, pos, "\r\n.\r\n", &end)) return;
                pos = end;
                if (mode_ == kCloseAfterMessage) return;
                Send(fd, "250 queued\r\n");
            } else if (line == "quit\r\n") {
                Send(fd, "221 bye\r\n");
                return;
            } else {
                Send(fd, "500 what\r\n");
            }
        }
    }

    Mode mode_;
    std::string greeting_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::string received_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> done_{false};
};
