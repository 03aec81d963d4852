// String tables of the contact and message windows, filled once from the language module.
#pragma once

#include "plat/classlib.h"

extern CString g_strLang57360[6];
extern CString g_strLang57366[3];
extern CString g_strLang57369[6];
extern CString g_strLang57477[1];
extern CString g_strLang57376[1];
extern CString g_strLang57377[1];
extern CString g_strLang57394[3];
extern CString g_strLang57386[2];
extern CString g_strLang57384[2];
extern CString g_strLang57388[6];
extern CString g_strLang57382[2];
extern CString g_strLang57379[2];

// Loads every table, in the order above; a missing or empty string leaves its element empty.
void LoadGlobalStrings();
