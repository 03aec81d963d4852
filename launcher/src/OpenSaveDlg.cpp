// The File Download dialog for one of the manuals on the medium.
#include "launcher/src/LauncherDlg.h"

#include "launcher/src/resource.h"

#include "plat/files.h"
#include "plat/text.h"

#include <string>

BEGIN_MESSAGE_MAP(COpenSaveDlg, CDialog)
ON_BN_CLICKED(IDC_PDF_READER, COpenSaveDlg::OnBnClickedPdfReader)
ON_BN_CLICKED(IDC_OPEN, COpenSaveDlg::OnBnClickedOpen)
ON_BN_CLICKED(IDC_SAVE, COpenSaveDlg::OnBnClickedSave)
ON_BN_CLICKED(IDC_CANCEL_DOWNLOAD, COpenSaveDlg::OnBnClickedCancel)
END_MESSAGE_MAP()

COpenSaveDlg::COpenSaveDlg(CWnd* pParent) : CDialog(IDD_FILE_DOWNLOAD, pParent) {}

void COpenSaveDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PDF_READER, m_btnPdfReader);
}

BOOL COpenSaveDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_bmpPdfReader.LoadBitmap(IDB_PDF_READER);
    m_btnPdfReader.SetBitmap(static_cast<HBITMAP>(m_bmpPdfReader.GetSafeHandle()));
    if (m_bQuickGuide) {
        m_strFileName = "QLM-8620_Quick Guide_Ed 00.pdf";
        m_strFileType = "Adobe Acrobat Document, 173 KB";
    } else {
        m_strFileName = "QLM-8620_User Manual_Ed 00.pdf";
        m_strFileType = "Adobe Acrobat Document, 1.44 MB";
    }
    CString text;
    text.Format("Name : %s \nType : %s", static_cast<LPCSTR>(m_strFileName),
                static_cast<LPCSTR>(m_strFileType));
    SetDlgItemText(IDC_NAME_TYPE, text);
    return TRUE;
}

// Starts the reader's installer from the medium; the dialog stays.
void COpenSaveDlg::OnBnClickedPdfReader() {
    ShellExecuteA(nullptr, "open",
                  GetLauncherModulePath(TRUE) + "\\AdobeReader\\AdbeRdr80_en_US.exe", nullptr,
                  nullptr, SW_SHOWNORMAL);
}

void COpenSaveDlg::OnBnClickedOpen() {
    ShellExecuteA(nullptr, "open", GetLauncherModulePath(TRUE) + "\\Manual\\" + m_strFileName,
                  nullptr, nullptr, SW_SHOWNORMAL);
    CDialog::OnOK();
}

// Saves a copy of the manual where the user says. An existing file is replaced only after
// the file dialog asked; a copy that fails is reported. The dialog closes in every case.
void COpenSaveDlg::OnBnClickedSave() {
    char path[MAX_PATH] = {};
    lstrcpynA(path, m_strFileName, sizeof path);
    // The class library's filter form, '|' between the parts.
    std::string filter = "PDF (*.pdf) | *.pdf; | All Files(*.*)|*.*||";
    for (auto& c : filter)
        if (c == '|') c = '\0';
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetSafeHwnd();
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrDefExt = "pdf";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (GetSaveFileNameA(&ofn)) {
        const CString source = GetLauncherModulePath(TRUE) + "\\Manual\\" + m_strFileName;
        if (!CopyFileA(source, path, FALSE))
            AfxMessageBox("The file could not be saved.", MB_OK | MB_ICONWARNING);
    }
    CDialog::OnOK();
}

void COpenSaveDlg::OnBnClickedCancel() {
    CDialog::OnCancel();
}
