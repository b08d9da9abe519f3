#include "qt/LeftToRight.h"

#include <QApplication>
#include <algorithm>
#include <QFontMetrics>
#include <QLabel>
#include <QProxyStyle>
#include <QWidget>

namespace norvell {

namespace {

class LeftToRightText : public QProxyStyle {
public:
    explicit LeftToRightText(const QString& base) : QProxyStyle(base) {}

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled, const QString& text,
                      QPalette::ColorRole role) const override
    {
        // Left means left here, whatever direction the text itself has.
        QProxyStyle::drawItemText(painter, rect, flags | Qt::TextForceLeftToRight | Qt::AlignAbsolute, palette, enabled, text, role);
    }
};

}  // namespace

void DrawTextsLeftToRight(QWidget& form)
{
    auto* style = new LeftToRightText(QApplication::style()->name());
    style->setParent(&form);
    form.setStyle(style);
    for (QWidget* child : form.findChildren<QWidget*>()) {
        child->setStyle(style);
        // A label would swap left and right for a text that reads right to left.
        if (auto* label = qobject_cast<QLabel*>(child))
            label->setAlignment(label->alignment() | Qt::AlignAbsolute);
    }
}

void FitToText(QLabel& label)
{
    label.ensurePolished();
    const QFontMetrics metrics(label.font());
    const int frame = 2 * (label.frameWidth() + label.margin());
    label.resize(std::max(label.width(), metrics.horizontalAdvance(label.text()) + frame),
                 std::max(label.height(), metrics.height() + frame));
}

}  // namespace norvell
