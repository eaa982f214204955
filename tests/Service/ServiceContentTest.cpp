// The composite content the test service serves, loaded the client's way: the files put in a
// fresh archive as the file service delivers them (packed), the composite data read at start,
// and a player figure built for the appearance of each of the service's characters.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Av/Cps.h"
#include "Av/CpsContentWriter.h"
#include "Av/CpsInt.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Profile.h"
#include "Const/Const.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Mdl/MdlInt.h"
#include "MsCli/MsCli.h"
#include "Service/Service.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

TEST(ServiceContent, EveryCharacterBuildsAWholeFigureWithoutSubstitutes) {
    Archive archive("service_content.dat");
    for (const dmservice::ContentFile& f : dmservice::MakeContent("")) {
        const bool areaPicture = f.fileId >= cpscontent::kFacePicture && f.fileId < cpscontent::kHairPicture + 2;
        if ((f.fileId < cpscontent::kDataFile || f.fileId > cpscontent::kHairTexture) && !areaPicture) continue;
        PutStream(f.fileId, MDL_STREAM_PACKED, std::vector<u8>(f.bytes.begin(), f.bytes.end()));
    }
    TestLogCapture log;
    CpsInit();
    ASSERT_EQ(1u, CpsCanCreatePlayer(2));
    for (const dmservice::Account& a : dmservice::DefaultAccounts())
        for (const dmservice::Character& c : a.characters) {
            const std::string name(c.name.begin(), c.name.end());
            CharSummaryRec r;
            ASSERT_TRUE(MsCliDecodeCharSummary((u32)c.summary.size(), c.summary.data(), &r, nullptr)) << name;
            // The figure of the character's summary, and of the same appearance of the other sex
            // (the world announces a character without its summary's sex).
            for (u32 word : {r.word0, r.word0 ^ 1u}) {
                const f32 at[3] = {0, 0, 0};
                HModel model = nullptr;
                HComposite figure = CpsCreatePlayer(2, 0, word, at, &model, nullptr);
                ASSERT_NE(nullptr, figure) << name;
                ASSERT_NE(nullptr, model) << name;
                // Updates until the part files are in (they are expanded from their packed form
                // on first use).
                u32 vertices = 0;
                for (int i = 0; i < 500 && !vertices; i++) {
                    CpsUpdate();
                    for (const MdlGeoset& g : ModelFromHandle(model, "test", 0)->geometry->geosets)
                        vertices += g.vertexCount;
                    if (!vertices) usleep(10000);
                }
                EXPECT_EQ(6u * 24u, vertices) << name << ": face, hair and four body parts of a box each";
                // The head link stands near the figure's top, where the portraits aim.
                Array<HGrModel> draw;
                ModelUpdate(model, &draw, 0, 0);
                Array<GrVec3> head;
                ModelGetLinkPositions(model, cpscontent::kHeadLink, &head, nullptr);
                ASSERT_EQ(1u, head.count) << name;
                EXPECT_NEAR(0, head.data[0].x, 1) << name;
                EXPECT_LT(head.data[0].z, -0.8f * cpscontent::kFigureHeight) << name;
                HandleClose(model);
                HandleClose(figure);
            }
        }
    for (const TestLogLine& l : log.Lines()) EXPECT_EQ(std::string::npos, l.text.find("Composite")) << l.text;
    CpsShutdown();
    CpsCacheEmpty();
    CpsDataClear();
    ModelFileCacheFlush();
}

// The agents the world announces beside the player's own (the townsperson, the hero, the
// party mate and its stray hero, the trade partner, the creation preview) are agents of their
// own: none is the agent of a character an account may play, which the world gives the player.
TEST(ServiceContent, TheWorldsOtherAgentsAreNoCharactersAgents) {
    const struct {
        const char* what;
        uint32_t agent;
    } others[] = {
        {"townsperson", dmservice::kTownspersonAgent},    {"hero", dmservice::kHudHeroAgent},
        {"party mate", dmservice::kPartyMateAgent},       {"stray hero", dmservice::kPartyStrayAgent},
        {"trade partner", dmservice::kItemsPartnerAgent}, {"preview", dmservice::kPreviewAgent},
    };
    std::set<uint32_t> seen;
    for (const auto& o : others) EXPECT_TRUE(seen.insert(o.agent).second) << o.what << " shares its agent";
    for (const dmservice::Account& a : dmservice::DefaultAccounts())
        for (const dmservice::Character& c : a.characters)
            for (const auto& o : others)
                EXPECT_NE(o.agent, c.agentId) << std::string(c.name.begin(), c.name.end()) << " is the " << o.what;
}

