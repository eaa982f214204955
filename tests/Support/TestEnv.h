// The test run's environment.
#pragma once

// The temporary data root set in DUSKMERE_ROOT for this test program.
const char* TestDataRoot();
