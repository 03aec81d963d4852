// The web-service login dialog, the service pages, MD5.
#include "shell/WebLogin.h"

#include "engine/GlobalConfig.h"
#include "engine/HtmlLog.h"
#include "shell/MyReg.h"
#include "shell/WebPage.h"

#include "res/resource.h"

#include "plat/clock.h"
#include "plat/files.h"
#include "plat/msgbox.h"
#include "plat/text.h"
#include "plat/ui/shell.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr HRESULT kPointerError = static_cast<HRESULT>(0x80004003L);
constexpr HRESULT kAccessDeniedError = static_cast<HRESULT>(0x80070005L);
constexpr UINT kKoreanCodePage = 949;
// Upper limit on the file names WriteFormPostPage tries when a name is already taken.
constexpr int kFormPostPageNameTries = 100;
constexpr const char* kRegisterPath = "/zdlservice/register.php";
constexpr const char* kModifyInfoPath = "/zdlservice/modifyinfo.php";
constexpr const char* kGroupId = "quillon";
constexpr const char* kFormHeaders = "CONTENT-TYPE: application/x-www-form-urlencoded\r\n";

// A text argument of the class library's kind: a value up to 0xFFFF is a string id.
CString TextArg(LPCSTR psz) {
    if (!psz) return CString();
    // Such a value is an id packed into a pointer and must not be read as text; it is loaded from
    // the string table instead.
    if (reinterpret_cast<std::uintptr_t>(psz) <= 0xFFFF) {
        CString text;
        text.LoadString(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(psz)));
        return text;
    }
    return CString(psz);
}

} // namespace

// ---- service pages ------------------------------------------------------------------------

CString GetWebServiceHost() {
    CMyReg reg;
    CString host;
    if (reg.Open(HKEY_CURRENT_USER, "Software\\DIVEZUZOVOZED\\Kevlon", FALSE))
        host = reg.GetValue("WebServiceHost");
    // A key that cannot be opened and an empty value both lead to the built-in host.
    return host.IsEmpty() ? CString(kDefaultWebServiceHost) : host;
}

