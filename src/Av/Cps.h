// The composite-player tables (archive file 13290) that character models are built from.
#pragma once

// Loads the tables; CpsShutdown frees them. The composite models that read them come with
// the character avatars, so nothing is loaded yet.
void CpsStartup();
void CpsShutdown();
