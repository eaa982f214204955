// Form files and named layouts: the design size of each form and, per control, its design
// rectangle, anchors and minimum size, matched to a window's children by name or child id.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Fr/FrInt.h"

#undef FR_FAIL  // defined by each file with its own name
#define FR_FAIL() EdAssertFail("", "FrForm", __LINE__)

namespace {

enum : u32 {
    A_BOTTOM = 0x1,
    A_LEFT = 0x2,
    A_RIGHT = 0x4,
    A_TOP = 0x8,
    A_SCREEN = 0x10,
    // Marks a key that is a child id rather than a name hash; FrDefineLayout sets it and
    // FrApplyLayout picks the lookup by it.
    A_BY_ID = 0x80000000u,
};

// The controls of a form are the run of count entries in g_controls that starts at first.
struct Form {
    u32 hash;
    u16 w, h;
    u16 first;
    u16 count;
};

// Position and size are in the coordinates of the form's design size. The form is kept as a hash,
// not a pointer, because inserting into the sorted g_forms moves its elements. A width or height
// of 0 is left at 0 by FrFormSize, whatever the anchors.
struct Control {
    u32 key;
    u32 form;
    u32 flags;
    i16 x, y;
    u16 w, h;
    u16 minW, minH;
};

std::vector<Form> g_forms;  // sorted by hash
// Frames remember their control as an index into this list (formIndex), so entries of an inserted
// form must keep their place; new ones go at the end.
std::vector<Control> g_controls;

// Binary search, so it relies on g_forms staying sorted. The pointer holds until the next insert
// or reset.
Form* FindForm(u32 hash) {
    auto it = std::lower_bound(g_forms.begin(), g_forms.end(), hash, [](const Form& f, u32 h) { return f.hash < h; });
    return it != g_forms.end() && it->hash == hash ? &*it : nullptr;
}

// Inserts at the sorted position without looking for a duplicate; callers first check with
// FindForm that the hash is new.
Form* InsertForm(const Form& form) {
    auto it =
        std::lower_bound(g_forms.begin(), g_forms.end(), form.hash, [](const Form& f, u32 h) { return f.hash < h; });
    return &*g_forms.insert(it, form);
}

// Case does not matter and unknown letters are skipped: "LR" gives 0x6 and "ts" gives 0x18. Null
// or empty text gives 0, which FrFormPos treats as centred on both axes.
u32 Anchors(const wchar* text) {
    u32 flags = 0;
    for (const wchar* p = text; p && *p; p++) {
        switch (*p) {
        case 'B':
        case 'b': flags |= A_BOTTOM; break;
        case 'L':
        case 'l': flags |= A_LEFT; break;
        case 'R':
        case 'r': flags |= A_RIGHT; break;
        case 'T':
        case 't': flags |= A_TOP; break;
        case 'S':
        case 's': flags |= A_SCREEN; break;
        default: break;
        }
    }
    return flags;
}

// Null when the frame has no control: a negative formIndex, or one past the end of the list, as
// after FrFormsReset.
const Control* ControlOf(FrameRecord* r) {
    if (r->formIndex < 0 || (size_t)r->formIndex >= g_controls.size()) return nullptr;
    return &g_controls[r->formIndex];
}

const Form* FormOfControl(const Control* c) {
    Form* f = FindForm(c->form);
    if (!f) FR_FAIL();
    return f;
}

bool IsDefSize(const wchar* key) { return ProfileValue::Equals(key, u"DefSize"); }

// A form's first control and its control count are 16-bit fields: a form whose controls
// would not fit them is refused, rather than applying some other form's controls.
bool FitsFormFields(u32 first, u32 count) { return first <= 0xFFFF && count <= 0xFFFF; }

void LogTooManyControls(const wchar* form, u32 first, u32 count) {
    LogPrintfW(2, u"Frame: Form '%s' is ignored: its %u controls from index %u do not fit in 16 bits.", form, count,
               first);
}

}  // namespace

