// Person notes: names the game view reports about other players, gathered for two seconds so
// that several reports about one player could make one chat line. Each note is keyed by a kind
// (0 or 1) and a player's name and carries up to two further names.
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Gm/GmPerson.h"

namespace {

const char kSrc[] = "GmPerson";
const float kLifetime = 2.0f;

}  // namespace

struct GmPersonNote {
    u32 kind;
    float timeLeft;
    Array<wchar> names[3];  // the name, the second and the third; each zero-terminated
};

struct GmPersonList {
    Array<GmPersonNote*> notes;
};

namespace {

void SetText(Array<wchar>* text, const wchar* value) {
    const u32 n = StrLenW(value) + 1;
    text->Reserve(n, 0);
    text->count = 0;
    for (u32 i = 0; i < n; i++) text->Add(value[i]);
}

GmPersonList* Notes() {
    GmPersonList* list = GmContextExists() ? GmContextGet()->personNotes : nullptr;
    if (!list) EdAssertFail("s_personList", kSrc, ED_LINE(41));
    return list;
}

void FreeNote(GmPersonNote* note) {
    for (Array<wchar>& text : note->names) text.FreeStorage();
    note->~GmPersonNote();
    MemFree(note);
}

// The step a note takes as its time runs out: it says nothing (the chat line it was gathered
// for is not posted) and the note goes.
void Expire(GmPersonNote* note) {
    if (note->kind > 1) EdAssertFail("kind <= 1", kSrc, ED_LINE(53));
    if (note->timeLeft > 0) EdAssertFail("timeLeft <= 0", kSrc, ED_LINE(54));
    if (note->names[0].count < 2) EdAssertFail("name[0]", kSrc, ED_LINE(55));
    FreeNote(note);
}

void Check(u32 kind, const wchar* name) {
    if (kind > 1) EdAssertFail("kind <= 1", kSrc, ED_LINE(60));
    if (!name || !name[0]) EdAssertFail("name && name[0]", kSrc, ED_LINE(61));
}

void SetName(u32 kind, u32 which, const wchar* text, const wchar* name) {
    if (!text) EdAssertFail("text", kSrc, ED_LINE(65));
    SetText(&GmPersonGet(kind, name)->names[which], text);
}

}  // namespace

void GmPersonListCreate(GmContext* context) {
    if (context->personNotes) EdAssertFail("!s_personList", kSrc, ED_LINE(72));
    GmPersonList* list = new (MemAlloc(sizeof(GmPersonList), 0, kSrc, ED_LINE(73))) GmPersonList();
    list->notes.InitGrow16();
    context->personNotes = list;
}

void GmPersonListClear(GmContext* context) {
    GmPersonList* list = context->personNotes;
    if (!list) EdAssertFail("s_personList", kSrc, ED_LINE(80));
    for (u32 i = 0; i < list->notes.count; i++) FreeNote(list->notes.data[i]);
    list->notes.count = 0;
}

void GmPersonListFree(GmContext* context) {
    if (!context->personNotes) return;
    GmPersonListClear(context);
    context->personNotes->notes.FreeStorage();
    context->personNotes->~GmPersonList();
    MemFree(context->personNotes);
    context->personNotes = nullptr;
}

GmPersonNote* GmPersonFind(u32 kind, const wchar* name) {
    Check(kind, name);
    GmPersonList* list = Notes();
    for (u32 i = 0; i < list->notes.count; i++) {
        GmPersonNote* note = list->notes.data[i];
        if (note->kind == kind && StrCmpIW(note->names[0].data, name) == 0) return note;
    }
    return nullptr;
}

GmPersonNote* GmPersonGet(u32 kind, const wchar* name) {
    if (GmPersonNote* found = GmPersonFind(kind, name)) return found;
    GmPersonNote* note = new (MemAlloc(sizeof(GmPersonNote), 0, kSrc, ED_LINE(105))) GmPersonNote();
    note->kind = kind;
    note->timeLeft = kLifetime;
    for (Array<wchar>& text : note->names) {
        text.InitGrow128();
        SetText(&text, u"");
    }
    SetText(&note->names[0], name);
    Notes()->notes.Add(note);
    return note;
}

void GmPersonSetSecond(u32 kind, const wchar* text, const wchar* name) { SetName(kind, 1, text, name); }
void GmPersonSetThird(u32 kind, const wchar* text, const wchar* name) { SetName(kind, 2, text, name); }

void GmPersonTick(float seconds) {
    GmPersonList* list = Notes();
    u32 kept = 0;
    for (u32 i = 0; i < list->notes.count; i++) {
        GmPersonNote* note = list->notes.data[i];
        note->timeLeft -= seconds;
        if (note->timeLeft > 0) list->notes.data[kept++] = note;
        else Expire(note);
    }
    list->notes.count = kept;
}

u32 GmPersonNoteKind(const GmPersonNote* note) { return note->kind; }
float GmPersonNoteTimeLeft(const GmPersonNote* note) { return note->timeLeft; }
const wchar* GmPersonNoteName(const GmPersonNote* note, u32 which) {
    if (which > 2) EdAssertFail("which <= 2", kSrc, ED_LINE(135));
    return note->names[which].data;
}
u32 GmPersonCount() { return Notes()->notes.count; }
