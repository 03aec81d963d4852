// Web pages the dialer opens in the desktop's browser. Addresses come from settings that
// other programs can write, and the shell would start a program named by any other text:
// every page goes through OpenWebPage.
#pragma once

#include "plat/classlib.h"

// Told when an address is not a web address; %s is the address.
inline constexpr const char* kNotWebAddressText =
    "\"%s\" is not a web address (http:// or https://) and is not opened.";

// True for "http://" or "https://" (either case) followed by a host, without control
// characters.
bool IsWebAddress(const CString& strUrl);
// Opens a web address; anything else is refused with a message box naming it. Returns the
// shell's result (above 32: opened), 0 when refused.
INT_PTR OpenWebPage(HWND hWnd, const CString& strUrl);
