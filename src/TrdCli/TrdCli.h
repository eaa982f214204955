// The trade client as the mission client reaches it: the least of it until the trade client
// is built (no trade is ever open yet).
#pragma once

// Empties both offers and drops a pending request.
void TrdCliReset();
