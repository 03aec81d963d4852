#include "DialUpEntry.h"

#if __has_include("plat/ras.h")
#include "plat/ras.h"

void DeleteDialUpEntry(const char* name) {
    RasDeleteEntryA(nullptr, name);
}
#else
// The dial-up service is not part of this build yet: there is no phone book to clean.
void DeleteDialUpEntry(const char*) {}
#endif
