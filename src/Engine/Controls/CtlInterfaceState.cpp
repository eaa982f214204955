// The page-state machine: links between numbered pages, checked when followed.
#include "Engine/Controls/CtlInterfaceState.h"

#include "Base/Rtl/EdError.h"

namespace {

// Keeps a next and a back link for each page and moves the current page along them. Links start at
// -1 and are checked when they are read or followed, so a page can be left unlinked until the
// user's choice is known. The moves use the current page as their starting point, so a valid one
// must be set first.
const char kStateSrc[] = "UiInterfaceState";

void Fail(u32 line) { EdAssertFail("", kStateSrc, line); }

}  // namespace

CtlInterfaceState::CtlInterfaceState(u32 count) {
    m_entries.ConstructSized(count);
    ClearLinks();
}

CtlInterfaceState::CtlInterfaceState(u32 count, i32 initial) : CtlInterfaceState(count) { SetCurrent(initial); }

void CtlInterfaceState::ClearLinks() {
    for (u32 i = 0; i < m_entries.count; i++) m_entries.data[i] = Entry{-1, -1};
}

bool CtlInterfaceState::IsValid(i32 index) const { return (u32)index < m_entries.count; }

CtlInterfaceState::Entry* CtlInterfaceState::EntryOf(i32 state) { return m_entries.At((u32)state); }
const CtlInterfaceState::Entry* CtlInterfaceState::EntryOf(i32 state) const { return m_entries.AtConst((u32)state); }

i32 CtlInterfaceState::GetNextStateOf(i32 state) const {
    if (!IsValid(state)) Fail(ED_LINE(40));
    return EntryOf(state)->next;
}

i32 CtlInterfaceState::GetNextState() const { return GetNextStateOf(m_current); }

i32 CtlInterfaceState::GetBackStateOf(i32 state) const {
    if (!IsValid(state)) Fail(ED_LINE(50));
    return EntryOf(state)->back;
}

i32 CtlInterfaceState::GetBackState() const { return GetBackStateOf(m_current); }

void CtlInterfaceState::SetNextStateOf(i32 state, i32 target) {
    if (!IsValid(state)) Fail(ED_LINE(60));
    if (state == target) Fail(ED_LINE(61));
    // The target's range is not checked here, which lets -1 clear a link; a bad target is caught
    // when GoNext or GoBack follows it.
    EntryOf(state)->next = target;
}

void CtlInterfaceState::SetNextState(i32 target) { SetNextStateOf(m_current, target); }

void CtlInterfaceState::SetBackStateOf(i32 state, i32 target) {
    if (!IsValid(state)) Fail(ED_LINE(70));
    if (state == target) Fail(ED_LINE(71));
    EntryOf(state)->back = target;
}

void CtlInterfaceState::SetCurrent(i32 state) {
    if (!IsValid(state)) Fail(ED_LINE(80));
    m_current = state;
}

i32 CtlInterfaceState::GoNext() {
    i32 target = GetNextState();
    // Must come before SetCurrent, while m_current still names the page being left. It also
    // asserts on a target of -1.
    SetBackStateOf(target, m_current);
    SetCurrent(target);
    return m_current;
}

i32 CtlInterfaceState::GoBack() {
    // On a page with no back link the -1 fails the range check in SetCurrent.
    SetCurrent(GetBackState());
    return m_current;
}

u32 CtlInterfaceState::SwitchTo(i32 state) {
    if (state == m_current) return 0;
    // Example: page 0 led to 1, and 1 is switched to 2. Page 0 now leads to 2, and 2 goes back to
    // 0. With a back link of -1 only the new page's link is written. Switching to the back page
    // itself trips the self-link check.
    i32 back = GetBackState();
    if (IsValid(back)) SetNextStateOf(back, state);
    SetBackStateOf(state, back);
    m_current = state;
    return 1;
}
