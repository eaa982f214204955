// The pre-game screen: its pages and the screen kind each one gives, and the camera over the
// stage (the springs that carry it to each state's place, the drift of the overview, what the
// mouse may change in each state).
#include <cmath>

#include "Act/Act.h"
#include "Act/UiChModel.h"
#include "Act/UiChSummary.h"
#include "Av/Cps.h"
#include "Ui/UiPregame.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

const float kPi = 3.14159265f;

class UiPregameTest : public UiFixture {
protected:
    HFrame Pregame() {
        HFrame f = 0;
        In([&] { f = FrGetChild(Game(), UI_GAME_PREGAME); });
        return f;
    }
    // The live scene of the screen (the test drives its camera as the mouse would).
    UiPregameScene* Scene() {
        UiPregameState st{};
        In([&] { EXPECT_EQ(1u, UiPregameGetState(&st)); });
        return const_cast<UiPregameScene*>(st.scene);
    }
    void Camera(u32 state) {
        In([&] { FrSendMsg(Pregame(), UI_PREGAME_CAMERA, (void*)(uintptr_t)state, nullptr); });
    }
    u32 Kind() {
        u32 k = 0;
        In([&] { k = UiGetScreenKind(); });
        return k;
    }
};

// Login page, then the selection once logged in, then back to the login page when leaving;
// without a page the screen is plain pre-game.
TEST_F(UiPregameTest, PagesAndTheirScreenKinds) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    EXPECT_EQ((u32)UI_SCREEN_LOGIN, Kind());
    EXPECT_EQ((u32)UI_SCENE_OVERVIEW, Scene()->state);
    In([] { FrSendMsg(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_LOGIN_DONE, nullptr, nullptr); });
    EXPECT_EQ((u32)UI_SCREEN_CHARACTER_SELECT, Kind());
    EXPECT_EQ((u32)UI_SCENE_SELECTION, Scene()->state);
    In([&] {
        HFrame login = FrGetChild(Pregame(), UI_PREGAME_LOGIN);
        ASSERT_NE(0u, login);
        EXPECT_FALSE(FrIsEnabled(login));  // fading out
        EXPECT_NE(0u, FrGetChild(Pregame(), UI_PREGAME_SELECTION));
    });
    // Logging out from the selection (a leave notice): the login page again.
    const u32 leave[2] = {1, 0};
    In([&] { FrPostNotice(UI_NOTICE_LEAVE, (void*)leave, nullptr); });
    EXPECT_EQ(0u, [&] {
        HFrame f = 0;
        In([&] { f = FrGetChild(Pregame(), UI_PREGAME_SELECTION); });
        return f;
    }());
    EXPECT_EQ((u32)UI_SCENE_OVERVIEW, Scene()->state);
    Frames(30);  // the old login page's fade ends
    EXPECT_EQ((u32)UI_SCREEN_LOGIN, Kind());
    // No page at all.
    In([&] { FrDestroy(FrGetChild(Pregame(), UI_PREGAME_LOGIN)); });
    EXPECT_EQ((u32)UI_SCREEN_PREGAME, Kind());
}

