// The maps' world art under whatever the downloaded art files hold and the explored area the
// server sends, while the player moves and zooms the world map and the local map. The interface
// is started once with the targets' world (FuzzGm.h: world row 0 of 4 x 4 art tiles, 2 x 2
// base pictures and a mask, its files 0x30100 ..); each input puts its files into the data
// archive, enters the town (map 1) and runs its steps:
//   header      u8 n (at most 8) files: u8 which (0-15 the art tile of that cell, 16-19 a base
//               picture, 20 the mask, 21 the maps' picture, 22 the ramp the tiles fade through),
//               u16 length, the bytes
//   0x00        the world map shown; 0x01 hidden; 0x02 the local map opened or closed; 0x03 a
//               frame drawn after u8 tenths of a second
//   0x04-0x3F   a message of the maps' server data: u8 picks the explored area's start (0x8B)
//               or a piece of it (0x8A), the progress bits (0x95), the unlocks (0x9A), the
//               value bits (0xFB) or a quest with its marker (0x49); then its fields
//   0x40-0x7F   any server message (FuzzGmMessage)
//   0x80-0xB7   the player's mouse, typing, drags, the window's size and the frame's steps
//               (FuzzGmPlayerStep)
//   0xB8-0xFF   the frame's update, tick and content
// Every fourth step a frame's update, tick and content pass follows, every eighth a drawn
// frame. At the end the maps close and the input's files leave the archive. Nothing may end
// the process.
#include <stddef.h>
#include <stdint.h>

#include "Base/Rtl/File.h"
#include "FuzzGm.h"
#include "FuzzGmSeeds.h"

