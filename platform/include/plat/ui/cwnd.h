// The class library's windows: message maps, CWnd, CDialog and dialog data exchange.
//
// A CWnd is attached to its window by subclassing: the window's procedure becomes the
// class library's, which hands each message to the object's WindowProc, then to the
// message map (own class first, then the bases), and what is left to the procedure the
// window had before (Default()). Notifications a control sends to its parent
// (WM_COMMAND codes, WM_NOTIFY) are first offered to the control's own reflected
// handlers (ON_CONTROL_REFLECT, ON_NOTIFY_REFLECT); when one handles it, the parent's
// handler does not run.
#pragma once

#include "plat/classlib.h"
#include "plat/msgbox.h"
#include "plat/ui/dialogs.h"
#include "plat/ui/point_rect.h"

#include <bit>

#ifndef afx_msg
#define afx_msg
#endif

class CWnd;
class CMenu;
class CDC;
class CDataExchange;
class CCmdTarget;

// Added to a message number to form its reflected twin, the copy handed to the control that sent
// it. WM_COMMAND (0x0111) becomes 0xBD11 and WM_NOTIFY (0x004E) becomes 0xBC4E, so a control's own
// map can hold rows for both directions without one matching the other.
#define WM_REFLECT_BASE 0xBC00
#define AFX_IDW_PANE_FIRST 0xE900

using AFX_PMSG = void (CCmdTarget::*)();

// Tells the dispatcher which parameter list and return type to restore before it calls a stored
// handler. The underlying type is pointer-sized because the same table field also holds the
// address of a variable in ON_REGISTERED_MESSAGE rows. A new signature needs a value here, a macro
// that pairs it with the matching member pointer type, and dispatcher support.
enum AfxSig : UINT_PTR {
    AfxSig_end = 0,
    AfxSig_vv,        // void ()
    AfxSig_bv,        // BOOL ()
    AfxSig_vw,        // void (UINT)
    AfxSig_vt,        // void (UINT_PTR)
    AfxSig_lwl,       // LRESULT (WPARAM, LPARAM)
    AfxSig_is,        // int (LPCREATESTRUCT)
    AfxSig_vwii,      // void (UINT, int, int)
    AfxSig_vii,       // void (int, int)
    AfxSig_vwp,       // void (UINT, CPoint)
    AfxSig_lp,        // LRESULT (CPoint)
    AfxSig_vwww,      // void (UINT, UINT, UINT)
    AfxSig_vW,        // void (CWnd*)
    AfxSig_vbw,       // void (BOOL, UINT)
    AfxSig_vb,        // void (BOOL)
    AfxSig_vs,        // void (MINMAXINFO*)
    AfxSig_vwl,       // void (UINT, LPARAM)
    AfxSig_bWww,      // BOOL (CWnd*, UINT, UINT)
    AfxSig_hv,        // HCURSOR ()
    AfxSig_vWp,       // void (CWnd*, CPoint)
    AfxSig_vwWb,      // void (UINT, CWnd*, BOOL)
    AfxSig_bwd,       // BOOL (UINT, DWORD_PTR)
    AfxSig_bWcds,     // BOOL (CWnd*, COPYDATASTRUCT*)
    AfxSig_vNMHDRpl,  // void (NMHDR*, LRESULT*)
    AfxSig_vwNMHDRpl, // void (UINT, NMHDR*, LRESULT*)
    AfxSig_bNMHDRpl,  // BOOL (NMHDR*, LRESULT*)
    AfxSig_hDWw,      // HBRUSH (CDC*, CWnd*, UINT)
    AfxSig_hDw,       // HBRUSH (CDC*, UINT)
    AfxSig_bD,        // BOOL (CDC*)
    AfxSig_vwwW,      // void (UINT, UINT, CWnd*) (scroll)
    AfxSig_cmd,       // void () for a command id
    AfxSig_cmdRange,  // void (UINT id)
    AfxSig_bcmd,      // BOOL () reflected command (_EX)
};

