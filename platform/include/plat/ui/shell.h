// Shell services: ShellExecuteA (xdg-open, or the program itself), sounds (ALSA; a name
// without a folder is looked for in the current folder and then the program's; a missing
// file plays the default sound unless SND_NODEFAULT),
// the notification-area icon (a Qt tray icon; without a tray the icon is kept and its
// calls succeed, so a program runs without one), and file open/save dialogs. Each has a
// test hook that records calls instead of acting.
#pragma once

#include "plat/ui/window.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// ShellExecuteA results above 32 mean success.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, INT showCmd);
#define ShellExecute ShellExecuteA

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_LOOP 0x0008
#define SND_NOSTOP 0x0010
#define SND_PURGE 0x0040
#define SND_FILENAME 0x00020000L
#define SND_RESOURCE 0x00040004L
BOOL sndPlaySoundA(LPCSTR sound, UINT flags);
#define sndPlaySound sndPlaySoundA
BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);
#define PlaySound PlaySoundA

// Notification area
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
struct KEV_GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    CHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    CHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    KEV_GUID guidItem;
};
using PNOTIFYICONDATAA = NOTIFYICONDATAA*;
using NOTIFYICONDATA = NOTIFYICONDATAA;
BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);
#define Shell_NotifyIcon Shell_NotifyIconA

// File dialogs
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_EXPLORER 0x00080000
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCSTR lpTemplateName;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;
using OPENFILENAME = OPENFILENAMEA;
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);
#define GetOpenFileName GetOpenFileNameA
#define GetSaveFileName GetSaveFileNameA

namespace plat {

struct ShellExecuteCall {
    std::string operation, file, parameters, directory;
    int show;
};
// Records instead of starting anything while set; returns the result to hand back.
void SetShellExecuteSink(std::function<int(const ShellExecuteCall&)> sink);

struct ProcessStartCall {
    std::vector<std::string> argv; // a program itself, or the desktop's opener and its file
    std::string directory;
};
// Records what ShellExecuteA would start, after deciding what that is, instead of starting
// it while set; returns whether the start succeeded.
void SetProcessStartSink(std::function<bool(const ProcessStartCall&)> sink);

// The one folder (a Linux path inside the machine root) whose private documents (the user's
// own regular files, closed to others, in that folder itself) ShellExecuteA hands to the
// desktop's opener from outside the program's folder; empty: none, the default.
void SetPrivateDocumentFolder(const std::string& hostFolder);

struct SoundCall {
    std::string sound; // file name or alias (empty: stop)
    UINT flags;
};
void SetSoundSink(std::function<BOOL(const SoundCall&)> sink);
// What reaches the sound device: the wave file found for the name (empty for the default
// sound) and its format. While a device sink is set it takes the sound instead of the device.
struct SoundPlayback {
    std::string file;
    unsigned channels, rate, bits;
    std::size_t frames;
};
void SetSoundDeviceSink(std::function<void(const SoundPlayback&)> sink);

// What the notification area holds for (hwnd, id); nullopt when there is no icon.
struct TrayIconState {
    HICON icon;
    std::string tip;
    UINT callbackMessage;
    bool visibleInTray; // a desktop tray shows it
};
std::optional<TrayIconState> GetTrayIcon(HWND hwnd, UINT id);
// Sends the callback the shell sends for a mouse action on the icon (WM_LBUTTONDBLCLK ...).
bool SimulateTrayMouse(HWND hwnd, UINT id, UINT mouseMessage);

struct FileDialogCall {
    bool save;
    std::string title, filter, initialDir, fileName, defExt;
    DWORD flags;
};
// Answers file dialogs while set: a path, or nullopt for Cancel.
void SetFileDialogResponder(
    std::function<std::optional<std::string>(const FileDialogCall&)> responder);

} // namespace plat