namespace {

constexpr size_t kMaxInput = 65536;
constexpr u32 kMaxSteps = 200;
constexpr u32 kMapRow = 23;  // "MapWindow"

u32 FileOf(u32 which) {
    if (which < 16) return kFuzzGmTileFile + which;
    if (which < 20) return 0x30120 + which - 16;
    if (which == 20) return 0x30130;
    if (which == 21) return 0x30140;
    return 52024;
}

std::vector<u32> s_written;

void PutFiles(FuzzSvcBytes& in) {
    const u32 n = in.Byte() % 9;
    for (u32 k = 0; k < n; k++) {
        const u32 id = FileOf(in.Byte() % 23);
        const u32 length = in.Bytes(2);
        const size_t at = in.at;
        const u32 have = (u32)std::min<size_t>(length, in.size - std::min(in.at, in.size));
        in.at += have;
        u32 error = 0;
        HFile f = FileArchiveOpenId(nullptr, id, 0, FILE_OPEN_WRITE, &error);
        if (!f) continue;
        if (have) FileWrite(f, in.data + at, have);
        HandleClose(f);
        s_written.push_back(id);
    }
}

void MapMessage(FuzzSvcBytes& in) {
    static const u32 kCodes[6] = {0x8B, 0x8A, 0x95, 0x9A, 0xFB, 0x49};
    const u32 code = kCodes[in.Byte() % 6];
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    if (!ch) return;
    if (const MsgInFormat* f = MsgChannelGetInFormat(ch, code)) FuzzSvcDeliverOne(code, f, in);
    MsgChannelRelease(ch);
}

void Step(FuzzSvcBytes& in) {
    const u32 op = in.Byte();
    HFrame view = FuzzGmView();
    if (op >= 0x80 && op < 0xB8) return FuzzGmPlayerStep(op, in);
    if (op >= 0xB8) return FuzzGmStep();
    if (op >= 0x40) return FuzzGmMessage(in);
    if (op >= 0x04) return MapMessage(in);
    if (!view) return;
    switch (op) {
    case 0: return GmWorldMapShow(view, 1);
    case 1: return GmWorldMapShow(view, 0);
    case 2: GmWindowToggle(view, kMapRow); return;
    default: return FuzzGmDraw(100 * (in.Byte() % 64));
    }
}

// ---- the seeds: the maps' tests' roads ----

// A DDS picture of side x side texels (DXT1 when bc1, else DXT3), of one colour (RGB 565).
std::string Dds(u32 side, bool bc1, u16 colour) {
    std::string out = "DDS ";
    auto word = [&](u32 v) {
        for (u32 k = 0; k < 4; k++) out.push_back((char)(v >> (8 * k)));
    };
    const u32 blocks = ((side + 3) / 4) * ((side + 3) / 4), blockBytes = bc1 ? 8 : 16;
    word(124);
    word(0x81007);
    word(side);
    word(side);
    word(blocks * blockBytes);
    word(0);
    word(0);
    for (u32 k = 0; k < 11; k++) word(0);
    word(32);
    word(4);
    out += bc1 ? "DXT1" : "DXT3";
    for (u32 k = 0; k < 5; k++) word(0);
    word(0x1000);
    for (u32 k = 0; k < 4; k++) word(0);
    for (u32 b = 0; b < blocks; b++) {
        if (!bc1)
            for (u32 k = 0; k < 8; k++) out.push_back((char)0xFF);
        out.push_back((char)(colour & 0xFF));
        out.push_back((char)(colour >> 8));
        out.push_back((char)(colour & 0xFF));
        out.push_back((char)(colour >> 8));
        word(0);
    }
    return out;
}

void File(FuzzSeed& s, u32 which, const std::string& bytes) {
    s.B(which);
    s.B(bytes.size() & 0xFF);
    s.B(bytes.size() >> 8);
    s.out += bytes;
}

std::vector<std::pair<std::string, FuzzSeed>> Seeds() {
    std::vector<std::pair<std::string, FuzzSeed>> out;
    // The art of the tiles about the town, a base picture, the mask and the ramp; the world map
    // opened, moved and zoomed; the local map opened over the explored area.
    FuzzSeed s;
    s.B(8);
    for (u32 which : {5u, 6u, 9u, 10u}) File(s, which, Dds(64, true, (u16)(0x52A0 + which)));
    File(s, 16, Dds(64, true, 0x3186));
    File(s, 20, Dds(64, false, 0x3186));
    File(s, 21, Dds(32, true, 0xA4B8));
    File(s, 22, Dds(64, false, 0xFFFF));
    const u32 explored[6] = {4, 64, 64, 0, 4, 0};
    s.B(explored[0]);  // 0x8B: the explored grid begins
    s.B(0);
    s.Word(explored[1]);
    s.Word(explored[2]);
    s.Word(16);
    s.B(4);  // 0x8A: its bytes, cells from 40 on explored
    s.B(1);
    s.B(4);
    for (u32 w : {0x00280028u, 0x00280028u, 0x00280028u, 0x00280028u}) s.Word(w);
    s.B(4);
    s.B(3);  // 0x9A: map 1 unlocked
    s.Word(1);
    s.Word(1);
    s.B(0);
    for (u32 k = 0; k < 6; k++) {
        s.B(3);
        s.B(3);
        s.Wheel(0, k, k % 2 ? 2 : -2);
        s.Drag(0, k, k + 3);
    }
    s.B(1);
    s.B(2);
    for (u32 k = 0; k < 6; k++) {
        s.B(3);
        s.B(2);
        s.Wheel(0, 2 * k, k % 2 ? -3 : 3);
        s.Drag(0, 2 * k, 2 * k + 5, 0x44, 0xCC);
    }
    out.emplace_back("explore", s);
    // Tiles of odd sizes and a file that is no picture, under the world map.
    FuzzSeed odd;
    odd.B(4);
    File(odd, 5, Dds(48, true, 0x1234));
    File(odd, 6, Dds(4, false, 0x4321));
    File(odd, 9, std::string("DDS \x7C\0\0\0", 8));
    File(odd, 10, Dds(1024, true, 0x0F0F).substr(0, 300));
    odd.B(0);
    for (u32 k = 0; k < 4; k++) {
        odd.B(3);
        odd.B(4);
        odd.Wheel(0, k, 3);
    }
    out.emplace_back("odd-tiles", odd);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzGmStart("dm_fuzz_map_tiles");
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSeedsWrite("map_tiles", Seeds());
    PropSetThreadContext(nullptr);
    FuzzGmWarmUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSvcBytes in = {data, size, 0, true};
    PutFiles(in);
    FuzzGmBeginInput();
    FuzzGmRunSteps(in, kMaxSteps, 8, Step);
    FuzzGmEndInput();
    for (u32 id : s_written) FileArchiveDeleteId(nullptr, id);
    s_written.clear();
    PropSetThreadContext(nullptr);
    return 0;
}
