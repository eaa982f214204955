// The avatar sounds' test fixture: the sound engine on its mute device with sound files whose
// scripts echo the values they are given, a model that lists sounds under event keys, and
// the list of the sounds started since the last look.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Av/Av.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Snd/SndInternal.h"
#include "Snd/SndTestUtil.h"

// The play flags a test compares: category, fire-and-forget and the interface class.
const u32 kFlagBits = SND_CATEGORY_MASK | SND_NO_HANDLE | SND_INTERFACE;

// Script keys the avatar sounds set, and the sound variables the test scripts copy them to.
const u32 kScriptKeys[] = {0xF604410C, 0xD2064289, 0xD204D98E, 0x590BA63D, 0x590BC47E, 0x590BC668};

// A sound the engine started.
struct Started {
    u32 id;  // the file id, 0 for a file by path
    u32 flags;
    Vec3 at;
    float range;
};

// Every sound file the tests play: a script that copies its owner's values of the keys above
// into the sound variables of the same names.
inline std::vector<u8> EchoScript() {
    std::vector<uint8_t> code;
    for (u32 key : kScriptKeys) {
        SndTest::Push(&code, (int32_t)key);
        SndTest::Op(&code, 45);
        SndTest::Push(&code, (int32_t)key);
        SndTest::Op(&code, 46);
    }
    return SndTest::Script({}, code);
}

inline std::u16string IdName(u32 id) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(id, name);
    return std::u16string(name);
}

const u32 kModel = 0x7410;
// Sounds a test model lists for event keys.
const u32 kStepSound = 0x7501, kStepSound2 = 0x7502, kHitSound = 0x7503, kImpactSound = 0x7504;

class AvSounds : public agtest::Fixture {
protected:
    std::vector<CSoundImp*> seen;
    HModel model = 0;

    void SetUp() override {
        agtest::Fixture::SetUp();
        TimeEngineSet(1000, TimeSeconds2001ToFileTime(0));
        const std::vector<u8> echo = EchoScript();
        for (u32 id : {230139u, 230040u, 230106u, 230073u, 78953u, 78981u, 175238u, 175260u, 175271u, 175272u, 175283u, 175294u, 175311u, 205701u, 107746u, 230194u,
                       111858u, 301114u, 276806u, kStepSound, kStepSound2, kHitSound, kImpactSound})
            PutStream(id, 0, echo);
        SndSetOutputDevice(3);  // the mute device
        SndInit(1);
        SndSetQualityLevel(4);
        AvApiInit();
        seen.clear();
    }
    void TearDown() override {
        if (model) HandleClose(model);
        AvApiShutdown();
        SndShutdown();
        SndSetOutputDevice(0);
        SndResetOptions();
        ModelPreloadClear();
        ModelFileCacheFlush();
        agtest::Fixture::TearDown();
    }

    // A model that lists sounds under event keys: {key, sound id}.
    void MakeSoundModel(const std::vector<std::array<u32, 2>>& keyed) {
        TestGeom g;
        TestAnim a;
        std::vector<std::u16string> names;
        std::vector<std::array<u32, 2>> sorted = keyed;
        std::sort(sorted.begin(), sorted.end());
        for (auto& k : sorted) {
            a.namedSounds.push_back({k[0], (u32)names.size()});
            names.push_back(IdName(k[1]));
        }
        PutStream(kModel, MDL_STREAM_BLOATED, MakeModel(g, a, names));
        std::u16string name = IdName(kModel);
        MdlTestAwaitPreload(name.c_str());
        ASSERT_EQ(1u, ModelPreload(name.c_str()));
        const f32 at[3] = {0, 0, 0};
        model = ModelCreate(name.c_str(), at, 0, nullptr);
        ASSERT_NE(nullptr, model);
    }

    // The sounds started since the last call.
    std::vector<Started> Take() {
        std::vector<Started> out;
        std::vector<CSoundImp*> now;
        for (u32 i = 0; i < SndInstanceCount(); i++) {
            CSoundImp* imp = SndInstanceAt(i);
            now.push_back(imp);
            if (std::find(seen.begin(), seen.end(), imp) != seen.end()) continue;
            out.push_back({FileNameToId(imp->entry->name), imp->desc.flags & kFlagBits,
                           {imp->desc.position[0], imp->desc.position[1], imp->desc.position[2]},
                           imp->desc.range});
        }
        seen = now;
        return out;
    }
    // The ids of the sounds started since the last call.
    std::vector<u32> TakeIds() {
        std::vector<u32> ids;
        for (const Started& s : Take()) ids.push_back(s.id);
        return ids;
    }

    // Runs the engine until the scripts of the sounds started have had their first run.
    void RunScripts() {
        for (int i = 0; i < 400; i++) {
            SndUpdate();
            usleep(500);
            bool pending = false;
            for (u32 k = 0; k < SndInstanceCount(); k++) pending |= SndInstanceAt(k)->script == nullptr;
            if (!pending && i > 4) break;
        }
        seen.clear();
        Take();
    }
    // Plays once so that the file is loaded, then clears the variables the scripts set.
    template <typename F>
    void Prime(F play) {
        play();
        RunScripts();
        for (u32 key : kScriptKeys) SndSetVariable(key, 0xEEEE);
        SndStopAll(0);
        SndUpdate();
        seen.clear();
        Take();
    }
};
