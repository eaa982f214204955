// The alert's link: underlined text in the hover colour while hovered, a dotted rectangle
// around the text while focused.
#include <string.h>

#include "Net/Dn/AlertDlg.h"

CAlertLink::CAlertLink(u32 controlId, const OsWindowRect& r, u32 normalColour, u32 hoverColour, u32 flagsOfText,
                       const char* text)
    : CDnControl(controlId, r, DN_DLG_CLICKABLE | DN_DLG_HOVER_FOCUS | DN_DLG_TAB_STOP),
      normal(normalColour),
      hover(hoverColour),
      textFlags(flagsOfText) {
    SetText(text);
}

void CAlertLink::Draw(CDnSurface* s) {
    u32 f = textFlags | DN_TEXT_UNDERLINE;
    s->Text(rect, flags & DN_DLG_HOVERED ? hover : normal, f, Text());
    if (!(flags & DN_DLG_FOCUSED) || !Text()) return;
    u32 font = s->FontFor(f);
    i32 width = (i32)OsWindowTextWidth(s->dialog, font, Text());
    i32 height = (i32)OsWindowFontHeight(s->dialog, font);
    s->Dotted(OsWindowRect{rect.left, rect.top, rect.left + width, rect.top + height});
}