// The pre-game stage's models load the client's way from their packed files, the floor's
// stage spot at the middle, each drawing, and nothing on the way is a warning.
TEST(ServiceContent, ThePregameStageLoadsWithTheStageSpot) {
    Archive archive("service_stage.dat");
    for (const dmservice::ContentFile& f : dmservice::MakeContent(""))
        PutStream(f.fileId, MDL_STREAM_PACKED, std::vector<u8>(f.bytes.begin(), f.bytes.end()));
    TestLogCapture log;
    for (u32 id : {301007u, 300852u, 300851u, 164377u, 301069u, 301072u, 229360u, 301016u, 301026u}) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(id, name);
        const f32 at[3] = {0, 0, 0};
        HModel model = ModelCreate(name, at, 34, nullptr);
        ASSERT_TRUE(ModelIsValid(model)) << id;
        Array<HGrModel> draw;
        ModelUpdate(model, &draw, 0, 0);
        EXPECT_NE(0u, draw.count) << id << " draws";
        Array<GrVec3> spot;
        ModelGetLinkPositions(model, 36543, &spot, nullptr);
        if (id == 301007) {
            ASSERT_EQ(1u, spot.count);
            EXPECT_NEAR(0, spot.data[0].x, 1e-3);
            EXPECT_NEAR(0, spot.data[0].y, 1e-3);
            EXPECT_NEAR(0, spot.data[0].z, 1e-3);
        } else {
            EXPECT_EQ(0u, spot.count) << id;
        }
        HandleClose(model);
    }
    for (const TestLogLine& l : log.Lines()) EXPECT_GT(2u, l.level) << l.text;
    ModelFileCacheFlush();
}

// The default items that a character wears while its own items download are in the served
// composite data for every campaign and profession 1-10: four items the profession may wear,
// each dressing a component of its own with a served part file, each with a dye material so
// that the creation colour dyes it; the other slots and profession 0 wear nothing.
// The client fetches its start-up list before the login screen: every file it names is served
// (the interface's pictures among them: a picture left out draws black or not at all, and the
// start-up download waits on an id the file servers do not know).
TEST(ServiceContent, EveryStartUpFileIsServed) {
    // The portal login library comes from the file the service program is given.
    std::set<u32> served = {dmservice::kPortalFileId};
    for (const dmservice::ContentFile& f : dmservice::MakeContent("")) served.insert(f.baseId);
    u32 count = 0;
    const u32* ids = ConstManifestGet(0, &count);
    u32 named = 0;
    for (u32 i = 0; i < count; i++)
        if (ids[i]) {
            named++;
            EXPECT_TRUE(served.count(ids[i])) << "file " << ids[i];
        }
    EXPECT_GT(named, 30u);
    for (u32 id : {265556u, 265559u, 143021u, 143023u, 143776u, 143032u})
        EXPECT_TRUE(std::find(ids, ids + count, id) != ids + count) << "the skill icons' file " << id;
}

// The controls' pictures that are loaded when drawn and never asked for come with the start-up
// list and are served in the size the control cuts them from: a picture left out draws a plain
// colour, one of another size cuts its cells or borders out of the wrong texels.
TEST(ServiceContent, TheControlsPicturesComeAtStartInTheSizeTheyAreCut) {
    struct Picture {
        u32 id, w, h;
        const char* what;
    };
    const Picture kPictures[] = {
        {134699, 128, 32, "the check boxes' marks"},     {143760, 32, 4, "the separators' line"},
        {134696, 32, 32, "the flat button's face"},       {134697, 32, 32, "the second border's face"},
        {122679, 16, 16, "the hovered highlight"},        {122681, 16, 16, "the selected highlight"},
        {122683, 16, 16, "the selected hovered highlight"}, {143005, 32, 32, "the tip's panel"},
        {284000, 32, 32, "the tinted tip's panel"},       {142998, 32, 32, "the completion pop-up"},
        {8959, 128, 128, "the language indicator"},       {205423, 32, 32, "the art bar's pulse"},
        {205424, 32, 32, "the art bar's frame"},          {205425, 32, 32, "the art bar's other pulse"},
        {134729, 32, 16, "the slider's track"},          {134730, 32, 32, "the slider's thumb"},
        {205451, 32, 16, "the disabled slider's track"}, {205452, 32, 32, "the disabled slider's thumb"},
    };
    std::map<u32, std::string> served;
    for (const dmservice::ContentFile& f : dmservice::MakeContent("")) served.emplace(f.fileId, f.bytes);
    u32 count = 0;
    const u32* ids = ConstManifestGet(0, &count);
    for (const Picture& p : kPictures) {
        EXPECT_TRUE(std::find(ids, ids + count, p.id) != ids + count) << p.what << " (" << p.id << ") at start";
        const auto it = served.find(p.id);
        if (it == served.end()) {
            ADD_FAILURE() << p.what << " (" << p.id << ") not served";
            continue;
        }
        u32 size[2] = {};
        ASSERT_GE(it->second.size(), 20u) << p.what;
        memcpy(size, it->second.data() + 12, 8);
        EXPECT_EQ(p.h, size[0]) << p.what << " (" << p.id << ") height";
        EXPECT_EQ(p.w, size[1]) << p.what << " (" << p.id << ") width";
    }
}