// One row of a message map. Rows are written by the ON_ macros in the order of these fields, so
// reordering the fields breaks every macro that lists them by position.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    // Notification code for command and notify rows, 0 where the message has none. WM_COMMAND
    // codes are cut to 16 bits, while WM_NOTIFY codes keep all 32.
    UINT nCode;
    // First id of an inclusive range that ends at nLastID. Rows for a single control store the
    // same id in both; rows for plain window messages and reflected ones store 0.
    UINT nID;
    UINT nLastID;
    // Either an AfxSig value or, in a row whose nMessage is 0xC000, the address of the variable
    // holding a registered message number. Test nMessage before reading this as a signature.
    UINT_PTR nSig;
    AFX_PMSG pfn;
};
// A class's rows plus the way to its base class's map; following pfnGetBaseMap walks from the most
// derived class towards the root.
struct AFX_MSGMAP {
    // A function rather than a pointer to the base's table. The base map is a static inside that
    // function and is built when first asked for, so maps in different source files do not depend
    // on the order of static initialisation.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Leaves the class in its protected section, so members that follow need their own access label.
// GetThisMessageMap is static so that a derived class's map can take its address; GetMessageMap is
// the virtual entry that finds the most derived map from a base pointer.
#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens GetThisMessageMap and leaves its array initialiser unfinished; the rows and
// END_MESSAGE_MAP must follow directly. Because the rows sit inside a member function, they can
// name private and protected handlers. Give the immediate base as baseClass: naming a farther one
// drops the handlers of the classes in between from the chain. A base without a map of its own is
// fine, since the name then resolves to the map it inherits.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Adds the closing row and finishes what BEGIN_MESSAGE_MAP opened. The AfxSig_end row is what
// marks the end, as no row count is stored; it also keeps the array valid when a map has no
// entries.
#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, 0, AfxSig_end, nullptr }                                                            \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
    return &messageMap;                                                                            \
    }

// Handlers are stored type-erased; the dispatcher restores the type of their signature.
template <class T> inline AFX_PMSG KevPmsg(T p) {
    // Pointers to members can differ in size between class layouts on some compilers. A handler
    // type that does not fit the table field stops the build here.
    static_assert(sizeof(T) == sizeof(AFX_PMSG));
    // Keeps the bits and drops the type. The result may be called only after conversion back to
    // exactly the type it had on entry, which is why each row carries a signature beside it.
    return std::bit_cast<AFX_PMSG>(p);
}
// The static_cast comes before the type is erased and is the one compile-time check on a handler:
// a wrong parameter list or return type fails here. It also selects among overloads and converts a
// derived class's member pointer to the base class form the dispatcher expects. Commas in the type
// must stay inside parentheses, or the preprocessor splits the argument.
#define KEV_PMSG(type, fn) KevPmsg(static_cast<type>(fn))

// The handler is cast to a CWnd member, so this row suits window classes. The command and notify
// macros cast to CCmdTarget members instead, which lets CWinApp use them too.
#define ON_MESSAGE(msg, fn)                                                                        \
    {msg, 0, 0, 0, AfxSig_lwl, KEV_PMSG(LRESULT(CWnd::*)(WPARAM, LPARAM), &ThisClass::fn)},
// For message numbers obtained at run time by registration. The row stores the address of var, not
// its value, so the table may be built before the number is known. The variable must be one that
// outlives the map, such as a global or static.
#define ON_REGISTERED_MESSAGE(var, fn)                                                             \
    {0xC000,                                                                                       \
     0,                                                                                            \
     0,                                                                                            \
     0,                                                                                            \
     reinterpret_cast<UINT_PTR>(&var),                                                             \
     KEV_PMSG(LRESULT(CWnd::*)(WPARAM, LPARAM), &ThisClass::fn)},
// WM_COMMAND carries the id in 16 bits, so the id is cut the same way: -1 is stored as 0xFFFF and
// ID_HELP stays 0xE146. The code 0 stands for a menu choice and equals BN_CLICKED, so a click on a
// button with this id matches as well.
#define ON_COMMAND(id, fn)                                                                         \
    {WM_COMMAND,                                                                                   \
     0,                                                                                            \
     static_cast<WORD>(id),                                                                        \
     static_cast<WORD>(id),                                                                        \
     AfxSig_cmd,                                                                                   \
     KEV_PMSG(void(CCmdTarget::*)(), &ThisClass::fn)},
// Both ends belong to the range: 100 to 103 covers four commands. The handler receives the id so
// that it can tell them apart, which a handler of ON_COMMAND cannot do from its arguments.
#define ON_COMMAND_RANGE(id, idLast, fn)                                                           \
    {WM_COMMAND,                                                                                   \
     0,                                                                                            \
     static_cast<WORD>(id),                                                                        \
     static_cast<WORD>(idLast),                                                                    \
     AfxSig_cmdRange,                                                                              \
     KEV_PMSG(void(CCmdTarget::*)(UINT), &ThisClass::fn)},
