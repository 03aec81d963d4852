// Appends texts to the older command logs in the current folder.
#include "engine/unused/CommandLogFiles.h"

#include <cstdio>

namespace {
void AppendTo(const char* file, LPCSTR pszText) {
    if (!pszText) return;
    if (FILE* f = std::fopen(file, "a+")) {
        std::fputs(pszText, f);
        std::fclose(f);
    }
}
} // namespace

void AppendLog(LPCSTR pszText) {
    AppendTo("Kevlon.log", pszText);
}
void AppendLogAll(LPCSTR pszText) {
    AppendTo("KevlonAll.log", pszText);
}
