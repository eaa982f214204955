// The page-state machine of screens that the user walks through page by page: for each
// page (state) the page that Next leads to and the page that Back returns to, so that a
// screen can branch forward and still walk back along the road actually taken. It holds
// numbers only; the screen shows and hides its frames by the current state.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

class CtlInterfaceState {
public:
    explicit CtlInterfaceState(u32 count);
    CtlInterfaceState(u32 count, i32 initial);
    CtlInterfaceState(const CtlInterfaceState&) = delete;
    CtlInterfaceState& operator=(const CtlInterfaceState&) = delete;

    // Every next and back link becomes -1; the current state stays.
    void ClearLinks();
    // Whether the index, taken as unsigned, is below the state count (-1 never is).
    bool IsValid(i32 index) const;
    i32 GetCurrent() const { return m_current; }

    i32 GetNextStateOf(i32 state) const;
    i32 GetNextState() const;
    i32 GetBackStateOf(i32 state) const;
    i32 GetBackState() const;
    // A link of -1 is none; a state never links to itself.
    void SetNextStateOf(i32 state, i32 target);
    void SetNextState(i32 target);
    void SetBackStateOf(i32 state, i32 target);
    void SetCurrent(i32 state);

    // Follows the next link; the target remembers where it was entered from.
    i32 GoNext();
    // Returns along the back link; the forward link is kept.
    i32 GoBack();
    // Replaces the current page by another without lengthening the road back: the page
    // before it now leads to the new one, which inherits the back link. 0 when the state was
    // current already.
    u32 SwitchTo(i32 state);

private:
    struct Entry {
        i32 next;
        i32 back;
    };
    Entry* EntryOf(i32 state);
    const Entry* EntryOf(i32 state) const;

    i32 m_current = -1;
    Array<Entry> m_entries;
};
