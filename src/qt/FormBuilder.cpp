/*
 * Turns a form's table into live widgets, for the main window and the about box alike. BuildForm
 * sets up the form itself, then walks the controls once: Make creates each widget under its
 * parent, and the loop names, places and sizes it. Each is entered in the returned FormWidgets at
 * once, because a later control may name it as its parent. Tab order and text drawing come last,
 * as they need the finished widgets. Qt's parents own the widgets; the map only borrows them.
 */
#include "qt/FormBuilder.h"

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <vector>

#include "qt/Borders.h"
#include "qt/Fonts.h"
#include "qt/LeftToRight.h"

namespace norvell {

namespace {

QWidget* Make(const ControlSpec& control, QWidget& parent)
{
    const QString text = QString::fromUtf8(control.Text);
    switch (control.Kind) {
    case ControlKind::Button: {
        auto* b = new QPushButton(text, &parent);
        // Enter on a focused button presses it, on the main window as in the dialogs.
        b->setAutoDefault(true);
        b->setDefault(control.IsDefault);
        return b;
    }
    case ControlKind::Label: {
        auto* l = new QLabel(text, &parent);
        if (control.Align == TextAlign::Right) {
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Qt mirrors AlignRight to the left under a right-to-left layout; a direction set on
            // the label itself no longer follows its parent's.
            l->setLayoutDirection(Qt::LeftToRight);
        }
        return l;
    }
    case ControlKind::Edit: {
        auto* e = new QLineEdit(text, &parent);
        e->setReadOnly(control.ReadOnly);
        return e;
    }
    case ControlKind::ProgressBar: {
        auto* p = new QProgressBar(&parent);
        p->setRange(0, 100);
        p->setTextVisible(false);
        // A fill in proportion from 1 %, where the platform's style draws nothing below a few.
        p->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid palette(mid); background: palette(base); }"
                                        "QProgressBar::chunk { background: palette(highlight); }"));
        return p;
    }
    case ControlKind::StatusBar: {
        auto* s = new QStatusBar(&parent);
        s->setSizeGripEnabled(false);
        // Seen while empty: the designed status bar has a top edge.
        s->setStyleSheet(QStringLiteral("QStatusBar { border-top: 1px solid palette(mid); }"));
        return s;
    }
    case ControlKind::DropDownList:
        return new QComboBox(&parent);
    case ControlKind::Panel: {
        auto* panel = new QFrame(&parent);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);  // lowered outer bevel
        panel->setLineWidth(1);
        auto* inner = new QFrame(panel);  // raised inner bevel
        // One pixel in on each side, inside the outer line: a 100 by 50 panel gets a 98 by 48
        // inner frame. Created before the panel's controls, it lies beneath them.
        inner->setGeometry(1, 1, control.Width - 2, control.Height - 2);
        inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
        return panel;
    }
    }
    return nullptr;
}

void SetBorder(QWidget& form, const FormSpec& spec)
{
    switch (spec.Border) {
    case BorderKind::Single:
        form.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        break;
    case BorderKind::Dialog:
        if (auto* dialog = qobject_cast<QDialog*>(&form))
            DialogBorder(*dialog);
        break;
    }
}

}  // namespace

QWidget* FormWidgets::operator[](const std::string& name) const
{
    // An unknown name yields null and adds no entry. Get casts unchecked, so its T must match what
    // Make created.
    const auto found = Widgets.find(name);
    return found == Widgets.end() ? nullptr : found->second;
}

FormWidgets BuildForm(QWidget& form, const FormSpec& spec)
{
    form.setObjectName(QString::fromUtf8(spec.Name));
    form.setWindowTitle(QString::fromUtf8(spec.Caption));
    // Children inherit this font, so it is set before the loop measures any label.
    form.setFont(FormFont());
    form.setLayoutDirection(Qt::LeftToRight);
    form.setFixedSize(spec.Width, spec.Height);
    SetBorder(form, spec);
    if (spec.Place == Placement::Designed)
        form.move(spec.Left, spec.Top);

    FormWidgets made;
    // Panels come before what they hold.
    for (const ControlSpec& control : spec.Controls) {
        QWidget* parent = control.Parent ? made[control.Parent] : &form;
        QWidget* w = Make(control, *parent);
        w->setObjectName(QString::fromUtf8(control.Name));
        if (control.Size == Sizing::BottomEdge) {
            const FormPlace place = PlaceOnForm(spec, control);
            w->setGeometry(place.Left, place.Top, place.Width, place.Height);
        } else {
            w->setGeometry(control.Left, control.Top, control.Width, control.Height);
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // FitToText only grows a label: one designed 100 wide whose text needs 80 stays 100,
            // while adjustSize takes the size hint and may shrink it.
            if (control.Size == Sizing::ToText)
                FitToText(*label);
            else if (control.Size == Sizing::OwnText)
                label->adjustSize();
        }
        made.Widgets[control.Name] = w;
        // Only a button may carry a Result, since the cast is unchecked. Any Result but None and
        // Ok rejects the dialog.
        if (auto* dialog = qobject_cast<QDialog*>(&form); dialog && control.Result != ModalResult::None)
            QObject::connect(static_cast<QPushButton*>(w), &QPushButton::clicked, dialog,
                             control.Result == ModalResult::Ok ? &QDialog::accept : &QDialog::reject);
    }
    std::vector<QWidget*> tabOrder;
    const CreationOrder<> order = OrderOfCreation(spec);
    // A negative TabIndex keeps a control out of the chain; the sequence is the one
    // OrderOfCreation gives.
    for (std::size_t i = 0; i < order.Count; ++i)
        if (const ControlSpec& control = spec.Controls[static_cast<std::size_t>(order.Index[i])]; control.TabIndex >= 0)
            tabOrder.push_back(made[control.Name]);
    // Each call puts the second widget after the first, so the pairs run front to back: A, B, C
    // gives A-B, then B-C.
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    DrawTextsLeftToRight(form);
    return made;
}

}  // namespace norvell
