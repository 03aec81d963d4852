// Included by exactly one source file of a driver image: defines the image's thunks for
// every kernel routine and the entry by which the loader binds them. The loader calls
// KddkBindImports before DriverEntry.
#pragma once

#include "plat/ddk/api.h"

#define KDDK_IMAGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
const KddkImportTable* g_kddkImports = nullptr;
}

KDDK_IMAGE_EXPORT int KddkBindImports(const KddkImportTable* table) {
    if (!table || table->Version != KDDK_IMPORT_VERSION) return 0;
    g_kddkImports = table;
    return 1;
}

#define KDDK_THUNK(ret, name, params, args)                                                        \
    ret name params {                                                                              \
        return g_kddkImports->name args;                                                           \
    }
KDDK_API_LIST(KDDK_THUNK)
#undef KDDK_THUNK

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
    return g_kddkImports->PoolAllocate(g_kddkImports->Image, PoolType, NumberOfBytes, Tag);
}
