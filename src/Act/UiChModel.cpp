// The account screens' character model: a composite player figure with its idle animation
// and fade.
#include "Act/UiChModel.h"

#include <math.h>
#include <string.h>
#include <new>

#include "Act/UiChSummary.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Gr/GrBuild.h"

namespace {

// Builds and animates one composite player figure, and holds the handles that draw it.
// SetAppearanceWord makes the composite and its model from a packed word; the item calls dress
// that composite. Update then advances fade and animation and refills m_held, the list that
// drawing and height measuring read, so both have nothing until an update has run on a figure. A
// rebuild replaces the model and empties that list. Which preview supplies the default composite,
// and the equip call, are shared by all previews.
const char kSrc[] = "UiChModel";

// The figure's build flags: the preview skeleton list, model flags 272.
const u32 BUILD_FLAGS = 3;

// The idle and gesture rows a new model starts with (row 1 is the idle row).
const u32 kDefaultRows[UI_CH_MODEL_ROWS] = {0, 0x8985FC38, 0, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4, 0x372E7A83};

// The preview whose composite is the default composite, or none.
UiChModel* g_default;

// The interface's equip call.
UiChModelEquipFn g_equip;

// The creation colours scanned and the default-item slots worn by a starter look.
const u32 STARTER_COLOURS = 8, STARTER_SLOTS = 4;

// The packed word with its body height field (5, -8..7) replaced.
u32 WithBodyHeight(u32 word, i32 height) {
    // Packing all ones yields the field's own bits as a mask, so the old height is cleared before
    // the new one is merged and the rest of the word stays as it was.
    u32 mask = ChCliPackCharField(5, 0xFFFFFFFFu);
    return (word & ~mask) | ChCliPackCharField(5, (u32)height);
}

}  // namespace

// One pointer serves every preview; passing null returns EquipItem to merely recording.
void UiChModelSetEquipCall(UiChModelEquipFn call) { g_equip = call; }

// The object is built in MemAlloc storage, so it must end through Release, which runs the
// destructor by hand and calls MemFree; a plain delete would not match.
UiChModel* UiChModel::Create() { return new (MemAlloc(sizeof(UiChModel), 0, kSrc, ED_LINE(9))) UiChModel(); }

// Rows whose default id is 0 (0 and 2) stay empty, and playing them falls back to the idle row.
UiChModel::UiChModel() {
    m_held.growStep = 64;
    Reset();
    for (u32 row = 0; row < UI_CH_MODEL_ROWS; row++) {
        m_rows[row].growStep = 64;
        if (kDefaultRows[row]) m_rows[row].Add(kDefaultRows[row]);
    }
}

UiChModel::~UiChModel() {
    Unload();
    m_held.FreeStorage();
    for (Array<u32>& row : m_rows) row.FreeStorage();
    if (m_refs != 0) EdAssertFail("m_refs == 0", kSrc, ED_LINE(52));
}

// The count reaches zero before the destructor runs, which asserts exactly that.
void UiChModel::Release() {
    if (m_refs == 0) EdAssertFail("", kSrc, ED_LINE(12));
    if (--m_refs) return;
    this->~UiChModel();
    MemFree(this);
}

void UiChModel::Reset() {
    m_forward = Vec3{0, 1, 0};
    m_appearance = 0;
    m_flags = 0;
    m_highlight = 0;
    m_targetOpacity = m_opacity = 1;
    m_position = Vec3{0, 0, 0};
    m_sequence = 0;
}

void UiChModel::CloseHeld() {
    for (u32 i = 0; i < m_held.count; i++) HandleClose(m_held.data[i]);
    m_held.Truncate(0);
}

// The default composite is withdrawn before its handle is closed, so the composites are not left
// pointing at a closed one.
void UiChModel::Unload() {
    if (g_default == this) {
        CpsSetDefaultComposite(0);
        g_default = nullptr;
    }
    CloseHeld();
    // The attach key is read from the attached model, so detaching has to come before either
    // handle is closed.
    if (m_attached && m_model) ModelDetach(m_model, ModelGetAttachKey(m_attached), m_attached);
    HandleCloseSafe(m_composite);
    HandleCloseSafe(m_model);
    HandleCloseSafe(m_attached);
}

