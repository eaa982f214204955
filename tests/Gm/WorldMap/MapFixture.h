// The maps' tests: the game's event context with the game-service clients, map table rows
// and world rows of the tests' own, the explored grid, progress bits and quests handed to
// the character client as its messages carry them.
#pragma once
#include <math.h>

#include <set>
#include <utility>
#include <vector>

#include "Av/CpsTestFiles.h"
#include "ChCli/ChCliTestHarness.h"
#include "Dx9/Dx9TestUtil.h"
#include "Fr/FrInt.h"
#include "Gr/GrDev.h"
#include "Host/Gfx/HostGfx.h"
#include "Const/Const.h"
#include "Gm/Gm.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "MsCli/MsCliInt.h"

namespace maptest {

using namespace chtest;

// The run-length transfer of an explored grid (blocks of 16 rows, runs alternating 0, 1 ...).
inline std::vector<u8> EncodeExplored(u32 width, u32 height, const std::set<std::pair<u32, u32>>& cells) {
    std::vector<u8> out;
    for (u32 block = 0; block * 16 < height; block++) {
        std::vector<u8> data;
        u32 bit = 0, run = 0;
        bool first = true;
        auto flush = [&](u32 n) {
            u32 sum = first ? n : n - 1;
            first = false;
            while (sum >= 255) data.push_back(255), sum -= 255;
            data.push_back((u8)sum);
        };
        const u32 rows = std::min(16u, height - block * 16);
        for (u32 i = 0; i < rows * width; i++) {
            const u32 x = i % width, y = block * 16 + i / width;
            const u32 b = cells.count({x, y}) ? 1 : 0;
            if (b != bit) {
                flush(run);
                bit = b;
                run = 0;
            }
            run++;
        }
        flush(run);
        out.push_back((u8)data.size());
        out.push_back((u8)(data.size() >> 8));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

class MapFixture : public CharFixture {
protected:
    void SetUp() override {
        CharFixture::SetUp();
        StartLocal();
    }
    void TearDown() override {
        In([this] {
            if (dev_) {
                HandleClose(dev_);
                dev_ = nullptr;
            }
            GmMapTestSetWorldRect(nullptr);
            FrCursorReset();  // the named cursor images the maps loaded
            for (u32 r = 0; r < 9; r++) ConstWorldTestSetRow(r, nullptr);
            for (u32 g = 0; g < 3; g++)
                for (u32 r = 0; r < 9; r++) ConstWorldTestSetGridNames(g, r, nullptr, 0);
            for (u32 c = 0; c < 6; c++) {
                ConstMissionTestSetChapter(c, nullptr);
                ConstMissionTestSetChapterList(c, 0, nullptr);
            }
            ChCliReset();
        });
        CharFixture::TearDown();
        if (devices_) {
            GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
            Dx9BindResetForTests();
            HostGfxResetForTests();
        }
    }
    // The default device on the Direct3D 9 back end over the runtime stand-in; false without
    // OpenGL.
    bool StartDevice(u32 w = 64, u32 h = 64) {
        devices_ = true;
        HostGfxResetForTests();
        Dx9BindResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        if (!HostGfxHasGl()) return false;
        In([&] {
            dev_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
            ASSERT_NE(nullptr, dev_);
            GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, w);
            GrDeviceSetSetting(dev_, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, h);
            ASSERT_EQ(1u, GrDeviceApplySettings(dev_));
            GrDeviceSetDefault(dev_);
        });
        return dev_ != nullptr;
    }
    // Writes a file into the archive.
    void PutFile(u32 id, const std::vector<u8>& bytes) {
        In([&] {
            u32 error = 0;
            HFile f = FileArchiveOpenId(nullptr, id, 0, FILE_OPEN_WRITE, &error);
            ASSERT_NE(nullptr, f);
            FileWrite(f, bytes.data(), (u32)bytes.size());
            HandleClose(f);
        });
    }
    HGrDevice dev_ = nullptr;
    bool devices_ = false;
    // A map row: world, type, flags, anchor; the rectangles given by Rects.
    ConstMissionRec& Row(u32 map) {
        if (!rows_.count(map)) {
            rows_[map] = ConstMissionRec{};
            rows_[map].values[15] = GM_MAP_NONE;
            rows_[map].values[11] = 4;
        }
        return rows_[map];
    }
    void Put(u32 map, u32 world, u32 type, u32 flags, u32 ax = 0, u32 ay = 0) {
        ConstMissionRec& r = Row(map);
        r.values[1] = world, r.values[3] = type, r.values[4] = flags, r.values[16] = ax, r.values[17] = ay;
        Commit(map);
    }
    void Commit(u32 map) {
        ConstMissionTestSet(map, &rows_[map]);
        maps_.push_back(map);
    }
    void Rects(u32 map, GmMapRect town, GmMapRect area) {
        ConstMissionRec& r = Row(map);
        const u32 w[8] = {town.x0, town.y0, town.x1, town.y1, area.x0, area.y0, area.x1, area.y1};
        for (u32 i = 0; i < 8; i++) r.values[18 + i] = w[i];
        Commit(map);
    }
    // The instance the maps see.
    void Instance(u32 map, u32 type, u32 flags = 0) {
        In([&] {
            MsCliGetCtx()->mapId = map;
            MsCliGetCtx()->instanceType = type;
            MsCliGetCtx()->instanceFlags = flags;
        });
    }
    // The maps the player has unlocked (progress set 4).
    void Unlock(std::initializer_list<u32> maps) {
        std::vector<u32> words;
        for (u32 m : maps) {
            if (words.size() <= m / 32) words.resize(m / 32 + 1, 0);
            words[m / 32] |= 1u << (m % 32);
        }
        In([&] {
            const u32 n = (u32)words.size() * 4;
            ChCliMsgOnProgressBits(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, n, words.data());
        });
    }
    // Progress bits: the five sets and the value bits, each a list of maps.
    void Progress(const std::vector<std::vector<u32>>& sets) {
        std::vector<std::vector<u32>> words(5);
        for (u32 s = 0; s < 5 && s < sets.size(); s++)
            for (u32 m : sets[s]) {
                if (words[s].size() <= m / 32) words[s].resize(m / 32 + 1, 0);
                words[s][m / 32] |= 1u << (m % 32);
            }
        In([&] {
            ChCliMsgOnProgressBits((u32)words[0].size() * 4, words[0].data(), (u32)words[1].size() * 4, words[1].data(),
                                   (u32)words[2].size() * 4, words[2].data(), (u32)words[3].size() * 4, words[3].data(),
                                   (u32)words[4].size() * 4, words[4].data());
        });
    }
    void ValueBits(std::initializer_list<u32> bits) {
        std::vector<u32> words;
        for (u32 b : bits) {
            if (words.size() <= b / 32) words.resize(b / 32 + 1, 0);
            words[b / 32] |= 1u << (b % 32);
        }
        In([&] { ChCliMsgOnValueArray((u32)words.size() * 4, words.data()); });
    }
    // The explored grid of width x height cells with the given cells explored.
    void Explore(u32 width, u32 height, const std::set<std::pair<u32, u32>>& cells) {
        std::vector<u8> bytes = EncodeExplored(width, height, cells);
        bytes.resize((bytes.size() + 3) / 4 * 4, 0);
        const u32 size = (u32)bytes.size();
        In([&] {
            const u32 dims[2] = {width, height};
            ChCliMsgOnDataBegin(dims, size);
            for (u32 at = 0; at < size; at += 256) {
                const u32 n = std::min(64u, (size - at) / 4);
                ChCliMsgOnDataChunk(n, (const u32*)(bytes.data() + at));
            }
        });
    }
    // The active quest with its marker at a world point on a map.
    void Quest(u32 id, u32 map, float x = INFINITY, float y = INFINITY) {
        In([&] {
            MapPoint p{x, y, 0, nullptr};
            ChCliMsgOnQuestAdd(id, &p, map, 0, u"q", u"", u"", 0);
        });
    }
    void WorldRect(float x0, float y0, float x1, float y1) {
        In([&] {
            const float r[4] = {x0, y0, x1, y1};
            GmMapTestSetWorldRect(r);
        });
    }
    void World(u32 row, std::initializer_list<u32> words) {
        ConstWorldRec w{};
        u32 i = 0;
        for (u32 v : words) w.values[i++] = v;
        In([&] { ConstWorldTestSetRow(row, &w); });
    }
    std::map<u32, ConstMissionRec> rows_;
};

// A local map window on map 5 of world 0, a battle: its explorable rectangle 200 x 100 map
// units at (1000, 1000); the map's world rectangle 19200 x 9600 world units around the origin.
class LocalMapFixture : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        World(0, {0, 0, 0, 0, 0, 512, 0, 0, 0, 0, 8192, 9216});
        Put(5, 0, 1, 0x10000, 1100, 1050);
        Rects(5, {0, 0, 0, 0}, {1000, 1000, 1200, 1100});
        Instance(5, MSCLI_INSTANCE_BATTLE);
        WorldRect(-9600, -4800, 9600, 4800);
        In([] { GmContextCreate(); });
    }
    void TearDown() override {
        In([this] {
            if (window_ && FrIsValid(window_)) FrDestroy(window_);
            GmContextDestroy();
        });
        MapFixture::TearDown();
    }
    // The window, 400 x 200 pixels (style 0x1000: the world map's inset).
    void Open(u32 style = 0) {
        In([&] {
            window_ = FrCreate(root_, style, 41, GmMapWindowProc, 0, nullptr);
            FrSetRectAnchored(window_, FrPoint{0, 0}, FrSize{400, 200});
            FrLayoutPass();
        });
        ASSERT_NE(0u, window_);
    }
    GmMapWindow* W() { return GmMapWindowOf(window_); }
    HFrame window_ = 0;
};

}  // namespace maptest
