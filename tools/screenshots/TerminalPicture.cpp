/*
 * Turns text with embedded colour sequences into rows of coloured cells, then paints them on a
 * fixed grid under a caption bar and saves the image. Parsing comes first because the picture's
 * size is taken from the finished rows, in which escape sequences take no room. Colour and weight
 * carry over line ends, so a row starts with whatever the one before it left set.
 */
#include "TerminalPicture.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <vector>

namespace {

struct Cell {
    QChar Char;
    QColor Colour;
    bool Bold;
};

const QColor Background(0x1E, 0x1E, 0x1E), Plain(0xD8, 0xD8, 0xD8);

// The eight colours of SGR 30..37, as a dark terminal shows them.
QColor Colour(int n)
{
    static const QColor table[] = {{0x40, 0x40, 0x40}, {0xF0, 0x50, 0x50}, {0x5F, 0xD0, 0x5F}, {0xE8, 0xC0, 0x40},
                                   {0x60, 0x90, 0xF0}, {0xD0, 0x70, 0xD0}, {0x50, 0xC8, 0xC8}, {0xF0, 0xF0, 0xF0}};
    return table[n & 7];
}

// The cells of each line; colour sequences set the pen, other sequences are dropped.
std::vector<std::vector<Cell>> Cells(const QString& text)
{
    // One row exists from the start, so lines.back() is valid before the first newline.
    std::vector<std::vector<Cell>> lines(1);
    QColor colour = Plain;
    bool bold = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n')) {
            lines.emplace_back();
            continue;
        }
        if (c == QChar(0x1B) && i + 1 < text.size() && text[i + 1] == QLatin1Char('[')) {
            int end = i + 2;
            // The first letter ends the sequence. If none follows, end reaches the text's size and
            // the rest is dropped.
            while (end < text.size() && !text[end].isLetter())
                ++end;
            if (end < text.size() && text[end] == QLatin1Char('m')) {
                const QStringList codes = text.mid(i + 2, end - i - 2).split(QLatin1Char(';'));
                for (const QString& code : codes) {
                    // An empty code counts as 0, so ESC[m resets the pen. Codes apply in order:
                    // "1;32" sets bold, then colour 2, the green.
                    const int n = code.isEmpty() ? 0 : code.toInt();
                    if (n == 0)
                        colour = Plain, bold = false;
                    else if (n == 1)
                        bold = true;
                    else if (n == 22)
                        bold = false;
                    else if (n >= 30 && n <= 37)
                        colour = Colour(n - 30);
                    else if (n == 39)
                        colour = Plain;
                }
            }
            // This is the final letter's index; the loop's ++i steps past it.
            i = end;
            continue;
        }
        if (c.isPrint())
            lines.back().push_back({c, colour, bold});
    }
    // Only rows without cells go; a last row of spaces stays.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

}  // namespace

bool SaveTerminalPicture(const QString& screenText, const QString& caption, const QString& path)
{
    const auto lines = Cells(screenText);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(14);
    QFont boldFont = font;
    boldFont.setBold(true);
    const QFontMetrics metrics(font);
    const int cell = metrics.horizontalAdvance(QLatin1Char('M')), row = metrics.height(), margin = 8, bar = 22;
    std::size_t columns = 0;
    for (const auto& line : lines)
        columns = std::max(columns, line.size());
    // For example, 80 columns by 24 rows give 80 * cell + 16 by 24 * row + 38 pixels.
    QImage picture(static_cast<int>(columns) * cell + 2 * margin, static_cast<int>(lines.size()) * row + 2 * margin + bar,
                   QImage::Format_RGB32);
    picture.fill(Background);
    QPainter p(&picture);
    p.fillRect(0, 0, picture.width(), bar, QColor(0x0A, 0x24, 0x6A));
    p.setPen(Qt::white);
    p.drawText(QRect(6, 0, picture.width() - 12, bar), Qt::AlignVCenter | Qt::AlignLeft, caption);
    for (std::size_t y = 0; y < lines.size(); ++y)
        for (std::size_t x = 0; x < lines[y].size(); ++x) {
            const Cell& c = lines[y][x];
            p.setFont(c.Bold ? boldFont : font);
            p.setPen(c.Colour);
            // drawText takes the baseline, hence the ascent. Placing each character by its column
            // keeps bold text on the grid.
            p.drawText(margin + static_cast<int>(x) * cell, bar + margin + static_cast<int>(y) * row + metrics.ascent(), QString(c.Char));
        }
    p.end();
    return picture.save(path);
}