CString UrlEscape(const CString& strText) {
    static const char* hex = "0123456789ABCDEF";
    CString out;
    LPCSTR p = strText;
    for (int i = 0; i < strText.GetLength(); ++i) {
        // Works byte by byte, so a double-byte character gives two escapes. The unsigned type
        // matters: a byte such as 0xB4 would otherwise be negative and c >> 4 would index before
        // the digits. It comes out as "%B4", and "a b" as "a%20b".
        auto c = static_cast<unsigned char>(p[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

CString ModifyInfoUrl(const CString& strUserID) {
    CString url;
    // The user id is escaped so that a character such as '&' stays part of its value: "a&b" is
    // sent as userid=a%26b.
    url.Format("%s%s?userid=%s&groupid=%s", static_cast<LPCSTR>(GetWebServiceHost()),
               kModifyInfoPath, static_cast<LPCSTR>(UrlEscape(strUserID)), kGroupId);
    return url;
}

BOOL WebFormPoster::PostForm(LPCSTR pszUrl, LPCSTR pszPostData) {
    // Both public calls resolve their arguments with TextArg and end in Navigate, which alone
    // decides how the address is opened.
    return Navigate(TextArg(pszUrl), kFormHeaders, TextArg(pszPostData));
}

BOOL WebFormPoster::Post(LPCSTR pszUrl, LPCSTR pszHeaders, LPCSTR pszPostData) {
    return Navigate(TextArg(pszUrl), TextArg(pszHeaders), TextArg(pszPostData));
}

HRESULT WebFormPoster::MakePostData(CString strData, std::vector<BYTE>* pvPost) {
    if (!pvPost) return kPointerError;
    LPCSTR p = strData;
    // The length comes from strlen, so the bytes end at the first zero and the terminator is not
    // included. Empty text gives an empty vector, which Navigate takes as "no form".
    pvPost->assign(reinterpret_cast<const BYTE*>(p),
                   reinterpret_cast<const BYTE*>(p) + std::strlen(p));
    return S_OK;
}

// Hands the address to the desktop's browser. Only web addresses are opened (the shell
// would run a program named by any other text). Form data travel in a page of the user's
// own that posts its form by itself; the page is removed once the browser has read it.
BOOL WebFormPoster::Navigate(CString strUrl, CString strHeaders, CString strPostData) {
    (void)strHeaders; // a form sets its own content type
    std::vector<BYTE> post;
    if (FAILED(MakePostData(strPostData, &post))) return FALSE;
    INT_PTR r = 0;
    CString page;
    if (post.empty()) {
        r = OpenWebPage(nullptr, strUrl);
        if (r == 0) return FALSE; // not a web address, told
    } else {
        // Tested before the page is written, so form data never reach the disk for an address that
        // will not be opened.
        if (!IsWebAddress(strUrl)) {
            CString text;
            text.Format(kNotWebAddressText, static_cast<LPCSTR>(strUrl));
            AfxMessageBox(text, MB_OK | MB_ICONWARNING);
            return FALSE;
        }
        page = WriteFormPostPage(strUrl, post);
        if (page.IsEmpty()) {
            CString text;
            text.Format("URL error: 0x%08x: %s", static_cast<unsigned>(kAccessDeniedError),
                        static_cast<LPCSTR>(strUrl));
            AfxMessageBox(text, MB_OK);
            return FALSE;
        }
        r = reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, "open", page, nullptr, nullptr, SW_SHOWNORMAL));
    }
    // ShellExecute reports success with a value above 32. On failure no browser will read the
    // page, so it is removed at once instead of by the timer.
    if (r <= 32) {
        if (!page.IsEmpty()) RemoveFormPostPage(page);
        CString text;
        text.Format("Cannot invoke Internet Explorer: 0x%08x", static_cast<unsigned>(r));
        AfxMessageBox(text, MB_OK);
        return FALSE;
    }
    if (!page.IsEmpty()) {
        // The timer's function runs long after this call has returned, so it carries its own copy
        // of the path.
        const std::string path = page.GetString();
        plat::CurrentClock().Schedule(kFormPostPageLifetimeMs,
                                      [path] { RemoveFormPostPage(path.c_str()); });
    }
    // TRUE means that the address or page was handed over, not that the service answered.
    return TRUE;
}

// ---- form pages ---------------------------------------------------------------------------

namespace {

// Pages written and not yet removed; what is left goes when the program ends.
struct FormPages {
    // Guards paths: WriteFormPostPage adds to it, and the two removal functions read or shrink it,
    // one of them from a timer.
    std::mutex mu;
    std::set<std::string> paths;
    ~FormPages() {
        for (const std::string& p : paths)
            ::unlink(plat::ToHostPath(p).c_str());
    }
};

FormPages& Pages() {
    // Created on first use and destroyed at normal program end, when its destructor deletes the
    // pages still listed.
    static FormPages pages;
    return pages;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Marks a character that is no hex digit; FormDecode tests for it before combining two digits.
    return -1;
}

// A name or value of url-encoded form data: '+' is a blank, %XX a byte.
std::string FormDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            // A '%' without two hex digits after it is kept as plain text. "a%26b+c" becomes "a&b
            // c", while "50%" stays "50%".
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Text in the page's code: the ANSI bytes as they are under the Korean code page (the
// browser posts them back unchanged), else UTF-8.
std::string PageText(const std::string& ansi) {
    // This choice must match the charset FormPostPageHtml declares, or the browser would read and
    // post back other characters. Escaping keeps quotes and angle brackets in a value from ending
    // the attribute it is placed in.
    std::string text = plat::AnsiCodePage() == kKoreanCodePage ? ansi : plat::AnsiToUtf8(ansi);
    CString escaped = HtmlEscape(text.data(), static_cast<int>(text.size()));
    return std::string(escaped.GetString(), static_cast<std::size_t>(escaped.GetLength()));
}

} // namespace

// Builds a page with one hidden input per field, submitted when the page loads; with scripting off
// the visitor gets a button. The data are split at '&' and '=' before decoding, so an escaped
// separator stays in its value: "a=1&b=x%26y&c" gives a = "1", b = "x&y" and c with an empty
// value.
std::string FormPostPageHtml(const CString& strUrl, const std::vector<BYTE>& post) {
    const std::string data(post.begin(), post.end());
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"";
    html += plat::AnsiCodePage() == kKoreanCodePage ? "euc-kr" : "utf-8";
    html += "\"><title>Kevlon</title></head>\n"
            "<body onload=\"document.forms[0].submit()\">\n<form method=\"post\" action=\"";
    html += PageText(strUrl.GetString());
    html += "\" enctype=\"application/x-www-form-urlencoded\">\n";
    std::size_t at = 0;
    // The step to end + 1 passes data.size() after the last field, which ends the loop. Empty data
    // take one round and add no input.
    while (at <= data.size()) {
        std::size_t end = data.find('&', at);
        if (end == std::string::npos) end = data.size();
        const std::string field = data.substr(at, end - at);
        at = end + 1;
        if (field.empty()) continue;
        const std::size_t eq = field.find('=');
        // Without '=' eq is npos and substr takes the whole field as the name. Only the first '='
        // separates, so later ones belong to the value.
        const std::string name = FormDecode(field.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : FormDecode(field.substr(eq + 1));
        html += "<input type=\"hidden\" name=\"" + PageText(name) + "\" value=\"" +
                PageText(value) + "\">\n";
    }
    html += "<noscript><input type=\"submit\" value=\"Continue\"></noscript>\n</form>\n"
            "</body></html>\n";
    return html;
}

CString FormPostPageFolder() {
    char appData[MAX_PATH * 4] = "";
    // The TRUE asks the shell to create the application data folder when it does not exist yet.
    SHGetSpecialFolderPathA(nullptr, appData, CSIDL_APPDATA, TRUE);
    CString folder;
    folder.Format("%s\\VELTRA ZEVEDEZ\\Kevlon\\Pages", appData);
    return folder;
}

// Checks the folder, clears old pages, then writes the new page under a name of its own and lists
// it for removal. An empty result means that no usable page exists; Navigate then tells the user.
CString WriteFormPostPage(const CString& strUrl, const std::vector<BYTE>& post) {
    const CString folder = FormPostPageFolder();
    MakeDirs(folder);
    const std::string hostFolder = plat::ToHostPath(folder.GetString());
    // lstat looks at the entry itself, so a link standing in the folder's place fails the
    // directory test. The mask 077 covers all group and other permissions: mode 0700 passes, 0755
    // does not.
    struct stat st {};
    // The folder must be the user's alone: the page carries what the user typed.
    if (::lstat(hostFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return CString();
    plat::SetPrivateDocumentFolder(hostFolder); // the one folder the opener takes pages from
    RemoveLeftFormPostPages();
    const std::string html = FormPostPageHtml(strUrl, post);
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < kFormPostPageNameTries; ++attempt) {
        // The process id separates running programs and the serial separates the pages of this
        // one.
        CString path;
        path.Format("%s\\Post_%u_%u.html", folder.GetString(), static_cast<unsigned>(::getpid()),
                    serial++);
        // O_EXCL makes the open fail if the name exists, so no existing file is overwritten; mode
        // 0600 leaves the page to the user alone.
        const int fd = ::open(plat::ToHostPath(path.GetString()).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Only a taken name is worth another try with the next serial; other errors would most
            // likely repeat.
            if (errno == EEXIST) continue;
            return CString();
        }
        std::size_t done = 0;
        while (done < html.size()) {
            // write may take only part of the data or be interrupted by a signal, so the loop goes
            // on from done until the whole page is out.
            const ssize_t n = ::write(fd, html.data() + done, html.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Some file systems report a write error only at close, so its result counts towards
        // success too.
        const bool closed = ::close(fd) == 0; // closed whether the write was whole or not
        const bool ok = done == html.size() && closed;
        if (!ok) {
            ::unlink(plat::ToHostPath(path.GetString()).c_str());
            // The incomplete file has been deleted above, since a browser would post a cut-off
            // form from it.
            return CString();
        }
        std::lock_guard lock(Pages().mu);
        Pages().paths.insert(path.GetString());
        return path;
    }
    return CString();
}

// Deletes pages left behind by programs that ended without removing them. Pages of a running
// process stay, as a browser may still have to read them.
void RemoveLeftFormPostPages() {
    const std::string folder = plat::ToHostPath(FormPostPageFolder().GetString());
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> gone;
    {
        std::lock_guard lock(Pages().mu);
        while (const dirent* e = ::readdir(d)) {
            unsigned pid = 0, serial = 0;
            // %n is not counted in sscanf's result and is stored only if ".html" matched.
            // "Post_812_3.html" sets it to 15, the name's length; a wrong or longer ending leaves
            // it different. Process id 0 is refused because kill would take it as the caller's own
            // process group.
            int used = 0;
            const std::string name = e->d_name;
            // Only the names the pages are written under: "Post_<pid>_<serial>.html".
            if (std::sscanf(name.c_str(), "Post_%u_%u.html%n", &pid, &serial, &used) != 2 ||
                used != static_cast<int>(name.size()) || pid == 0)
                continue;
            const bool mine = static_cast<pid_t>(pid) == ::getpid();
            // Signal 0 sends nothing and only asks whether the process exists. Failure for another
            // reason than ESRCH, such as lacking permission, still means that it does.
            const bool live = mine || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
            const std::string windowsPath =
                std::string(FormPostPageFolder().GetString()) + "\\" + name;
            // A name with our own process id that is not listed comes from an earlier process that
            // had the same id.
            if (mine ? Pages().paths.count(windowsPath) == 0 : !live) gone.push_back(name);
        }
    }
    // Deleting waits until the scan is over, so the folder does not change under readdir. The
    // names are taken relative to the open folder.
    for (const std::string& name : gone)
        ::unlinkat(::dirfd(d), name.c_str(), 0);
    ::closedir(d);
}

void RemoveFormPostPage(const char* pszPath) {
    // The path must be spelled as WriteFormPostPage returned it, since the set is searched by
    // text. A page already gone does no harm: unlink's result is ignored and erase finds nothing.
    std::lock_guard lock(Pages().mu);
    ::unlink(plat::ToHostPath(pszPath).c_str());
    Pages().paths.erase(pszPath);
}

// ---- modify-info button -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CModifyInfoButton, CButton)
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BOOL CModifyInfoButton::Create(LPCSTR pszCaption, const RECT& rect, CWnd* pParent, UINT nID) {
    BOOL ok = CButton::Create(pszCaption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_BITMAP, rect,
                              pParent, nID);
    // The button only borrows the picture, so m_bitmap has to stay loaded as long as the button
    // shows it. A picture that fails to load does not fail the creation.
    if (ok && m_bitmap.LoadBitmap(IDB_MODIFY_INFO))
        SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_bitmap.GetSafeHandle()));
    return ok;
}

void CModifyInfoButton::OnLButtonUp(UINT nFlags, CPoint point) {
    CString userId;
    {
        // The id is copied under the lock and the lock released before the page opens, so a
        // message box there does not hold up other users of the settings' strings.
        auto lock = g_Config.LockStrings();
        userId = g_Config.m_strUserID;
    }
    WebFormPoster poster;
    // Empty form data make Navigate open the address directly, without a form page.
    poster.PostForm(ModifyInfoUrl(userId), "");
    CButton::OnLButtonUp(nFlags, point);
}

// ---- login dialog -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLoginDlg, CDialog)
ON_WM_PAINT()
ON_WM_NCHITTEST()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
ON_WM_CLOSE()
ON_BN_CLICKED(9999, OnCloseButton)
ON_BN_CLICKED(10005, OnRegister)
ON_BN_CLICKED(10006, OnLogin)
END_MESSAGE_MAP()

CLoginDlg::CLoginDlg(CWnd* pParent) : CDialog(IDD_WEB_LOGIN, pParent) {
    m_hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_PROGRAM));
}

void CLoginDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LOGIN_CHECK2, m_chkCheck2);
    DDX_Control(pDX, IDC_LOGIN_CHECK1, m_chkCheck1);
    DDX_Text(pDX, IDC_WEB_USER_ID, m_strUserID);
    DDX_Text(pDX, IDC_WEB_PASSWORD, m_strPassword);
    DDX_Check(pDX, IDC_LOGIN_CHECK1, m_bCheck1);
    DDX_Check(pDX, IDC_LOGIN_CHECK2, m_bCheck2);
}

