#pragma once

#include <QString>
#include <map>
#include <string>

#include "window/Forms.h"

class QWidget;

namespace norvell {

// The widgets made from a form's table, by their names.
class FormWidgets {
public:
    QWidget* operator[](const std::string& name) const;
    template <typename T>
    T* Get(const std::string& name) const
    {
        return static_cast<T*>((*this)[name]);
    }

private:
    friend FormWidgets BuildForm(QWidget& form, const FormSpec& spec);
    std::map<std::string, QWidget*> Widgets;
};

// Makes form as spec designs it: its name, caption, font, size and border, and a
// widget for each control, named for it, at its place, with its text, in its tab order.
// Texts are drawn left to right (qt/LeftToRight.h) once every widget stands.
FormWidgets BuildForm(QWidget& form, const FormSpec& spec);

}  // namespace norvell
