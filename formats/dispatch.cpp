/*
 * Turns a format case into one converter call by way of a constant table. Small adapters give
 * converters with differing parameter lists one common signature, so that a table row can hold any
 * of them as a plain function pointer. The Conversion object carries the paths in and the label,
 * hoop code and colour list out; an adapter passes on just the members its converter takes, and
 * the others keep the caller's values. Failure travels through the shared error flag, not through
 * the returned path.
 */
#include "formats/dispatch.h"
#include "formats/converters.h"

#include <iterator>

namespace kavrol {

namespace {

// What one row runs: the converter, called with the row's variant. Returns the file to draw.
using Converter = Path (*)(Conversion& c, std::uint8_t variant, WorkBuffer& work, ErrorFlag& error);

Path Tajima(Conversion& c, std::uint8_t variant, WorkBuffer& work, ErrorFlag& error) {
    // The literal true here and in the other adapters fills rejectIsError, so callers of
    // RunConverter have no say in it.
    ConvertDst(c.Source, c.Output, variant, work, true, error, c.DesignLabel);
    return c.Output;
}
Path Barudan(Conversion& c, std::uint8_t variant, WorkBuffer& work, ErrorFlag& error) {
    // ConvertBarudan demands this reference, but Conversion has no member for it, so the answer
    // ends with this call.
    bool foreignFile = false;
    ConvertBarudan(c.Source, c.Output, variant, foreignFile, work, true, error, c.DesignLabel);
    return c.Output;
}
Path Zsk(Conversion& c, std::uint8_t variant, WorkBuffer& work, ErrorFlag& error) {
    ConvertZsk(c.Source, c.Output, variant, work, true, error);
    return c.Output;
}
// Two stages: the records without their header, then the ZSK conversion of those.
Path Dsz(Conversion& c, std::uint8_t, WorkBuffer& work, ErrorFlag& error) {
    ExtractDszRecords(c.Source, c.Output, work, error, c.DesignLabel);
    // Stage one has dropped the 512-byte header, so the records now begin at byte 0, hence the
    // headerless variant. The same error flag goes through both calls with no test between them.
    ConvertZsk(c.Output, c.SecondOutput, ZskVariant::Headerless, work, true, error);
    // Output holds bare records at this point; the finished stitch file is the second one.
    return c.SecondOutput;
}
Path Melco(Conversion& c, std::uint8_t variant, WorkBuffer& work, ErrorFlag& error) {
    ConvertExp(c.Source, c.Output, variant, work, true, error);
    return c.Output;
}
Path Ksm(Conversion& c, std::uint8_t, WorkBuffer& work, ErrorFlag& error) {
    ConvertKsm(c.Source, c.Output, work, true, error);
    return c.Output;
}
Path Toyota(Conversion& c, std::uint8_t, WorkBuffer& work, ErrorFlag& error) {
    Convert10o(c.Source, c.Output, work, true, error);
    return c.Output;
}
Path BitsVolts(Conversion& c, std::uint8_t, WorkBuffer& work, ErrorFlag& error) {
    ConvertBro(c.Source, c.Output, work, true, error, c.DesignLabel);
    return c.Output;
}
Path VikingShv(Conversion& c, std::uint8_t, WorkBuffer& work, ErrorFlag& error) {
    ConvertShv(c.Source, c.Output, c.HoopCode, work, c.ColourIndexList, true, error, c.DesignLabel);
    return c.Output;
}
Path Compucon(Conversion& c, std::uint8_t, WorkBuffer& work, ErrorFlag& error) {
    // HoopCode changes only when a hoop fits. A reach of 600 by 500 from the start doubles to 1200
    // by 1000, too wide for 1140 but inside 1300 by 2400, which gives 152. A design beyond all the
    // hoops leaves the value handed in, 255 by default.
    ConvertXxx(c.Source, c.Output, c.HoopCode, work, c.ColourIndexList, true, error);
    return c.Output;
}
Path Brother(Conversion& c, std::uint8_t variant, WorkBuffer& work, ErrorFlag& error) {
    ConvertBrother(c.Source, c.Output, variant, c.HoopCode, work, c.ColourIndexList, true, error);
    return c.Output;
}
Path PfaffPcs(Conversion& c, std::uint8_t, WorkBuffer& work, ErrorFlag& error) {
    // These colour bytes index the design file's own table, whereas those of .pcm index a fixed
    // chart, so the list has no meaning without the format case.
    ConvertPcs(c.Source, c.Output, c.HoopCode, work, c.ColourIndexList, true, error);
    return c.Output;
}
Path PfaffPcm(Conversion& c, std::uint8_t, WorkBuffer& work, ErrorFlag& error) {
    ConvertPcm(c.Source, c.Output, c.HoopCode, work, c.ColourIndexList, true, error);
    return c.Output;
}
Path Janome(Conversion& c, std::uint8_t variant, WorkBuffer& work, ErrorFlag& error) {
    // HoopCode is input as well as output: for .sew, a 107 or 108 set beforehand decides where the
    // design starts.
    ConvertJanome(c.Source, c.Output, variant, c.HoopCode, work, true, error);
    return c.Output;
}
Path Husqvarna(Conversion& c, std::uint8_t variant, WorkBuffer& work, ErrorFlag& error) {
    // The argument order differs from the other converters. Only .hus fills the colour list; a
    // .vip file that can be opened leaves it empty.
    ConvertHusVip(c.Source, c.Output, variant, c.DesignLabel, error, true, c.ColourIndexList, work, c.HoopCode);
    return c.Output;
}
// The application's own outline files carry their picture, and .cnd, .zip and .rar (none of
// them drawable) are handed on as they are: the design file itself is drawn.
Path TheDesignFile(Conversion& c, std::uint8_t, WorkBuffer&, ErrorFlag&) { return c.Source; }
// Recognised, never drawn, and nothing converted.
Path Nothing(Conversion& c, std::uint8_t, WorkBuffer&, ErrorFlag&) { return c.Output; }

// Equal to TajimaVariant::Dst in value, which does no harm because the rows using it name adapters
// that ignore their variant.
constexpr std::uint8_t NoVariant = 0;

struct Row {
    FormatCase Case;
    Converter Convert;
    std::uint8_t Variant;
    bool KeepsLabel; // whether the label the converter reads is the design's label
};

// One row per extension.
constexpr Row Rows[] = {
    {Case::Dst, Tajima, TajimaVariant::Dst, true},
    {Case::Tap, Tajima, TajimaVariant::Tap, false},
    {Case::Exy, Tajima, TajimaVariant::Exy, false},
    {Case::T01, Tajima, TajimaVariant::T01, false},
    {Case::Dsb, Barudan, BarudanVariant::Dsb, true},
    {Case::Uxy, Barudan, BarudanVariant::Uxy, false},
    {Case::Dat, Barudan, BarudanVariant::Dat, false},
    {Case::T03, Barudan, BarudanVariant::T03, false},
    {Case::Fxy, Zsk, ZskVariant::Fxy, false},
    {Case::T04, Zsk, ZskVariant::T04, false},
    {Case::T05, Zsk, ZskVariant::T05, false},
    {Case::Dsz, Dsz, NoVariant, true},
    {Case::Exp, Melco, MelcoVariant::Exp, false},
    {Case::Stx, Melco, MelcoVariant::Stx, false},
    {Case::Ksm, Ksm, NoVariant, false},
    {Case::Toyota10o, Toyota, NoVariant, false},
    {Case::Bro, BitsVolts, NoVariant, true},
    {Case::Shv, VikingShv, NoVariant, true},
    {Case::Xxx, Compucon, NoVariant, false},
    {Case::Pes, Brother, BrotherVariant::Pes, false},
    {Case::Pec, Brother, BrotherVariant::Pec, false},
    {Case::Phc, Brother, BrotherVariant::Phc, false},
    {Case::Pcs, PfaffPcs, NoVariant, false},
    {Case::Pcm, PfaffPcm, NoVariant, false},
    {Case::Sew, Janome, JanomeVariant::Sew, false},
    {Case::Jef, Janome, JanomeVariant::Jef, false},
    {Case::Emd, Janome, JanomeVariant::Emd, false},
    {Case::Hus, Husqvarna, HusqvarnaVariant::Hus, true},
    {Case::Vip, Husqvarna, HusqvarnaVariant::Vip, true},
    {Case::Kof, TheDesignFile, NoVariant, false},
    {Case::Cnd, TheDesignFile, NoVariant, false},
    {Case::Zip, TheDesignFile, NoVariant, false},
    {Case::Rar, TheDesignFile, NoVariant, false},
    {Case::Blk, Nothing, NoVariant, false},
};

} // namespace

Path RunConverter(FormatCase formatCase, Conversion& conversion, WorkBuffer& work, ErrorFlag& error) {
    // The first matching row wins, so a second row for the same case would never run.
    for (const Row& row : Rows) {
        if (row.Case != formatCase) continue;
        Path drawn = row.Convert(conversion, row.Variant, work, error);
        // Runs after failures too, and also wipes a label the caller had put there.
        if (!row.KeepsLabel) conversion.DesignLabel.clear();
        return drawn;
    }
    // No kind of the extension table has this case.
    error = 1;
    // Nothing has been written to this path, so the caller must test the error flag before using
    // it.
    return conversion.Output;
}

} // namespace kavrol
