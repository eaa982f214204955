// The build-template code: the worked examples encode and decode exactly, the readers refuse
// what is not a valid template of their kind, and the checks against the attribute and skill
// tables.
#include <gtest/gtest.h>

#include <string>

#include "AcctCli/AcctTemplate.h"
#include "Const/Const.h"

namespace {

class AcctTemplate : public ::testing::Test {
protected:
    void SetUp() override {
        // Attribute 17 belongs to profession 1, 20 is the primary attribute of profession 2,
        // 30 has no profession; skills 1-7 and 300 are of no profession, 400 of profession 2.
        Attribute(17, 1, 0);
        Attribute(20, 2, 1);
        Attribute(21, 2, 0);
        Attribute(30, 11, 0);
        for (u32 s : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 300u}) Skill(s, 0, 1);
        Skill(400, 2, 1);
        Skill(401, 1, 0);  // not listed
    }
    void TearDown() override {
        for (u32 a : attributes_) ConstAttribTestSet(a, nullptr);
        for (u32 s : skills_) ConstSkillTestSet(s, nullptr);
    }
    void Attribute(u32 id, u32 profession, u32 primary) {
        ConstAttribRec r = {profession, id, 0, 0, primary};
        ConstAttribTestSet(id, &r);
        attributes_.push_back(id);
    }
    void Skill(u32 id, u8 profession, u8 listed) {
        ConstSkillRec r = {};
        r.id = id;
        r.profession = profession;
        r.listed = listed;
        ConstSkillTestSet(id, &r);
        skills_.push_back(id);
    }
    std::vector<u32> attributes_, skills_;
};

AcctSkillTemplate SkillTpl(u32 primary, u32 secondary, std::vector<std::pair<u32, u32>> attributes,
                           std::vector<u32> skills) {
    AcctSkillTemplate t = {};
    t.primary = primary;
    t.secondary = secondary;
    t.attributeCount = (u32)attributes.size();
    for (size_t i = 0; i < attributes.size(); i++) {
        t.attributes[i] = attributes[i].first;
        t.points[i] = attributes[i].second;
    }
    for (size_t i = 0; i < skills.size(); i++) t.skills[i] = skills[i];
    return t;
}

std::u16string CodeOf(const AcctSkillTemplate& t) {
    Array<wchar> out;
    AcctTemplateSkillToCode(&t, &out);
    std::u16string s(out.data, out.count ? out.count - 1 : 0);
    EXPECT_EQ(0, out.data[out.count - 1]);
    out.FreeStorage();
    return s;
}

std::u16string CodeOf(const AcctEquipTemplate& t) {
    Array<wchar> out;
    AcctTemplateEquipToCode(&t, &out);
    std::u16string s(out.data, out.count - 1);
    out.FreeStorage();
    return s;
}

bool SameSkill(const AcctSkillTemplate& a, const AcctSkillTemplate& b) { return memcmp(&a, &b, sizeof a) == 0; }

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

u32 BitsOf(const AcctSkillTemplate& t) {
    Array<u8> bytes;
    AcctTemplateWriteSkill(&t, &bytes);
    u32 n = bytes.count;
    bytes.FreeStorage();
    return n;
}

}  // namespace

TEST_F(AcctTemplate, TheWorkedExamplesEncodeAndDecodeExactly) {
    struct Case {
        AcctSkillTemplate t;
        const char16_t* code;
        u32 bytes;  // the bit count padded to whole bytes
    };
    const Case cases[] = {
        {SkillTpl(1, 0, {{17, 12}}, {1}), u"OQAREZIAAAAAAAAAAA", 13},
        {SkillTpl(1, 0, {}, {}), u"OQAAAAAAAAAAAAAA", 12},
        {SkillTpl(1, 0, {{17, 12}}, {1, 2, 3, 4, 5, 6, 7, 300}), u"OQARE5IACYAEoAG4AsE", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code, c.code + std::char_traits<char16_t>::length(c.code)));
        EXPECT_EQ(std::u16string(c.code), CodeOf(c.t));
        EXPECT_EQ(c.bytes, BitsOf(c.t));
        AcctSkillTemplate back;
        u32 status = 9;
        ASSERT_EQ(1u, AcctTemplateSkillFromCode(c.code, &back, &status));
        EXPECT_EQ(3u, status);
        EXPECT_TRUE(SameSkill(c.t, back));
    }
    AcctEquipTemplate e = {};
    e.itemCount = 1;
    e.items[0] = {2, 5, 1, {7, 0, 0}, 0};
    EXPECT_EQ(std::u16string(u"PkZUBCOA"), CodeOf(e));
    AcctEquipTemplate back;
    u32 status = 9;
    ASSERT_EQ(1u, AcctTemplateEquipFromCode(u"PkZUBCOA", &back, &status));
    EXPECT_EQ(3u, status);
    EXPECT_EQ(0, memcmp(&e, &back, sizeof e));
}