BOOL CLoginDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    // The buttons made below sit at pixel places up to 176 down: the window takes the
    // picture's 190x190 whatever its template's units come to. Its region is that square
    // (the platform has no rounded regions).
    SetWindowPos(nullptr, 0, 0, 190, 190, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowRgn(m_hWnd, ::CreateRectRgn(0, 0, 190, 190), TRUE);
    // CBitmapButton paints itself, which needs the owner-draw style. The ids given below must
    // match the message map's 9999, 10005 and 10006.
    const DWORD style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
    m_btnClose.Create("\xb4\xdd\xb1\xe2", style, CRect(170, 5, 181, 16), this, 9999);
    // The pictures are given in the order normal, pressed, focused, disabled.
    m_btnClose.LoadBitmaps(IDB_LOGIN_CLOSE, IDB_LOGIN_CLOSE_DOWN, IDB_LOGIN_CLOSE, IDB_LOGIN_CLOSE);
    m_btnRegister.Create("\xbd\xc5\xb1\xd4\xb0\xa1\xc0\xd4", style, CRect(25, 128, 92, 176), this,
                         10005);
    m_btnRegister.LoadBitmaps(IDB_LOGIN_REGISTER, IDB_LOGIN_REGISTER_DOWN, IDB_LOGIN_REGISTER,
                              IDB_LOGIN_REGISTER_DOWN);
    m_btnLogin.Create("\xb7\xce\xb1\xd7\xc0\xce", style, CRect(99, 128, 166, 176), this, 10006);
    m_btnLogin.LoadBitmaps(IDB_LOGIN_LOGIN, IDB_LOGIN_LOGIN_DOWN, IDB_LOGIN_LOGIN,
                           IDB_LOGIN_LOGIN_DOWN);
    // The same grey as the text background in OnCtlColor, so that the check boxes show one even
    // colour.
    m_brBack.CreateSolidBrush(RGB(216, 216, 216));
    LoadFromConfig();
    return TRUE;
}

