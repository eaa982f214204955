// The composite content the test service serves, loaded the client's way: the files put in a
// fresh archive as the file service delivers them (packed), the composite data read at start,
// and a player figure built for the appearance of each of the service's characters.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Av/Cps.h"
#include "Av/CpsInt.h"
#include "Av/CpsContentWriter.h"
#include "Base/Rtl/File.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Mdl/MdlInt.h"
#include "MsCli/MsCli.h"
#include "Service/Service.h"
#include "Support/TestLog.h"

namespace {

TEST(ServiceContent, EveryCharacterBuildsAWholeFigureWithoutSubstitutes) {
    Archive archive("service_content.dat");
    for (const dmservice::ContentFile& f : dmservice::MakeContent("")) {
        if (f.fileId < cpscontent::kDataFile || f.fileId > cpscontent::kFigureFiles + 6) continue;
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
                EXPECT_EQ(6u * 3u, vertices) << name << ": face, hair and four body parts of a triangle each";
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

}  // namespace
