// The pixels of the format icons: a white page with a folded corner, a coloured band with
// the extension in white capitals and a small sewing machine. Drawn from a few fixed
// shapes at 16 and 32 pixels; the icon generator turns them into the .ico resources and
// the fallback picture composites them directly.
#include "core/format_tables.h"
#include "preview/fallback_icon.h"

#include <cstddef>
#include <string_view>

namespace kavrol {

// The order has to match Ink, whose values are positions in this array; EncodeIcoFile also writes
// it as the palette of each image.
const std::array<ColourRef, 16> IconColours = {
    MakeColour(0, 0, 0),       MakeColour(128, 0, 0),     MakeColour(0, 128, 0),   MakeColour(128, 128, 0),
    MakeColour(0, 0, 128),     MakeColour(128, 0, 128),   MakeColour(0, 128, 128), MakeColour(192, 192, 192),
    MakeColour(128, 128, 128), MakeColour(255, 0, 0),     MakeColour(0, 255, 0),   MakeColour(255, 255, 0),
    MakeColour(0, 0, 255),     MakeColour(255, 0, 255),   MakeColour(0, 255, 255), MakeColour(255, 255, 255),
};

namespace {

// Runs from 0 to PageWhite = 15, so each value fits the four bits a pixel has in the icon file.
enum Ink : std::uint8_t {
    Black = 0, Maroon, Green, Olive, Navy, Purple, Teal, Silver,
    Grey, Red, Lime, Yellow, Blue, Fuchsia, Aqua, PageWhite
};

// Band colours, dark enough for white letters, in an order that keeps any two formats
// less than nine icon numbers apart in different colours.
constexpr std::array<std::uint8_t, 9> BandInks = {Red, Navy, Green, Purple, Olive, Blue, Maroon, Teal, Black};

// Where things go on an icon of one size.
struct Layout {
    std::int32_t Size;
    std::int32_t PageLeft, PageRight; // outline columns
    std::int32_t Fold;                // the folded corner spans Fold + 1 pixels each way
    std::int32_t BandLeft, BandRight, BandTop, BandBottom;
    std::int32_t TextTop;
    std::int32_t ArtTop;              // first row of the machine or the outline symbol
    // The six bars have to fill the columns between the outlines: 6 * 4 = 24 for columns 4 to 27
    // on the large icon, 6 * 2 = 12 for columns 2 to 13 on the small one.
    std::int32_t BarsTop, BarsBottom, BarWidth;
};

// Values follow the order of Layout's fields. The band in rows 7 to 17 holds seven text rows, 9 to
// 15, and the eleven machine rows run from 19 to 29, clear of the outline in row 31.
constexpr Layout Large{32, 3, 28, 7, 1, 30, 7, 17, 9, 19, 9, 28, 4};
// Here the band covers rows 3 to 9 with five text rows, 4 to 8, and the symbol rows 10 to 14 end
// just above the outline in row 15.
constexpr Layout Small{16, 1, 14, 3, 0, 15, 3, 9, 4, 10, 5, 13, 2};

// Glyphs: '#' is a white pixel. Digit zero carries a slash (large) or square corners
// (small) so that "10O" reads right.
struct Glyph {
    char Letter;
    // Small glyphs fill five rows and leave the last two empty, so drawing must stop at the font's
    // height; indexing into an empty row would read out of bounds.
    std::array<std::string_view, 7> Rows;
};

// Five columns by seven rows. Each row needs its full width, since DrawBand indexes it without
// checking; the order of entries is free, as FindGlyph searches by letter.
constexpr std::array<Glyph, 36> LargeFont = {{
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
}};

// Three columns by five rows, which DrawBand's small glyph size has to match.
constexpr std::array<Glyph, 36> SmallFont = {{
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}}, {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}}, {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}}, {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {".##", "#..", "#.#", "#.#", ".##"}}, {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}}, {'J', {"..#", "..#", "..#", "#.#", ".#."}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}}, {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#.#", "###", "###", "#.#", "#.#"}}, {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}}, {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'Q', {".#.", "#.#", "#.#", "##.", ".##"}}, {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}}, {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#.#", "#.#", "###", "###", "#.#"}}, {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}}, {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"##.", "..#", ".#.", "#..", "###"}}, {'3', {"##.", "..#", ".#.", "..#", "##."}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "##.", "..#", "##."}},
    {'6', {".##", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "##."}},
}};

