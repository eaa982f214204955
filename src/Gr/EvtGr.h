// The graphics core's event hook: keeps the frame framework's device referenced for the
// life of the main event context.
#pragma once
#include "Gr/Gr.h"

// Called once by the frame framework's start-up with its device: holds a duplicate of the
// handle until the main event context ends, and checks that the device takes its settings.
void EvtGrSetDevice(HGrDevice device);
// The shut-down callback the hook registers: closes the held handle and forgets it.
void EvtGrShutdown();