// The overview turns the stage slowly (0.01 radians a second); the other states carry the
// camera to their place on critically damped springs, without overshooting.
TEST_F(UiPregameTest, TheCameraDriftsAndSettles) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    UiPregameScene* s = Scene();
    float yaw0 = s->yaw.current;
    for (int i = 0; i < 10; i++) Advance(1000);
    float turned = s->yaw.current - yaw0;
    if (turned < 0) turned += 2 * kPi;
    EXPECT_NEAR(0.10f, turned, 0.006f);
    EXPECT_FLOAT_EQ(100.0f, s->distance.current);

    Camera(UI_SCENE_CLOSE_UP);
    EXPECT_FLOAT_EQ(85.0f, s->distance.target);
    EXPECT_FLOAT_EQ(0.0f, s->yaw.target);
    float last = s->distance.current;
    for (int i = 0; i < 100; i++) {
        Advance(50);
        EXPECT_LE(s->distance.current, last + 1e-4f) << i;   // never turns back
        EXPECT_GE(s->distance.current, 85.0f - 1e-3f) << i;  // never passes the target
        last = s->distance.current;
    }
    EXPECT_NEAR(85.0f, s->distance.current, 0.05f);
    EXPECT_NEAR(0.8726646f, s->fov.current, 0.001f);  // 50 degrees
    // Framed over the default height of 70, taller than the view: the top of the character
    // stands inside the picture, a tenth of it below the top edge (where a step's title lies),
    // its head whole.
    EXPECT_NEAR(0.0f, s->along.target, 0.001f);
    EXPECT_GT(s->height.target, 35.0f);
    In([&] {
        Vec3 eye, at;
        UiScenePlace(s, 1, &eye, &at);
        Vec3 view = at.Sub(eye), top = s->spot.Add(Vec3{0, 0, -70}).Sub(eye);
        float angle = acosf(view.Dot(top) / sqrtf(view.Dot(view) * top.Dot(top)));
        float half = GrTransConvertFov(0, 2, s->fov.target, 1.3333334f) / 2;
        EXPECT_NEAR(atanf(0.8f * tanf(half)), angle, 0.01f);
    });

    Camera(UI_SCENE_OVERVIEW);
    EXPECT_FLOAT_EQ(100.0f, s->distance.target);
    EXPECT_FLOAT_EQ(-50.0f, s->along.target);
    EXPECT_FLOAT_EQ(75.0f, s->height.target);
}

// What the mouse may change: nothing in the overview, the turn at the side, everything close
// up; the pitch is held to its range and the zoom to 85-250; the wheel does nothing in the
// overview.
TEST_F(UiPregameTest, MouseLimitsByCameraState) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    UiPregameScene* s = Scene();
    In([&] {
        const float yaw = s->yaw.current, pitch = s->pitch.current, distance = s->distance.current;
        UiSceneDrag(s, 0, 100, 100);
        UiSceneDrag(s, 1, 0, 1);
        UiSceneWheel(s, 500);
        EXPECT_FLOAT_EQ(yaw, s->yaw.current);
        EXPECT_FLOAT_EQ(pitch, s->pitch.current);
        EXPECT_FLOAT_EQ(distance, s->distance.current);

        UiSceneSetState(s, UI_SCENE_SIDE, nullptr);
        const float sidePitch = s->pitch.current;
        UiSceneDrag(s, 0, 100, 100);
        EXPECT_NEAR(0.13962634f, s->yaw.current - yaw, 1e-4f);  // 100 units of turn
        EXPECT_FLOAT_EQ(sidePitch, s->pitch.current);
        UiSceneWheel(s, -500);
        EXPECT_FLOAT_EQ(distance, s->distance.current);

        UiSceneSetState(s, UI_SCENE_CLOSE_UP, nullptr);
        UiSceneDrag(s, 0, 0, -100000);
        EXPECT_FLOAT_EQ(0.9424779f, s->pitch.current);
        EXPECT_FLOAT_EQ(s->pitch.current, s->pitch.target);
        UiSceneDrag(s, 0, 0, 100000);
        EXPECT_FLOAT_EQ(-0.24504423f, s->pitch.current);
        UiSceneWheel(s, -100000);
        EXPECT_FLOAT_EQ(250.0f, s->distance.current);
        UiSceneWheel(s, 100000);
        EXPECT_FLOAT_EQ(85.0f, s->distance.current);
        UiSceneWheel(s, -96);  // one notch out: 11 units
        EXPECT_NEAR(96.0f, s->distance.current, 1e-3f);
        UiSceneDrag(s, 1, 0, -0.01f);  // dragging with the right button zooms too
        EXPECT_NEAR(103.5f, s->distance.current, 1e-3f);
        // The turn wraps into -pi..pi.
        UiSceneDrag(s, 0, 3000, 0);
        EXPECT_LE(s->yaw.current, kPi);
        EXPECT_GE(s->yaw.current, -kPi);
        EXPECT_EQ(7u, UiSceneStateFlags(UI_SCENE_SELECTION));
        EXPECT_EQ(0u, UiSceneStateFlags(UI_SCENE_OVERVIEW));
    });
}

