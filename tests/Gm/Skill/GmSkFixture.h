// The skill windows' tests: the game view's agents fixture (the session against the loopback
// game server, the avatar layer, the own character as agent 60 of player 5) with skill records
// set for a test and restored after it, and coded strings read back by their words.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/Const.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/Skill/GmSkill.h"
#include "Support/TestLog.h"
#include "Ui/UiTestText.h"

namespace sktest {

using namespace gmtest;
using uitest::Describe;

// A picture file in the default archive: an uncompressed 32-bit TGA whose pixel (x, y), from
// the top left, is colour(x, y) as 0xAARRGGBB.
inline void PutPicture(u32 id, u32 w, u32 h, const std::function<u32(u32 x, u32 y)>& colour) {
    std::string b(18, '\0');
    b[2] = 2;
    b[12] = (char)(w & 0xFF), b[13] = (char)(w >> 8), b[14] = (char)(h & 0xFF), b[15] = (char)(h >> 8);
    b[16] = 32, b[17] = 0x28;  // eight alpha bits, rows from the top
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) {
            const u32 c = colour(x, y);
            for (u32 k = 0; k < 4; k++) b.push_back((char)(c >> (8 * k)));  // blue, green, red, alpha
        }
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, id, 0, FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    FileWrite(f, b.data(), (u32)b.size());
    HandleClose(f);
}

class SkFixture : public GmAgents {
protected:
    void TearDown() override {
        for (u32 s : skills_) ConstSkillTestSet(s, nullptr);
        skills_.clear();
        GmAgents::TearDown();
    }
    // A skill record: id and the fields the test sets.
    void Skill(u32 id, const std::function<void(ConstSkillRec&)>& set) {
        ConstSkillRec r = {};
        r.id = id;
        set(r);
        ConstSkillTestSet(id, &r);
        skills_.push_back(id);
    }
    // A flag preference set, and its change told to the frames as the program tells them.
    void Pref(u32 id, u32 value) {
        In([&] {
            PrSetFlag(id, value);
            u32 record[3] = {id, 0, value};
            FrPostNotice(0x1000013E, record, nullptr);
        });
    }
    // The own character's bar (slots in order; 0 empty).
    void Bar(std::initializer_list<u32> skills) {
        std::string ids, copies;
        for (u32 s : skills) ids += Le32(s), copies += Le32(0);
        Char(0xDB, {60, V::Bytes(ids), V::Bytes(copies), 1});
    }
    std::vector<u32> skills_;
};

}  // namespace sktest
