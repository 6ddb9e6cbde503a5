#pragma once
// The style declarations that rich text from a platform reply may carry, each value read and
// written anew inside the range a real page uses. A property not listed, a value it cannot
// read (an address, a function, an escape, an expression) and a value out of its range's
// units are dropped; a number outside its range is clamped to it. Nothing it writes names
// anything outside the text.
//
//   const QString style = CssAllowList::filtered(u"color:red;line-height:100000000%",
//                                                CssAllowList::Character | CssAllowList::Block);
//   // "color:#ff0000;line-height:300%"

#include <QString>

#include <initializer_list>

class CssAllowList
{
public:
    // Which properties an element may carry, by what it is.
    enum Group : unsigned {
        Character = 1, // colour, background colour, font weight, style, size, family, decoration,
                       // vertical alignment
        Block = 2,     // alignment, indent, line height, margins, white space
        Cell = 4,      // padding
        List = 8,      // list style type
    };

    // Ranges, in pixels unless said otherwise.
    static constexpr int MinFontPx = 6, MaxFontPx = 48;
    static constexpr int MinFontPt = 5, MaxFontPt = 36;
    static constexpr int MaxMarginPx = 64;
    static constexpr int MaxIndentPx = 160;
    static constexpr int MaxPaddingPx = 32;
    static constexpr int MinLineHeightPercent = 50, MaxLineHeightPercent = 300;
    static constexpr int MaxLineHeightPx = 96;
    // Families of one font-family value; longer names are no font's.
    static constexpr int MaxFamilies = 4;
    static constexpr int MaxFamilyChars = 48;

    // The declarations of a style attribute that groups allow, as "name:value;name:value",
    // the last of each name winning; dropped (when given) counts those left out.
    static QString filtered(QStringView style, unsigned groups, int* dropped = nullptr);

    // A colour written as HTML and CSS write it (#rgb, #rrggbb, a name, rgb(), rgba()), as
    // "#rrggbb", "rgba(r,g,b,a)" or "transparent"; empty when it is none.
    static QString colour(QStringView value);
    // A list of font family names, each quoted; empty when none is a plain name.
    static QString fontFamilies(QStringView value);
    // The word of allowed that value is (white space around it aside), as allowed spells it;
    // empty when it is none of them.
    static QString keyword(QStringView value, std::initializer_list<const char*> allowed,
                           Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    // An HTML integer attribute ("3", " +3", "3px" read as 3) within [low, high], or
    // fallback when it starts with no digit.
    static int clampedInt(QStringView value, int low, int high, int fallback);
};