// The placement is kept even without a figure; SetAppearanceWord applies it once one is built.
void UiChModel::SetPlacement(const Vec3& position, const Vec3& forward, u32 flags) {
    m_position = position;
    m_forward = forward;
    m_placementFlags = flags;
    if (m_model) ModelSetPositionForward(m_model, &m_position.x, &m_forward.x);
}

// Without a summary the figure and item count go, but placement, animation rows and recorded
// equipment stay.
void UiChModel::SetAppearance(const UiChSummary* summary) {
    if (summary) {
        SetAppearanceWord(summary->appearance);
        return;
    }
    Unload();
    m_appearance = 0;
    m_itemCount = 0;
}

void UiChModel::SetAppearanceWord(u32 word) {
    m_appearance = word;
    // A composite that accepts the word keeps its model, animation and held handles; only a
    // refusal leads to the rebuild below.
    if (m_composite && CpsSetAppearance(m_composite, word, nullptr)) return;
    HandleCloseSafe(m_composite);
    HModel model = 0;
    m_composite = CpsCreatePlayer(BUILD_FLAGS, 0, word, &m_position.x, &model, nullptr);
    if (!m_composite || !model) {
        // Without complete composite data there is no figure (the composites log why): the
        // preview stays empty.
        HandleCloseSafe(m_composite);
        m_composite = 0;
        HandleCloseSafe(model);
        return;
    }
    // The default role follows this preview to its new composite, since the old one has just been
    // closed.
    if (g_default == this) CpsSetDefaultComposite(m_composite);
    if (m_model) {
        // The new figure continues the animation where the old one was.
        if (m_attached) {
            // The attached model is dropped, not moved to the new figure; the owner has to attach
            // it again.
            ModelDetach(m_model, ModelGetAttachKey(m_attached), m_attached);
            HandleCloseSafe(m_attached);
        }
        HandleClose(m_model);
        m_model = model;
        // PlayAnimationRow sets m_time to 0, so the time is saved around it and the new model is
        // then advanced by that amount in one step: 1.2 s into the old animation, it starts at 1.2
        // s.
        f32 time = m_time;
        PlayAnimationRow(UI_CH_MODEL_IDLE_ROW, MDL_PLAY_NO_BLEND);
        m_time = time;
        ModelUpdate(m_model, nullptr, m_time, 0);
    } else {
        m_model = model;
        PlayAnimationRow(UI_CH_MODEL_IDLE_ROW, 0);
    }
    ModelSetPositionForward(m_model, &m_position.x, &m_forward.x);
    // Update sends the opacity only while a fade is running, so a new model at a steady 0.5 would
    // never receive its 128 (127.5 rounded) without this.
    if (m_opacity != 1) ModelSetOpacity(m_model, (u32)lroundf(m_opacity * 255));
    CloseHeld();
}

void UiChModel::SetStarterItems(u32 campaign, u32 colour) {
    m_campaign = campaign;
    // A figure that could not be built (a summary naming no buildable race, composite data
    // still missing) has nothing to wear.
    if (!m_composite) return;
    CpsRemoveAllItems(m_composite);
    // Counts the offered colours up to the first zero or the eighth, noting whether the requested
    // one is among them. If not, one of those counted is drawn; with none offered the colour
    // becomes 0.
    u32 offered = 0;
    bool found = false;
    while (offered < STARTER_COLOURS && ConstDyeCreationColor(offered)) {
        if (ConstDyeCreationColor(offered) == colour) found = true;
        offered++;
    }
    if (!found) colour = offered ? ConstDyeCreationColor(RandomU32() % offered) : 0;
    // Stored before the campaign and profession checks, so StarterColour reports it even when
    // nothing is put on.
    m_starterColour = colour;
    if (campaign < 1 || campaign > 5) {
        LogPrintf(2, "UiChModel: no starter items for campaign %u", campaign);
        return;
    }
    u32 profession = ChCliUnpackCharField(3, m_appearance);
    if (profession > 10) {
        LogPrintf(2, "UiChModel: no starter items for profession %u", profession);
        return;
    }
    for (u32 slot = 0; slot < STARTER_SLOTS; slot++) {
        u32 extra = 0;
        u32 item = ConstItemGetGrid(campaign, profession, slot, &extra);
        if (item) CpsSetItem(m_composite, item, colour, extra);
    }
}