// Without the stage's model files (none are in this archive) the stage stays empty: no white
// stand-in stands at the stage spot, in the overview behind the login page nor in the
// selection's close view, and the middle of the screen shows the haze colour.
TEST_F(UiPregameTest, MissingStageModelsLeaveTheStageEmpty) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    for (u32 state : {(u32)UI_SCENE_OVERVIEW, (u32)UI_SCENE_SELECTION}) {
        SCOPED_TRACE(state);
        Camera(state);
        for (int i = 0; i < 60; i++) Advance(100);  // the camera settles at its place
        ASSERT_FALSE(g_pixels.empty());
        u32 white = 0, haze = 0;
        for (u32 y = 0; y < g_height; y++)
            for (u32 x = g_width / 4; x < g_width * 3 / 4; x++) {
                white += Near(Pixel(x, y), 0xFFFFFF, 8);
                haze += Near(Pixel(x, y), 0x231511, 8);
            }
        const u32 middle = g_height * (g_width / 2);
        EXPECT_LT(white, middle / 100);
        EXPECT_GT(haze, middle / 2);
    }
}

// The selection's character entry with its model, as the page tells the screen (notification 7).
struct EntryNotice {
    const ActCharacterEntry* entry;
    UiChModel* model;
};

// A character whose equipment files are not in the archive stands undressed in its campaign's
// look until timer 1 finds them; one whose files are there is dressed at once; removing a
// character drops its wait.
TEST_F(UiPregameTest, EquipmentWaitsForItsFiles) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    In([] { FrSendMsg(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_LOGIN_DONE, nullptr, nullptr); });
    // Item composites (class 15): 500 with two files not yet stored, 501 with one that is,
    // 502 with one never stored.
    const u32 kStored = 700003;
    In([&] {
        const u32 files500[11] = {700001, 700002}, files501[11] = {kStored}, files502[11] = {700004};
        CpsDataSetRecord(500, 15u << 22, files500);
        CpsDataSetRecord(501, 15u << 22, files501);
        CpsDataSetRecord(502, 15u << 22, files502);
    });
    auto store = [](u32 id) {
        u32 error = 0;
        HFile f = FileArchiveOpenId(nullptr, id, 0, FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, f);
        FileWrite(f, "data", 4);
        HandleClose(f);
    };
    store(kStored);
    std::vector<UiChModel*> models;
    auto add = [&](const char16_t* name, u32 item, u32 campaign) {
        In([&] {
            UiChSummary s;
            const u32 ids[1] = {item}, colours[1] = {7}, extras[1] = {0}, key[4] = {0, 0, 0, 0};
            s.Set(0, 0, 100, 0, key, 0, campaign, 1, ids, colours, extras, 0, 10, 0);
            Array<u8> blob;
            s.Encode(&blob);
            ActCharacterEntry entry{};
            for (u32 i = 0; name[i] && i < 19; i++) entry.name[i] = name[i];
            entry.summaryBytes = blob.count;
            entry.summary = blob.data;
            UiChModel* model = UiChModel::Create();
            models.push_back(model);
            EntryNotice n{&entry, model};
            FrNotifyParent(FrGetChild(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_SELECTION), 7, &n, nullptr);
        });
    };
    auto pending = [&] {
        UiPregameState st{};
        In([&] { UiPregameGetState(&st); });
        return st.pendingLoads;
    };
    add(u"Ayla", 500, 2);
    EXPECT_EQ(1u, pending());
    EXPECT_EQ(0u, models[0]->ItemCount());
    EXPECT_EQ(2u, models[0]->CampaignLook());
    add(u"Brannoc", 501, 3);
    EXPECT_EQ(1u, pending());
    EXPECT_EQ(1u, models[1]->ItemCount()) << "its file is stored";
    add(u"Cerys", 502, 1);
    EXPECT_EQ(2u, pending());

    Frames(3, 500);
    EXPECT_EQ(2u, pending()) << "nothing stored yet";
    EXPECT_EQ(0u, models[0]->ItemCount());
    store(700001);
    Frames(3, 500);
    EXPECT_EQ(0u, models[0]->ItemCount()) << "one file still missing";
    store(700002);
    Frames(3, 500);
    EXPECT_EQ(1u, pending());
    EXPECT_EQ(1u, models[0]->ItemCount());

    // Removing Cerys drops her wait.
    In([&] {
        HFrame selection = FrGetChild(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_SELECTION);
        FrNotifyParent(selection, 10, (void*)u"Cerys", nullptr);
    });
    EXPECT_EQ(0u, pending());
    In([&] {
        for (UiChModel* m : models) m->Release();
        CpsDataClear();
    });
}

