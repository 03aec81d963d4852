// MessageBoxA / AfxMessageBox through the responder and presenter hooks.
#include "plat/msgbox.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace plat {
namespace {

// Routes message boxes to replaceable hooks and falls back to stderr when there are none.
// MessageBoxA and AfxMessageBox both build a MessageBoxCall and pass it to Show, which prefers the
// responder to the presenter. MessageBoxRecorder is a responder that notes the calls and answers
// them, and puts the former responder back when it is destroyed. The hooks and the application
// title are shared by the whole process under one mutex.
struct Hooks {
    std::mutex lock;
    MessageBoxHook presenter;
    MessageBoxHook responder;
    std::string appTitle;
};

Hooks& TheHooks() {
    static Hooks* h = new Hooks;
    return *h;
}

std::string ProgramName() {
    char buf[4096];
    // readlink writes no terminating zero, so the path is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "Application";
    std::string path(buf, static_cast<std::size_t>(n));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Show(const MessageBoxCall& call) {
    MessageBoxHook hook;
    {
        auto& h = TheHooks();
        std::lock_guard<std::mutex> g(h.lock);
        // The hook is copied under the lock and called after it is released, so it may show
        // another box or change the hooks without deadlocking on the non-recursive mutex.
        hook = h.responder ? h.responder : h.presenter;
    }
    if (hook) return hook(call);
    std::fprintf(stderr, "%s: %s\n", call.caption.c_str(), call.text.c_str());
    return MessageBoxDefaultButton(call.type);
}

} // namespace

MessageBoxHook SetMessageBoxPresenter(MessageBoxHook presenter) {
    auto& h = TheHooks();
    std::lock_guard<std::mutex> g(h.lock);
    // After the swap the parameter holds the former hook, which the caller can keep and set again
    // later.
    std::swap(h.presenter, presenter);
    return presenter;
}

MessageBoxHook SetMessageBoxResponder(MessageBoxHook responder) {
    auto& h = TheHooks();
    std::lock_guard<std::mutex> g(h.lock);
    std::swap(h.responder, responder);
    return responder;
}

void SetMessageBoxAppTitle(const std::string& title) {
    auto& h = TheHooks();
    std::lock_guard<std::mutex> g(h.lock);
    h.appTitle = title;
}

std::string MessageBoxAppTitle() {
    auto& h = TheHooks();
    std::lock_guard<std::mutex> g(h.lock);
    // Worked out on first need and then kept; setting an empty title brings the program name back.
    if (h.appTitle.empty()) h.appTitle = ProgramName();
    return h.appTitle;
}

// Picks the button marked as default in type. MB_YESNOCANCEL with MB_DEFBUTTON2 is row 3, index 1:
// IDNO. The rows are in the order of the MB_ type values, and 0 marks a button that the box lacks.
int MessageBoxDefaultButton(UINT type) {
    static const int buttons[][3] = {
        {IDOK, 0, 0},
        {IDOK, IDCANCEL, 0},
        {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO, 0},
        {IDRETRY, IDCANCEL, 0},
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
    };
    const UINT kind = type & MB_TYPEMASK;
    if (kind > 6) return IDOK;
    const UINT index = (type & MB_DEFMASK) >> 8;
    if (index < 3 && buttons[kind][index] != 0) return buttons[kind][index];
    // A default that the box lacks falls back to the first button: MB_OKCANCEL with MB_DEFBUTTON3
    // gives IDOK.
    return buttons[kind][0];
}

MessageBoxRecorder::MessageBoxRecorder() {
    // The hook captures this, so the recorder must outlive its time as responder. Nested recorders
    // have to end in reverse order for previous_ to restore the right one.
    previous_ = SetMessageBoxResponder([this](const MessageBoxCall& c) { return Respond(c); });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageBoxResponder(previous_);
}

void MessageBoxRecorder::Answer(int button) {
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back(button);
}

std::vector<MessageBoxCall> MessageBoxRecorder::Calls() {
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
}

std::size_t MessageBoxRecorder::Count() {
    std::lock_guard<std::mutex> g(lock_);
    return calls_.size();
}

int MessageBoxRecorder::Respond(const MessageBoxCall& call) {
    std::function<int(const MessageBoxCall&)> fn;
    {
        std::lock_guard<std::mutex> g(lock_);
        calls_.push_back(call);
        // A set answer function takes precedence and leaves the queue untouched; otherwise each
        // call uses up one queued button, oldest first.
        if (!answer && !queue_.empty()) {
            const int b = queue_.front();
            queue_.erase(queue_.begin());
            return b;
        }
        fn = answer;
    }
    // Called outside the lock, so the function may use Calls, Count or Answer; the current call is
    // already recorded by then.
    return fn ? fn(call) : MessageBoxDefaultButton(call.type);
}

} // namespace plat

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return plat::Show(
        plat::MessageBoxCall{owner, text ? text : "", caption ? caption : "Error", type});
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
    return plat::Show(
        plat::MessageBoxCall{nullptr, text ? text : "", plat::MessageBoxAppTitle(), type});
}