// Matches one notification code from one control. The handler takes no arguments and shares
// AfxSig_cmd with ON_COMMAND; binding it to several ids leaves it unable to see which control sent
// the code, for which ON_CONTROL_RANGE exists.
#define ON_CONTROL(code, id, fn)                                                                   \
    {WM_COMMAND,                                                                                   \
     static_cast<WORD>(code),                                                                      \
     static_cast<WORD>(id),                                                                        \
     static_cast<WORD>(id),                                                                        \
     AfxSig_cmd,                                                                                   \
     KEV_PMSG(void(CCmdTarget::*)(), &ThisClass::fn)},
#define ON_CONTROL_RANGE(code, id, idLast, fn)                                                     \
    {WM_COMMAND,                                                                                   \
     static_cast<WORD>(code),                                                                      \
     static_cast<WORD>(id),                                                                        \
     static_cast<WORD>(idLast),                                                                    \
     AfxSig_cmdRange,                                                                              \
     KEV_PMSG(void(CCmdTarget::*)(UINT), &ThisClass::fn)},
// BN_CLICKED is 0, so this expands to the same row as ON_COMMAND for that id. Having both in one
// map gives two rows that match the same message.
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(EN_UPDATE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_MAXTEXT(id, fn) ON_CONTROL(EN_MAXTEXT, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(CBN_DROPDOWN, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)
#define ON_CBN_KILLFOCUS(id, fn) ON_CONTROL(CBN_KILLFOCUS, id, fn)
// List box and combo box codes overlap: LBN_SELCHANGE and CBN_SELCHANGE are both 1. The id is what
// ties the row to the right control, so a list box macro used with a combo box id still compiles
// and matches.
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
// The code keeps its full width here, unlike in ON_CONTROL. Common control codes are small
// negative numbers held as unsigned, such as NM_CLICK, -2 or 0xFFFFFFFE; cut to 16 bits it would
// be 0xFFFE and no longer equal the code in the NMHDR. The handler gives its answer through the
// LRESULT pointer.
#define ON_NOTIFY(code, id, fn)                                                                    \
    {WM_NOTIFY,                                                                                    \
     static_cast<UINT>(code),                                                                      \
     static_cast<WORD>(id),                                                                        \
     static_cast<WORD>(id),                                                                        \
     AfxSig_vNMHDRpl,                                                                              \
     KEV_PMSG(void(CCmdTarget::*)(NMHDR*, LRESULT*), &ThisClass::fn)},
#define ON_NOTIFY_RANGE(code, id, idLast, fn)                                                      \
    {WM_NOTIFY,                                                                                    \
     static_cast<UINT>(code),                                                                      \
     static_cast<WORD>(id),                                                                        \
     static_cast<WORD>(idLast),                                                                    \
     AfxSig_vwNMHDRpl,                                                                             \
     KEV_PMSG(void(CCmdTarget::*)(UINT, NMHDR*, LRESULT*), &ThisClass::fn)},
// Goes in the control's own map. The ids are 0 because the message has already reached the object
// that sent it, leaving the code as the thing to match.
#define ON_NOTIFY_REFLECT(code, fn)                                                                \
    {WM_NOTIFY + WM_REFLECT_BASE,                                                                  \
     static_cast<UINT>(code),                                                                      \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig_vNMHDRpl,                                                                              \
     KEV_PMSG(void(CCmdTarget::*)(NMHDR*, LRESULT*), &ThisClass::fn)},
// The handler returns BOOL, and by the class library's convention FALSE lets the parent have the
// notification too. The plain form returns nothing and therefore cannot pass it on.
#define ON_NOTIFY_REFLECT_EX(code, fn)                                                             \
    {WM_NOTIFY + WM_REFLECT_BASE,                                                                  \
     static_cast<UINT>(code),                                                                      \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig_bNMHDRpl,                                                                              \
     KEV_PMSG(BOOL(CCmdTarget::*)(NMHDR*, LRESULT*), &ThisClass::fn)},
#define ON_CONTROL_REFLECT(code, fn)                                                               \
    {WM_COMMAND + WM_REFLECT_BASE,                                                                 \
     static_cast<WORD>(code),                                                                      \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig_cmd,                                                                                   \
     KEV_PMSG(void(CCmdTarget::*)(), &ThisClass::fn)},
// As with the notify form, the BOOL result reports whether the control has dealt with its own
// command. The separate signature AfxSig_bcmd is needed because a void handler leaves no result to
// read.
#define ON_CONTROL_REFLECT_EX(code, fn)                                                            \
    {WM_COMMAND + WM_REFLECT_BASE,                                                                 \
     static_cast<WORD>(code),                                                                      \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig_bcmd,                                                                                  \
     KEV_PMSG(BOOL(CCmdTarget::*)(), &ThisClass::fn)},
#define ON_EN_CHANGE_REFLECT(fn) ON_CONTROL_REFLECT(EN_CHANGE, fn)
#define ON_EN_KILLFOCUS_REFLECT(fn) ON_CONTROL_REFLECT(EN_KILLFOCUS, fn)
#define ON_EN_UPDATE_REFLECT(fn) ON_CONTROL_REFLECT(EN_UPDATE, fn)
#define ON_BN_CLICKED_REFLECT(fn) ON_CONTROL_REFLECT(BN_CLICKED, fn)
// The handler's name is fixed: the class must provide CtlColor(CDC*, UINT), as CWnd declares none.
// It lacks the CWnd* that OnCtlColor takes, since the control is the object itself. 0x0019 is the
// number ON_WM_CTLCOLOR uses, giving 0xBC19 once reflected.
#define ON_WM_CTLCOLOR_REFLECT()                                                                   \
    {WM_REFLECT_BASE + 0x0019,                                                                     \
     0,                                                                                            \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig_hDw,                                                                                   \
     KEV_PMSG(HBRUSH(CWnd::*)(CDC*, UINT), &ThisClass::CtlColor)},

// Base of the ON_WM_ macros. It ends with a comma, so map rows are written without separators. The
// name is looked up in the map's class: if that class declares no such handler, the CWnd default
// is found and bound, and the code still compiles. The compiler checks fn against type but not sig
// against type, so those two must be kept in step by hand; a mismatch would call the handler with
// the wrong arguments.
#define KEV_ON_WM(msg, sig, type, fn) {msg, 0, 0, 0, sig, KEV_PMSG(type, &ThisClass::fn)},
#define ON_WM_CREATE() KEV_ON_WM(WM_CREATE, AfxSig_is, int (CWnd::*)(LPCREATESTRUCT), OnCreate)
#define ON_WM_DESTROY() KEV_ON_WM(WM_DESTROY, AfxSig_vv, void (CWnd::*)(), OnDestroy)
#define ON_WM_NCDESTROY() KEV_ON_WM(WM_NCDESTROY, AfxSig_vv, void (CWnd::*)(), OnNcDestroy)
#define ON_WM_CLOSE() KEV_ON_WM(WM_CLOSE, AfxSig_vv, void (CWnd::*)(), OnClose)
#define ON_WM_PAINT() KEV_ON_WM(WM_PAINT, AfxSig_vv, void (CWnd::*)(), OnPaint)
// Has its own signature because timer ids are pointer-sized; passing them through a UINT would cut
// ids made from addresses on 64-bit builds.
#define ON_WM_TIMER() KEV_ON_WM(WM_TIMER, AfxSig_vt, void (CWnd::*)(UINT_PTR), OnTimer)
#define ON_WM_SIZE() KEV_ON_WM(WM_SIZE, AfxSig_vwii, void (CWnd::*)(UINT, int, int), OnSize)
#define ON_WM_MOVE() KEV_ON_WM(WM_MOVE, AfxSig_vii, void (CWnd::*)(int, int), OnMove)
#define ON_WM_LBUTTONDOWN()                                                                        \
    KEV_ON_WM(WM_LBUTTONDOWN, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDown)
#define ON_WM_LBUTTONUP()                                                                          \
    KEV_ON_WM(WM_LBUTTONUP, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK()                                                                      \
    KEV_ON_WM(WM_LBUTTONDBLCLK, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN()                                                                        \
    KEV_ON_WM(WM_RBUTTONDOWN, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonDown)
#define ON_WM_RBUTTONUP()                                                                          \
    KEV_ON_WM(WM_RBUTTONUP, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonUp)
#define ON_WM_MOUSEMOVE()                                                                          \
    KEV_ON_WM(WM_MOUSEMOVE, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnMouseMove)
#define ON_WM_NCLBUTTONDOWN()                                                                      \
    KEV_ON_WM(WM_NCLBUTTONDOWN, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnNcLButtonDown)
#define ON_WM_NCHITTEST() KEV_ON_WM(WM_NCHITTEST, AfxSig_lp, LRESULT (CWnd::*)(CPoint), OnNcHitTest)
#define ON_WM_KEYDOWN()                                                                            \
    KEV_ON_WM(WM_KEYDOWN, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyDown)
#define ON_WM_KEYUP() KEV_ON_WM(WM_KEYUP, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyUp)
#define ON_WM_CHAR() KEV_ON_WM(WM_CHAR, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnChar)
#define ON_WM_SETFOCUS() KEV_ON_WM(WM_SETFOCUS, AfxSig_vW, void (CWnd::*)(CWnd*), OnSetFocus)
#define ON_WM_KILLFOCUS() KEV_ON_WM(WM_KILLFOCUS, AfxSig_vW, void (CWnd::*)(CWnd*), OnKillFocus)
#define ON_WM_SHOWWINDOW()                                                                         \
    KEV_ON_WM(WM_SHOWWINDOW, AfxSig_vbw, void (CWnd::*)(BOOL, UINT), OnShowWindow)
#define ON_WM_ENABLE() KEV_ON_WM(WM_ENABLE, AfxSig_vb, void (CWnd::*)(BOOL), OnEnable)
#define ON_WM_GETMINMAXINFO()                                                                      \
    KEV_ON_WM(WM_GETMINMAXINFO, AfxSig_vs, void (CWnd::*)(MINMAXINFO*), OnGetMinMaxInfo)
#define ON_WM_SYSCOMMAND()                                                                         \
    KEV_ON_WM(WM_SYSCOMMAND, AfxSig_vwl, void (CWnd::*)(UINT, LPARAM), OnSysCommand)
#define ON_WM_SETCURSOR()                                                                          \
    KEV_ON_WM(WM_SETCURSOR, AfxSig_bWww, BOOL (CWnd::*)(CWnd*, UINT, UINT), OnSetCursor)
#define ON_WM_QUERYDRAGICON()                                                                      \
    KEV_ON_WM(WM_QUERYDRAGICON, AfxSig_hv, HCURSOR (CWnd::*)(), OnQueryDragIcon)
#define ON_WM_CONTEXTMENU()                                                                        \
    KEV_ON_WM(WM_CONTEXTMENU, AfxSig_vWp, void (CWnd::*)(CWnd*, CPoint), OnContextMenu)
#define ON_WM_ACTIVATE()                                                                           \
    KEV_ON_WM(WM_ACTIVATE, AfxSig_vwWb, void (CWnd::*)(UINT, CWnd*, BOOL), OnActivate)
#define ON_WM_DEVICECHANGE()                                                                       \
    KEV_ON_WM(WM_DEVICECHANGE, AfxSig_bwd, BOOL (CWnd::*)(UINT, DWORD_PTR), OnDeviceChange)
#define ON_WM_COPYDATA()                                                                           \
    KEV_ON_WM(WM_COPYDATA, AfxSig_bWcds, BOOL (CWnd::*)(CWnd*, COPYDATASTRUCT*), OnCopyData)
// One message number serves for all control kinds, and the last handler argument says which kind
// is being painted. The handler returns a brush, so it needs a signature of its own.
#define ON_WM_CTLCOLOR()                                                                           \
    KEV_ON_WM(0x0019, AfxSig_hDWw, HBRUSH (CWnd::*)(CDC*, CWnd*, UINT), OnCtlColor)
#define ON_WM_ERASEBKGND() KEV_ON_WM(WM_ERASEBKGND, AfxSig_bD, BOOL (CWnd::*)(CDC*), OnEraseBkgnd)
#define ON_WM_HSCROLL()                                                                            \
    KEV_ON_WM(WM_HSCROLL, AfxSig_vwwW, void (CWnd::*)(UINT, UINT, CWnd*), OnHScroll)
#define ON_WM_VSCROLL()                                                                            \
    KEV_ON_WM(WM_VSCROLL, AfxSig_vwwW, void (CWnd::*)(UINT, UINT, CWnd*), OnVScroll)

// Root of the message map chain and common base of windows and the application object. It holds no
// window, which is why command handlers are typed as its members and window message handlers as
// members of CWnd.
class CCmdTarget : public CObject {
public:
    ~CCmdTarget() override = default;
    // Declared by hand instead of through DECLARE_MESSAGE_MAP, since that macro marks
    // GetMessageMap as override and there is nothing here to override.
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CUserException : public CException {
public:
    CUserException() = default;
};
// Does not return, so code after a call is unreachable and a caller needs no return statement
// behind it. Locals are released by unwinding, so resources held by bare handles need an owner
// object.
[[noreturn]] void AfxThrowUserException();

class CWnd : public CCmdTarget {
    DECLARE_MESSAGE_MAP()
public:
    CWnd();
    ~CWnd() override;

    // Null while the object has no window. Most members hand it straight to the system, so they
    // are of use between attaching and destruction.
    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    // Reads the member without testing the object, so the pointer it is called through must not be
    // null. The result may be.
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Handle <-> object
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    BOOL Attach(HWND hwnd);
    HWND Detach();
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // Creation and destruction
    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, void* context = nullptr);
    // As in the system call, the HMENU parameter has two uses: a menu for a top-level window, or
    // the control id cast to a handle for a child. The overload below takes a rectangle, a CWnd
    // parent and a plain id instead. A derived class that overrides one hides the other unless it
    // adds a using declaration.
    virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                          int y, int w, int h, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PreSubclassWindow();
    virtual void PostNcDestroy();

    // Messages
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Two results travel separately: the return value says whether the message was handled, and
    // the message's answer goes through result. An answer of 0 is therefore not mistaken for an
    // unhandled message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    static BOOL ReflectLastMsg(HWND child, LRESULT* result = nullptr);
    // Takes no arguments, so it works on the message being handled. Changing a handler's own
    // parameters before the call has no effect on what is forwarded.
    LRESULT Default();
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    static const MSG* GetCurrentMessage();
    // TRUE moves control contents into the variables and FALSE moves the variables into the
    // controls. The work is done by DoDataExchange, with the direction carried in a CDataExchange.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // Fills controls from the template's initial-data resource (the items of its list and
    // combo boxes). TRUE when there is none; FALSE when it is malformed.
    BOOL ExecuteDlgInit(LPCSTR templateName);
    // One override serves both directions, so it should list exchanges and checks without assuming
    // which way data flows. Test m_bSaveAndValidate where a step is meant for one direction.
    virtual void DoDataExchange(CDataExchange* dx);

    // State
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ShowWindow(int cmd);
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetActiveWindow();
    static CWnd* GetActiveWindow();
    BOOL SetForegroundWindow();
    void BringWindowToTop();
    void SetWindowText(LPCSTR text);
    int GetWindowText(LPSTR buf, int max) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    void SetFont(HFONT font, BOOL redraw = TRUE);
    HFONT GetFontHandle() const;
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const;

    // Geometry
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT pt) const;
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPPOINT pt) const;
    void ScreenToClient(LPRECT rect) const;
    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void CenterWindow(CWnd* alternateOwner = nullptr);
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void ValidateRect(LPCRECT rect);
    void UpdateWindow();
    // The default flags repaint at once: the paint handler runs before this call returns. Calling
    // it from inside painting, or while the data being drawn is half updated, therefore needs
    // care. Null for both areas means the whole client area.
    BOOL RedrawWindow(LPCRECT rect = nullptr, HRGN rgn = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    CWnd* SetCapture();
    static CWnd* GetCapture();

    // Tree
    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int id) const;
    void GetDlgItem(int id, HWND* out) const;
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int id);
    CWnd* GetWindow(UINT cmd) const;
    static CWnd* FindWindow(LPCSTR className, LPCSTR windowName);
    CWnd* GetSafeOwner(CWnd* parent = nullptr, HWND* topLevel = nullptr) const;

    // Dialog item helpers
    void SetDlgItemText(int id, LPCSTR text);
    int GetDlgItemText(int id, LPSTR buf, int max) const;
    int GetDlgItemText(int id, CString& text) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    // The result is unsigned even when isSigned is TRUE: -5 arrives as 4294967291 and must be cast
    // to int. Pass translated to tell a field holding 0 from text that is not a number, since both
    // give 0.
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int first, int last, int check);
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // Timers, boxes
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = 0);

    // Default handlers (what the message map macros bind; each calls Default()).
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    // These handlers are not virtual. A derived class declares one of the same name, which hides
    // this one, and binds it through its map; without the map row the new function is not called
    // for the message. Calling the CWnd version from it continues with the default processing.
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnLButtonDown(UINT flags, CPoint pt);
    afx_msg void OnLButtonUp(UINT flags, CPoint pt);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint pt);
    afx_msg void OnRButtonDown(UINT flags, CPoint pt);
    afx_msg void OnRButtonUp(UINT flags, CPoint pt);
    afx_msg void OnMouseMove(UINT flags, CPoint pt);
    afx_msg void OnNcLButtonDown(UINT hitTest, CPoint pt);
    afx_msg LRESULT OnNcHitTest(CPoint pt);
    afx_msg void OnKeyDown(UINT ch, UINT rep, UINT flags);
    afx_msg void OnKeyUp(UINT ch, UINT rep, UINT flags);
    afx_msg void OnChar(UINT ch, UINT rep, UINT flags);
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg void OnKillFocus(CWnd* next);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnEnable(BOOL enable);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* mmi);
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg HCURSOR OnQueryDragIcon();
    // Defined at the end of the header, because its body needs the complete CMenu.
    CMenu* GetSystemMenu(BOOL revert) const;
    afx_msg void OnContextMenu(CWnd* wnd, CPoint pt);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg BOOL OnDeviceChange(UINT event, DWORD_PTR data);
    afx_msg BOOL OnCopyData(CWnd* wnd, COPYDATASTRUCT* cds);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnHScroll(UINT code, UINT pos, CWnd* bar);
    afx_msg void OnVScroll(UINT code, UINT pos, CWnd* bar);