void UiChModel::SetItem(u32 itemId, u32 colour, u32 extra) {
    if (!m_composite) {
        EdAssertFail("composite", kSrc, ED_LINE(140));
        return;
    }
    CpsSetItem(m_composite, itemId, colour, extra);
}

// Counts item 0 and calls made without a figure too, so ItemCount tells how many items were handed
// over, not how many are worn.
void UiChModel::PutOnItem(u32 itemId, u32 colour) {
    m_itemCount++;
    if (m_composite && itemId) CpsSetItem(m_composite, itemId, colour, 0);
}

// The equipment ids recorded by EquipItem are not cleared here.
void UiChModel::ClearItems() {
    m_itemCount = 0;
    if (m_composite) CpsRemoveAllItems(m_composite);
}

void UiChModel::EquipItem(u32 itemId, u32 slot) {
    if (!m_composite || !m_model || slot >= UI_CH_MODEL_SLOTS) {
        EdAssertFail("composite && model && slot < 9", kSrc, ED_LINE(170));
        return;
    }
    m_equipment[slot] = itemId;
    if (g_equip) g_equip(m_composite, m_model, m_equipment, nullptr, slot, 0);
}

void UiChModel::AttachModelFile(u32 fileId) {
    if (m_attached) {
        EdAssertFail("!attached", kSrc, ED_LINE(158));
        return;
    }
    if (!m_model) return;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    const f32 origin[3] = {0, 0, 0};
    HModel attached = ModelCreate(name, origin, 0, nullptr);
    if (!ModelIsValid(attached)) {
        HandleCloseSafe(attached);
        return;
    }
    m_attached = attached;
    ModelAttach(m_model, ModelGetAttachKey(m_attached), m_attached, 0);
}

// A null list or a count of 0 leaves the row empty. The sequence already playing is unaffected
// until the row is next played.
void UiChModel::SetAnimationRow(u32 row, u32 count, const u32* ids) {
    if (row >= UI_CH_MODEL_ROWS) {
        EdAssertFail("row < 7", kSrc, ED_LINE(182));
        return;
    }
    m_rows[row].Truncate(0);
    for (u32 i = 0; ids && i < count; i++) m_rows[row].Add(ids[i]);
}

void UiChModel::PlayAnimationRow(u32 row, u32 playFlags) {
    if (!m_composite || !m_model || row >= UI_CH_MODEL_ROWS) {
        EdAssertFail("composite && row < 7", kSrc, ED_LINE(191));
        return;
    }
    u32 id;
    if (m_rows[row].count) {
        id = m_rows[row].data[RandomU32() % m_rows[row].count];
    } else {
        if (!m_rows[UI_CH_MODEL_IDLE_ROW].count) {
            EdAssertFail("idle row", kSrc, ED_LINE(199));
            return;
        }
        id = m_rows[UI_CH_MODEL_IDLE_ROW].data[0];
    }
    u32 count = 0, first = 0;
    ModelFindSequence(m_model, id, &count, &first);
    // An id can match a run of sequences: with first 12 and count 3, one of 12 to 14 is played. No
    // match plays sequence 0.
    m_sequence = count ? first + RandomU32() % count : 0;
    u32 info[3] = {0, 0, 0};
    ModelGetSequenceInfo(m_model, m_sequence, info);
    // The duration arrives as the bits of a float in an integer word, so it is copied bytewise; a
    // cast would convert the number instead.
    memcpy(&m_duration, &info[1], 4);
    m_time = 0;
    ModelPlaySequenceIndex(m_model, m_sequence, playFlags);
}

// SetHighlight only stores the wish; this carries it to the model. SetAppearanceWord does not call
// it, so call it again after a rebuild.
void UiChModel::ApplyHighlight() {
    if (!m_model) return;
    if (m_highlight) ModelAddEffect(m_model, UI_CH_MODEL_HIGHLIGHT_EFFECT);
    else ModelRemoveEffect(m_model, UI_CH_MODEL_HIGHLIGHT_EFFECT);
}

void UiChModel::MakeDefault() {
    CpsSetDefaultComposite(m_composite);
    g_default = m_composite ? this : nullptr;
}

