// Thread end through pthreads.
#include "Host/Os/OsThread.h"

#include <pthread.h>
#include <stdint.h>

void OsExitThread(u32 code) { pthread_exit((void*)(uintptr_t)code); }
