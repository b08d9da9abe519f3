#pragma once

#include <windows.h>

#include <string_view>

#include "window/Forms.h"

namespace norvell::win32 {

// Where each form's control ids start: the probe reports them, and the scripts that
// read it know them (win32/MainWindow.h lists them).
inline constexpr int MainIds = 100, ConfigIds = 200, AboutIds = 300;

// The id of form's control called name: the base plus its position in the table,
// counted from 1, or IDOK and IDCANCEL for the buttons that close a dialog so; 0 for none.
constexpr int ControlId(const FormSpec& form, int idBase, std::string_view name)
{
    const int index = ControlIndex(form, name);
    if (index < 0)
        return 0;
    switch (form.Controls[static_cast<std::size_t>(index)].Result) {
    case ModalResult::Ok:
        return IDOK;
    case ModalResult::Cancel:
        return IDCANCEL;
    case ModalResult::None:
        break;
    }
    return idBase + 1 + index;
}

// The window styles of a border kind.
constexpr DWORD BorderStyle(BorderKind border)
{
    // Both have a caption and the system menu; a single border adds only the minimise box.
    return border == BorderKind::Single ? WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX
                                        : WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
}

// Gives dialog form's caption, client size and place on the screen (its designed
// one, or the centre of its owner), and a control for each of its table's, made in
// the tab order and then the others; a panel's controls sit on the dialog, at the
// panel's place plus their own.
void BuildForm(HWND dialog, const FormSpec& form, int idBase);

}  // namespace norvell::win32