// A 0.05 s frame moves the opacity by 0.2. Clamping lands it exactly on the target, which is what
// ends the fade in Update's inequality test. The caller makes sure there is a model.
void UiChModel::StepOpacity(float seconds) {
    f32 step = seconds * 4.0f;
    if (m_opacity < m_targetOpacity) {
        m_opacity += step;
        if (m_opacity > m_targetOpacity) m_opacity = m_targetOpacity;
    } else {
        m_opacity -= step;
        if (m_opacity < m_targetOpacity) m_opacity = m_targetOpacity;
    }
    ModelSetOpacity(m_model, (u32)lroundf(m_opacity * 255));
}

void UiChModel::Update(float seconds, Array<HGrModel>* drawList) {
    // Done before any early return, so last update's handles expire even when nothing new is
    // drawn.
    CloseHeld();
    if (!m_model) return;
    if (m_opacity != m_targetOpacity) StepOpacity(seconds);
    m_time += seconds;
    // A fully faded figure keeps its clock running but hands out no models, and a pending random
    // phase waits until it is visible.
    if (m_opacity == 0) return;
    if (m_flags & 1) {
        m_flags &= ~1u;
        // The draw is 0 to 49 hundredths of the duration: 25 in a 4 s sequence gives 1 s. That
        // replaces the frame's step, so the model jumps straight there, once per request.
        m_time = (f32)(RandomU32() % 50) * m_duration * 0.01f;
        seconds = m_time;
    }
    ModelUpdate(m_model, &m_held, seconds, 0);
    // Duplicating gives this object its own handles, which CloseHeld later closes.
    for (u32 i = 0; i < m_held.count; i++) m_held.data[i] = HandleDuplicate(m_held.data[i]);
    if (drawList) AppendDrawList(drawList);
}

void UiChModel::AppendDrawList(Array<HGrModel>* list) const {
    if (!list) {
        EdAssertFail("list", kSrc, ED_LINE(258));
        return;
    }
    // Handles are passed on without duplicating, so they remain this object's to close.
    for (u32 i = 0; i < m_held.count; i++) list->Add(m_held.data[i]);
}

void UiChModel::GetLinkPositions(u32 key, Array<GrVec3>* positions, Array<GrVec3>* directions) const {
    if (m_model && ModelIsValid(m_model)) ModelGetLinkPositions(m_model, key, positions, directions);
}

// Returns 1 as soon as there is a position; forward is left untouched if the link has no
// direction.
u32 UiChModel::GetLink(u32 key, Vec3* position, Vec3* forward) const {
    Array<GrVec3> positions, directions;
    GetLinkPositions(key, &positions, &directions);
    if (!positions.count) return 0;
    if (position) *position = Vec3{positions.data[0].x, positions.data[0].y, positions.data[0].z};
    if (forward && directions.count) *forward = Vec3{directions.data[0].x, directions.data[0].y, directions.data[0].z};
    return 1;
}

f32 UiChModel::GetScale() const { return m_model ? ModelGetScale(m_model) : 1.0f; }

void UiChModel::GetHeightRange(f32 range[2], f32* height) {
    range[0] = range[1] = 0;
    if (height) *height = 0;
    if (!m_composite || !m_model || !ModelIsValid(m_model) || !m_held.count) return;
    f32 shortest = 0, tallest = 0;
    // Tries both extreme heights on the live composite to obtain their factors, then restores the
    // real word before measuring. With a measured height of 2.1, scale 1.05 and factors 0.9 and
    // 1.1, the unscaled height is 2.0 and the range 1.8 to 2.2.
    CpsSetAppearance(m_composite, WithBodyHeight(m_appearance, -8), &shortest);
    CpsSetAppearance(m_composite, WithBodyHeight(m_appearance, 7), &tallest);
    CpsSetAppearance(m_composite, m_appearance, nullptr);
    // The figure's height is the vertical extent of its part boxes: the extent of their spheres
    // also counts the figure's width, and makes a broad figure twice as tall as it stands, which
    // puts the camera's framing and the height slider far above its head.
    f32 z[2] = {0, 0};
    GrBoundModelsHeightRange(1, &m_held.data[0], z);
    f32 h = z[1] > z[0] ? z[1] - z[0] : 0;
    if (height) *height = h;
    f32 scale = ModelGetScale(m_model);
    // Guards the division; the measured height has already been stored, while the range stays
    // zero.
    if (scale <= 0) return;
    range[0] = h / scale * shortest;
    range[1] = h / scale * tallest;
}

void UiChModel::GetHeights(float out[3]) { GetHeightRange(out, &out[2]); }
