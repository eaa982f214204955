// The alert's dialog: the toolkit's input rules without device changes.
#include "Net/Dn/AlertDlg.h"

#include "Exe/OsInput.h"

void CAlertDialog::OnInput(const OsInputRecord* record) {
    if (record->kind == OS_INPUT_DEVICE_CHANGE) return;
    CDnDialog::OnInput(record);
}
