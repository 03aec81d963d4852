// Client side of the message web service: the login dialog and the loop that runs it, the
// button that opens the page for editing the user's data, the opener of service pages in
// the desktop's browser, and MD5. No window of the dialer reaches any of it.
#pragma once

#include "plat/window_classes.h"

#include <cstddef>
#include <string>
#include <vector>

// Runs the login dialog until the user is logged in (1) or closes it (4); -1 when the
// dialog cannot be shown.
int WebLoginLoop();

class CLoginDlg : public CDialog {
public:
    explicit CLoginDlg(CWnd* pParent = nullptr);
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Copies the login settings into the dialog and shows them.
    void LoadFromConfig();

    CButton m_chkCheck2; // 10004
    CButton m_chkCheck1; // 10003
    CString m_strUserID;
    CString m_strPassword;
    int m_bCheck1 = 0;
    int m_bCheck2 = 0;
    CBrush m_brBack;
    HICON m_hIcon = nullptr;
    CBitmapButton m_btnRegister;
    CBitmapButton m_btnLogin;
    CBitmapButton m_btnClose;

    afx_msg void OnClose();
    afx_msg void OnRegister();
    afx_msg void OnLogin();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnPaint();
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    afx_msg void OnCloseButton();
    DECLARE_MESSAGE_MAP()
};

// Opens a page of the service in the desktop's browser, through the shell. Form data go in
// a page of the user's own (FormPostPageFolder) that posts its form by itself; the shell
// is handed that page's path.
class WebFormPoster {
public:
    BOOL PostForm(LPCSTR pszUrl, LPCSTR pszPostData);
    BOOL Post(LPCSTR pszUrl, LPCSTR pszHeaders, LPCSTR pszPostData);
    BOOL Navigate(CString strUrl, CString strHeaders, CString strPostData);
    // The post data as the byte array a request carries (the text without its zero).
    static HRESULT MakePostData(CString strData, std::vector<BYTE>* pvPost);
};

class CModifyInfoButton : public CButton {
public:
    virtual BOOL Create(LPCSTR pszCaption, const RECT& rect, CWnd* pParent, UINT nID);
    CBitmap m_bitmap;

protected:
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()
};

// Folder of the pages that carry form data to the browser, the user's alone:
// "<app-data>\VELTRA ZEVEDEZ\Kevlon\Pages".
CString FormPostPageFolder();
// The page that posts the url-encoded data to strUrl: one hidden field per name=value
// pair, every text HTML-escaped.
std::string FormPostPageHtml(const CString& strUrl, const std::vector<BYTE>& post);
// Writes that page (0600) into FormPostPageFolder; its path, or empty when it cannot be
// written or the folder is not the user's alone.
CString WriteFormPostPage(const CString& strUrl, const std::vector<BYTE>& post);
// Removes a page; pages not removed before go when the program ends.
void RemoveFormPostPage(const char* pszPath);
// Removes the pages that a program which ended without removing them left (killed, or ended
// by _exit): those of processes that are gone and this process's own that it no longer
// holds. Run at the start and before each page is written.
void RemoveLeftFormPostPages();
// How long a page stays for the browser to read it.
inline constexpr DWORD kFormPostPageLifetimeMs = 60000;

// The service's address ("http://host" or "https://host"), a setting (value
// `WebServiceHost` of the dialer's key); kDefaultWebServiceHost when unset.
inline constexpr const char* kDefaultWebServiceHost = "http://localhost";
CString GetWebServiceHost();
// The page for editing the user's data, with the user id escaped for the query.
CString ModifyInfoUrl(const CString& strUserID);
// Percent-escapes every byte but letters, digits and "-._~".
CString UrlEscape(const CString& strText);

// MD5 (RFC 1321).
void MD5Digest(BYTE digest[16], const void* pData, std::size_t nLen);
// The digest as 32 lower-case hex digits in a static buffer the next call overwrites.
const char* MD5HexString(const void* pData, std::size_t nLen);
std::size_t MD5ContextSize();

inline constexpr const char* kNoUserIdText = "\xbb\xe7\xbf\xeb\xc0\xda ID\xb8\xa6 \xbe\xf2\xc0\xbb "
                                             "\xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.";
inline constexpr const char* kLoginFailedText =
    "\xb7\xce\xb1\xd7\xc0\xce \xbd\xc7\xc6\xd0\xc7\xdf\xbd\xc0\xb4\xcf\xb4\xd9.";
