#ifndef VQIP_IMAGE_FILE_H
#define VQIP_IMAGE_FILE_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A PNG or JPEG document read with libpng or libjpeg into 8-bit pixels, one
// or three to a pixel, within limits on its size. PAPPL 1.3.1 decodes these
// itself, but after any libpng error it reads the file's end again and meets
// the same error again, without end (a PNG wider than its limit is enough),
// and it tells why it refused a JPEG only in its log. Here every failure ends
// the reading once, with a message that says what was wrong.
//     ImageFile image = ImageFile::open(path, ImageFile::Kind::png, limits);
//     if (!image.ok()) ... image.message();
//     image.colour();                       // what the file holds
//     if (!image.decode(1, pixels)) ...     // grey (1) or sRGB (3)
class ImageFile {
public:
    enum class Kind { png, jpeg };
    struct Limits {
        unsigned maxWidth = 16384;
        unsigned maxHeight = 16384;
        std::size_t maxBytes = 0;  // of the decoded pixels; 0: no limit beyond the sides'
    };

    // Reads the file's header: its size, colour and resolution.
    static ImageFile open(const std::string& path, Kind kind, const Limits& limits);

    ImageFile(ImageFile&&) noexcept;
    ImageFile& operator=(ImageFile&&) noexcept;
    ~ImageFile();

    bool ok() const { return message_.empty(); }
    // Why the image cannot be printed: damaged, too large, not square.
    const std::string& message() const { return message_; }
    // Whether the refusal is the image's size (not its bytes being damaged).
    bool tooLarge() const { return tooLarge_; }

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    bool colour() const { return colour_; }
    // Pixels per inch, 0 when the file does not say.
    int pixelsPerInch() const { return ppi_; }

    // Decodes every line into `pixels` (width x height x channels, top
    // line first): channels 1 is grey, 3 sRGB; transparency over white.
    bool decode(int channels, std::vector<unsigned char>& pixels);

    struct Reader;  // libpng's or libjpeg's state

private:
    ImageFile() = default;
    bool fail(const std::string& message);

    std::unique_ptr<Reader> reader_;
    std::string message_;
    bool tooLarge_ = false;
    unsigned width_ = 0, height_ = 0;
    bool colour_ = false;
    int ppi_ = 0;
};

#endif
