// Message boxes. MessageBoxA and AfxMessageBox run through hooks: a test responder
// (answers and records; it wins), else the presenter of the window layer (the real modal
// window), else "caption: text" on stderr and the type's default button.
#pragma once

#include "plat/win_types.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDABORT
#define IDABORT 3
#endif
#ifndef IDRETRY
#define IDRETRY 4
#endif
#ifndef IDIGNORE
#define IDIGNORE 5
#endif
#ifndef IDYES
#define IDYES 6
#endif
#ifndef IDNO
#define IDNO 7
#endif
#ifndef IDCLOSE
#define IDCLOSE 8
#endif
#ifndef IDHELP
#define IDHELP 9
#endif
#ifndef IDTRYAGAIN
#define IDTRYAGAIN 10
#endif
#ifndef IDCONTINUE
#define IDCONTINUE 11
#endif

// caption NULL gives "Error", as on the platform.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return MessageBoxA(owner, text, caption, type);
}
// Caption: the application's title (plat::SetMessageBoxAppTitle; default the program's name).
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);

namespace plat {

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;

// Each returns the hook it replaces; an empty hook removes it.
MessageBoxHook SetMessageBoxPresenter(MessageBoxHook presenter);
MessageBoxHook SetMessageBoxResponder(MessageBoxHook responder);
void SetMessageBoxAppTitle(const std::string& title);
std::string MessageBoxAppTitle();
// The button a box of this type answers by default (MB_DEFBUTTONn of its buttons).
int MessageBoxDefaultButton(UINT type);

// Test helper: answers every box while it lives and records what was shown. Answers come
// from answer(call) when set, else from the queue Answer() fills, else the default button.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void Answer(int button);
    std::function<int(const MessageBoxCall&)> answer;
    std::vector<MessageBoxCall> Calls();
    std::size_t Count();

private:
    int Respond(const MessageBoxCall& call);
    std::mutex lock_;
    std::vector<MessageBoxCall> calls_;
    std::vector<int> queue_;
    MessageBoxHook previous_;
};

} // namespace plat
