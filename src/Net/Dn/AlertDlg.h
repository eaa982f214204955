// The alert's dialog and its own controls, on the downloader's window toolkit: device
// changes are ignored, buttons take the focus when hovered, and the link is a control of
// its own.
#pragma once
#include "Net/Dn/DnDlg.h"

class CAlertDialog : public CDnDialog {
public:
    CAlertDialog(const char* title, u32 width, u32 tall, u32 exStyle)
        : CDnDialog(title, width, tall, 0, exStyle) {}
    void OnInput(const OsInputRecord* record) override;
    void OnDeviceArrival() final {}
};

class CAlertButton : public CDnButton {
public:
    CAlertButton(u32 controlId, const OsWindowRect& r, u32 faceColour, u32 colourOfText, u32 extraFlags,
                 const char* text)
        : CDnButton(controlId, r, faceColour, colourOfText, extraFlags | DN_DLG_HOVER_FOCUS, text) {}
};

class CAlertLink : public CDnControl {
public:
    CAlertLink(u32 id, const OsWindowRect& r, u32 normal, u32 hover, u32 textFlags, const char* text);
    void Draw(CDnSurface* s) override;
    u32 normal, hover, textFlags;
};
