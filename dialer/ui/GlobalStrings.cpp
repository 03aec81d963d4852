// String tables of the contact and message windows.
#include "ui/GlobalStrings.h"

// The number in each name is the id of its first string, and element i holds that id plus i:
// g_strLang57360[5] is string 57365.
CString g_strLang57360[6];
CString g_strLang57366[3];
CString g_strLang57369[6];
CString g_strLang57477[1];
CString g_strLang57376[1];
CString g_strLang57377[1];
CString g_strLang57394[3];
CString g_strLang57386[2];
CString g_strLang57384[2];
CString g_strLang57388[6];
CString g_strLang57382[2];
CString g_strLang57379[2];

namespace {
// N comes from the array itself, so changing a table's length also changes how many consecutive
// ids are read.
template <std::size_t N> void Fill(CString (&table)[N], UINT firstId) {
    for (std::size_t i = 0; i < N; ++i) {
        table[i].Empty();
        if (!table[i].LoadString(firstId + static_cast<UINT>(i))) table[i].Empty();
    }
}
} // namespace

void LoadGlobalStrings() {
    Fill(g_strLang57360, 57360);
    Fill(g_strLang57366, 57366);
    Fill(g_strLang57369, 57369);
    Fill(g_strLang57477, 57477);
    Fill(g_strLang57376, 57376);
    Fill(g_strLang57377, 57377);
    Fill(g_strLang57394, 57394);
    Fill(g_strLang57386, 57386);
    Fill(g_strLang57384, 57384);
    Fill(g_strLang57388, 57388);
    Fill(g_strLang57382, 57382);
    Fill(g_strLang57379, 57379);
}
