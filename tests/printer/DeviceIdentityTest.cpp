/*
 * Checks how a model name is cut out of a printer's device ID and how a MAC address is written as
 * text. Both suites are tables: a struct holds the input beside the expected text, and one
 * parameterised test runs for each row, so a new case needs only a new row.
 */
#include <gtest/gtest.h>

#include <string>

#include "printer/DeviceIdentity.h"

using namespace VQ::SNMP_Printing;

namespace {

struct ModelCase {
    const char* deviceId;
    const char* model;
};

class ExtractModel : public testing::TestWithParam<ModelCase> {};

TEST_P(ExtractModel, CutsTheModelOutOfTheDeviceId) {
    const ignorecase_string model = extractModel(GetParam().deviceId);
    // Compared as bytes: the case of the value must survive.
    EXPECT_EQ(std::string(model.data(), model.size()), GetParam().model);
}

// MODEL wins over MDL even when it comes later, but an empty MODEL falls back to MDL. Of two equal
// keys the first counts. The value runs to the next semicolon or the end of the text and keeps its
// spaces, and a missing model gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractModel,
    testing::Values(ModelCase{"MFG:Acme;CMD:PCL;MDL:Writer 9000;CLS:PRINTER;", "Writer 9000"},
                    ModelCase{"mfg:Acme;model:Writer 9000;", "Writer 9000"},
                    ModelCase{"MDL:Alpha;MODEL:Beta;", "Beta"},
                    ModelCase{"MODEL:;MDL:Gamma;", "Gamma"},
                    ModelCase{"MDL:Writer 9000", "Writer 9000"},
                    ModelCase{"MDL: Writer ;", " Writer "},
                    ModelCase{"MFG:Acme;CMD:PCL;", ""},
                    ModelCase{"", ""},
                    ModelCase{"MODEL:", ""},
                    ModelCase{"MDL:", ""},
                    // A plain substring search: the token may end a longer key.
                    ModelCase{"XMDL:Inner;", "Inner"},
                    ModelCase{"MFG:Acme;MDL:First;MDL:Second;", "First"},
                    ModelCase{"MdL:wRiTeR;", "wRiTeR"}));

struct MacCase {
    const char* ifIndex;
    unsigned char mac[kMacAddressLength];
    const char* parameters;
    const char* macText;
};

class MacTexts : public testing::TestWithParam<MacCase> {};

TEST_P(MacTexts, ParameterStringUsesShortHexAndMacTextTwoDigits) {
    const MacCase& c = GetParam();
    EXPECT_EQ(macParameterText(c.ifIndex, c.mac), c.parameters);
    EXPECT_EQ(macAddressText(c.mac), c.macText);
}

// The byte 0x0b becomes "b" in the parameter text and "0b" in the MAC text. Both write lower-case
// hex, and only the parameter text starts with the interface index and a colon.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacTexts,
    testing::Values(
        MacCase{"2", {0x00, 0x1e, 0x0b, 0x2c, 0x3d, 0x4e}, "2:0.1e.b.2c.3d.4e", "00.1e.0b.2c.3d.4e"},
        MacCase{"1", {0, 0, 0, 0, 0, 0}, "1:0.0.0.0.0.0", "00.00.00.00.00.00"},
        MacCase{"4096", {0xff, 0xFE, 0x80, 0x7f, 0x10, 0x01}, "4096:ff.fe.80.7f.10.1",
                "ff.fe.80.7f.10.01"}));

}  // namespace