// The card page opened for an entry that has a character puts the new character into the
// first free entry; the selection shown again from the creation drops that character; leaving
// from the card page goes back through the selection to the login page.
TEST_F(UiPregameTest, CardPageNewSlotAndLeaving) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    In([] { FrSendMsg(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_LOGIN_DONE, nullptr, nullptr); });
    UiChModel* ayla = nullptr;
    In([&] {
        HFrame selection = FrGetChild(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_SELECTION);
        UiChSummary s;
        Array<u8> blob;
        s.Encode(&blob);
        ActCharacterEntry entry{u"Ayla", blob.count, blob.data};
        ayla = UiChModel::Create();
        EntryNotice n{&entry, ayla};
        FrNotifyParent(selection, 9, nullptr, nullptr);  // the screen's own slots dropped
        FrNotifyParent(selection, 7, &n, nullptr);
        FrNotifyParent(selection, 7, nullptr, nullptr);  // an empty slot
    });
    auto state = [&] {
        UiPregameState st{};
        In([&] { UiPregameGetState(&st); });
        return st;
    };
    auto pageKind = [&] {
        u32 kind = 0;
        In([&] { FrSendMsg(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_PAGE_KIND, nullptr, &kind); });
        return kind;
    };
    EXPECT_EQ(2u, state().entries);
    EXPECT_EQ((u32)UI_SCREEN_CHARACTER_SELECT, pageKind());

    // The card page for Ayla's entry.
    In([] {
        HFrame selection = FrGetChild(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_SELECTION);
        FrNotifyParent(selection, 8, (void*)(uintptr_t)0, nullptr);
    });
    EXPECT_EQ((u32)UI_SCREEN_CARD_SELECT, pageKind());
    EXPECT_EQ(0, state().cardSlot);
    EXPECT_EQ((u32)UI_SCENE_OVERVIEW, Scene()->state);
    In([] {
        HFrame pregame = FrGetChild(Game(), UI_GAME_PREGAME);
        EXPECT_FALSE(FrIsShown(FrGetChild(pregame, UI_PREGAME_SELECTION)));
        EXPECT_TRUE(FrHasProc(FrGetChild(pregame, UI_PREGAME_CARDS), UiPvpChoiceProc));
    });

    // The new character goes into the free entry 1, and is asked for only once.
    for (int i = 0; i < 2; i++)
        In([] { FrSendMsg(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_NEW_SLOT, nullptr, nullptr); });
    EXPECT_EQ(1, state().newSlot);
    In([&] {
        u32 slot = 0;
        FrSendMsg(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_GET_NEW_SLOT, nullptr, &slot);
        EXPECT_EQ(1u, slot);
        EXPECT_EQ(ayla, UiPregameGetModel(0));
        EXPECT_NE(nullptr, UiPregameGetModel(1));
        EXPECT_FALSE(FrIsShown(FrGetChild(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_CARDS)));
    });
    // Back from the creation: the card page again, the new character gone.
    In([] { FrSendMsg(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_SELECTION_AGAIN, nullptr, nullptr); });
    EXPECT_EQ(-1, state().newSlot);
    In([&] {
        EXPECT_EQ(nullptr, UiPregameGetModel(1));
        EXPECT_TRUE(FrIsShown(FrGetChild(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_CARDS)));
    });
    EXPECT_EQ((u32)UI_SCREEN_CARD_SELECT, pageKind());

    // Leaving from the card page: the selection first, then the login page, every entry gone.
    const u32 leave[2] = {1, 0};
    In([&] { FrPostNotice(UI_NOTICE_LEAVE, (void*)leave, nullptr); });
    In([] {
        HFrame pregame = FrGetChild(Game(), UI_GAME_PREGAME);
        EXPECT_EQ(0u, FrGetChild(pregame, UI_PREGAME_CARDS));
        EXPECT_EQ(0u, FrGetChild(pregame, UI_PREGAME_SELECTION));
        EXPECT_NE(0u, FrGetChild(pregame, UI_PREGAME_LOGIN));
    });
    EXPECT_EQ(0u, state().entries);
    In([&] { ayla->Release(); });
}

}  // namespace