TEST_F(AcctTemplate, WidthsFollowTheLargestValues) {
    // Skill ids up to 255 keep eight bits; 300 widens all eight skills to nine. Attribute ids
    // above 15 widen the attribute field. Every template reads back as written.
    const AcctSkillTemplate cases[] = {
        SkillTpl(1, 0, {}, {255}),
        SkillTpl(1, 0, {}, {256}),
        SkillTpl(2, 1, {{20, 3}, {21, 0}, {17, 1}}, {400, 1, 0, 0, 0, 0, 0, 2}),
        SkillTpl(10, 0, {}, {}),
    };
    const u32 bits[] = {94, 102, 0, 94};
    for (size_t i = 0; i < 4; i++) {
        if (bits[i]) { EXPECT_EQ((bits[i] + 7) / 8, BitsOf(cases[i])) << i; }
        AcctSkillTemplate back;
        std::u16string code = CodeOf(cases[i]);
        bool valid = i >= 2;  // skills 255 and 256 are not listed yet
        EXPECT_EQ(valid ? 1u : 0u, AcctTemplateSkillFromCode(code.c_str(), &back, nullptr)) << i;
    }
    Skill(255, 0, 1);
    Skill(256, 0, 1);
    AcctSkillTemplate back;
    EXPECT_EQ(1u, AcctTemplateSkillFromCode(CodeOf(cases[0]).c_str(), &back, nullptr));
    EXPECT_TRUE(SameSkill(cases[0], back));
    EXPECT_EQ(1u, AcctTemplateSkillFromCode(CodeOf(cases[1]).c_str(), &back, nullptr));
    EXPECT_EQ(256u, back.skills[0]);
}

TEST_F(AcctTemplate, CodesThatAreNoValidTemplate) {
    AcctSkillTemplate s;
    AcctEquipTemplate e;
    u32 status = 9;
    struct Case {
        const char16_t* code;
        bool skill;
    };
    const Case refused[] = {
        {u"O", true},                  // cut after the first character: the reader runs past the end
        {u"", true},                   // nothing at all
        {u"PkZUBCOA", true},           // an equipment code
        {u"OQAAAAAAAAAAAAAA", false},  // a skill code
        {u"OQAAAAAAAAAAAA", true},     // the skills cut short
        {u"eQAAAAAAAAAAAAAA", true},   // version 1
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.code, c.code + std::char_traits<char16_t>::length(c.code)));
        status = 9;
        u32 got =
            c.skill ? AcctTemplateSkillFromCode(c.code, &s, &status) : AcctTemplateEquipFromCode(c.code, &e, &status);
        EXPECT_EQ(0u, got);
        EXPECT_EQ(0u, status);
    }
    // Extra alphabet characters are ignored; a space ends the code and what follows is not
    // read; a line break ends it too.
    EXPECT_EQ(1u, AcctTemplateSkillFromCode(u"OQAREZIAAAAAAAAAAAAAAA", &s, nullptr));
    EXPECT_EQ(1u, AcctTemplateSkillFromCode(u"OQAREZIAAAAAAAAAAA\r\nxyz", &s, nullptr));
    EXPECT_EQ(0u, AcctTemplateSkillFromCode(u"OQAREZI AAAAAAAAAAA", &s, nullptr));
    // The tables' checks: profession 0, a skill of a profession the template lacks, an
    // unlisted skill, an attribute of no profession, the primary attribute of the secondary
    // profession, points above 12.
    const AcctSkillTemplate invalid[] = {
        SkillTpl(1, 0, {}, {400}),     SkillTpl(1, 0, {}, {401}),     SkillTpl(1, 0, {{30, 1}}, {}),
        SkillTpl(1, 2, {{20, 1}}, {}), SkillTpl(1, 0, {{21, 1}}, {}),
    };
    for (const AcctSkillTemplate& t : invalid) EXPECT_EQ(0u, AcctTemplateSkillFromCode(CodeOf(t).c_str(), &s, nullptr));
    EXPECT_EQ(1u, AcctTemplateSkillFromCode(CodeOf(SkillTpl(2, 1, {{20, 1}}, {400})).c_str(), &s, nullptr));
}