void CLoginDlg::LoadFromConfig() {
    {
        auto lock = g_Config.LockStrings();
        m_strUserID = g_Config.m_strUserID;
        m_strPassword = g_Config.m_strUserPassword;
    }
    m_bCheck1 = g_Config.m_bLoginCheck1;
    m_bCheck2 = g_Config.m_bLoginCheck2;
    // Copies the members into the controls, so it needs the window and its controls to exist;
    // OnInitDialog calls it last.
    UpdateData(FALSE);
}

// Enter does nothing; Esc closes (4).
BOOL CLoginDlg::PreTranslateMessage(MSG* pMsg) {
    // Left to the base class, Enter could end the dialog with IDOK, which is 1 and a result
    // WebLoginLoop returns to its caller.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) return TRUE;
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
        // The default for Esc is IDCANCEL, 2, which WebLoginLoop would turn into -1; 4 is its
        // value for a closed dialog.
        EndDialog(4);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CLoginDlg::OnPaint() {
    // Made before the early return, because its constructor marks the area as painted; otherwise a
    // missing picture would bring WM_PAINT again and again.
    CPaintDC dc(this);
    CBitmap back;
    if (!back.LoadBitmap(IDB_LOGIN_BACK)) return;
    BITMAP bm{};
    back.GetObject(sizeof bm, &bm);
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    CBitmap* old = mem.SelectObject(&back);
    dc.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &mem, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while a device context holds it, so the old one is put back
    // before back and mem are destroyed.
    mem.SelectObject(old);
}

LRESULT CLoginDlg::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialog::OnNcHitTest(point);
    // Reporting the client area as a caption lets the user drag the window by its background.
    return hit == HTCLIENT ? HTCAPTION : hit;
}

