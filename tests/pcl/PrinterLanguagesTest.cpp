/*
 * Checks how a printer's device ID string becomes a PrinterDescription and what is then decided
 * from it. describePrinter does the parsing; printerIsSupported and printerIsColour work on its
 * result, the latter together with an optional number from the printer's MIB. Tables of literal
 * strings drive the parsing and support tests, and the last test feeds oversized and binary input.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pcl/PrinterLanguages.h"

using namespace VQ::SNMP_Printing;

namespace {

// Spaces around keys and values are dropped, and a part without a colon gives nothing. A level
// suffix still names its language: PCL5E is PCL and PS3 is PostScript, but PCL6 sets pclXl and not
// pcl. The colour hint comes from PCL5C or from Color as a whole word, so Colorado gives none.
TEST(PrinterLanguages, ReadsTheCommandSetInAnyCaseAndEitherKey) {
    const struct {
        const char* deviceId;
        bool pcl, pjl, pclXl, postScript, pdf, colourHint;
        const char* manufacturer;
        const char* model;
    } cases[] = {
        {"MFG:VQ;CMD:PCL;MDL:Writer 9000;CLS:PRINTER;", true, false, false, false, false, false, "VQ", "Writer 9000"},
        {"mfg:VQ;cmd:pcl,pjl,pclxl,postscript,pdf;mdl:X;", true, true, true, true, true, false, "VQ", "X"},
        {"MANUFACTURER:VQ;COMMAND SET: PCL5E , PS3 ;MODEL:Y;", true, false, false, true, false, false, "VQ", "Y"},
        {"MFG:VQ;CMD:PCL5C,PJL;MDL:C 1;", true, true, false, false, false, true, "VQ", "C 1"},
        {"MFG:VQ;CMD:PCL6;MDL:Color Writer;", false, false, true, false, false, true, "VQ", "Color Writer"},
        {"MFG:VQ;CMD:PCL;MDL:Colorado 1;", true, false, false, false, false, false, "VQ", "Colorado 1"},
        // PCL 3 is another language; a command set's name inside another word is not it.
        {"MFG:VQ;CMD:PCL3GUI,PCLX,XPDF;MDL:Z;", false, false, false, false, false, false, "VQ", "Z"},
        // The first of each key counts.
        {"MFG:VQ;CMD:PS;CMD:PCL;MFG:Other;", false, false, false, true, false, false, "VQ", ""},
        {" MFG : VQ ;  CMD :PCL", true, false, false, false, false, false, "VQ", ""},
        {"CMD:PCL", true, false, false, false, false, false, "", ""},
        {"", false, false, false, false, false, false, "", ""},
        {";;;:::;CMD;PCL;", false, false, false, false, false, false, "", ""},
    };
    for (const auto& c : cases) {
        const PrinterDescription p = describePrinter(c.deviceId);
        EXPECT_EQ(p.languages.pcl, c.pcl) << c.deviceId;
        EXPECT_EQ(p.languages.pjl, c.pjl) << c.deviceId;
        EXPECT_EQ(p.languages.pclXl, c.pclXl) << c.deviceId;
        EXPECT_EQ(p.languages.postScript, c.postScript) << c.deviceId;
        EXPECT_EQ(p.languages.pdf, c.pdf) << c.deviceId;
        EXPECT_EQ(p.colourHint, c.colourHint) << c.deviceId;
        EXPECT_EQ(p.manufacturer, c.manufacturer) << c.deviceId;
        EXPECT_EQ(p.model, c.model) << c.deviceId;
    }
}

// The manufacturer must equal VQ in full, in any letter case; VQ in the model field does not help.
// PCL, PostScript or PDF is enough, while PJL and PCL XL alone are not.
TEST(PrinterLanguages, SupportedWhenOfTheFamilyAndSpeakingALanguageTheApplicationDoes) {
    const struct {
        const char* deviceId;
        bool supported;
    } cases[] = {
        {"MFG:VQ;CMD:PCL;MDL:Writer 9000;", true},
        {"MFG:vq;CMD:PJL,POSTSCRIPT;MDL:P;", true},
        {"MFG:VQ;CMD:PDF;", true},
        {"MFG:VQ;CMD:PJL,PCLXL;", false},
        {"MFG:VQ;", false},
        {"MFG:Vortex;MDL:VQ 4100 (PS);CMD:PCL,PS;", false},
        {"MFG:VQX;CMD:PCL;", false},
        {"MDL:VQ;CMD:PCL;", false},
    };
    for (const auto& c : cases) EXPECT_EQ(printerIsSupported(describePrinter(c.deviceId)), c.supported) << c.deviceId;
}

TEST(PrinterLanguages, ColourFromTheMibWhenKnownElseTheHint) {
    const PrinterDescription mono = describePrinter("MFG:VQ;CMD:PCL;MDL:Writer;");
    const PrinterDescription colour = describePrinter("MFG:VQ;CMD:PCL5C;MDL:Writer;");
    EXPECT_FALSE(printerIsColour(mono, std::nullopt));
    EXPECT_TRUE(printerIsColour(colour, std::nullopt));
    // A known number overrides the hint in both directions: 3 and 4 mean colour, 1 and 2 do not.
    // Zero falls back to the hint, as nullopt does.
    EXPECT_TRUE(printerIsColour(mono, 4));
    EXPECT_TRUE(printerIsColour(mono, 3));
    EXPECT_FALSE(printerIsColour(colour, 1));
    EXPECT_FALSE(printerIsColour(colour, 2));  // black and one highlight colour
    EXPECT_TRUE(printerIsColour(colour, 0));   // the agent did not say
    EXPECT_FALSE(printerIsColour(mono, -1));
}

TEST(PrinterLanguages, BoundsWhatAPrinterSends) {
    // A command set far past the bound and a model of a megabyte.
    std::string commands = "MFG:VQ;MDL:" + std::string(1 << 20, 'M') + ";CMD:PCL;";
    // The command set stands behind a million bytes of model name, so it is never reached, and the
    // model is cut to its own limit.
    EXPECT_FALSE(describePrinter(commands).languages.pcl) << "beyond the first bytes read";
    EXPECT_EQ(describePrinter(commands).model.size(), kDeviceIdValueMax);

    std::string many = "MFG:VQ;CMD:";
    // The fillers use up the whole allowance, which leaves PCL as the first entry beyond it.
    for (std::size_t i = 0; i < kDeviceIdCommandsMax; ++i) many += "X,";
    EXPECT_FALSE(describePrinter(many + "PCL;").languages.pcl) << "past the commands counted";
    EXPECT_TRUE(describePrinter("MFG:VQ;CMD:" + std::string(60, ',') + "PCL;").languages.pcl);

    std::string binary(5000, '\0');
    // 37 is odd, so 256 consecutive steps pass through every byte value, including zero and both
    // separators.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37);
    EXPECT_NO_THROW(describePrinter(binary));
}

}  // namespace
