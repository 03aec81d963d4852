// Rules shared by everything that writes, splits, sends or explains an outgoing short
// message: part length and count, the byte cut of parts, and the cause texts.
#pragma once
#include "plat/classlib.h"

// Size of one message part in bytes of text.
extern int g_nSmsPartLength;
// Cause texts of the send acknowledgement, indexed by its cause code 0..4.
extern CString g_strSmsCause[5];

// The cause text of a send result; codes outside the table get a text of their own
// (a stopped wait, or a cause number the table does not know).
CString SmsCauseText(int nCode);

// The text with every CR removed.
CString StripCR(const CString& strText);
// Number of parts of a text of nBytes bytes: (n - 1) / part + 1; an empty text is one part.
int SmsPartCount(int nBytes, int nPartLength = g_nSmsPartLength);
// Part i (from 0) of the text: the bytes from i * part, at most part bytes (a double-byte
// character may be split between two parts).
CString SmsPart(const CString& strText, int i, int nPartLength = g_nSmsPartLength);
// The first nMax bytes of a text (plain byte cut).
CString CutBytes(const CString& strText, int nMax);
// The next message id: the current g_Config.m_wMsgID, which then advances (16-bit wrap).
int TakeMessageId();
// Local time as "%Y-%m-%d %H:%M:%S".
CString NowStamp();
// Priority words of the lists: 1 "Normal", 2 "Urgent", 3 "Emergency".
const char* PriorityWord(int nPriority);
