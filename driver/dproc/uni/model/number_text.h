// Decimal text of scaled numbers (tenths, hundredths, thousandths), the
// numeric edit filter, and small services on names and texts that the
// dialogs share.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

INT32 ParseFixed2(LPCWSTR text);
INT32 ParseFixed3(LPCWSTR text);
void FormatFixed1(INT32 tenths, LPWSTR buffer, DWORD size);
void FormatFixed2(INT32 hundredths, LPWSTR buffer, DWORD size);
void FormatFixed3(INT32 thousandths, LPWSTR buffer, DWORD size);
// Cuts text at its first character that may not stand in the edit, sets it
// as the edit's text and puts the caret at its end; the caret position.
int FilterNumericEditText(HWND dialog, int edit, LPWSTR text, BOOL allowMinus, BOOL allowPoint);
int GetMaxDigitCount(INT32 a, INT32 b);

BOOL IsValidShortFileName(LPCWSTR name);
BOOL IsFormFileNameUnique(HWND dialog);
BOOL IsProfileFileNameUnique(HWND dialog);
BOOL HasMyTabManagementKey(void*, LPCWSTR key, LPCWSTR settingsFile);
void SplitCommaPair(LPCWSTR text, LPWSTR name, void*, LPWSTR value);
LPWSTR DupWideString(LPCWSTR text);
LPWSTR ConcatWideStrings(LPWSTR first, LPCWSTR second);
BOOL AnsiToUtf8(DWORD count, LPSTR utf8, DWORD size, LPCSTR text);
LPCWSTR GetLanguageTagText();
