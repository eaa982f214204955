// The program without a display, at its login screen against the test service: the CPU it
// takes in a minute (the iteration's time is the program's CPU seconds, user and system, over
// the minute; the short run takes five seconds). Beside it the same run at the rate of a
// program in the background (-fps 60), the rate it ran at before it learnt that nobody looks.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchHarness.h"

extern char** environ;

namespace {

// Starts argv with the environment plus extra (and without DISPLAY), its output to `out`.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra, const std::string& out) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> a, e;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The test service on loopback addresses of this process's own, its files in dir.
struct Service {
    explicit Service(const std::string& dir) : dir_(dir) {
        const std::string net = "127.93." + std::to_string(getpid() % 250 + 1) + ".";
        auth_ = net + "1:6112";
        pid_ = Spawn({DM_SERVICE_PROGRAM, "--auth", auth_, "--game", net + "2", "--files", net + "3", "--key",
                      dir + "/server.key", "--hosts", dir + "/hosts", "--ready", dir + "/ready", "--tables",
                      dir + "/tables.txt"},
                     {}, dir + "/journal.txt");
        for (int i = 0; pid_ > 0 && i < 600 && !Exists(dir + "/ready"); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~Service() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Ready() const { return pid_ > 0 && Exists(dir_ + "/ready"); }
    std::string dir_, auth_;
    pid_t pid_ = -1;
};

// The program's CPU seconds over `seconds` of its headless run, from its start.
double HeadlessCpuSeconds(const Service& service, const std::string& root, const std::vector<std::string>& args,
                          int seconds, std::string* why) {
    const std::vector<std::string> env = {"DUSKMERE_ROOT=" + root, "DUSKMERE_SERVER_KEY=" + service.dir_ + "/server.key",
                                          "DUSKMERE_HOSTS=" + service.dir_ + "/hosts",
                                          "DUSKMERE_TEST_TABLES=" + service.dir_ + "/tables.txt"};
    mkdir(root.c_str(), 0700);
    pid_t record = Spawn({DM_INSTALL_RECORD, DM_PROGRAM}, env, root + "/record.out");
    int status = -1;
    if (record <= 0 || waitpid(record, &status, 0) != record || status != 0) {
        *why = "the installation could not be recorded";
        return -1;
    }
    std::vector<std::string> argv = {DM_PROGRAM, "-nosound", "-authsrv", service.auth_};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = Spawn(argv, env, root + "/client.out");
    if (pid <= 0) {
        *why = "the program did not start";
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    bool ran = waitpid(pid, &status, WNOHANG) == 0;
    kill(pid, SIGTERM);
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !ran) {
        *why = "the program ended before its time (" + root + "/client.out)";
        return -1;
    }
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

void BM_HeadlessMinute(benchmark::State& state, std::vector<std::string> args) {
    const int seconds = BenchShort() ? 5 : 60;
    const std::string dir = std::string(getenv("DUSKMERE_ROOT")) + "/headless-" + std::to_string(state.range(0));
    mkdir(dir.c_str(), 0700);
    Service service(dir);
    if (!service.Ready()) {
        state.SkipWithError("the test service did not start");
        return;
    }
    int run = 0;
    for (auto _ : state) {
        std::string why;
        double cpu = HeadlessCpuSeconds(service, dir + "/root" + std::to_string(run++), args, seconds, &why);
        if (cpu < 0) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(cpu * 60.0 / seconds);  // CPU seconds a minute
        state.counters["core_share"] = cpu / seconds;
    }
}

BENCHMARK_CAPTURE(BM_HeadlessMinute, own_rate, std::vector<std::string>{})
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_HeadlessMinute, background_rate, std::vector<std::string>{"-fps", "60"})
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    BenchRatio("headless CPU, own rate over the background rate", "BM_HeadlessMinute/own_rate/0/iterations:1/manual_time",
               "BM_HeadlessMinute/background_rate/1/iterations:1/manual_time");
    return BenchMain(argc, argv);
}
