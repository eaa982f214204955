// The shared request thunks: one call shape per function, the receiving control gives the
// request its meaning.
#include "Engine/Controls/Ctl.h"

namespace {

// The public functions fix a message number and, apart from the two Ref forms, go through a helper
// that packs the arguments and picks the result. Plain, Value and Pair return what FrSendMsg
// returns, while the reading helpers drop that and return the word the control filled in. A number
// has no meaning of its own: the message box sends 71 to its check box to set the state, while the
// tabbed page control takes 71 as a request to disable a tab.
inline void* V(uintptr_t value) { return (void*)value; }

u32 Plain(HFrame f, u32 m) { return FrSendMsg(f, m, nullptr, nullptr); }
u32 Value(HFrame f, u32 m, uintptr_t v) { return FrSendMsg(f, m, V(v), nullptr); }
u32 Read(HFrame f, u32 m) {
    u32 word;  // not preset: only controls that always answer are read this way
    FrSendMsg(f, m, nullptr, &word);
    return word;
}
// A control that ignores the request leaves the preset 0, so no answer and an answer of 0 look the
// same here.
u32 Read0(HFrame f, u32 m) {
    u32 word = 0;
    FrSendMsg(f, m, nullptr, &word);
    return word;
}
// The value goes out through in and the answer comes back through out. word has no preset, so the
// control must write it whenever it is asked this way.
u32 ValueRead(HFrame f, u32 m, uintptr_t v) {
    u32 word;
    FrSendMsg(f, m, V(v), &word);
    return word;
}
// The control writes its answer through the in pointer; out is null, so a control that answers
// through out cannot be read with this.
u32 ReadIn(HFrame f, u32 m) {
    u32 word = 0;
    FrSendMsg(f, m, &word, nullptr);
    return word;
}
// The control receives the address of two pointer-sized words, so on a 64-bit build b sits 8 bytes
// in, not 4. The array is gone once this returns, so a control must copy what it wants to keep.
u32 Pair(HFrame f, u32 m, uintptr_t a, uintptr_t b) {
    uintptr_t pair[2] = {a, b};
    return FrSendMsg(f, m, pair, nullptr);
}

}  // namespace

u32 CtlSendMsg70(HFrame f) { return Plain(f, 70); }
u32 CtlSendMsg70Get0(HFrame f) { return Read0(f, 70); }
u32 CtlSendMsg71Get(HFrame f) { return Read(f, 71); }
u32 CtlSendMsg71Get0(HFrame f) { return Read0(f, 71); }
u32 CtlSendMsg71Param(HFrame f, uintptr_t v) { return Value(f, 71, v); }
u32 CtlSendMsg72(HFrame f) { return Plain(f, 72); }
u32 CtlSendMsg72Get(HFrame f) { return Read(f, 72); }
u32 CtlSendMsg72Get0(HFrame f) { return Read0(f, 72); }
u32 CtlSendMsg72Param(HFrame f, uintptr_t v) { return Value(f, 72, v); }
u32 CtlSendMsg73(HFrame f) { return Plain(f, 73); }
u32 CtlSendMsg73Get(HFrame f) { return Read(f, 73); }
u32 CtlSendMsg73Get0(HFrame f) { return Read0(f, 73); }
u32 CtlSendMsg73Param(HFrame f, uintptr_t v) { return Value(f, 73, v); }
// The address passes through unchanged with its const cast away, and the control must not write
// through it if the object is const.
u32 CtlSendMsg73Ref(HFrame f, const void* a) { return FrSendMsg(f, 73, (void*)a, nullptr); }
u32 CtlSendMsg73Pair(HFrame f, uintptr_t a, uintptr_t b) { return Pair(f, 73, a, b); }
u32 CtlSendMsg74Param(HFrame f, uintptr_t v) { return Value(f, 74, v); }
u32 CtlSendMsg74ParamGet(HFrame f, uintptr_t v) { return ValueRead(f, 74, v); }
u32 CtlSendMsg74GetIn(HFrame f) { return ReadIn(f, 74); }
u32 CtlSendMsg74Get0(HFrame f) { return Read0(f, 74); }
u32 CtlSendMsg75Param(HFrame f, uintptr_t v) { return Value(f, 75, v); }
u32 CtlSendMsg75ParamGet(HFrame f, uintptr_t v) { return ValueRead(f, 75, v); }
u32 CtlSendMsg76Param(HFrame f, uintptr_t v) { return Value(f, 76, v); }
u32 CtlSendMsg76ParamGet(HFrame f, uintptr_t v) { return ValueRead(f, 76, v); }
u32 CtlSendMsg76GetIn(HFrame f) { return ReadIn(f, 76); }
u32 CtlSendMsg76Pair(HFrame f, uintptr_t a, uintptr_t b) { return Pair(f, 76, a, b); }
u32 CtlSendMsg77Get(HFrame f) { return Read(f, 77); }
u32 CtlSendMsg77Param(HFrame f, uintptr_t v) { return Value(f, 77, v); }
u32 CtlSendMsg77Pair(HFrame f, uintptr_t a, uintptr_t b) { return Pair(f, 77, a, b); }
u32 CtlSendMsg78Param(HFrame f, uintptr_t v) { return Value(f, 78, v); }
u32 CtlSendMsg78ParamGet(HFrame f, uintptr_t v) { return ValueRead(f, 78, v); }
u32 CtlSendMsg79(HFrame f) { return Plain(f, 79); }
u32 CtlSendMsg79Param(HFrame f, uintptr_t v) { return Value(f, 79, v); }
u32 CtlSendMsg80(HFrame f) { return Plain(f, 80); }
u32 CtlSendMsg80Ref(HFrame f, const void* a) { return FrSendMsg(f, 80, (void*)a, nullptr); }
u32 CtlSendMsg81Param(HFrame f, uintptr_t v) { return Value(f, 81, v); }
u32 CtlSendMsg82Param(HFrame f, uintptr_t v) { return Value(f, 82, v); }
u32 CtlSendMsg83Param(HFrame f, uintptr_t v) { return Value(f, 83, v); }
u32 CtlSendMsg84Param(HFrame f, uintptr_t v) { return Value(f, 84, v); }
u32 CtlSendMsg85Pair(HFrame f, uintptr_t a, uintptr_t b) { return Pair(f, 85, a, b); }
u32 CtlSendMsg86(HFrame f) { return Plain(f, 86); }
u32 CtlSendMsg88Param(HFrame f, uintptr_t v) { return Value(f, 88, v); }