void FrLoadForms(const wchar* path) {
    if (!path) FR_FAIL();
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        u32 stream = 0;
        u32 id = FileParseIdName(path, &stream);
        if (id) LogPrintf(2, "Frame: Failed to load form file %#08x", id);
        else LogPrintfW(2, u"Frame: Failed to load form file %s", path);
        HandleClose(profile);
        return;
    }
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const wchar* section = ProfileNextSection(sections)) {
        u32 hash = StrHashIW(section);
        // The first form with a given hash wins; a later section is skipped whole.
        if (FindForm(hash)) {
            LogPrintfW(2, u"Frame: Form '%s' hashes to same value as an existing form.", section);
            continue;
        }
        // The cast can cut the first index short, but FitsFormFields tests the full value below
        // before the form is inserted.
        Form form{hash, (u16)ProfileGetUInt(profile, section, u"DefSize", 0, 0),
                  (u16)ProfileGetUInt(profile, section, u"DefSize", 0, 1), (u16)g_controls.size(), 0};
        std::unordered_set<u32> keysSeen;
        size_t firstControl = g_controls.size();
        HProfKeyEnum keys = ProfileEnumKeys(profile, section);
        while (const wchar* key = ProfileNextKey(keys)) {
            // The design size sits in the same section as the controls and must not be read as
            // one.
            if (IsDefSize(key)) continue;
            u32 keyHash = StrHashIW(key);
            if (!keysSeen.insert(keyHash).second) {
                LogPrintfW(2,
                           u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the "
                           u"same section.",
                           key, section);
                continue;
            }
            // Fields 0 to 3 of the value are x, y, width and height, field 4 is the anchor
            // letters, and 5 and 6 are the minimum size. Missing fields count as 0 or no anchors.
            Control c{keyHash,
                      hash,
                      Anchors(ProfileGetString(profile, section, key, u"", 4)),
                      (i16)ProfileGetInt(profile, section, key, 0, 0),
                      (i16)ProfileGetInt(profile, section, key, 0, 1),
                      (u16)ProfileGetUInt(profile, section, key, 0, 2),
                      (u16)ProfileGetUInt(profile, section, key, 0, 3),
                      (u16)ProfileGetUInt(profile, section, key, 0, 5),
                      (u16)ProfileGetUInt(profile, section, key, 0, 6)};
            // Any horizontal anchoring but left alone makes the result depend on the form's width,
            // and likewise for top and the height. The control is kept after the warning.
            if (!(c.flags & A_SCREEN)) {
                if ((c.flags & (A_LEFT | A_RIGHT)) != A_LEFT && form.w == 0)
                    LogPrintfW(2, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", key, section);
                if ((c.flags & (A_TOP | A_BOTTOM)) != A_TOP && form.h == 0)
                    LogPrintfW(2, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", key,
                               section);
            }
            g_controls.push_back(c);
        }
        HandleClose(keys);
        u32 count = (u32)(g_controls.size() - firstControl);
        if (!FitsFormFields((u32)firstControl, count)) {
            LogTooManyControls(section, (u32)firstControl, count);
            // Drops the refused form's controls again, so that the list holds no entries without a
            // form.
            g_controls.resize(firstControl);
            continue;
        }
        form.count = (u16)count;
        InsertForm(form);
    }
    HandleClose(sections);
    HandleClose(profile);
}

// Ties the children that exist now to the form's controls; a child created later is matched only
// by another call. Frame 0 means the root. Returns the index after the form's last control, or 0
// for an unknown name, which leaves the frame unchanged.
u32 FrApplyLayout(HFrame frame, const wchar* name) {
    if (!name) FR_FAIL();
    FrameRecord* r = frame ? FrResolve(frame) : FrGetRoot();
    Form* form = FindForm(StrHashIW(name));
    if (!form) return 0;
    r->formHash = (i32)form->hash;
    // The end may exceed 16 bits: first 65000 with count 1000 gives 66000.
    u32 first = form->first, end = (u32)form->first + form->count;
    for (u32 i = first; i < end && i < g_controls.size(); i++) {
        const Control& c = g_controls[i];
        FrameRecord* child = nullptr;
        if (c.flags & A_BY_ID) {
            HFrame h = FrGetChild(r->handle, c.key);
            child = h ? FrResolve(h) : nullptr;
        } else {
            child = FrFindChildByNameHash(r, c.key);
        }
        if (!child) continue;
        // Children the form does not mention keep the formIndex they had.
        child->formIndex = (i32)i;
        FrRectQueue(child);
    }
    return end;
}

