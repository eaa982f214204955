// What the test service gives the compass and the quest log: the compass's pictures, the
// town's quest with its target and texts, the journal line of a stroke the client draws on
// the compass, and the faults of the maps' and the quest log's data (--map-faults sent).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Av/CpsTestFiles.h"
#include "Service/Service.h"

namespace dmservice {

namespace {

uint32_t FloatBits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// A coded text that shows its literal: text 8 ("%str1%") with the literal as parameter 1. The
// quest's short texts hold at most 7 words with the terminator: literals of up to 4 characters.
std::u16string Literal(const std::u16string& text) { return u"\u0108\u0107" + text + u"\u0001"; }

template <class F>
void AddPicture(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h, F texel) {
    const std::vector<u8> dds = CpsTestDds(w, h, texel);
    out.push_back({id, id, std::string(dds.begin(), dds.end()), {}});
}

}  // namespace

void AddCompassArt(std::vector<ContentFile>& out) {
    AddPicture(out, kCompassGroundFileId, 64, 64,
               [](uint32_t x, uint32_t y) { return kCompassGroundColours[(x / 8 + y / 8) % 2]; });
    // The face's pictures span the compass's square, whose disc reaches 0.40625 of its side
    // from the middle: the rim lies just inside that edge, the rose's mark at the top (north)
    // inside the rim.
    const uint32_t side = 128;
    auto radius = [&](uint32_t x, uint32_t y) {
        return std::hypot((float)x + 0.5f - (float)side / 2, (float)y + 0.5f - (float)side / 2) / (float)side;
    };
    AddPicture(out, kCompassRimFileId, side, side, [&](uint32_t x, uint32_t y) {
        const float r = radius(x, y);
        return r >= 0.37f && r < 0.40625f ? kCompassRimColour : 0u;
    });
    AddPicture(out, kCompassRoseFileId, side, side, [&](uint32_t x, uint32_t y) {
        return y >= 14 && y < 22 && x >= side / 2 - 3 && x < side / 2 + 3 ? kCompassRimColour : 0u;
    });
    AddPicture(out, kCompassShadingFileId, side, side, [](uint32_t, uint32_t) { return 0xFF808080u; });
    AddPicture(out, kCompassDotsFileId, 32, 32, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    // The star inside the disc (the left half) and the arrow at its rim (the right half): a
    // diamond each.
    AddPicture(out, kCompassStarFileId, 64, 32, [](uint32_t x, uint32_t y) {
        const int dx = std::abs((int)(x % 32) * 2 + 1 - 32), dy = std::abs((int)y * 2 + 1 - 32);
        return dx + dy < 28 ? kCompassStarColour : 0u;
    });
}

void SendTownQuest(gctest::Peer& p, float x, float y, bool active) {
    // The quest (the current map's group), its target north-east of the start, its place (a
    // spot of the town, a text of the string files), then its texts.
    const std::u16string place(1, (char16_t)(0x100 + kTownQuestPlaceTextId));
    if (active)
        p.Send(0x49, {kTownQuestId, (uint64_t)FloatBits(y) << 32 | FloatBits(x), 0u, kTownMapId, 0x10u,
                      Literal(u"Gate"), Literal(u"Ward"), place, kTownMapId});
    else p.Send(0x50, {kTownQuestId, 0x10u, Literal(u"Gate"), Literal(u"Ward"), place, kTownMapId});
    p.Send(0x4C, {kTownQuestId, Literal(u"Keep watch over the town gate."),
                  Literal(u"{sc}Reach the town{s}Stand by the gate")});
}

std::u16string QuestForms() {
    // A quest's entry in the quest log's list: its name indented as its group's header's name,
    // on its selection.
    return u"[GmQuestLog-Entry]\nDefSize=300,20\nSelection=0,0,300,20,LRTB\nTxtName=22,1,278,18,LRT\n";
}

void SendMapFaults(gctest::Peer& p, float x, float y) {
    // A marker {id, point, plane, team byte, flags (1 shown unexplored, 2 on the compass),
    // icon file id, name} whose icon id names no file.
    p.Send(0x8D, {kFaultMarker, (uint64_t)FloatBits(y) << 32 | FloatBits(x + 600), 0u, 2u, 3u, 0u, Literal(u"Nil")});
    // A quest of no group of its own whose name is plain text; it becomes the active quest.
    p.Send(0x49, {kFaultQuestId, (uint64_t)FloatBits(y + 600) << 32 | FloatBits(x - 600), 0u, kTownMapId, 0u,
                  std::u16string(u"Plain"), Literal(u"Odd"), Literal(u""), 0u});
    // A marker the view follows, removed at once.
    p.Send(0x8D, {kObservedMarker, (uint64_t)FloatBits(y) << 32 | FloatBits(x - 600), 0u, 0u, 3u, kCompassStarFileId,
                  Literal(u"Post")});
    p.Send(0xAE, {kObservedMarker, 0u});
    p.Send(0x8F, {kObservedMarker});
}

std::string StrokeJournalLine(const gctest::Message& m) {
    // {stroke id, count, points}: each point x in its low half, y in its high half, in map units.
    const std::string& b = m.bytes;
    auto word = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 0; k < 4 && at + k < b.size(); k++) v |= (uint32_t)(uint8_t)b[at + k] << (8 * k);
        return v;
    };
    const uint32_t id = word(2), count = word(6) & 0xFFFF;
    std::string line = "game: stroke request 0x31 (stroke " + std::to_string(id) + ", " + std::to_string(count) +
                       (count == 1 ? " point" : " points");
    for (uint32_t i = 0; i < count && i < 16; i++) {
        const uint32_t w = word(8 + 4 * i);
        char point[48];
        snprintf(point, sizeof point, "%s%d,%d", i ? " " : ": ", (int)(int16_t)(w & 0xFFFF), (int)(int16_t)(w >> 16));
        line += point;
    }
    return line + ")";
}

}  // namespace dmservice
