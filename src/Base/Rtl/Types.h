// Fixed-size integer names used throughout the client. They are defined with the operating
// system primitives, the lowest floor, so that every floor has them.
#pragma once
#include "Host/Os/OsTypes.h"
