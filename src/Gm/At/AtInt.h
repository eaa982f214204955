// The overlay classes the family's files share: the base (projection, placement, the frame
// procedure's draw, hit test, click and hover), the participants of the overlap avoidance,
// and the floats with the model floats built on them.
#pragma once
#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/At/At.h"
#include "Gr/Gr.h"

class AtBase {
public:
    explicit AtBase(HFrame frame);
    virtual ~AtBase();
    AtBase(const AtBase&) = delete;
    AtBase& operator=(const AtBase&) = delete;

    // Projects the agent and places the rectangle around its first line.
    virtual void Reposition();
    // 1 when the agent's anchor is on screen (and stored).
    u32 Project();
    void Place(float w, float h);
    void ApplyPosition();
    void Hide();
    void Show();
    virtual void State(AtState* out) const;

    u32 agent = 0;
    float pos[2] = {0, 0};
    float box[4] = {0, 0, 0, 0};
    float anchor[2] = {0, 0};
    u32 flags = 0;
    HFrame frame;
    float offset[2] = {0, 0};
    float opacity = 1.0f;
    u32 kind = 2;
    i32 value = 0;
};

// The overlay object behind a frame (null when the frame has none).
AtBase* AtFind(HFrame frame);
// Runs on every message the overlay procedures leave: the background, hit test, click and
// hover.
u32 AtBaseHandle(AtBase* at, const FrMsgRecord* r, void* in, void* out);
void AtBaseInit();
void AtBaseExit();
// The two background materials.
HGrMaterial AtBaseMaterial(u32 dark);

// A participant of the overlap avoidance: registered while its frame lives.
class AtAvoid : public AtBase {
public:
    explicit AtAvoid(HFrame frame);
    ~AtAvoid() override;
};
void AtAvoidInit();
void AtAvoidExit();
void AtAvoidUpdate();
u32 AtAvoidCount();

// A floating overlay: rises over its agent, fades, and ends itself.
class AtFloat : public AtBase {
public:
    explicit AtFloat(HFrame frame);
    ~AtFloat() override;
    virtual void Update(float seconds);
    virtual void Init(const void* record);
    virtual void Measure(const CtlMeasureMsg* m);
    // Moves the new float sideways off the floats already in the list.
    void Spread(float gap);
    void Shift(u32 left, float distance);
    u32 IsPlaced() const;
    // Joins the float list: hidden, registered for the update notice, no input.
    void Join();

    u32 colour = 0;
    u32 motion = 0;  // 0 fast, 1 slow
    u32 listed = 0;
};
void AtFloatListInit();
u32 AtFloatCount();
AtFloat* AtFloatFirst();
// Set-up of the curve tables (and the float list).
void AtModelFloatTablesInit();

class AtModelFloat : public AtFloat {
public:
    explicit AtModelFloat(HFrame frame);
    ~AtModelFloat() override;
    void Reposition() override;
    void Update(float seconds) override;
    void Measure(const CtlMeasureMsg* m) override;
    void State(AtState* out) const override;
    // The common end of every model float's set-up.
    void Finish();

    float base[2] = {0, 0};
    HGrModel model = nullptr;
    float width = 0, height = 0;
    float curveOpacity = 0;
    u32 source = 0;
    u32 curveSet = 0;
    float time = 0;
    float scale = 1.0f;
    u32 material = 0;
    float centre = 0;  // the model's horizontal centre in model units
    float span[2] = {0, 0};
};

// A model float's size factor: the text scale (never above 1 / its inverse), the percentage
// of number preference 7, and the squared distance from the eye (negative: no valid agent);
// never below 0.5.
float AtModelFloatScale(float fontScale, u32 percent, float d2);

u32 AtModelNumberInit();
void AtModelNumberExit();
void AtPartyInit();
void AtPartyExit();
// Whether an agent is valid for the overlays (the avatars' own test).
u32 AtAgentValid(u32 agent);
