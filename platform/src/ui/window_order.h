// The order of top-level windows, as one model with the platform's rules. Nothing else tells
// the desktop which window stays above which (transient-for) or stays on top (the above
// state):
// - an owned window stays above its owner;
// - a modal dialog or box is above every window of its owner chain;
// - "always on top" is a window's own setting (WS_EX_TOPMOST, a box's MB_TOPMOST); a window
//   owned by one that is on top is on top with it;
// - the innermost modal window is on top while a topmost window is up, so that nothing
//   covers the window waiting for an answer; it stops being so when that ends.
#pragma once

#include "plat/ui/window.h"

#include <string>
#include <vector>

class QWidget;

namespace plat::ui {

struct OrderNode {
    HWND hwnd = nullptr;
    HWND owner = nullptr; // top-level owner, or none
    bool visible = false; // shown, or a modal about to show
    bool enabled = true;  // takes input (not disabled, not blocked by a box)
    bool topmost = false; // its own setting
    bool tool = false;    // a tool window (tooltips): never lifts a modal window
    int modal = 0;        // place in the stack of running modal windows, 1 the outermost
    bool box = false;     // a message box
};

struct OrderPlace {
    HWND hwnd = nullptr;
    HWND transientFor = nullptr; // the window it stays above
    bool above = false;          // on top of every window without it
    // Above, but under the modal window lifted over it: sent down among the windows above
    // when that one rises (the desktop raises a modal window only with its owner, so the
    // lifted one cannot climb over them by itself).
    bool yields = false;
};

// Where each node goes, in the order of the nodes.
std::vector<OrderPlace> ArrangeOrder(const std::vector<OrderNode>& nodes);
// The innermost modal window that is shown, takes input and blocks something (a box, a
// dialog that disables its owner or runs inside another's run), or none.
HWND InnermostEnabledModal(const std::vector<OrderNode>& nodes);
// The window a new modal window made with owner belongs to: the innermost running modal
// window whose owner chain holds the owner, when the owner is disabled by it; else the owner.
HWND ModalOwnerAmong(const std::vector<OrderNode>& nodes, HWND owner);

// The window layer's side (UI thread).
// A modal loop of a dialog, or a box with its toolkit face, starts or ends.
void NoteModalLoop(HWND dlg, bool running);
void NoteModalBox(HWND handle, QWidget* face, bool topmost, bool running);
// True while the window runs a modal loop.
bool ModalRunning(HWND dlg);
// ModalOwnerAmong over the windows there are now.
HWND ModalOwnerFor(HWND owner);
// Tells the desktop the order of every window; after a window showed or rose (shown), the
// innermost enabled modal window goes above it again unless it is one of that one's own.
// giveBack: hwnd was enabled again; when it is now the innermost modal window, it comes to
// the front and takes the activation (the end of a modal window over it).
void ArrangeWindowOrder(HWND shown = nullptr, bool giveBack = false);
// The window that takes the input now: the innermost running modal window waiting for an
// answer, or none.
HWND WaitingModal();
// A press or an activation reached a window that waits for a modal one (disabled, or blocked
// by a box), which the desktop has raised: the waiting modal window goes above it again and
// takes the keyboard. False when no modal window waits or pressed is one of its own.
bool BringBackWaitingModal(HWND pressed);
// Sees presses on the desktop's windows that the toolkit drops because a box blocks them.
void WatchBlockedPresses();
// The model as text, one window a line: native id, handle, owner's native id, modal place,
// visible, enabled, topmost, above, title. For a watcher outside (the heartbeat).
std::string DescribeWindowOrder();

} // namespace plat::ui
