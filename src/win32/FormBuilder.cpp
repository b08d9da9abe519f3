#include "win32/FormBuilder.h"

#include <commctrl.h>

#include "win32/Ui.h"

namespace norvell::win32 {

namespace {

void Make(HWND dialog, const FormSpec& form, const ControlSpec& control, int id)
{
    const FormPlace at = PlaceOnForm(form, control);
    const DWORD tabStop = control.TabIndex >= 0 ? WS_TABSTOP : 0;
    switch (control.Kind) {
    case ControlKind::Button:
        AddControl(dialog, WC_BUTTONW, control.Text, tabStop | (control.IsDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), id, at.Left, at.Top,
                   at.Width, at.Height);
        break;
    case ControlKind::Label: {
        const UINT align = control.Align == TextAlign::Right ? DT_RIGHT : DT_LEFT;
        if (control.Size == Sizing::ToText || control.Size == Sizing::OwnText)
            AddLabel(dialog, control.Text, id, at.Left, at.Top, at.Width, at.Height, align);
        else
            AddControl(dialog, WC_STATICW, control.Text, (align == DT_RIGHT ? SS_RIGHT : SS_LEFTNOWORDWRAP) | SS_NOPREFIX, id, at.Left,
                       at.Top, at.Width, at.Height);
        break;
    }
    case ControlKind::Edit:
        AddControl(dialog, WC_EDITW, control.Text, tabStop | (control.ReadOnly ? ES_READONLY : 0) | ES_AUTOHSCROLL, id, at.Left, at.Top,
                   at.Width, at.Height, WS_EX_CLIENTEDGE);
        break;
    case ControlKind::ProgressBar:
        if (HWND bar = AddControl(dialog, PROGRESS_CLASSW, "", PBS_SMOOTH, id, at.Left, at.Top, at.Width, at.Height))
            SendMessageW(bar, PBM_SETRANGE32, 0, 100);
        break;
    case ControlKind::StatusBar:
        // One line, no panels, no size grip: the form has a fixed size.
        if (HWND status = AddControl(dialog, STATUSCLASSNAMEW, "", CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, id, at.Left, at.Top,
                                     at.Width, at.Height)) {
            int whole = -1;
            SendMessageW(status, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&whole));
            // Along the bottom edge in the screen's pixels: its top and height scaled each on its
            // own end a pixel below the client area at 144 dpi (238.5 and 28.5 both round up).
            RECT client;
            GetClientRect(dialog, &client);
            SetWindowPos(status, nullptr, 0, client.bottom - Scale(at.Height), client.right, Scale(at.Height),
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    case ControlKind::DropDownList:
        AddList(dialog, id, at.Left, at.Top, at.Width, at.Height);
        break;
    case ControlKind::Panel:
        // Lowered outer and raised inner bevel.
        AddControl(dialog, WC_STATICW, "", SS_ETCHEDFRAME, id, at.Left, at.Top, at.Width, at.Height);
        break;
    }
}

}  // namespace

void BuildForm(HWND dialog, const FormSpec& form, int idBase)
{
    SetWindowTextW(dialog, WideFromUtf8(form.Caption).c_str());
    SetClientSize(dialog, form.Width, form.Height);
    // Created in the tab order, which the dialog manager follows; the others take no focus.
    const CreationOrder<> order = OrderOfCreation(form);
    for (std::size_t i = 0; i < order.Count; ++i) {
        const ControlSpec& control = form.Controls[static_cast<std::size_t>(order.Index[i])];
        Make(dialog, form, control, ControlId(form, idBase, control.Name));
    }
    if (form.Place == Placement::Designed)
        SetWindowPos(dialog, nullptr, Scale(form.Left), Scale(form.Top), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    else
        CenterOn(dialog, GetWindow(dialog, GW_OWNER));
}

}  // namespace norvell::win32