// Shapes: 'K' black, 'T' teal, 'R' red, '.' leaves the page showing.
constexpr std::array<std::string_view, 11> LargeMachine = {
    "..KKKKKKKKKKKKKKKK..",
    ".KTTTTTTTTTTTTTTTTK.",
    ".KTTTTTTTTTTTTTTTTKK",
    ".KTTKKKKKKKKKKKTTTKK",
    ".KTTK.........KTTTK.",
    "..KK..........KTTTK.",
    "...K..........KTTTK.",
    "..KKK.........KTTTK.",
    "KKKKKKKKKKKKKKKKKKKK",
    "KTTTTTTTTTTTTTTTTTTK",
    "KKKKKKKKKKKKKKKKKKKK",
};
constexpr std::array<std::string_view, 5> SmallMachine = {
    ".TTTTTTTT.",
    ".TTTTTTTTT",
    "..K...TTT.",
    "..K...TTT.",
    "KKKKKKKKKK",
};
// Nine by nine, an odd size, so that the red cross has a true middle row and column.
constexpr std::array<std::string_view, 9> LargeTarget = {
    "....R....",
    "..KKRKK..",
    ".K..R..K.",
    ".K..R..K.",
    "RRRRRRRRR",
    ".K..R..K.",
    ".K..R..K.",
    "..KKRKK..",
    "....R....",
};
constexpr std::array<std::string_view, 5> SmallTarget = {
    ".KRK.",
    "K.R.K",
    "RRRRR",
    "K.R.K",
    ".KRK.",
};

constexpr std::array<std::uint8_t, 6> BarInks = {Red, Yellow, Lime, Aqua, Blue, Fuchsia};

// Collects the pixels of one icon. They all start transparent and become opaque when drawn; later
// drawing replaces earlier drawing, so the order of calls decides what ends up on top.
class IconCanvas {
public:
    explicit IconCanvas(std::int32_t size) {
        Image.Size = size;
        Image.ColourIndex.assign(std::size_t(size) * std::size_t(size), Black);
        Image.Transparent.assign(std::size_t(size) * std::size_t(size), 1);
    }

    // Pixels outside the icon are dropped here, so callers need no clipping, for instance for a
    // label that is too long. Rows are stored from the top down, the order in which EncodeIcoFile
    // indexes them.
    void Set(std::int32_t x, std::int32_t y, std::uint8_t ink) {
        if (x < 0 || y < 0 || x >= Image.Size || y >= Image.Size) return;
        const std::size_t i = std::size_t(y) * std::size_t(Image.Size) + std::size_t(x);
        Image.ColourIndex[i] = ink;
        Image.Transparent[i] = 0;
    }

    // Right and bottom are included: columns 1 to 30 and rows 7 to 17 make 30 by 11 pixels.
    void Fill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint8_t ink) {
        for (std::int32_t y = top; y <= bottom; ++y)
            for (std::int32_t x = left; x <= right; ++x) Set(x, y, ink);
    }

    template <std::size_t N>
    void Shape(std::int32_t left, std::int32_t top, const std::array<std::string_view, N>& rows) {
        for (std::size_t r = 0; r < N; ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const std::int32_t x = left + std::int32_t(c), y = top + std::int32_t(r);
                switch (rows[r][c]) {
                case 'K': Set(x, y, Black); break;
                case 'T': Set(x, y, Teal); break;
                case 'R': Set(x, y, Red); break;
                default: break;
                }
            }
    }

    IconImage Image;
};

// White page, black outline, top-right corner folded over in silver.
void DrawPage(IconCanvas& canvas, const Layout& l) {
    const std::int32_t last = l.Size - 1;
    // Column 28 - 7 = 21 on the large icon, 14 - 3 = 11 on the small one.
    const std::int32_t foldLeft = l.PageRight - l.Fold;
    for (std::int32_t y = 0; y <= last; ++y)
        for (std::int32_t x = l.PageLeft; x <= l.PageRight; ++x) {
            const std::int32_t intoCorner = x - foldLeft; // 0 on the fold's left edge
            // In row 3 of the large icon this skips columns 25 to 28, which stay transparent;
            // column 24, where intoCorner equals y, becomes part of the black diagonal.
            if (intoCorner > y) continue;                 // cut away above the diagonal
            std::uint8_t ink = PageWhite;
            // The outline is tested first. What remains of the fold's square is the silver flap,
            // closed off in black along its left and bottom edges.
            if (x == l.PageLeft || x == l.PageRight || y == 0 || y == last || intoCorner == y)
                ink = Black;
            else if (x >= foldLeft && y <= l.Fold)
                ink = (x == foldLeft || y == l.Fold) ? Black : Silver;
            canvas.Set(x, y, ink);
        }
}

// Both fonts hold capitals and digits only, so lower-case letters are raised first. Null means
// that the character has no glyph.
const Glyph* FindGlyph(const std::array<Glyph, 36>& font, char letter) {
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    for (const Glyph& g : font)
        if (g.Letter == letter) return &g;
    return nullptr;
}

