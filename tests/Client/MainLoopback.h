// The loopback servers the program's start meets in the tests: the file servers' addresses
// and the files they serve.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <string>

#include "Net/Fc/server/FcTestServer.h"
#include "Support/TestLoopback.h"

// The file servers' port: the one the client uses while its archive names none.
inline constexpr uint16_t kMainFilePort = 6112;
// The dependency table the servers name, and the program file id this build was made as (a
// server naming it has no newer program to offer).
inline constexpr uint32_t kMainTableFileId = 0x1101;
inline constexpr uint32_t kMainOwnProgramId = 379763;

// A loopback address of this test process's own for file server `slot` (0 or 1), so that
// runs in other processes do not meet the servers on the shared port.
inline std::string MainTestLoopback(int slot) { return TestLoopback(0, slot & 1); }

// The image of a whole file, stored as it is.
inline fctest::Image MainTestStored(uint32_t fileId, const std::string& bytes) {
    fctest::Image image;
    image.unpacked = (uint32_t)bytes.size();
    image.checksum = fctest::Checksum(fileId, bytes);
    image.packed = bytes;
    return image;
}

// A file server on the slot's loopback address that has no newer program and serves an
// empty dependency table.
inline void MainTestServeStart(fctest::FileServer* server) {
    server->SetInfo(0x5A17, kMainTableFileId, kMainOwnProgramId);
    server->Put(kMainTableFileId, 0, MainTestStored(kMainTableFileId, fctest::Le32(0)));
}
