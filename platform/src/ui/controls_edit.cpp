// The Edit control: single- and multi-line text, counted in bytes of the code page.
#include "platform/src/ui/controls_basic_internal.h"

#include "plat/ui/control_classes.h"
#include "plat/ui/gdi.h"
#include "plat/ui/listview_tab.h"
#include "plat/ui/resources.h"
#include "platform/src/ui/gdi_internal.h"

#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string>

namespace plat::ui::basic {

namespace {

// A multi-line edit takes plain text only from the clipboard or a drop, and nothing when
// there is none.
class PlainTextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData* md) const override { return md && md->hasText(); }
    void insertFromMimeData(const QMimeData* md) override {
        if (md && md->hasText()) insertPlainText(md->text());
    }
};

// Wraps the Qt editor behind one Edit window: line_ for a single line or multi_ for ES_MULTILINE,
// never both. Text typed in the widget goes through Changed to the window by WM_SETTEXT; text set
// by the program comes in through TextChanged. The flags applying_ and programmatic_ keep these
// two directions from feeding each other.
class EditFace : public QWidget, public FaceHooks {
public:
    EditFace(HWND h, QWidget* parent) : QWidget(parent), hwnd_(h) {
        DWORD st = StyleOf(h);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        if (st & ES_MULTILINE) {
            multi_ = new PlainTextEdit(this);
            multi_->setReadOnly(st & ES_READONLY);
            multi_->setFrameStyle((st & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
            if (!(st & ES_AUTOHSCROLL)) multi_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            // Scroll bars only where the style asks for them.
            multi_->setVerticalScrollBarPolicy((st & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                 : Qt::ScrollBarAlwaysOff);
            multi_->setHorizontalScrollBarPolicy((st & WS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                                   : Qt::ScrollBarAlwaysOff);
            lay->addWidget(multi_);
            QObject::connect(multi_, &QPlainTextEdit::textChanged, multi_, [this] { Changed(); });
            multi_->installEventFilter(this);
        } else {
            line_ = new QLineEdit(this);
            line_->setReadOnly(st & ES_READONLY);
            line_->setFrame(st & WS_BORDER);
            if (st & ES_PASSWORD) {
                line_->setEchoMode(QLineEdit::Password);
                // Qt draws its own mask; this character is kept to answer EM_GETPASSWORDCHAR.
                passwordChar_ = '*';
            }
            line_->setAlignment((st & ES_CENTER)  ? Qt::AlignHCenter
                                : (st & ES_RIGHT) ? Qt::AlignRight
                                                  : Qt::AlignLeft);
            lay->addWidget(line_);
            QObject::connect(line_, &QLineEdit::textChanged, line_, [this] { Changed(); });
            line_->installEventFilter(this);
        }
        // Giving the focus to the face passes it to the editor inside, whose focus events the
        // filter then reports.
        setFocusProxy(line_ ? static_cast<QWidget*>(line_) : multi_);
    }
    QString Text() const { return line_ ? line_->text() : multi_->toPlainText(); }
    void SetTextQ(const QString& s) {
        if (line_)
            line_->setText(s);
        else {
            // The multi-line widget holds a line break as a single '\n'. Changed turns it back
            // into "\r\n" for the window's text.
            QString t = s;
            t.replace("\r\n", "\n");
            multi_->setPlainText(t);
        }
    }
    void TextChanged(const std::string& text) override {
        // The text being set came from the widget itself. Writing it back would move the caret and
        // drop the undo history.
        if (applying_) return;
        // The widget signals its change during SetTextQ, so Changed runs while this flag is up and
        // skips the code page and limit checks.
        programmatic_ = true; // the limit holds for typing only, as on the platform
        SetTextQ(ToQ(text));
        programmatic_ = false;
    }
    // The limit counts bytes of the ANSI code page, as the program's fields do.
    void Changed() {
        // When the text was replaced, the nested run of Changed has already accepted it, stored it
        // and told the parent.
        if (!programmatic_ && !applying_ && KeepToCodePage()) return;
        QString now = Text();
        // A limit of 0 means no limit.
        if (!programmatic_ && limit_ > 0 && Bytes(now) > limit_) {
            // Of what came in (typed, pasted, dropped), what fits stays.
            QString fitted;
            int caret = 0;
            if (Fit(now, fitted, caret)) {
                // The nested Changed finds the text within the limit, makes it accepted_ and sends
                // EN_UPDATE and EN_CHANGE. The caret is set afterwards because replacing the text
                // moves it, and EN_MAXTEXT comes last.
                SetTextQ(fitted); // taken as a change of its own
                SetSelChars(caret, caret);
                Notify(hwnd_, EN_MAXTEXT);
                return;
            }
            applying_ = true;
            // Nothing of the insertion fits, so the field goes back to the last accepted text.
            SetTextQ(accepted_);
            applying_ = false;
            Notify(hwnd_, EN_MAXTEXT);
            return;
        }
        accepted_ = now;
        // The replacement works on a copy, so now keeps its single '\n' breaks.
        std::string bytes = FromQ(multi_ ? QString(now).replace("\n", "\r\n") : now);
        applying_ = true;
        // With applying_ up, EditProc hands this straight to DefWindowProcA and TextChanged
        // returns at once. The window's text is stored before the notifications below, so a parent
        // reading it in its EN_CHANGE handler gets the new text.
        SendMessageA(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(bytes.c_str())); // model only
        applying_ = false;
        modified_ = true;
        Notify(hwnd_, EN_UPDATE);
        Notify(hwnd_, EN_CHANGE);
    }
    static int Bytes(const QString& s) { return static_cast<int>(FromQ(s).size()); }
    // The accepted text with the longest start of what was inserted into it that keeps
    // within the limit (whole characters); false when nothing fits.
    bool Fit(const QString& now, QString& fitted, int& caret) const {
        // Finds the insertion by comparing old and new text from both ends. With "abcd" accepted,
        // a limit of 6 and "xyz" pasted after the b, now is "abxyzcd": p = 2, s = 2, in = "xyz"
        // and room = 6 - 2 - 2 = 2. The result is "abxycd" with the caret at 4.
        const QString& old = accepted_;
        qsizetype p = 0, s = 0;
        while (p < old.size() && p < now.size() && old[p] == now[p])
            ++p;
        // The bounds keep the tail from overlapping the head. When "aa" grows to "aaa", the head
        // takes both old characters and the tail stays empty.
        while (s < old.size() - p && s < now.size() - p &&
               old[old.size() - 1 - s] == now[now.size() - 1 - s])
            ++s;
        // If a boundary falls inside a surrogate pair, it moves back so that the whole pair
        // belongs to the insertion.
        if (p > 0 && now[p - 1].isHighSurrogate()) --p;
        if (s > 0 && now[now.size() - s].isLowSurrogate()) --s;
        const QString head = now.left(p), tail = now.right(s);
        const QString in = now.mid(p, now.size() - p - s);
        const int room = limit_ - Bytes(head) - Bytes(tail);
        int used = 0;
        qsizetype take = 0;
        while (take < in.size()) {
            // A pair is measured and taken as one unit, so a character never ends up cut in half.
            const qsizetype n = in[take].isHighSurrogate() && take + 1 < in.size() ? 2 : 1;
            const int b = Bytes(in.mid(take, n));
            // Stops at the first character that does not fit instead of trying later, shorter
            // ones. With room for 3 bytes and two characters of 2 bytes each, one is kept.
            if (used + b > room) break;
            used += b;
            take += n;
        }
        if (take == 0) return false;
        fitted = head + in.left(take) + tail;
        caret = static_cast<int>(p + take);
        return true;
    }
    // What the user typed or pasted becomes what the ANSI code page holds: a character it
    // cannot hold shows as the '?' that the program gets. True when the text was changed
    // (which ran Changed again with the held text).
    bool KeepToCodePage() {
        const QString now = Text();
        // A round trip through the code page; whatever it cannot hold comes back changed.
        const QString held = ToQ(FromQ(now));
        // This is also what ends the nesting: the held text survives the round trip, so the second
        // run of Changed goes on past this check.
        if (held == now) return false;
        int a = 0, b = 0;
        Sel(a, b);
        // Taken before the text is replaced, since that moves the caret. Only the part before the
        // caret is converted, because the conversion can alter the number of characters.
        const int caret = static_cast<int>(ToQ(FromQ(now.left(b))).size());
        SetTextQ(held);
        // The nested Changed may have shortened the text to the limit, so the caret is held to its
        // present end.
        const int at = std::min(caret, static_cast<int>(Text().size()));
        SetSelChars(at, at);
        return true;
    }
    void SetLimit(int n) { limit_ = n; }
    int Limit() const { return limit_; }
    bool Multi() const { return multi_ != nullptr; }
    // Selection as character indices of Text().
    void Sel(int& a, int& b) const {
        // Without a selection both ends are the caret position.
        if (line_) {
            a = line_->hasSelectedText() ? line_->selectionStart() : line_->cursorPosition();
            b = line_->hasSelectedText() ? line_->selectionEnd() : a;
        } else {
            QTextCursor c = multi_->textCursor();
            a = c.selectionStart();
            b = c.selectionEnd();
        }
    }
    // The caret may lie before the anchor, which selects backwards; equal values just place the
    // caret.
    void SetSelChars(int anchor, int caret) {
        if (line_) {
            line_->setSelection(anchor, caret - anchor);
        } else {
            QTextCursor c(multi_->document());
            c.setPosition(anchor);
            c.setPosition(caret, QTextCursor::KeepAnchor);
            multi_->setTextCursor(c);
        }
    }
    void Deselect() {
        if (line_)
            line_->deselect();
        else {
            QTextCursor c = multi_->textCursor();
            c.clearSelection();
            multi_->setTextCursor(c);
        }
    }
    // The text of a line, and the character index where it starts (-1: no such line).
    QString Line(int line, int* start = nullptr) const {
        if (line_) {
            if (start) *start = line <= 0 ? 0 : -1;
            return line <= 0 ? line_->text() : QString();
        }
        QTextBlock b = multi_->document()->findBlockByNumber(line);
        // The start tells a missing line from an empty one, as both give an empty string.
        if (start) *start = b.isValid() ? b.position() : -1;
        return b.isValid() ? b.text() : QString();
    }
    int LineOfChar(int index) const {
        if (line_) return 0;
        QTextBlock b = multi_->document()->findBlock(index);
        // A position past the end of the text counts as being on the last line.
        return b.isValid() ? b.blockNumber() : multi_->document()->blockCount() - 1;
    }
    int CaretLine() const { return line_ ? 0 : multi_->textCursor().blockNumber(); }
    char passwordChar_ = 0;
    // Up while Changed hands text to the window or puts the accepted text back.
    bool applying_ = false;
    // Up while the program, not the user, sets the widget's text; the limit and the code page
    // check are then skipped.
    bool programmatic_ = false;
    // Answers EM_GETMODIFY. Changed sets it; a WM_SETTEXT from the program clears it.
    bool modified_ = false;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) FaceFocus(hwnd_, true);
        if (e->type() == QEvent::FocusOut) FaceFocus(hwnd_, false);
        return false;
    }

private:
    HWND hwnd_;
    int limit_ = 0;
    // The last text that passed the checks in Changed: the base that Fit compares with and the one
    // restored when nothing fits.
    QString accepted_;
};

LRESULT EditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (KeyMessage(h, m, w, l)) return 0;
    auto* f = FaceAs<EditFace>(h);
    switch (m) {
    case WM_SETTEXT:
        // This is Changed storing what the user typed, so modified_ must not be cleared.
        if (f && f->applying_) return DefWindowProcA(h, m, w, l);
        DefWindowProcA(h, m, w, l);
        // Cleared after the text is set, because Changed may have raised it on the way.
        if (f) f->modified_ = false;
        return TRUE;
    case EM_LIMITTEXT:
        if (f) f->SetLimit(static_cast<int>(w));
        return 0;
    case EM_GETLIMITTEXT:
        return f ? f->Limit() : 0;
    case EM_SETREADONLY:
        if (f && f->line_) f->line_->setReadOnly(w != 0);
        if (f && f->multi_) f->multi_->setReadOnly(w != 0);
        // The style bit is kept in step with the widget, since WM_CUT, WM_PASTE and the other
        // editing messages test the bit.
        SetWindowLongPtrA(
            h, GWL_STYLE,
            static_cast<LONG_PTR>(w ? (StyleOf(h) | ES_READONLY) : (StyleOf(h) & ~ES_READONLY)));
        return TRUE;
    // Positions are byte offsets: -1 as start deselects, -1 as end means the end.
    case EM_SETSEL:
        if (f) {
            int a = static_cast<int>(static_cast<LONG>(w)),
                b = static_cast<int>(static_cast<LONG>(l));
            if (a < 0) {
                f->Deselect();
                return 0;
            }
            QString t = f->Text();
            // Byte offsets become character indices: after one character of two bytes, byte 2 is
            // character 1.
            f->SetSelChars(CharOf(t, a, f->Multi()),
                           b < 0 ? static_cast<int>(t.size()) : CharOf(t, b, f->Multi()));
        }
        return 0;
    case EM_GETSEL: {
        int a = 0, b = 0;
        if (f) {
            f->Sel(a, b);
            QString t = f->Text();
            a = ByteOf(t, a, f->Multi());
            b = ByteOf(t, b, f->Multi());
        }
        if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(a);
        if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(b);
        // Each half of the result has 16 bits, so positions above 65535 come through whole only by
        // the two pointers, either of which may be null.
        return MAKELRESULT(a, b);
    }
    case EM_REPLACESEL:
        if (f && l) {
            QString t = ToQ(reinterpret_cast<const char*>(l));
            // Both calls replace the selection, if there is one. As programmatic_ is down, the
            // result meets the limit and the code page check just as typing does.
            if (f->line_) f->line_->insert(t);
            if (f->multi_) f->multi_->insertPlainText(t.replace("\r\n", "\n"));
        }
        return 0;
    case EM_SCROLLCARET:
        if (f && f->multi_) f->multi_->ensureCursorVisible();
        return TRUE;
    case EM_LINEINDEX: {
        if (!f) return -1;
        int line = static_cast<int>(static_cast<LONG>(w));
        // A negative line number asks for the line with the caret.
        if (line < 0) line = f->CaretLine();
        int start = -1;
        f->Line(line, &start);
        return start < 0 ? -1 : ByteOf(f->Text(), start, f->Multi());
    }
    case EM_LINEFROMCHAR: {
        if (!f) return 0;
        int at = static_cast<int>(static_cast<LONG>(w));
        if (at < 0) return f->CaretLine();
        return f->LineOfChar(CharOf(f->Text(), at, f->Multi()));
    }
    case EM_LINELENGTH: {
        if (!f) return 0;
        int at = static_cast<int>(static_cast<LONG>(w));
        // The message names a character position, not a line number; the answer is the byte length
        // of the line around it, without its line break.
        int line = at < 0 ? f->CaretLine() : f->LineOfChar(CharOf(f->Text(), at, f->Multi()));
        return static_cast<LRESULT>(FromQ(f->Line(line)).size());
    }
    case EM_GETLINE: {
        // the buffer's first WORD holds its size; the line is copied without a zero
        if (!f || !l) return 0;
        auto* buf = reinterpret_cast<char*>(l);
        WORD max = 0;
        // The size has to be read before the copy below overwrites it, and memcpy does so whatever
        // the buffer's alignment.
        std::memcpy(&max, buf, sizeof max);
        int start = -1;
        std::string line = FromQ(f->Line(static_cast<int>(w), &start));
        if (start < 0) return 0;
        // With a size of 10 and a line of 14 bytes, 10 bytes are copied and 10 is returned. A
        // missing line has returned 0 above with the buffer untouched.
        size_t n = std::min<size_t>(line.size(), max);
        std::memcpy(buf, line.data(), n);
        return static_cast<LRESULT>(n);
    }
    case WM_CUT:
    case WM_PASTE:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
        // The style is tested here because edits made through a text cursor, as for WM_CLEAR
        // below, go past the widget's read-only setting.
        if (!f || (StyleOf(h) & ES_READONLY)) return FALSE;
        if (f->line_) {
            if (m == WM_CUT)
                f->line_->cut();
            else if (m == WM_PASTE)
                f->line_->paste();
            else if (m == WM_CLEAR)
                f->line_->del();
            else
                f->line_->undo();
        } else {
            if (m == WM_CUT)
                f->multi_->cut();
            else if (m == WM_PASTE)
                f->multi_->paste();
            else if (m == WM_CLEAR)
                f->multi_->textCursor().removeSelectedText();
            else
                f->multi_->undo();
        }
        return TRUE;
    case WM_COPY:
        // A masked field copies nothing, so its text stays off the clipboard.
        if (f && f->line_ && f->line_->echoMode() == QLineEdit::Normal) f->line_->copy();
        if (f && f->multi_) f->multi_->copy();
        return 0;
    case EM_CANUNDO:
        if (!f) return FALSE;
        return f->line_ ? f->line_->isUndoAvailable() : f->multi_->document()->isUndoAvailable();
    case EM_EMPTYUNDOBUFFER:
        if (f && f->multi_) f->multi_->document()->clearUndoRedoStacks();
        if (f && f->line_) {
            f->programmatic_ = true;
            f->line_->setText(f->line_->text()); // setting the text drops the undo history
            f->programmatic_ = false;
        }
        return 0;
    case EM_GETPASSWORDCHAR:
        // The cast keeps a character above 127 positive: where char is signed, 0xB7 would
        // otherwise come back as -73.
        return f ? static_cast<BYTE>(f->passwordChar_) : 0;
    case EM_GETMODIFY:
        return f && f->modified_;
    case EM_SETMODIFY:
        if (f) f->modified_ = w != 0;
        return 0;
    case EM_GETLINECOUNT:
        // An empty multi-line document still has one block, so the count never falls below 1.
        return f && f->multi_ ? f->multi_->document()->blockCount() : 1;
    case EM_SETPASSWORDCHAR:
        if (f && f->line_) {
            f->passwordChar_ = static_cast<char>(w);
            // Zero shows the text plainly again. The stored character, the echo mode and the style
            // bit change together so that they keep agreeing.
            f->line_->setEchoMode(w ? QLineEdit::Password : QLineEdit::Normal);
            SetWindowLongPtrA(h, GWL_STYLE,
                              static_cast<LONG_PTR>(w ? (StyleOf(h) | ES_PASSWORD)
                                                      : (StyleOf(h) & ~ES_PASSWORD)));
        }
        return 0;
    case WM_GETDLGCODE: {
        LRESULT c = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        // With ES_WANTRETURN the field claims all keys, so Enter breaks the line instead of
        // pressing the dialog's default button.
        if ((StyleOf(h) & ES_MULTILINE) && (StyleOf(h) & ES_WANTRETURN)) c |= DLGC_WANTALLKEYS;
        return c;
    }
    case WM_SETFOCUS:
        Notify(h, EN_SETFOCUS);
        break;
    case WM_KILLFOCUS:
        Notify(h, EN_KILLFOCUS);
        break;
    default:
        break;
    }
    return DefWindowProcA(h, m, w, l);
}

} // namespace

} // namespace plat::ui::basic

namespace plat::ui {

void RegisterEditControl() {
    RegisterSystemClass("Edit", basic::EditProc, CS_DBLCLKS, 0, &basic::Make<basic::EditFace>);
}

} // namespace plat::ui
