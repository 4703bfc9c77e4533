/*
 * Checks ImageFile on PNG and JPEG files made on the spot: pixels as grey or RGB, size and
 * resolution, and the messages for images it refuses. PNGs are assembled chunk by chunk with zlib,
 * so that palettes, transparency, oversized and cut-off files can be made at will; JPEGs come from
 * libjpeg with a chosen density. Each file is written to a temporary folder, opened with open(),
 * which already refuses what the header rules out, and then decoded, where damage in the image
 * data shows.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ImageFile.h"
#include "tests/support/TempDirectory.h"

using vqip_test::TempDirectory;

namespace {

// PNG numbers are stored high byte first: 20000 is 0x4E20 and becomes 00 00 4E 20. Each cast keeps
// the lowest eight bits of its shift.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A chunk is length, kind, data and CRC. The length counts the data alone while the CRC covers
// kind and data, so an empty IEND has length 0 and still a CRC.
std::string chunk(const std::string& kind, const std::string& data) {
    const std::string body = kind + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// A PNG of 8-bit samples; `rows` holds each line's samples, `extra` chunks
// go before the image data (a palette, transparency).
std::string png(unsigned width, unsigned height, int colourType, const std::vector<std::string>& rows,
                const std::string& extra = "") {
    std::string raw;
    // Every PNG line starts with a filter byte; 0 means unfiltered, so the samples go in as they
    // are.
    for (const std::string& row : rows) raw += '\0' + row;
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    // compress has put the real length in `size`, which went in as the worst case from
    // compressBound; without the cut, the unused tail would end up in the IDAT chunk.
    packed.resize(size);
    std::string header = be32(width) + be32(height);
    // Bit depth 8, the colour type, then the standard compression and filter methods and no
    // interlacing.
    header += {8, static_cast<char>(colourType), 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + extra + chunk("IDAT", packed) +
           chunk("IEND", "");
}

// A grey JPEG of `width` x `height` (left half black) with `density` dots per inch across and down.
std::string jpeg(const TempDirectory& dir, unsigned width, unsigned height, int across, int down) {
    // The name is fixed, so a second call with the same folder overwrites the first image; open
    // and check one before making the next.
    const std::string path = dir.path() + "/made.jpg";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    // Unit 1 is dots per inch. The density has to be set after jpeg_set_defaults, which resets it,
    // and before jpeg_start_compress, which writes the header.
    info.density_unit = 1;
    info.X_density = static_cast<UINT16>(across);
    info.Y_density = static_cast<UINT16>(down);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> line(width, 255);
    for (unsigned x = 0; x < width / 2; ++x) line[x] = 0;
    // libjpeg advances next_scanline with each line written; the same line serves for all rows.
    while (info.next_scanline < height) {
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes out what libjpeg still buffers, so it has to come before fclose.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return path;
}

// Opens the file afresh on each call, with the default limits. It uses EXPECT because ASSERT
// cannot return from a function that has a result.
std::vector<unsigned char> decoded(const std::string& path, ImageFile::Kind kind, int channels) {
    ImageFile image = ImageFile::open(path, kind, ImageFile::Limits());
    EXPECT_TRUE(image.ok()) << image.message();
    std::vector<unsigned char> pixels;
    EXPECT_TRUE(image.decode(channels, pixels)) << image.message();
    return pixels;
}

}  // namespace

TEST(ImageFile, PngPixelsComeAsGreyOrRgbWithTransparencyOverWhite) {
    TempDirectory dir;
    // The lengths are spelled out because the samples contain zero bytes, at which a plain C
    // string would end.
    const std::string grey = dir.write("grey.png", png(3, 2, 0, {std::string("\0\x80\xff", 3), std::string("\xff\x80\0", 3)}));
    EXPECT_EQ(decoded(grey, ImageFile::Kind::png, 1), (std::vector<unsigned char>{0, 128, 255, 255, 128, 0}));
    EXPECT_EQ(decoded(grey, ImageFile::Kind::png, 3).size(), 18u);
    // Index 3 is the first channel of the second pixel, 0x80.
    EXPECT_EQ(decoded(grey, ImageFile::Kind::png, 3)[3], 128);

    // Grey with alpha: opaque black, half-transparent black, transparent black.
    const std::string alpha = dir.write("alpha.png", png(3, 1, 4, {std::string("\0\xff\0\x80\0\0", 6)}));
    const std::vector<unsigned char> overWhite = decoded(alpha, ImageFile::Kind::png, 1);
    ASSERT_EQ(overWhite.size(), 3u);
    EXPECT_EQ(overWhite[0], 0);
    // Alpha 0x80 is 128 of 255, so black lets 255 - 128 = 127 of the white through; the 1 allows
    // for rounding.
    EXPECT_NEAR(overWhite[1], 127, 1);
    EXPECT_EQ(overWhite[2], 255);

    const std::string rgb = dir.write("rgb.png", png(2, 1, 2, {std::string("\xff\0\0\0\0\0", 6)}));
    ImageFile colour = ImageFile::open(rgb, ImageFile::Kind::png, ImageFile::Limits());
    EXPECT_TRUE(colour.colour());
    EXPECT_EQ(decoded(rgb, ImageFile::Kind::png, 3), (std::vector<unsigned char>{255, 0, 0, 0, 0, 0}));
    const std::vector<unsigned char> redInGrey = decoded(rgb, ImageFile::Kind::png, 1);
    ASSERT_EQ(redInGrey.size(), 2u);
    // The range leaves room for different luma weights: red at 0.299 gives about 76, at 0.2126
    // about 54.
    EXPECT_GT(redInGrey[0], 40);
    EXPECT_LT(redInGrey[0], 100);
    EXPECT_EQ(redInGrey[1], 0);

    // A palette whose second entry is transparent.
    const std::string palette = chunk("PLTE", std::string("\0\0\0\x10\x20\x30", 6)) + chunk("tRNS", std::string("\xff\0", 2));
    // Entry 0 is opaque black. Entry 1 has alpha 0, so its own colour vanishes and the white
    // behind it shows.
    const std::string indexed = dir.write("indexed.png", png(2, 1, 3, {std::string("\0\x01", 2)}, palette));
    EXPECT_EQ(decoded(indexed, ImageFile::Kind::png, 3), (std::vector<unsigned char>{0, 0, 0, 255, 255, 255}));
}

TEST(ImageFile, RefusesOnceWithAMessageWhatIsTooLargeDamagedOrNotSquare) {
    TempDirectory dir;
    ImageFile::Limits limits;
    // The 100 x 50 grey image needs 5000 bytes decoded and is refused, however small its file; the
    // 60 x 60 one needs 3600 and gets as far as decode. Both 5000 and 4000 bytes show as 0 MiB in
    // the message.
    limits.maxBytes = 4000;
    // The wide and tall images are over maxBytes too, yet their message has to name the sides. Of
    // the cut files, 20 bytes end inside IHDR, so open() fails; 50 bytes keep the whole header and
    // nine bytes of packed data, so only decode() can notice.
    const struct {
        const char* name;
        std::string bytes;
        ImageFile::Kind kind;
        const char* opened;   // the message of open(), "" when it opens
        const char* decoding; // the message of decode()
        bool tooLarge;
    } cases[] = {
        {"wide.png", png(20000, 2, 0, {std::string(20000, '\xc8'), std::string(20000, '\xc8')}), ImageFile::Kind::png,
         "The PNG image is 20000 x 2 pixels: images up to 16384 x 16384 pixels are printed", "", true},
        {"tall.png", png(1, 16385, 0, std::vector<std::string>(16385, std::string(1, '\0'))), ImageFile::Kind::png,
         "The PNG image is 1 x 16385 pixels: images up to 16384 x 16384 pixels are printed", "", true},
        {"heavy.png", png(100, 50, 0, std::vector<std::string>(50, std::string(100, '\0'))), ImageFile::Kind::png,
         "The PNG image is 100 x 50 pixels, 0 MiB decoded: images up to 0 MiB are printed", "", true},
        {"cut-in-header.png", png(4, 4, 0, std::vector<std::string>(4, std::string(4, '\0'))).substr(0, 20),
         ImageFile::Kind::png, "The PNG image could not be read", "", false},
        {"cut-in-image.png", png(60, 60, 0, std::vector<std::string>(60, std::string(60, '\x5a'))).substr(0, 50),
         ImageFile::Kind::png, "", "The PNG image could not be read", false},
        {"not-a.png", "GIF89a", ImageFile::Kind::png, "The PNG image could not be read", "", false},
        {"not-a.jpg", "%PDF-1.4\n", ImageFile::Kind::jpeg, "The JPEG image could not be read", "", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ImageFile image = ImageFile::open(dir.write(row.name, row.bytes), row.kind, limits);
        // Compares only as much of the message as the row gives; an empty expectation matches
        // anything, and the next line then requires ok().
        EXPECT_EQ(image.message().substr(0, std::string(row.opened).size()), row.opened) << image.message();
        EXPECT_EQ(image.ok(), row.opened[0] == '\0') << image.message();
        EXPECT_EQ(image.tooLarge(), row.tooLarge);
        std::vector<unsigned char> pixels;
        if (image.ok()) {
            EXPECT_FALSE(image.decode(1, pixels));
            EXPECT_EQ(image.message().substr(0, std::string(row.decoding).size()), row.decoding) << image.message();
            EXPECT_TRUE(pixels.empty());
        }
        // Once refused, it stays refused without reading again.
        EXPECT_FALSE(image.decode(1, pixels));
    }

    const std::string wide = jpeg(dir, 20000, 8, 72, 72);
    ImageFile tooWide = ImageFile::open(wide, ImageFile::Kind::jpeg, ImageFile::Limits());
    EXPECT_EQ(tooWide.message(), "The JPEG image is 20000 x 8 pixels: images up to 16384 x 16384 pixels are printed");
    EXPECT_TRUE(tooWide.tooLarge());

    // 300 across and 150 down makes each pixel twice as tall as it is wide.
    const std::string stretched = jpeg(dir, 16, 16, 300, 150);
    EXPECT_EQ(ImageFile::open(stretched, ImageFile::Kind::jpeg, ImageFile::Limits()).message(),
              "The JPEG image's pixels are not square (300 x 150 pixels per inch)");
}

TEST(ImageFile, JpegPixelsAndResolution) {
    TempDirectory dir;
    const std::string path = jpeg(dir, 32, 8, 300, 300);
    ImageFile image = ImageFile::open(path, ImageFile::Kind::jpeg, ImageFile::Limits());
    ASSERT_TRUE(image.ok()) << image.message();
    EXPECT_EQ(image.width(), 32u);
    EXPECT_EQ(image.height(), 8u);
    EXPECT_FALSE(image.colour());
    EXPECT_EQ(image.pixelsPerInch(), 300);
    std::vector<unsigned char> pixels;
    // Three channels can be asked of a grey image too; the buffer is then three bytes a pixel.
    ASSERT_TRUE(image.decode(3, pixels)) << image.message();
    ASSERT_EQ(pixels.size(), 32u * 8 * 3);
    // Black left, white right, away from the edge JPEG blurs.
    EXPECT_LT(pixels[(4 * 32 + 4) * 3], 20);
    EXPECT_GT(pixels[(4 * 32 + 28) * 3], 235);
}