HBRUSH CLoginDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_LOGIN_CHECK1 || id == IDC_LOGIN_CHECK2) {
        pDC->SetBkColor(RGB(216, 216, 216));
        pDC->SetBkMode(OPAQUE);
        // The brush stays the dialog's own and is used again for each repaint; OnDestroy frees it.
        return static_cast<HBRUSH>(m_brBack);
    }
    return hbr;
}

void CLoginDlg::OnDestroy() {
    CDialog::OnDestroy();
    m_brBack.DeleteObject();
}

void CLoginDlg::OnClose() {
    EndDialog(4);
    CDialog::OnClose();
}

void CLoginDlg::OnCloseButton() {
    EndDialog(4);
}

void CLoginDlg::OnRegister() {
    WebFormPoster poster;
    CString url = GetWebServiceHost() + kRegisterPath;
    poster.PostForm(url, "");
}

// The service's login is not part of the dialer: the button does nothing.
void CLoginDlg::OnLogin() {}

// Shows the dialog until it ends with 1 or 4. Results 0 and 3 give a message and another round,
// while other values end the loop with -1. Each round builds a new dialog, so the fields are
// filled from the settings again and unsaved typing is lost.
int WebLoginLoop() {
    for (;;) {
        CLoginDlg dlg;
        INT_PTR r = dlg.DoModal();
        if (r == 1) return 1;
        if (r == 4) return 4;
        if (r == 0) {
            AfxMessageBox(kNoUserIdText, MB_OK);
        } else if (r == 3) {
            AfxMessageBox(kLoginFailedText, MB_OK);
        } else {
            return -1; // the dialog could not be shown
        }
    }
}

// ---- MD5 (RFC 1321) ------------------------------------------------------------------------

