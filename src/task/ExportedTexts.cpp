/*
 * Defines the two exported text buffers, zero-filled, under unmangled C names.
 */
#include "task/ExportedTexts.h"

extern "C" {
__attribute__((visibility("default"))) char lpszServerTypeString[64];
__attribute__((visibility("default"))) char lpszServerTraceName[64];
}