// The bit string ends with the code's last character: the bits that pad it to a whole byte
// are no part of it, so a code that lost characters is refused, never read as another build.
TEST_F(AcctTemplate, ACodeCutShortIsNeverReadAsAnotherBuild) {
    AcctEquipTemplate e;
    ASSERT_EQ(1u, AcctTemplateEquipFromCode(u"PkZEMCiL", &e, nullptr));
    EXPECT_EQ(369u, e.items[0].modifiers[0]);
    u32 status = 9;
    EXPECT_EQ(0u, AcctTemplateEquipFromCode(u"PkZEMCi", &e, &status));  // would read modifier 17
    EXPECT_EQ(0u, status);
    Skill(3062, 0, 1);
    const std::u16string skillCode = CodeOf(SkillTpl(1, 0, {{17, 12}}, {1, 2, 3, 4, 5, 6, 7, 3062}));
    AcctSkillTemplate s;
    ASSERT_EQ(1u, AcctTemplateSkillFromCode(skillCode.c_str(), &s, nullptr));
    EXPECT_EQ(0u, AcctTemplateSkillFromCode(skillCode.substr(0, skillCode.size() - 1).c_str(), &s, nullptr));

    // Every cut of every code: refused, or read as the very template that was written.
    std::vector<std::u16string> codes = {skillCode};
    for (const AcctSkillTemplate& t : {SkillTpl(1, 0, {}, {}), SkillTpl(1, 0, {{17, 12}}, {300, 0, 0, 0, 0, 0, 0, 1}),
                                       SkillTpl(2, 1, {{20, 3}, {21, 0}, {17, 1}}, {400, 1, 0, 0, 0, 0, 0, 2})})
        codes.push_back(CodeOf(t));
    for (u32 items = 1; items <= 7; items++) {
        AcctEquipTemplate t = {};
        t.itemCount = items;
        for (u32 i = 0; i < items; i++) t.items[i] = {i, 300 + i, i % 4, {389, 1 + i, 256}, i == 1 ? 0u : 13u};
        codes.push_back(CodeOf(t));
    }
    u32 refused = 0;
    for (const std::u16string& code : codes) {
        AcctSkillTemplate whole, cut;
        AcctEquipTemplate wholeEquip, cutEquip;
        const bool skill = AcctTemplateSkillFromCode(code.c_str(), &whole, nullptr) == 1;
        ASSERT_TRUE(skill || AcctTemplateEquipFromCode(code.c_str(), &wholeEquip, nullptr)) << Narrow(code);
        for (size_t n = 0; n < code.size(); n++) {
            const std::u16string part = code.substr(0, n);
            SCOPED_TRACE(Narrow(part));
            u32 read = skill ? AcctTemplateSkillFromCode(part.c_str(), &cut, nullptr)
                             : AcctTemplateEquipFromCode(part.c_str(), &cutEquip, nullptr);
            if (!read) {
                refused++;
                continue;
            }
            EXPECT_TRUE(skill ? SameSkill(whole, cut) : memcmp(&wholeEquip, &cutEquip, sizeof cutEquip) == 0);
        }
    }
    EXPECT_GT(refused, 0u);
}