protected:
    // The procedure the window had before it was subclassed, null until then. Messages left over
    // by the map go there, so losing this value would cut a control off from its built-in
    // behaviour.
    WNDPROC m_pfnSuper = nullptr;
    // Window procedures are plain functions, as the system passes them a handle and no object.
    // Friendship lets them reach the protected members once they have found the object.
    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT AfxCallWndProc(CWnd*, HWND, UINT, WPARAM, LPARAM);
};

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- dialogs ----------------------------------------------------------------------------

class CDialog : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(LPCSTR templateName, CWnd* parent = nullptr);
    ~CDialog() override;

    // The result is pointer-sized, but EndDialog takes an int, so a pointer cannot be returned
    // through it on 64-bit builds. Keep larger results in members of the dialog.
    virtual INT_PTR DoModal();
    using CWnd::Create; // the generic form stays callable
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL Create(LPCSTR templateName, CWnd* parent = nullptr);
    void EndDialog(int result);
    // Follows the WM_INITDIALOG rule: TRUE lets the system set the first focus, FALSE says the
    // override has placed it itself.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsgDefault(UINT id);
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* ctl);
    void SetDefID(UINT id);
    DWORD GetDefID() const;
    void MapDialogRect(LPRECT rect) const;

    // A bare pointer, which keeps no copy of a name by itself. A name assigned here has to stay
    // valid until the dialog has been created from it.
    LPCSTR m_lpszTemplateName = nullptr;
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;
    // Starts at -1, so a dialog that was not ended with a result can be told from one ended with
    // 0.
    int m_nModalResult = -1;