// Pictures that any map may show are loaded when drawn and never asked for, and no map's list
// names them all: they come with the start-up list, and the service serves each. A picture left
// out waits for ever and draws the placeholder: the floating numbers as blocks, a guild's cape
// of another shape than the town's as a blank cloth.
TEST(ServiceContent, ThePicturesAnyMapMayShowComeAtStart) {
    std::set<u32> served;
    for (const dmservice::ContentFile& f : dmservice::MakeContent("")) served.insert(f.baseId);
    u32 count = 0;
    const u32* ids = ConstManifestGet(0, &count);
    const std::set<u32> atStart(ids, ids + count);
    struct Group {
        const char* what;
        std::vector<u32> files;
    };
    std::vector<Group> groups = {{"the floating numbers' glyphs", {}}, {"the capes' pictures", {}}};
    groups[0].files.assign(std::begin(dmservice::kDigitFileIds), std::end(dmservice::kDigitFileIds));
    for (u32 shape = 0; shape < ConstWorldGetPairCount(); shape++)
        for (u32 file : ConstWorldGetPair(shape)->values) groups[1].files.push_back(file);
    for (const Group& g : groups) {
        ASSERT_FALSE(g.files.empty()) << g.what;
        for (u32 file : g.files) {
            EXPECT_TRUE(atStart.count(file)) << g.what << ": " << file << " not at start";
            EXPECT_TRUE(served.count(file)) << g.what << ": " << file << " not served";
        }
    }
}

TEST(ServiceContent, EveryProfessionsStarterItemsAreServed) {
    std::set<u32> served;
    std::string bytes;
    for (const dmservice::ContentFile& f : dmservice::MakeContent("")) {
        served.insert(f.fileId);
        if (f.fileId == cpscontent::kDataFile) bytes = f.bytes;
    }
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(1u, CpsDataParse(bytes.data(), (u32)bytes.size()));
    for (u32 campaign = 1; campaign <= 5; campaign++)
        for (u32 profession = 0; profession <= 10; profession++) {
            std::set<u32> components;
            for (u32 slot = 0; slot < 6; slot++) {
                const std::string at = std::to_string(campaign) + "/" + std::to_string(profession) + "/" + std::to_string(slot);
                u32 extra = 0;
                u32 id = ConstItemGetGrid(campaign, profession, slot, &extra);
                if (profession == 0 || slot >= 4) {
                    EXPECT_EQ(0u, id) << at;
                    continue;
                }
                ASSERT_NE(0u, id) << at;
                EXPECT_NE(0u, extra) << at;
                EXPECT_EQ(1u, CpsValidateComposite(profession, id)) << at;
                const CpsRecord* r = CpsDataFindRecord(id);
                ASSERT_NE(nullptr, r) << at;
                ASSERT_GE(CpsRecordClass(r), (u32)CPS_CLASS_ITEM) << at;
                u32 component = ConstCompositeGetValue(CpsRecordClass(r));
                EXPECT_NE((u32)CPS_COMPONENT_NONE, component) << at;
                EXPECT_TRUE(components.insert(component).second) << at << ": a component of its own";
                for (u32 word : {1u, 6u}) EXPECT_TRUE(served.count(r->w[word])) << at << " word " << word;
            }
        }
    CpsDataClear();
}

