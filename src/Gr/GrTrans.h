// Transform stacks.
#pragma once
#include "Gr/Gr.h"

// Releases the current snapshot and frees the snapshot pool (the last device ended).
void GrTransShutdown();
