// The page-state machine: links between numbered pages, checked when followed.
#include "Ui/UiInterfaceState.h"

#include "Base/Rtl/EdError.h"

namespace {

// Moves a current page along next and back links between numbered pages. Links start at -1, and
// setting one checks the page that holds it but not the target's range, which is checked when the
// link is followed. GoNext records the way back as it moves, and GoBack changes no link, so the
// same step forward can be taken again.
const char kUiInterfaceStateSrc[] = "UiInterfaceState";

void Fail(u32 line) { EdAssertFail("", kUiInterfaceStateSrc, line); }

}  // namespace

UiInterfaceState::UiInterfaceState(u32 count) {
    m_entries.ConstructSized(count);
    ClearLinks();
}

UiInterfaceState::UiInterfaceState(u32 count, i32 initial) : UiInterfaceState(count) { SetCurrent(initial); }

void UiInterfaceState::ClearLinks() {
    for (u32 i = 0; i < m_entries.count; i++) m_entries.data[i] = Entry{-1, -1};
}

// The cast turns -1 into 0xFFFFFFFF, so one comparison refuses both negative and too large
// numbers.
bool UiInterfaceState::IsValid(i32 index) const { return (u32)index < m_entries.count; }

UiInterfaceState::Entry* UiInterfaceState::EntryOf(i32 state) { return m_entries.At((u32)state); }
const UiInterfaceState::Entry* UiInterfaceState::EntryOf(i32 state) const { return m_entries.AtConst((u32)state); }

i32 UiInterfaceState::GetNextStateOf(i32 state) const {
    if (!IsValid(state)) Fail(ED_LINE(40));
    return EntryOf(state)->next;
}

i32 UiInterfaceState::GetNextState() const { return GetNextStateOf(m_current); }

i32 UiInterfaceState::GetBackStateOf(i32 state) const {
    if (!IsValid(state)) Fail(ED_LINE(50));
    return EntryOf(state)->back;
}

i32 UiInterfaceState::GetBackState() const { return GetBackStateOf(m_current); }

void UiInterfaceState::SetNextStateOf(i32 state, i32 target) {
    if (!IsValid(state)) Fail(ED_LINE(60));
    if (state == target) Fail(ED_LINE(61));
    EntryOf(state)->next = target;
}

void UiInterfaceState::SetNextState(i32 target) { SetNextStateOf(m_current, target); }

void UiInterfaceState::SetBackStateOf(i32 state, i32 target) {
    if (!IsValid(state)) Fail(ED_LINE(70));
    if (state == target) Fail(ED_LINE(71));
    EntryOf(state)->back = target;
}

void UiInterfaceState::SetCurrent(i32 state) {
    if (!IsValid(state)) Fail(ED_LINE(80));
    m_current = state;
}

i32 UiInterfaceState::GoNext() {
    i32 target = GetNextState();
    // Must run before the move, while m_current is still the page being left. From page 0 with
    // next 2, page 2 gets back link 0. An unset next of -1 fails the check in here.
    SetBackStateOf(target, m_current);
    SetCurrent(target);
    return m_current;
}

i32 UiInterfaceState::GoBack() {
    SetCurrent(GetBackState());
    return m_current;
}

// Puts the page in the current one's place in the chain. With 0 leading to 1, switching from 1 to
// 2 makes 0 lead to 2 and 2 go back to 0, while page 1 keeps its links.
u32 UiInterfaceState::SwitchTo(i32 state) {
    if (state == m_current) return 0;
    i32 back = GetBackState();
    if (IsValid(back)) SetNextStateOf(back, state);
    SetBackStateOf(state, back);
    m_current = state;
    return 1;
}
