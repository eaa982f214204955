// The test service started as a process by a test: its files in a folder of the test's own,
// its journal (standard output) read back, and its stop by SIGTERM.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Support/TestWait.h"

extern char** environ;

class ServiceProcess {
public:
    std::string dir;  // holds key, hosts, ready and the journal (out)
    pid_t pid = -1;
    int exitStatus = -1;  // once it ended: its status (100 + the signal when one ended it)

    ~ServiceProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts `program` with the addresses and writes its files to `folder`; true once it is
    // listening (its ready file is there) within the time.
    bool Start(const std::string& program, const std::string& folder, const std::vector<std::string>& args,
               int seconds = 60) {
        dir = folder;
        mkdir(dir.c_str(), 0700);
        std::vector<std::string> argv = {program, "--key", Key(), "--hosts", Hosts(), "--ready", Ready()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> p;
        for (std::string& a : argv) p.push_back(a.data());
        p.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string out = Out();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int rc = posix_spawn(&pid, p[0], &actions, nullptr, p.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid = -1;
            return false;
        }
        TestDeadline until{seconds * 1000};
        while (access(Ready().c_str(), F_OK) != 0) {
            if (Ended() || until.Passed()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // True when the process has ended (its status is then in exitStatus).
    bool Ended() {
        if (pid <= 0) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        pid = -1;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
        return true;
    }

    std::string Key() const { return dir + "/server.key"; }
    std::string Hosts() const { return dir + "/hosts"; }
    std::string Ready() const { return dir + "/ready"; }
    std::string Out() const { return dir + "/service.out"; }

    // A file's bytes as they stand ("" when it is missing), in one read: a wait reads the journal
    // again and again, and a day in the world makes it hundreds of kilobytes long.
    static std::string Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary | std::ios::ate);
        if (!f) return "";
        const std::streamoff size = f.tellg();
        if (size <= 0) return "";
        std::string text((size_t)size, '\0');
        f.seekg(0);
        f.read(text.data(), size);
        text.resize((size_t)f.gcount());
        return text;
    }
    std::string Output() const { return Read(Out()); }
    // The value of a "name value" line of the ready file ("" when none).
    std::string ReadyValue(const std::string& name) const {
        std::string text = Read(Ready());
        size_t at = text.find(name + " ");
        if (at == std::string::npos || (at && text[at - 1] != '\n')) return "";
        size_t end = text.find('\n', at);
        return text.substr(at + name.size() + 1, end - at - name.size() - 1);
    }
    // True once the journal holds the line "service: <line>" within the time (TestDeadline).
    // The journal is read again only once it has been written to since the last look.
    bool WaitFor(const std::string& line, int ms) {
        const std::string wanted = "service: " + line + "\n";
        TestDeadline until{ms};
        struct stat seen {};
        bool looked = false;
        do {
            struct stat now {};
            stat(Out().c_str(), &now);
            if (!looked || now.st_ino != seen.st_ino || now.st_size != seen.st_size ||
                now.st_mtim.tv_sec != seen.st_mtim.tv_sec || now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec) {
                if (Output().find(wanted) != std::string::npos) return true;
                seen = now;
                looked = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (!until.Passed());
        return Output().find(wanted) != std::string::npos;
    }
    // Asks it to stop (SIGTERM) -> its exit status, -1 when it did not end within the time.
    int Stop(int seconds = 30) {
        if (pid <= 0) return exitStatus;
        kill(pid, SIGTERM);
        TestDeadline until{seconds * 1000};
        while (!Ended()) {
            if (until.Passed()) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exitStatus;
    }
};