// Defines the layout on the first call and applies it on each one. If the name's hash is already
// known, the design size and rows passed in are ignored and the existing form is used.
u32 FrDefineLayout(HFrame frame, const wchar* name, const FrIntSize* design, u32 count, const u32 (*controls)[8]) {
    if (!name || !count || !controls) FR_FAIL();
    u32 hash = StrHashIW(name);
    if (!FindForm(hash)) {
        if (!FitsFormFields((u32)g_controls.size(), count)) {
            LogTooManyControls(name, (u32)g_controls.size(), count);
            return 0;
        }
        Form form{hash, (u16)design->w, (u16)design->h, (u16)g_controls.size(), (u16)count};
        for (u32 i = 0; i < count; i++) {
            // A row holds child id, x, y, width, height, anchor flags, minimum width and minimum
            // height.
            const u32* v = controls[i];
            g_controls.push_back(
                Control{v[0], hash, v[5] | A_BY_ID, (i16)v[1], (i16)v[2], (u16)v[3], (u16)v[4], (u16)v[6], (u16)v[7]});
        }
        InsertForm(form);
    }
    return FrApplyLayout(frame, name);
}

u32 FrFormHasControl(FrameRecord* r) { return ControlOf(r) != nullptr; }

FrSize FrFormDefaultSize(FrameRecord* r) {
    // -1 means no layout was applied. With any other hash the form must still exist, or the call
    // fails.
    if (r->formHash == -1) return FrSize{0, 0};
    Form* f = FindForm((u32)r->formHash);
    if (!f) FR_FAIL();
    return FrSize{(float)f->w, (float)f->h};
}

FrSize FrFormMinSize(FrameRecord* r) {
    const Control* c = ControlOf(r);
    return c ? FrSize{(float)c->minW, (float)c->minH} : FrSize{0, 0};
}

namespace {
// A screen-anchored control is laid out against the rounded screen extent instead of its parent.
FrSize ParentSizeFor(const Control* c, FrSize parent) {
    if (!(c->flags & A_SCREEN)) return parent;
    FrSize e;
    FrGetScreenExtent(&e);
    return FrSize{std::round(e.w), std::round(e.h)};
}
}  // namespace

// Anchored to both sides, a control takes up the whole difference between parent and design size.
// With width 100 in a form of 400, a parent of 500 gives 200, and one of 250 gives -50, raised to
// 1.
FrSize FrFormSize(FrameRecord* r, FrSize parent) {
    const Control* c = ControlOf(r);
    if (!c) return FrSize{0, 0};
    const Form* f = FormOfControl(c);
    FrSize P = ParentSizeFor(c, parent);
    i32 w = c->w, h = c->h;
    if (w != 0 && (c->flags & (A_LEFT | A_RIGHT)) == (A_LEFT | A_RIGHT)) w = std::max(1, w + (i32)P.w - f->w);
    if (h != 0 && (c->flags & (A_TOP | A_BOTTOM)) == (A_TOP | A_BOTTOM)) h = std::max(1, h + (i32)P.h - f->h);
    return FrSize{(float)w, (float)h};
}

// Takes the final size, which may differ from the design size, so that a right or bottom anchor
// keeps its gap to the edge.
FrPoint FrFormPos(FrameRecord* r, FrPoint parentOrigin, FrSize parent, FrSize size) {
    const Control* c = ControlOf(r);
    if (!c) return FrPoint{0, 0};
    const Form* f = FormOfControl(c);
    FrSize Pf = ParentSizeFor(c, parent);
    i32 Pw = (i32)Pf.w, Ph = (i32)Pf.h, Fw = (i32)size.w, Fh = (i32)size.h;
    // Rounds down for negative values too: -3 gives -2, where integer division would give -1.
    auto half = [](i32 v) { return (i32)std::floor(v / 2.0); };
    i32 x, y;
    // Left wins over right, since with both set the stretch is already in the size. Right only,
    // with x 290 and width 100 in a form of 400: a parent of 500 gives 390, keeping the gap of 10.
    // With neither, the offset between the two centres is kept.
    if (c->flags & A_LEFT) x = c->x;
    else if (c->flags & A_RIGHT) x = Pw + c->x + c->w - f->w - Fw;
    else x = half(c->w) + c->x + half(Pw) - half(f->w) - half(Fw);
    if (c->flags & A_TOP) y = c->y;
    else if (c->flags & A_BOTTOM) y = Ph + c->y + c->h - f->h - Fh;
    else y = half(c->h) + c->y + half(Ph) - half(f->h) - half(Fh);
    // The position so far is in screen coordinates; subtracting the parent's origin makes it
    // relative to the parent, so x 50 under a parent at 200 becomes -150.
    if (c->flags & A_SCREEN) {
        x -= (i32)parentOrigin.x;
        y -= (i32)parentOrigin.y;
    }
    return FrPoint{(float)x, (float)y};
}

// Frames are not touched. One that still holds a form hash makes FrFormDefaultSize fail until that
// form is defined again.
void FrFormsReset() {
    g_forms.clear();
    g_controls.clear();
}