TEST_F(AcctTemplate, FieldsBeyondTheirLimitsAreRefused) {
    // Hand-made bit strings: an attribute count of 13 (twelve attributes are read, the
    // template is invalid), a primary profession of 0, equipment values out of range.
    auto code = [](const std::vector<std::pair<u32, u32>>& fields) {
        Array<u8> bytes;
        BitWriter w;
        w.Clear();
        w.Init(&bytes);
        for (const auto& f : fields) w.Write(f.first, f.second);
        w.Flush();
        Array<char> chars;
        AcctTemplateBytesToCode(bytes, &chars);
        std::u16string out(chars.data, chars.data + chars.count);
        bytes.FreeStorage();
        chars.FreeStorage();
        return out;
    };
    std::vector<std::pair<u32, u32>> thirteen = {{4, 14}, {4, 0}, {2, 0}, {4, 1}, {4, 0}, {4, 13}, {4, 1}};
    for (int i = 0; i < 13; i++) thirteen.push_back({5, 17}), thirteen.push_back({4, 1});
    thirteen.push_back({4, 0});
    for (int i = 0; i < 8; i++) thirteen.push_back({8, 0});
    AcctSkillTemplate s;
    EXPECT_EQ(0u, AcctTemplateSkillFromCode(code(thirteen).c_str(), &s, nullptr));
    EXPECT_EQ(13u, s.attributeCount);
    EXPECT_EQ(17u, s.attributes[11]);
    // A primary profession of 0.
    std::vector<std::pair<u32, u32>> none = {{4, 14}, {4, 0}, {2, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}};
    for (int i = 0; i < 8; i++) none.push_back({8, 0});
    EXPECT_EQ(0u, AcctTemplateSkillFromCode(code(none).c_str(), &s, nullptr));
    // A headerless skill code (the first four bits are neither 14 nor 15) reads its body.
    std::vector<std::pair<u32, u32>> headerless = {{4, 3}, {2, 0}, {4, 1}, {4, 0}, {4, 0}, {4, 0}, {4, 0}};
    for (int i = 0; i < 8; i++) headerless.push_back({8, i == 0 ? 1u : 0u});
    EXPECT_EQ(1u, AcctTemplateSkillFromCode(code(headerless).c_str(), &s, nullptr));
    EXPECT_EQ(1u, s.skills[0]);
    // Equipment: item number 340, dye 1, dye 14, modifier 390 each refused.
    struct Item {
        u32 item, dye, modifier;
    };
    for (Item it : {Item{340, 0, 0}, Item{5, 1, 0}, Item{5, 14, 0}, Item{5, 0, 390}}) {
        std::vector<std::pair<u32, u32>> f = {{4, 15}, {4, 0},       {4, 9}, {4, 9},      {3, 1},
                                              {3, 0},  {9, it.item}, {2, 1}, {4, it.dye}, {9, it.modifier}};
        AcctEquipTemplate e;
        EXPECT_EQ(0u, AcctTemplateEquipFromCode(code(f).c_str(), &e, nullptr)) << it.item << " " << it.dye;
    }
}

TEST_F(AcctTemplate, ReadAnyAndTheSecondaryProfession) {
    auto any = [](const char16_t* code) {
        Array<u8> bytes;
        std::string narrow(code, code + std::char_traits<char16_t>::length(code));
        BitReader r;
        AcctTemplateCodeReader(narrow.data(), (u32)narrow.size(), &bytes, &r);
        AcctSkillTemplate s;
        AcctEquipTemplate e;
        u32 kind = AcctTemplateReadAny(&r, &s, &e);
        bytes.FreeStorage();
        return kind;
    };
    EXPECT_EQ(0u, any(u"OQAAAAAAAAAAAAAA"));
    EXPECT_EQ(1u, any(u"PkZUBCOA"));
    EXPECT_EQ(2u, any(u""));
    EXPECT_EQ(2u, any(u"O"));
    AcctSkillTemplate t = SkillTpl(1, 2, {{17, 5}}, {1});
    EXPECT_EQ(0u, AcctTemplateDropUnusedSecondary(&t));
    EXPECT_EQ(0u, t.secondary);
    t = SkillTpl(1, 2, {{17, 5}}, {1, 400});
    EXPECT_EQ(1u, AcctTemplateUsesSecondary(&t));
    EXPECT_EQ(1u, AcctTemplateDropUnusedSecondary(&t));
    EXPECT_EQ(2u, t.secondary);
    t = SkillTpl(1, 2, {{21, 5}}, {});
    EXPECT_EQ(1u, AcctTemplateUsesSecondary(&t));
    // A code that the reader took with a bad attribute id is still tested without a fault.
    t = SkillTpl(1, 2, {}, {});
    t.attributeCount = 1;
    t.attributes[0] = 60;
    t.skills[0] = 5000;
    EXPECT_EQ(0u, AcctTemplateUsesSecondary(&t));
}
