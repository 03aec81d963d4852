// Shared by the standard controls (Button, Static, Edit, ComboBox, ListBox): the helpers
// of their procedures and faces, and the item list behind ComboBox and ListBox.
#pragma once

#include "platform/src/ui/controls_internal.h"

#include <QString>
#include <QWidget>

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace plat::ui {

// Registrations of the standard controls, one per control file.
void RegisterButtonControl();
void RegisterStaticControl();
void RegisterEditControl();
void RegisterComboBoxControl();
void RegisterListBoxControl();

} // namespace plat::ui

namespace plat::ui::basic {

// A key message goes to the native face; false for other messages.
bool KeyMessage(HWND h, UINT m, WPARAM w, LPARAM l);
DWORD StyleOf(HWND h);
std::string GetText(HWND h);
// Byte offsets of the ANSI text at each character of a Qt text (size + 1 entries). The
// program counts in bytes of its code page, and a multi-line text's "\n" as "\r\n".
std::vector<int> ByteOffsets(const QString& s, bool crlf);
int ByteOf(const QString& s, int charIndex, bool crlf);
// The character at a byte offset (an offset inside a character or past the end rounds to
// the character's start or the end).
int CharOf(const QString& s, int byteOffset, bool crlf);
// WM_COMMAND with `code` to the parent.
void Notify(HWND h, WORD code);
// The text without its mnemonic marks (unless noPrefix).
QString Unprefix(const std::string& text, bool noPrefix);
QString QtPrefix(const std::string& text);

template <class F> QWidget* Make(HWND h, QWidget* parent) {
    return new F(h, parent);
}

struct Item {
    std::string text;
    LPARAM data = 0;
};

class ListModelFace : public QWidget {
public:
    ListModelFace(HWND h, QWidget* parent) : QWidget(parent), hwnd_(h) {}
    std::vector<Item> items;
    bool sorted = false;
    virtual void Rebuild() = 0;
    // Item `at` was inserted into `items`: the Qt face gets it (by default from a rebuild).
    virtual void InsertRow(int /*at*/) { Rebuild(); }
    virtual int Cur() const = 0;
    virtual void SetCur(int i) = 0;
    // The selected item moved to i (or, -1, was deleted).
    virtual void Reselect(int i) { SetCur(i); }
    int Insert(int at, const std::string& text) {
        if (sorted && at < 0) {
            at = 0;
            while (at < static_cast<int>(items.size()) &&
                   strcasecmp(items[static_cast<size_t>(at)].text.c_str(), text.c_str()) <= 0)
                ++at;
        }
        if (at < 0 || at > static_cast<int>(items.size())) at = static_cast<int>(items.size());
        items.insert(items.begin() + at, Item{text, 0});
        InsertRow(at);
        return at;
    }
    int Find(int after, const char* s, bool exact) const {
        int n = static_cast<int>(items.size());
        size_t len = std::strlen(s);
        for (int k = 1; k <= n; ++k) {
            int i = (after + k) % n;
            if (i < 0) i += n;
            const auto& t = items[static_cast<size_t>(i)].text;
            if (exact ? strcasecmp(t.c_str(), s) == 0 : strncasecmp(t.c_str(), s, len) == 0)
                return i;
        }
        return -1;
    }
    HWND hwnd_;
    bool rebuilding_ = false;
};

// Messages common to both lists; cb = combo box numbering, else list box.
LRESULT ListMessage(ListModelFace* f, bool cb, UINT m, WPARAM w, LPARAM l, bool& handled);

} // namespace plat::ui::basic