// The items' model (the townsperson's) brings its own interface picture and dye mask, which
// the client unpacks from the packed model when an item's picture is first asked for: no item
// falls back to the default picture with "missing ui texture" in the log.
TEST(ServiceContent, TheItemModelBringsItsInterfacePicture) {
    Archive archive("service_item_picture.dat");
    for (const dmservice::ContentFile& f : dmservice::MakeContent(""))
        if (f.fileId == dmservice::kInventoryItemFileId)
            PutStream(f.fileId, MDL_STREAM_PACKED, std::vector<u8>(f.bytes.begin(), f.bytes.end()));
    TestLogCapture log;
    HGrTexture picture = CpsLoadUiTextureEx(dmservice::kInventoryItemFileId, 0);
    EXPECT_NE(nullptr, picture);
    if (picture) HandleClose(picture);
    EXPECT_FALSE(Stream(dmservice::kInventoryItemFileId, MDL_STREAM_UI_IMAGE).empty());
    EXPECT_FALSE(Stream(dmservice::kInventoryItemFileId, MDL_STREAM_UI_IMPOSTOR).empty());
    for (const TestLogLine& l : log.Lines()) EXPECT_EQ(std::string::npos, l.text.find("missing ui texture")) << l.text;
}

// The message of the day's file as the authentication server sends it: its size, its CRC-32
// and the bytes stored as they are (the client's check), a profile whose [ChatFilter] section
// censors the service's word as a whole word.
TEST(ServiceContent, TheMessageOfTheDayFileChecksAndReadsAsTheChatFilter) {
    const std::string update = dmservice::DataFileUpdate();
    ASSERT_GT(update.size(), 8u);
    u32 size = 0, crc = 0;
    memcpy(&size, update.data(), 4);
    memcpy(&crc, update.data() + 4, 4);
    EXPECT_EQ(update.size() - 8, size);
    EXPECT_LE(size, 32768u);
    EXPECT_EQ(crc, CrcUpdate(0, update.data() + 8, size));
    const std::string path = std::string(TestDataRoot()) + "/service_motd.ini";
    TestWriteFile(path, update.substr(8));
    HProfile profile = ProfileCreate();
    ASSERT_EQ(1u, ProfileAddFile(profile, (const wchar*)TestClientPath(path).c_str()));
    const std::u16string word = dmservice::kMotdCensoredWord;
    EXPECT_EQ(u"Censor", std::u16string((const char16_t*)ProfileGetString(profile, u"ChatFilter",
                                                                          (const wchar*)word.c_str(), u"", 0)));
    EXPECT_EQ(u"Word", std::u16string((const char16_t*)ProfileGetString(profile, u"ChatFilter",
                                                                        (const wchar*)word.c_str(), u"", 1)));
    HandleClose(profile);
}

}  // namespace

// The service's words carry no grammar tags but "[nosep]" (a date's year and a build number are
// no amounts, so their digits stand without a group separator): any other bracket or backslash they show is escaped
// (the key names "[", "]" and "\\" too), so that a
// name in brackets (a guild's tag) is shown as it stands and never read as a tag of the text's
// fix-ups ("Invalid text fixup").
TEST(ServiceContent, EveryBracketOfTheWordsIsEscaped) {
    const std::u16string nosep = u"[nosep]";
    for (const auto& [id, text] : dmservice::StringTexts())
        for (size_t at = 0; at < text.size(); at++) {
            if (text.compare(at, nosep.size(), nosep) == 0) {
                at += nosep.size() - 1;
                continue;
            }
            // A backslash escapes the character after it: that is the one to skip, and a text
            // never ends in one.
            if (text[at] == u'\\') {
                EXPECT_LT(at + 1, text.size()) << "text " << id << " ends in a lone backslash";
                at++;
                continue;
            }
            if (text[at] == u'[' || text[at] == u']') ADD_FAILURE() << "text " << id << " at " << at;
        }
}

// The string files' words: every id lies in a string file, and every parameter marker is one
// the text layer fills (%num1%-%num6%, %str1%-%str3%), so that no number or name the program
// passes is dropped from a text by a misspelt marker.
TEST(ServiceContent, EveryTextLiesInAStringFileAndNamesOnlyKnownParameters) {
    const std::set<std::u16string> markers = {u"%num1%", u"%num2%", u"%num3%", u"%num4%", u"%num5%",
                                              u"%num6%", u"%str1%", u"%str2%", u"%str3%"};
    for (const auto& [id, text] : dmservice::StringTexts()) {
        EXPECT_LT(id, dmservice::kStringFiles * 1024u);
        for (size_t at = text.find(u'%'); at != std::u16string::npos; at = text.find(u'%', at)) {
            const size_t close = text.find(u'%', at + 1);
            ASSERT_NE(std::u16string::npos, close) << "text " << id;
            EXPECT_EQ(1u, markers.count(text.substr(at, close - at + 1))) << "text " << id;
            at = close + 1;
        }
    }
}
