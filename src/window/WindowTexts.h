#pragma once

// The window's own texts, in UTF-8; a face draws them as given. Its English
// messages stand with the others in protocol/Texts.h.

#include "protocol/Texts.h"

namespace norvell {

// Captions of the message boxes by kind, and their buttons.
inline constexpr const char* CaptionError = "خطاء";
inline constexpr const char* CaptionInformation = "معلومات";
inline constexpr const char* CaptionConfirmation = "مطابق";
inline constexpr const char* LabelYes = "اجل";
inline constexpr const char* LabelNo = "كلا";

// The application's title, which the application's error box carries.
inline constexpr const char* ApplicationTitle = "Norvell Loader";

// The file-open dialog's two filters, the first chosen at first.
inline constexpr const char* SdlFilter = "امتداد الملف(*.sdl)";
inline constexpr const char* AnyFileFilter = "Any File(*.*)";

}  // namespace norvell
