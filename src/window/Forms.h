#pragma once

// The three forms as designed, one table each, for both faces: every control's kind,
// name, parent, text, place and size and tab index, and the form's caption, size and
// border. A face walks the table and makes its own widgets or controls from it;
// neither holds a text, a coordinate or a tab order of its own. Places are the
// design's pixels (96 per inch), relative to the control's parent.

#include <cstddef>
#include <span>
#include <string_view>

#include "window/WindowFace.h"

#ifndef NORVELL_VERSION
#error "NORVELL_VERSION names the program's version (the about box shows it)"
#endif

namespace norvell {

enum class ControlKind { Button, Label, Edit, ProgressBar, StatusBar, DropDownList, Panel };

enum class Sizing {
    Designed,    // exactly the place's width and height
    ToText,      // at least that size, wider where its text needs it (no font clips it)
    OwnText,     // its text's own size at the place's left and top; Height is its line's,
                 // for a face that has to be told one
    BottomEdge,  // the whole width of the form along its bottom edge, the place's height tall
};

// What pressing a button does to its dialog: nothing of itself, or closes it with that result.
enum class ModalResult { None, Ok, Cancel };

enum class TextAlign { Left, Right };

// A push button's designed size, the same on every form and in the message boxes.
inline constexpr int ButtonWidth = 75, ButtonHeight = 25;

struct ControlSpec {
    ControlKind Kind;
    const char* Name;
    const char* Text = "";  // UTF-8; a label's caption, a button's label
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int TabIndex = -1;  // -1: not reached by Tab
    Sizing Size = Sizing::Designed;
    const char* Parent = nullptr;  // null: the form itself, else a panel's name
    bool IsDefault = false;  // the button that Enter presses
    ModalResult Result = ModalResult::None;
    bool ReadOnly = false;
    TextAlign Align = TextAlign::Left;
};

enum class BorderKind {
    Single,  // fixed size: system menu and minimise only, no maximise
    Dialog,  // system menu only
};

enum class Placement {
    Designed,        // at the form's left and top on the screen
    CentredOnOwner,  // centred on the main window at each showing
};

struct FormSpec {
    const char* Name;
    const char* Caption;
    int Width, Height;  // client area
    BorderKind Border;
    Placement Place;
    int Left, Top;  // Placement::Designed only
    std::span<const ControlSpec> Controls;
};

// FrmQuelt, the main window.
inline constexpr ControlSpec MainControls[] = {
    {ControlKind::Button, "BtnOpen", "فتح...", 16, 8, ButtonWidth, ButtonHeight, 3},
    {ControlKind::Button, "BtnConfig", "تركيب...", 96, 8, ButtonWidth, ButtonHeight, 2},
    {ControlKind::Button, "BtnAbout", "عن...", 296, 8, ButtonWidth, ButtonHeight, 5},
    {ControlKind::Label, "Label1", "اسم الملف:", 16, 48, 50, 13, -1, Sizing::ToText},
    {.Kind = ControlKind::Edit, .Name = "EdtFileName", .Left = 80, .Top = 48, .Width = 289, .Height = 21, .TabIndex = 4, .ReadOnly = true},
    // The percent: "37 %", read left to right and aligned right.
    {.Kind = ControlKind::Label, .Name = "LblPercent", .Left = 328, .Top = 88, .Width = 39, .Height = 13, .Align = TextAlign::Right},
    // Range 0..100, filled smoothly.
    {ControlKind::ProgressBar, "Progress", "", 16, 104, 353, 16},
    {ControlKind::Button, "BtnStart", "ابدأ", 208, 128, ButtonWidth, ButtonHeight, 1},
    {ControlKind::Button, "BtnStop", "ايقاف", 296, 128, ButtonWidth, ButtonHeight, 0},
    // No panels: one line of text.
    {ControlKind::StatusBar, "Status", "", 0, 0, 0, 19, -1, Sizing::BottomEdge},
};
inline constexpr FormSpec MainForm{"FrmQuelt", "لودر تحميل Norvell  TK-ORB VI", 385, 178, BorderKind::Single, Placement::Designed,
                                   201, 129, MainControls};

// FrmConfig, the port and line-speed dialog; its lists' items are SettingsBehaviour's.
inline constexpr ControlSpec ConfigControls[] = {
    {ControlKind::Label, "Label1", "المنفذ:", 16, 8, 46, 13, -1, Sizing::ToText},
    {ControlKind::Label, "Label2", "المعدلات:", 136, 8, 59, 13, -1, Sizing::ToText},
    {ControlKind::DropDownList, "CmbPort", "", 16, 24, 113, 21, 2},
    {ControlKind::DropDownList, "CmbBaud", "", 136, 24, 113, 21, 3},
    {.Kind = ControlKind::Button, .Name = "BtnOK", .Text = "موافق", .Left = 96, .Top = 64, .Width = ButtonWidth, .Height = ButtonHeight,
     .TabIndex = 0, .IsDefault = true, .Result = ModalResult::Ok},
    {.Kind = ControlKind::Button, .Name = "Button2", .Text = "الغاء", .Left = 176, .Top = 64, .Width = ButtonWidth, .Height = ButtonHeight,
     .TabIndex = 1, .Result = ModalResult::Cancel},
};
inline constexpr FormSpec ConfigForm{"FrmConfig", "تركيب", 258, 97, BorderKind::Dialog, Placement::CentredOnOwner, 0, 0, ConfigControls};

// AboutBox: the panel (raised inner, lowered outer bevel) holds the six labels, each
// as wide as its text.
inline constexpr ControlSpec AboutControls[] = {
    {ControlKind::Panel, "Panel1", "", 8, 8, 281, 113},
    {ControlKind::Label, "Heading1", "اسم المنتج", 8, 16, 0, 13, -1, Sizing::OwnText, "Panel1"},
    {ControlKind::Label, "Heading2", "الفئة", 8, 40, 0, 13, -1, Sizing::OwnText, "Panel1"},
    {ControlKind::Label, "Heading3", "حقوق ملكيه", 8, 80, 0, 13, -1, Sizing::OwnText, "Panel1"},
    {ControlKind::Label, "Label1", "لودر Norvell", 112, 16, 0, 13, -1, Sizing::OwnText, "Panel1"},
    {ControlKind::Label, "Label2", NORVELL_VERSION, 112, 40, 0, 13, -1, Sizing::OwnText, "Panel1"},
    {ControlKind::Label, "Label3", "Norvell Loader team", 112, 80, 0, 13, -1, Sizing::OwnText, "Panel1"},
    {.Kind = ControlKind::Button, .Name = "OKButton", .Text = "موافق", .Left = 111, .Top = 132, .Width = ButtonWidth,
     .Height = ButtonHeight, .TabIndex = 0, .IsDefault = true, .Result = ModalResult::Ok},
};
inline constexpr FormSpec AboutForm{"AboutBox", "معلومات", 298, 165, BorderKind::Dialog, Placement::CentredOnOwner, 0, 0, AboutControls};

// The position of the control called name in form's table; -1 when it has none.
constexpr int ControlIndex(const FormSpec& form, std::string_view name)
{
    for (std::size_t i = 0; i < form.Controls.size(); ++i)
        if (name == form.Controls[i].Name)
            return static_cast<int>(i);
    return -1;
}

// The main window's control that the behaviour draws on, by its name in MainForm.
constexpr const char* ControlName(Control control)
{
    // In the order of Control.
    constexpr const char* names[] = {"BtnOpen", "BtnConfig", "BtnAbout", "EdtFileName", "LblPercent", "BtnStart", "BtnStop", "Status"};
    return names[static_cast<int>(control)];
}

// The form's control at index, parent's place added: where it sits on the form itself.
struct FormPlace {
    int Left, Top, Width, Height;
};
constexpr FormPlace PlaceOnForm(const FormSpec& form, const ControlSpec& control)
{
    if (control.Size == Sizing::BottomEdge)
        return {0, form.Height - control.Height, form.Width, control.Height};
    FormPlace place{control.Left, control.Top, control.Width, control.Height};
    if (control.Parent) {
        const ControlSpec& parent = form.Controls[static_cast<std::size_t>(ControlIndex(form, control.Parent))];
        place.Left += parent.Left;
        place.Top += parent.Top;
    }
    return place;
}

// The form's controls in the order that Tab visits them (those it reaches, by tab
// index), then the others in the table's order: the order in which a face makes them.
template <std::size_t N = 16>
struct CreationOrder {
    int Index[N] = {};
    std::size_t Count = 0;
};
constexpr CreationOrder<> OrderOfCreation(const FormSpec& form)
{
    CreationOrder<> order;
    for (int tab = 0; tab < static_cast<int>(form.Controls.size()); ++tab)
        for (std::size_t i = 0; i < form.Controls.size(); ++i)
            if (form.Controls[i].TabIndex == tab)
                order.Index[order.Count++] = static_cast<int>(i);
    for (std::size_t i = 0; i < form.Controls.size(); ++i)
        if (form.Controls[i].TabIndex < 0)
            order.Index[order.Count++] = static_cast<int>(i);
    return order;
}

}  // namespace norvell