// Paints the band over the page, including its side outlines, and centres the label in it. It has
// to follow DrawPage, which would otherwise paint over the band.
void DrawBand(IconCanvas& canvas, const Layout& l, std::string_view label, std::uint8_t ink) {
    canvas.Fill(l.BandLeft, l.BandTop, l.BandRight, l.BandBottom, ink);
    const bool large = l.Size == Large.Size;
    const auto& font = large ? LargeFont : SmallFont;
    const std::int32_t glyphWidth = large ? 5 : 3;
    const std::int32_t glyphHeight = large ? 7 : 5;
    const std::int32_t count = std::int32_t(label.size());
    // One empty column separates letters: three large ones take 3 * 5 + 2 = 17 pixels.
    const std::int32_t textWidth = count * glyphWidth + (count > 0 ? count - 1 : 0);
    const std::int32_t bandWidth = l.BandRight - l.BandLeft + 1;
    // The + 1 puts an odd spare pixel on the left. A text of 17 in the large band of 30 starts at
    // 1 + 14 / 2 = 8, with 7 free columns before it and 6 after.
    std::int32_t x = l.BandLeft + (bandWidth - textWidth + 1) / 2;
    for (char letter : label) {
        if (const Glyph* g = FindGlyph(font, letter))
            for (std::int32_t r = 0; r < glyphHeight; ++r)
                for (std::int32_t c = 0; c < glyphWidth; ++c)
                    if (g->Rows[std::size_t(r)][std::size_t(c)] == '#') canvas.Set(x + c, l.TextTop + r, PageWhite);
        // Also advances past a character without a glyph, which leaves a gap one letter wide, as
        // textWidth assumes.
        x += glyphWidth + 1;
    }
}

void DrawColourBars(IconCanvas& canvas, const Layout& l) {
    std::int32_t x = l.PageLeft + 1;
    for (std::uint8_t ink : BarInks) {
        canvas.Fill(x, l.BarsTop, x + l.BarWidth - 1, l.BarsBottom, ink);
        x += l.BarWidth;
    }
}

// If several entries share an icon number, the first in DisplayTable gives the label, without its
// first character. An empty result means that no entry has the number, or that nothing follows
// that character.
std::string_view LabelOf(std::uint8_t iconNumber) {
    for (const DisplayEntry& e : DisplayTable)
        if (e.IconNumber == iconNumber) return e.Extension.substr(1);
    return {};
}

} // namespace

// Any size other than 16 gives the 32-pixel icon, so a request for 48 returns an image whose Size
// is 32.
IconImage DrawGenericPageIcon(std::int32_t size) {
    const Layout& l = size == Small.Size ? Small : Large;
    IconCanvas canvas(l.Size);
    DrawPage(canvas, l);
    // The move must be spelled out: a member of a local object is not moved implicitly, and the
    // pixel arrays would be copied.
    return std::move(canvas.Image);
}

// Works from back to front: page, band with label, then the symbol below the band. The colour file
// icon has bars instead of band and symbol, and a number without a label gives the plain page.
// Sizes are chosen as in DrawGenericPageIcon.
IconImage DrawFormatIcon(std::uint8_t iconNumber, std::int32_t size) {
    const Layout& l = size == Small.Size ? Small : Large;
    const bool large = &l == &Large;
    IconCanvas canvas(l.Size);
    DrawPage(canvas, l);
    if (iconNumber == ColourFileIconNumber) {
        DrawColourBars(canvas, l);
        return std::move(canvas.Image);
    }
    const std::string_view label = LabelOf(iconNumber);
    if (label.empty()) return std::move(canvas.Image);
    // Number 3 takes Red, 4 takes Navy, and 12 is Red again, as (12 - 3) % 9 is 0.
    DrawBand(canvas, l, label, BandInks[std::size_t(iconNumber - 3) % BandInks.size()]);
    // This is 16 on the large icon and 8 on the small one. Each shape is moved left by half its
    // width: the large machine, 20 wide, spans columns 6 to 25, the small one, 10 wide, columns 3
    // to 12.
    const std::int32_t middle = (l.PageLeft + l.PageRight + 1) / 2;
    if (label == "kof") {
        if (large)
            canvas.Shape(middle - 4, l.ArtTop + 1, LargeTarget); // centred on the machine's rows
        else
            canvas.Shape(middle - 2, l.ArtTop, SmallTarget);
    } else if (large) {
        canvas.Shape(middle - 10, l.ArtTop, LargeMachine);
    } else {
        canvas.Shape(middle - 5, l.ArtTop, SmallMachine);
    }
    return std::move(canvas.Image);
}

} // namespace kavrol