protected:
    afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    afx_msg void OnOKCommand();
    afx_msg void OnCancelCommand();
    bool m_bModal = false;
};

// ---- data exchange ----------------------------------------------------------------------

class CDataExchange {
public:
    // Made for one pass in one direction. The record of the last control starts empty and is
    // filled as the exchange goes on, so an object should not be kept for a second pass.
    CDataExchange(CWnd* dlg, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // Holds a window handle despite its name. The DDV_ checks receive no control id, so this is
    // the link between a rejected value and its control. Each check must therefore come directly
    // after the DDX_ call for the same value, or the wrong control is taken as the culprit.
    HWND m_idLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Leaves by exception, so the rest of DoDataExchange is skipped. Variables exchanged before
    // the failure keep their new values and later ones keep the old, so a failed save can leave
    // the members half updated.
    [[noreturn]] void Fail();
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
// The numeric overloads take references, so the variable must be exactly int, UINT or long. A
// short or BYTE does not bind; exchange it through a local of one of these types.
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The id is that of the first button of the group, and value is the zero-based place of the
// checked one, with -1 for none. In a group of three, 2 means the last button. The group's extent
// comes from the WS_GROUP styles in the template, so the tab order matters.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars);
// Works on int, so a UINT above 2147483647 turns negative on the way in: 3000000000 is compared as
// -1294967296 and falls below a minimum of 0.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minVal, int maxVal);

// ---- application ------------------------------------------------------------------------

// The application's main window (AfxGetMainWnd); set by the application object.
CWnd* AfxGetMainWnd();
void AfxSetMainWnd(CWnd* wnd);
// Pumps one message of the calling thread through the PreTranslateMessage chain of the
// class library (FALSE on WM_QUIT).
BOOL AfxPumpMessage();
// TRUE means the message has been consumed, and the pump must then neither translate nor dispatch
// it.
BOOL AfxPreTranslateMessage(MSG* msg);

// ---- menus ------------------------------------------------------------------------------

#include "plat/ui/menus.h"

// Owner of at most one menu handle. Loading and creating all go through Attach, and the destructor
// destroys what is still held. When a window or a parent menu takes the menu over, call Detach, or
// it disappears with this object while still in use.
class CMenu : public CObject {
public:
    CMenu() = default;
    ~CMenu() override { DestroyMenu(); }
    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }
    static CMenu* FromHandle(HMENU h);
    // Takes ownership of h. A null handle is refused, so the load and create methods report a
    // failed system call as FALSE without further tests. They need an empty object: release the
    // current menu before filling it again.
    BOOL Attach(HMENU h) {
        if (m_hMenu || !h) return FALSE;
        m_hMenu = h;
        return TRUE;
    }
    // Hands over the handle and empties the object in one step; from then on the caller is
    // responsible for destroying the menu.
    HMENU Detach() { return std::exchange(m_hMenu, nullptr); }
    BOOL LoadMenu(UINT id) {
        return Attach(::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCE(id)));
    }
    BOOL LoadMenu(LPCSTR name) { return Attach(::LoadMenuA(AfxGetResourceHandle(), name)); }
    BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
    BOOL CreateMenu() { return Attach(::CreateMenu()); }
    BOOL DestroyMenu() {
        if (!m_hMenu) return FALSE;
        // The member is cleared before the system call, so the object is empty even if that call
        // fails. A second call, or the destructor afterwards, finds null and does nothing.
        return ::DestroyMenu(Detach());
    }
    // The submenu still belongs to this menu and is destroyed along with it, so the caller must
    // not destroy it through the returned object.
    CMenu* GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    // Returns 0xFFFFFFFF when the item does not exist. Test for that before testing flags, since
    // every flag looks set in it.
    UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
    // The id is pointer-sized because with MF_POPUP it carries the submenu's handle. That submenu
    // then belongs to this menu, so a CMenu that held it should Detach it.
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) {
        return ::AppendMenuA(m_hMenu, flags, id, text);
    }
    BOOL InsertMenu(UINT pos, UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) {
        return ::InsertMenuA(m_hMenu, pos, flags, id, text);
    }
    // Destroys a submenu attached to the item, whereas RemoveMenu below leaves it alive for reuse.
    // In both, flags decide whether pos is a command id (MF_BYCOMMAND, 0) or a zero-based position
    // (MF_BYPOSITION).
    BOOL DeleteMenu(UINT pos, UINT flags) { return ::DeleteMenu(m_hMenu, pos, flags); }
    BOOL RemoveMenu(UINT pos, UINT flags) { return ::RemoveMenu(m_hMenu, pos, flags); }
    UINT EnableMenuItem(UINT item, UINT enable) {
        // The system call answers -1 for an unknown item; the cast turns that into 0xFFFFFFFF, so
        // compare with that value and not with a negative number.
        return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable));
    }
    UINT CheckMenuItem(UINT item, UINT check) {
        return static_cast<UINT>(::CheckMenuItem(m_hMenu, item, check));
    }
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr) {
        // With TPM_RETURNCMD in flags the result is the chosen command id, or 0 when nothing was
        // chosen, and not a plain success value. The literal 0 fills a reserved parameter.
        return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
    }
};

inline CMenu* CWnd::GetSystemMenu(BOOL revert) const {
    HMENU h = ::GetSystemMenu(m_hWnd, revert);
    // With revert TRUE the system restores the standard menu and returns null, so a null result is
    // normal in that case. Test it before use.
    return h ? CMenu::FromHandle(h) : nullptr;
}
