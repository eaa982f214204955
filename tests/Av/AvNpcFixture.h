// Non-player character avatars in the fallback figure, for the tests of what they show and log.
#pragma once
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Av/AvGhost.h"
#include "Av/CpsInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/MapVis.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Text/Text.h"

const u32 kAvRightHand = 0x5F19EA9B, kAvLeftHand = 0x0932B878;

inline std::vector<u8> AvNpcModel(u32 attachKey = 0, u32 clouds = 0, const std::vector<TestLink>& links = {},
                                  const std::vector<TestSeq>& seqs = {{1, 0, 100000}},
                                  const std::vector<std::pair<i32, u8>>& markers = {}) {
    TestGeom g;
    g.geosets.push_back(TestGeoset());
    if (clouds) {
        g.clouds = clouds;
        g.emitters = {{0, 0}};
    }
    TestAnim a;
    a.seqs = seqs;
    a.markers = markers;
    a.attachKey = attachKey;
    a.links = links;
    a.bones[0].flags = (u32)links.size() << 8;  // the link points hang on the root bone
    a.bones[0].translation = {{0, {0, 0, 0}}};
    return MakeModel(g, a);
}

// A map whose characters wear team colours.
const u32 kAvNpcTeamMap = 5;
inline u32 AvNpcMapId() { return kAvNpcTeamMap; }

// The item client's item types: item 1000 + t is of type t.
inline u32 AvNpcItemType(u32 item, u32* type) {
    if (item < 1000 || item >= 1100) return 0;
    *type = item - 1000;
    return 1;
}

// Non-player characters stand at (1100, 1000 + n) in the fallback figure, which has the hands
// and the overhead point as link points and the sequences a test gives it; the camera looks at
// them, and the map wears team colours.
class AvNpcs : public agtest::Fixture {
protected:
    void SetUp() override {
        agtest::Fixture::SetUp();
        TimeEngineSet(1000, TimeSeconds2001ToFileTime(0));
        MapVisMarkAllVisible();
        FrRootCreate();
        Figure({{1, 0, 100000}});
        AvServices s = {};
        ConstMissionRec map = {};
        map.values[4] = 0x40000;
        ConstMissionTestSet(kAvNpcTeamMap, &map);
        s.getMapId = AvNpcMapId;
        AvSetServices(&s);
        AvCharServices c = {};
        c.getItemType = AvNpcItemType;
        c.agentGetName = Name;
        AvCharSetServices(&c);
        AvApiInit();
        const Vec3 eye = {1000, 1000, -500}, target = {1100, 1000, -500};
        AvSetCamera(&eye, &target);
    }
    void TearDown() override {
        AvApiShutdown();
        AvSetServices(nullptr);
        AvCharSetServices(nullptr);
        ConstMissionTestSet(kAvNpcTeamMap, nullptr);
        if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
        FrReleasePendingHandles();
        FrTableReset();
        ModelPreloadClear();
        ModelFileCacheFlush();
        agtest::Fixture::TearDown();
    }
    // The fallback figure with the sequences (ids ascending).
    static void Figure(const std::vector<TestSeq>& seqs, const std::vector<std::pair<i32, u8>>& markers = {}) {
        PutStream(CPS_FALLBACK_MODEL_FILE, MDL_STREAM_BLOATED,
                  AvNpcModel(0, 0,
                             {{kAvRightHand, {0, 0, 0}}, {kAvLeftHand, {0, 0, 0}}, {0x8EBF, {0, 0, 0}}, {0x002AE38F, {0, 0, 0}}},
                             seqs, markers));
    }
    // Character n is named "Npc<n>" in log lines.
    static const wchar* Name(u32 agent) {
        static std::map<u32, std::u16string> names;
        std::u16string& n = names[agent];
        if (n.empty())
            for (char ch : "Npc" + std::to_string(agent)) n.push_back((char16_t)ch);
        return TextFormat(1865, 7u, n.c_str(), 0u);
    }
    AvChar* Npc(u32 id) {
        agtest::Create c;
        c.id = id;
        c.x = 1100;
        c.y = 1000 + (float)id;
        SendCreate(c);
        AvCreateNpc(id, 0x20000001);
        AvChar* av = AvGetCharacter(id);
        EXPECT_NE(nullptr, av);
        EXPECT_NE(nullptr, av ? av->model : nullptr) << "the fallback figure";
        return av;
    }
    // The archive reads a file in the background: waits until the model is ready.
    static void Ready(u32 file) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(file, name);
        MdlTestAwaitPreload(name);
        ASSERT_EQ(1u, ModelPreload(name));
    }
    // One frame: the layer's update and draw.
    static void Frame(float seconds) {
        AvApiUpdate(seconds);
        Array<Handle> models;
        u32 first = 0, count = 0;
        AvApiDraw(&models, &first, seconds, &count);
        for (u32 i = 0; i < models.count; i++) HandleClose(models.data[i]);
        models.FreeStorage();
    }
    static std::vector<std::pair<u32, u32>> Links(const AvChar* av) {
        std::vector<std::pair<u32, u32>> out;
        for (const IAgentView::LinkObject* l : av->links) out.push_back({l->kind, l->fileId});
        return out;
    }
    static u32 Children(HModel model, u32 key) {
        u32 n = 0;
        for (const ModelLinkState& l : ModelFromHandle(model, "test", 0)->linkStates)
            if (l.key == key) n += (u32)l.children.size();
        return n;
    }
    static u32 Ghosts() {
        u32 active = 0, released = 0, free = 0;
        AvGhostTestCounts(&active, &released, &free);
        return active;
    }
};
