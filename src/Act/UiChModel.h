// A character's model on the account screens, reference counted: a composite player figure
// built from the packed character word, dressed with the character's items, playing a random
// idle animation and fading in and out. The pre-game stage, the selector strip's portraits and
// character creation draw the graphics models each update hands out; placement, camera and
// framing belong to them.
#pragma once
#include "Av/Cps.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"
#include "Mdl/Mdl.h"

class UiChSummary;

// The interface's equip call (composite, model, item ids of slots 0-8, dye words or none, slot,
// flags): dresses one equipment slot of a preview, the weapon pair together. The interface
// registers it at start; until then an equipped item is only recorded.
typedef void (*UiChModelEquipFn)(HComposite composite, HModel model, const u32* items, const u32* dyes, u32 slot,
                                 u32 flags);
void UiChModelSetEquipCall(UiChModelEquipFn call);

enum : u32 {
    UI_CH_MODEL_ROWS = 7,
    UI_CH_MODEL_IDLE_ROW = 1,
    UI_CH_MODEL_SLOTS = 9,
    UI_CH_MODEL_HIGHLIGHT_EFFECT = 4,
};

class UiChModel {
public:
    // A new model with one reference.
    static UiChModel* Create();
    void AddRef() { m_refs++; }
    // Drops one reference; the last one destroys the model.
    void Release();
    u32 RefCount() const { return m_refs; }

    // ---- the figure ----
    // Stores position and forward direction (flags: the owner's placement flags) and places
    // the figure there.
    void SetPlacement(const Vec3& position, const Vec3& forward, u32 flags);
    // The appearance of a summary; none closes the figure (nothing is drawn).
    void SetAppearance(const UiChSummary* summary);
    // Builds the figure of the packed character word, or changes it in place when the
    // composite can; a rebuild keeps the idle animation's phase.
    void SetAppearanceWord(u32 word);
    // The placeholder look of a character whose items are still downloading: the default items
    // of the campaign (1-5) and the figure's profession, dyed in the colour when creation offers
    // it, else in one of the offered colours at random. Without a figure only the campaign is
    // kept (nothing is worn).
    void SetStarterItems(u32 campaign, u32 colour);
    // Puts on a composite item (extra nonzero: the colour is a dye); needs the figure.
    void SetItem(u32 itemId, u32 colour, u32 extra);
    // Puts on an item when the figure exists, and counts it either way.
    void PutOnItem(u32 itemId, u32 colour);
    void ClearItems();
    // Puts the item (0 none) in an equipment slot 0-8 through the equip call the interface
    // registered; needs the figure.
    void EquipItem(u32 itemId, u32 slot);
    // Attaches the model file of an archive id at its own attach key (one at a time).
    void AttachModelFile(u32 fileId);

    // ---- animation ----
    // Replaces the candidate sequence ids of a row 0-6.
    void SetAnimationRow(u32 row, u32 count, const u32* ids);
    // Plays a random sequence of the row (an empty row plays row 1's first id).
    void PlayAnimationRow(u32 row, u32 playFlags);
    // The next update starts the animation at a random point in its first 49 %.
    void RandomizePhase() { m_flags |= 1; }

    // ---- look ----
    void SetHighlight(u32 on) { m_highlight = on; }
    void ApplyHighlight();
    // Fades toward the opacity (0-1) at a full fade per 0.25 s.
    void SetTargetOpacity(f32 opacity) { m_targetOpacity = opacity; }
    f32 TargetOpacity() const { return m_targetOpacity; }
    f32 CurrentOpacity() const { return m_opacity; }
    // Makes this figure's composite the default one of the composites.
    void MakeDefault();

    // ---- per frame ----
    // Steps fade and animation and refills the held draw list; appends its handles to the
    // optional out list (they stay valid until the next update).
    void Update(float seconds, Array<HGrModel>* drawList);
    // The held handles of the last update.
    void AppendDrawList(Array<HGrModel>* list) const;
    // What the pre-game stage draws of the selected character: the figure's handles.
    void AppendEffectModels(Array<HGrModel>* list) const { AppendDrawList(list); }

    // ---- measures ----
    // The positions and directions of a link of the figure (nothing without one).
    void GetLinkPositions(u32 key, Array<GrVec3>* positions, Array<GrVec3>* directions) const;
    // 1 and the first position and direction of a link, 0 when the figure has none.
    u32 GetLink(u32 key, Vec3* position, Vec3* forward) const;
    f32 GetScale() const;
    // The figure's height at the shortest and the tallest body height, and its measured
    // height now (optional); zeros before the figure has been updated once.
    void GetHeightRange(f32 range[2], f32* height);
    // {height at the shortest body, at the tallest, measured now}.
    void GetHeights(float out[3]);

    u32 ItemCount() const { return m_itemCount; }
    u32 HasAppearance() const { return m_composite != 0; }
    u32 Appearance() const { return m_appearance; }
    u32 CampaignLook() const { return m_campaign; }
    // The dye colour of the last starter look (0 before one).
    u32 StarterColour() const { return m_starterColour; }
    u32 Equipped(u32 slot) const { return slot < UI_CH_MODEL_SLOTS ? m_equipment[slot] : 0; }
    Vec3 Position() const { return m_position; }
    HComposite Composite() const { return m_composite; }
    HModel Model() const { return m_model; }
    u32 CurrentSequence() const { return m_sequence; }
    f32 AnimationTime() const { return m_time; }
    f32 SequenceDuration() const { return m_duration; }

private:
    UiChModel();
    ~UiChModel();
    void Reset();
    // Closes composite, figure, attached model and held handles.
    void Unload();
    void CloseHeld();
    void StepOpacity(float seconds);

    u32 m_refs = 1;
    u32 m_appearance = 0;
    HComposite m_composite = 0;
    u32 m_flags = 0;
    Vec3 m_forward{0, 1, 0};
    Array<HGrModel> m_held;
    u32 m_highlight = 0;
    u32 m_equipment[UI_CH_MODEL_SLOTS] = {};
    HModel m_attached = 0;
    HModel m_model = 0;
    f32 m_targetOpacity = 1;
    f32 m_opacity = 1;
    Vec3 m_position{0, 0, 0};
    Array<u32> m_rows[UI_CH_MODEL_ROWS];
    f32 m_time = 0;
    f32 m_duration = 0;
    u32 m_sequence = 0;
    u32 m_placementFlags = 0;
    u32 m_campaign = 1;
    u32 m_starterColour = 0;
    u32 m_itemCount = 0;
};
