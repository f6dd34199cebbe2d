// Memory the workbook hands out itself (arena blocks, the unused tail of a
// bulk mapping) is poisoned for the address checker while nobody may touch
// it, so that a read past a record or a use after free is still seen.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define NUV2XLS_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUV2XLS_POISONING 1
#endif
#endif

#ifdef NUV2XLS_POISONING
#include <sanitizer/asan_interface.h>
#define NUV2XLS_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define NUV2XLS_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define NUV2XLS_POISON(address, size) ((void)(address), (void)(size))
#define NUV2XLS_UNPOISON(address, size) ((void)(address), (void)(size))
#endif