namespace {

// The running state of one digest: Md5Init, then Md5Update for the data, then Md5Final. Bytes that
// do not yet fill a block wait in buffer, and their number follows from count.
struct Md5Context {
    std::uint32_t state[4];
    std::uint32_t count[2]; // bits, low word first
    BYTE buffer[64];
};
static_assert(sizeof(Md5Context) == 88);

constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Rotation per step: each row serves one round of 16 steps and repeats its four values.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

std::uint32_t Rotl(std::uint32_t x, int n) {
    // n must be from 1 to 31, since a shift by 32 is undefined; kShift stays between 4 and 23.
    return (x << n) | (x >> (32 - n));
}

void Md5Transform(std::uint32_t state[4], const BYTE block[64]) {
    std::uint32_t x[16];
    // Assembles each word low byte first by shifts, so the result does not depend on the machine's
    // byte order or on the block's alignment.
    for (int i = 0; i < 16; ++i)
        x[i] = std::uint32_t(block[i * 4]) | (std::uint32_t(block[i * 4 + 1]) << 8) |
               (std::uint32_t(block[i * 4 + 2]) << 16) | (std::uint32_t(block[i * 4 + 3]) << 24);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        // Each round has its own mixing function and its own order of reading the words. Step 17
        // takes word (5 * 17 + 1) % 16 = 6, step 33 word 8 and step 49 word 7.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Computed before the four values move on, because it needs all of the old ones. The
        // additions are meant to wrap at 32 bits.
        std::uint32_t next = b + Rotl(a + f + kT[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the state it started from, which chains each block to those
    // before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5Init(Md5Context& ctx) {
    ctx.count[0] = ctx.count[1] = 0;
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
}

void Md5Update(Md5Context& ctx, const BYTE* input, std::size_t len) {
    // Number of bytes waiting in the buffer: the bit count divided by 8, modulo 64. It must be
    // taken before count is advanced.
    std::size_t index = (ctx.count[0] >> 3) & 0x3F;
    std::uint64_t bits =
        (std::uint64_t(ctx.count[1]) << 32 | ctx.count[0]) + std::uint64_t(len) * 8;
    ctx.count[0] = static_cast<std::uint32_t>(bits);
    ctx.count[1] = static_cast<std::uint32_t>(bits >> 32);
    std::size_t partLen = 64 - index, i = 0;
    // First completes the waiting block, then takes whole blocks straight from the input. With 10
    // bytes waiting and 60 new ones, 54 complete a block and 6 remain in the buffer.
    if (len >= partLen) {
        std::memcpy(&ctx.buffer[index], input, partLen);
        Md5Transform(ctx.state, ctx.buffer);
        for (i = partLen; i + 63 < len; i += 64)
            Md5Transform(ctx.state, &input[i]);
        index = 0;
    }
    // The test also keeps an empty input from reaching memcpy, so a null pointer with length 0 is
    // never read.
    if (len > i) std::memcpy(&ctx.buffer[index], &input[i], len - i);
}

void Md5Final(BYTE digest[16], Md5Context& ctx) {
    // The length is saved before padding, because the Md5Update calls below advance count as well.
    BYTE bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<BYTE>(ctx.count[0] >> (8 * i));
        bits[i + 4] = static_cast<BYTE>(ctx.count[1] >> (8 * i));
    }
    static const BYTE padding[64] = {0x80};
    std::size_t index = (ctx.count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes waiting 53 are
    // added; with 60 waiting it takes 60, filling this block and most of another. The largest
    // case, 56 waiting, needs 64, the whole padding array.
    std::size_t padLen = index < 56 ? 56 - index : 120 - index;
    Md5Update(ctx, padding, padLen);
    Md5Update(ctx, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[i * 4 + j] = static_cast<BYTE>(ctx.state[i] >> (8 * j));
    // Clears the state and the buffered input; the context needs Md5Init before it can be used
    // again.
    std::memset(&ctx, 0, sizeof ctx);
}

} // namespace

void MD5Digest(BYTE digest[16], const void* pData, std::size_t nLen) {
    Md5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, static_cast<const BYTE*>(pData), nLen);
    Md5Final(digest, ctx);
}

const char* MD5HexString(const void* pData, std::size_t nLen) {
    // Both buffers are shared by all calls: the returned text lasts until the next call, and two
    // threads must not call this at once.
    static BYTE digest[16];
    static char text[33];
    MD5Digest(digest, pData, nLen);
    // Each step writes two digits and a terminator, which the next step overwrites; the last one
    // lands on text[32].
    for (int i = 0; i < 16; ++i)
        std::snprintf(&text[i * 2], 3, "%02x", digest[i]);
    text[32] = '\0';
    return text;
}

std::size_t MD5ContextSize() {
    // Md5Context is local to this source, so other code can learn its size only through this
    // function.
    return sizeof(Md5Context);
}
