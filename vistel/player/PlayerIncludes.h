// Helpers of the include, template and page-script handlers.
#pragma once

#include <string>

#include "config/tScreenRes.h"
#include "platform/page_host.h"

class CCommonView;

// -1 shorter than 3, 1 all digits, 0 C and digits, 2 anything else.
int iIncludeNameKind(const std::u16string& name);
// Whether the overlay script\000\<n>.txt exists and does not include its own base screen.
bool OverlayScriptScrnExist(int n, const std::u16string& name);
// A screen in the current language, else (GoDefaultByLangeFirst) in language 0.
tScreenRes oLookUpScreen(int number);
tScreenRes oLookUpScreen(const std::u16string& name);

// A text as a JSON string literal (safe inside a page script).
std::string sJsonString(const std::u16string& text);
// The page's change_div_to_child_frame_by_tag(tag); its success.
bool bChangeDivByTag(CCommonView* view, const std::u16string& tag);
// The page's insert_div_to_child_frame_by_tag(tag, html).
bool bInsertDivByTag(CCommonView* view, const std::u16string& tag, const std::u16string& html);

// The effect time of three digits v: v x 800 ms up to 255, (v - 255) x 100 ms
// from 256 on, 500 ms for 0.
int iEffectDelayMs(const std::u16string& digits);
// A display-manager page address that may be shown: a file below the program
// folder, without parent steps.
bool bLocalPageAddress(const std::u16string& address);
