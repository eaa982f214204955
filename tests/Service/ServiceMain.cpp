// DuskmereTestService: the project's own servers as one process (see Service.h). It writes
// the key file, the hosts file and, once every server listens, the ready file, prints its
// journal on standard output, and stops cleanly on SIGTERM or SIGINT.
//
//   DuskmereTestService --auth 127.0.0.1:6112 --game 127.0.0.2 --files 127.0.0.3
//                       --portal DmLoginClientService.so --key server.key --hosts hosts
//                       --ready ready.txt
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>

#include "Service/Service.h"
#include "Service/ServiceMaps.h"

namespace {

// Writes the file whole under a temporary name and renames it, so that a reader never sees
// part of it.
bool WriteWhole(const std::string& path, const std::string& bytes) {
    std::string temporary = path + ".part";
    {
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        f << bytes;
        if (!f.flush()) return false;
    }
    return rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The stop signals are taken by this thread alone, with sigwait, once everything runs:
    // the servers' threads inherit the blocked set.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    dmservice::CommandLine line;
    std::string why;
    if (!dmservice::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &line, &why)) {
        fprintf(stderr, "DuskmereTestService: %s\n", why.c_str());
        return 2;
    }
    // The portal stand-in built beside this program, unless another one is named.
    if (line.options.portalLibrary.empty()) line.options.portalLibrary = DM_SERVICE_PORTAL;
    dmservice::Service service(line.options);
    service.SetJournalSink([](const std::string& text) {
        printf("service: %s\n", text.c_str());
        fflush(stdout);
    });
    if (service.Content().back().fileId != dmservice::kPortalFileId)
        fprintf(stderr, "DuskmereTestService: the portal library %s cannot be read; logins will fail\n",
                service.GetOptions().portalLibrary.c_str());
    if (!service.Start(&why)) {
        fprintf(stderr, "DuskmereTestService: %s\n", why.c_str());
        return 1;
    }
    if ((!line.keyFile.empty() && !WriteWhole(line.keyFile, service.ParameterBlock())) ||
        (!line.hostsFile.empty() && !WriteWhole(line.hostsFile, service.HostsFile()))) {
        fprintf(stderr, "DuskmereTestService: cannot write the key or hosts file\n");
        return 1;
    }
    const std::string tables = dmservice::ServiceTables(line.options);
    if (!line.tablesFile.empty() && !WriteWhole(line.tablesFile, tables)) {
        fprintf(stderr, "DuskmereTestService: cannot write %s\n", line.tablesFile.c_str());
        return 1;
    }
    std::string ready = service.ReadyText();
    if (!line.readyFile.empty() && !WriteWhole(line.readyFile, ready)) {
        fprintf(stderr, "DuskmereTestService: cannot write %s\n", line.readyFile.c_str());
        return 1;
    }
    printf("%s", ready.c_str());
    fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    printf("service: stopping (signal %d)\n", signal);
    fflush(stdout);
    return 0;
}
