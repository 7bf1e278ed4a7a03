/*
 * Fills a QTextDocument from StyledText runs, mapping their fonts, colours, links and paragraph
 * styles to Qt formats. fillDocument walks the runs once with one cursor: the first styled run of
 * a block sets the block's format, and a bare "\n" run closes it and starts a fresh one. This
 * relies on the order appendBlock produces, a block's text first and then its break.
 */
#include "UI/Help/Qt/StyledTextDocument.h"

#include "UI/Kit/Theme.h"
#include "UI/Kit/Qt/DarkAppearance.h"

#include <QApplication>
#include <QFontDatabase>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace lumetra {

namespace {

QFont font(const StyledText::Font& font) {
    QFont made = font.family == StyledText::Font::Family::monospaced
                     ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                     : QApplication::font();
    // Qt takes whole pixels above zero here, so sizes are rounded: 11.5 to 12, 14.5 to 15.
    made.setPixelSize(std::max(1, static_cast<int>(std::lround(font.size))));
    made.setBold(font.bold);
    made.setItalic(font.italic);
    return made;
}

QTextBlockFormat blockFormat(const StyledText::Paragraph& paragraph) {
    QTextBlockFormat format;
    format.setLeftMargin(paragraph.headIndent);
    // Qt counts the text indent from the left margin: a depth 0 list item has 4 - 18 = -14, which
    // hangs its marker to the left of the text.
    format.setTextIndent(paragraph.firstLineIndent - paragraph.headIndent);
    format.setTopMargin(paragraph.spaceBefore);
    format.setBottomMargin(paragraph.spaceAfter);
    format.setLineHeight(paragraph.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    if (paragraph.tabStop) {
        format.setTabPositions({QTextOption::Tab(*paragraph.tabStop, QTextOption::LeftTab)});
    }
    return format;
}

QTextCharFormat charFormat(const StyledText::Run& run) {
    QTextCharFormat format;
    if (run.font) {
        format.setFont(font(*run.font));
    }
    switch (run.colour) {
        case StyledText::Colour::label:
            format.setForeground(toQColor(Theme::text));
            break;
        case StyledText::Colour::secondaryLabel:
            format.setForeground(toQColor(Theme::textDim));
            break;
        case StyledText::Colour::none:
            break;
    }
    // Comes after the switch, so that the link blue replaces the run's own colour.
    if (run.link) {
        format.setAnchor(true);
        format.setAnchorHref(QString::fromStdString(*run.link));
        format.setFontUnderline(true);
        format.setForeground(toQColor(Theme::brandBlue));
    }
    return format;
}

}  // namespace

void fillDocument(QTextDocument& document, const StyledText& text) {
    document.clear();
    QTextCursor cursor(&document);
    bool blockStyled = false;
    for (const auto& run : text.runs) {
        if (run.text == "\n" && !run.paragraph) {
            // The break after a block. One with a font (the gap after a table) leaves an empty
            // line of that size.
            if (run.font) {
                cursor.setBlockFormat(QTextBlockFormat());
                cursor.setBlockCharFormat(charFormat(run));
                cursor.insertText(QStringLiteral(" "), charFormat(run));
            }
            // Default formats keep the next block from inheriting the margins and font of this
            // one.
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
            blockStyled = false;
            continue;
        }
        if (!blockStyled && run.paragraph) {
            cursor.setBlockFormat(blockFormat(*run.paragraph));
            blockStyled = true;
        }
        cursor.insertText(QString::fromStdString(run.text), charFormat(run));
    }
}

}  // namespace lumetra
