/*
 * Reads a PNG or JPEG in two steps that share one heap-held Reader. open() reads only the header,
 * through pngHeader or jpegHeader, and judges size and resolution from it. decode() then goes on
 * from the same open file and library state, and fills the caller's buffer with 8-bit pixels. A
 * library error lands in an error callback that stores its text in the Reader and jumps back; the
 * function jumped into returns false, and fail() turns the text into the message and frees the
 * Reader. A finished decode frees it too, so one ImageFile decodes at most once.
 */
#include "app/ImageFile.h"

#include <jpeglib.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

// libpng and libjpeg report errors by a long jump back to the function that
// called them: each such function below sets its own jump point first, keeps
// everything it changes in the Reader (never in its own locals), and after a
// jump calls neither library's reading again.

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

}  // namespace

// Both libraries keep pointers into this struct (the error pointer, client_data, jpeg.err), so it
// must not change address. ImageFile holds it by unique_ptr, and a move passes on only the
// pointer.
struct ImageFile::Reader {
    Kind kind = Kind::png;
    std::FILE* file = nullptr;
    char error[JMSG_LENGTH_MAX + 80] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    jpeg_decompress_struct jpeg{};
    JpegError jpegError{};
    // Set once jpeg_create_decompress has returned, so the destructor leaves a struct that was
    // never set up alone.
    bool jpegMade = false;
    // Holds pixels with their alpha until they are blended. As a member it is still freed when a
    // long jump skips the destructors of locals.
    std::vector<unsigned char> scratch;
    std::vector<png_bytep> rows;
    unsigned width = 0, height = 0;
    bool colour = false;
    int ppiAcross = 0, ppiDown = 0;

    ~Reader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (jpegMade) jpeg_destroy_decompress(&jpeg);
        if (file) std::fclose(file);
    }
};

namespace {

using Reader = ImageFile::Reader;

// libpng requires that this does not return. The jump goes to whichever of pngHeader and pngDecode
// set its jump point last.
void pngError(png_structp png, png_const_charp message) {
    Reader* reader = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(reader->error, sizeof reader->error, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

bool pngHeader(Reader* r) {
    // Passing r as the error pointer is what lets pngError find the Reader. This call and the next
    // report failure by returning null, so they can come before the jump point.
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, &pngError, &pngWarning);
    if (r->png) r->info = png_create_info_struct(r->png);
    if (!r->png || !r->info) {
        std::snprintf(r->error, sizeof r->error, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_init_io(r->png, r->file);
#if defined(PNG_SKIP_sRGB_CHECK_PROFILE) && defined(PNG_SET_OPTION_SUPPORTED)
    // Profiles some programs write are "invalid" to libpng, but print fine.
    png_set_option(r->png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
    // The sides are judged against the caller's limits, with their own message.
    png_set_user_limits(r->png, 0x7fffffff, 0x7fffffff);
    // Stops before the pixel data, which stays unread in the file until pngDecode.
    png_read_info(r->png, r->info);
    r->width = png_get_image_width(r->png, r->info);
    r->height = png_get_image_height(r->png, r->info);
    r->colour = (png_get_color_type(r->png, r->info) & PNG_COLOR_MASK_COLOR) != 0;
    // libpng gives 0 when the file states no physical resolution, and open() passes that on as
    // unknown.
    r->ppiAcross = static_cast<int>(png_get_x_pixels_per_inch(r->png, r->info));
    r->ppiDown = static_cast<int>(png_get_y_pixels_per_inch(r->png, r->info));
    return true;
}

bool pngDecode(Reader* r, int channels, std::vector<unsigned char>* pixels) {
    // A new jump point is needed because pngHeader has returned, and its own ended with it.
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_structp png = r->png;
    png_infop info = r->info;
    const int type = png_get_color_type(png, info);
    if (type & PNG_COLOR_MASK_PALETTE) png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // From here samples are brought to 8 bits: 16-bit ones are scaled down and small greys spread
    // over the full range, so a 2-bit grey of 1 becomes 85 and 3 becomes 255. Palette images
    // already got 8-bit samples from their expansion.
    if (png_get_bit_depth(png, info) > 8) png_set_scale_16(png);
    if (png_get_bit_depth(png, info) < 8 && !(type & PNG_COLOR_MASK_PALETTE)) png_set_expand_gray_1_2_4_to_8(png);
    // The palette type includes the colour bit, so a palette image counts as colour even if its
    // entries are all grey.
    const bool colourIn = (type & PNG_COLOR_MASK_COLOR) != 0;
    // The 1 converts without complaint about pixels that are not grey; the negative weights select
    // libpng's defaults.
    if (channels == 1 && colourIn) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    if (channels == 3 && !colourIn) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    // Every conversion must be requested before this call, which settles the row layout that the
    // next two lines ask for.
    png_read_update_info(png, info);
    const std::size_t stored = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // One channel more than asked for is alpha. The row size proves one byte per sample: 100 RGBA
    // pixels must take 400 bytes. The buffer sizes and the blending steps below depend on both.
    if ((stored != static_cast<std::size_t>(channels) && stored != static_cast<std::size_t>(channels) + 1) ||
        rowBytes != stored * r->width) {
        std::snprintf(r->error, sizeof r->error, "its pixels are of a kind not printed");
        return false;
    }
    const bool alpha = stored != static_cast<std::size_t>(channels);
    std::vector<unsigned char>& target = alpha ? r->scratch : *pixels;
    target.assign(rowBytes * r->height, 0);
    r->rows.resize(r->height);
    for (unsigned y = 0; y < r->height; ++y) r->rows[y] = target.data() + rowBytes * y;
    png_read_image(png, r->rows.data());
    if (alpha) {
        // Transparent parts are the paper's white.
        pixels->resize(static_cast<std::size_t>(channels) * r->width * r->height);
        unsigned char* out = pixels->data();
        const unsigned char* in = r->scratch.data();
        const std::size_t count = static_cast<std::size_t>(r->width) * r->height;
        for (std::size_t i = 0; i < count; ++i, in += stored) {
            const unsigned a = in[channels];
            // Full alpha keeps the sample and zero alpha gives 255. A sample of 100 with alpha 128
            // gives (12800 + 32385) / 255 = 177.
            for (int c = 0; c < channels; ++c) *out++ = static_cast<unsigned char>((in[c] * a + 255 * (255 - a)) / 255);
        }
        r->scratch.clear();
        r->scratch.shrink_to_fit();
    }
    // The rest of the file (chunks after the image) is not needed.
    return true;
}

// libjpeg's fatal errors end here and must not return to the library, so this jumps to the point
// set by jpegHeader or jpegDecode.
void jpegExit(j_common_ptr info) {
    Reader* r = static_cast<Reader*>(info->client_data);
    char message[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, message);
    std::snprintf(r->error, sizeof r->error, "%s", message);
    std::longjmp(r->jpegError.jump, 1);
}

void jpegQuiet(j_common_ptr) {}

bool jpegHeader(Reader* r) {
    r->jpeg.err = jpeg_std_error(&r->jpegError.manager);
    r->jpegError.manager.error_exit = &jpegExit;
    r->jpegError.manager.output_message = &jpegQuiet;
    // Set before the create call as well as after it, because jpegExit needs it for an error
    // raised inside that call.
    r->jpeg.client_data = r;
    if (setjmp(r->jpegError.jump)) return false;
    jpeg_create_decompress(&r->jpeg);
    r->jpeg.client_data = r;
    r->jpegMade = true;
    jpeg_stdio_src(&r->jpeg, r->file);
    jpeg_read_header(&r->jpeg, TRUE);
    r->width = r->jpeg.image_width;
    r->height = r->jpeg.image_height;
    r->colour = r->jpeg.num_components > 1;
    // Any other unit gives only a ratio between the sides, so both densities stay 0.
    if (r->jpeg.density_unit == 1) {
        r->ppiAcross = r->jpeg.X_density;
        r->ppiDown = r->jpeg.Y_density;
    } else if (r->jpeg.density_unit == 2) {  // per centimetre
        // Whole-number arithmetic rounds down: 118 per centimetre becomes 29972 / 100 = 299 per
        // inch. Equal densities stay equal.
        r->ppiAcross = r->jpeg.X_density * 254 / 100;
        r->ppiDown = r->jpeg.Y_density * 254 / 100;
    }
    return true;
}

bool jpegDecode(Reader* r, int channels, std::vector<unsigned char>* pixels) {
    if (setjmp(r->jpegError.jump)) return false;
    // The output format has to be chosen after the header is read, which sets defaults, and before
    // decompression starts.
    r->jpeg.out_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    r->jpeg.quantize_colors = FALSE;
    jpeg_start_decompress(&r->jpeg);
    if (r->jpeg.output_components != channels || r->jpeg.output_width != r->width ||
        r->jpeg.output_height != r->height) {
        std::snprintf(r->error, sizeof r->error, "its pixels are of a kind not printed");
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(channels) * r->width;
    pixels->assign(rowBytes * r->height, 0);
    // libjpeg advances output_scanline with each line read, so it both places the row and ends the
    // loop.
    while (r->jpeg.output_scanline < r->jpeg.output_height) {
        JSAMPROW row = pixels->data() + rowBytes * r->jpeg.output_scanline;
        if (jpeg_read_scanlines(&r->jpeg, &row, 1) != 1) {
            std::snprintf(r->error, sizeof r->error, "it ends early");
            return false;
        }
    }
    // What follows the last line is not needed.
    jpeg_abort_decompress(&r->jpeg);
    return true;
}

const char* nameOf(ImageFile::Kind kind) { return kind == ImageFile::Kind::png ? "PNG" : "JPEG"; }

}  // namespace

// Defaulted here because destroying the unique_ptr needs the complete Reader, which the header
// only declares.
ImageFile::ImageFile(ImageFile&&) noexcept = default;
ImageFile& ImageFile::operator=(ImageFile&&) noexcept = default;
ImageFile::~ImageFile() = default;

// Frees the Reader, so a pointer to it is dead afterwards; callers build the message first. The
// message must not be empty, since ok() tests just that.
bool ImageFile::fail(const std::string& message) {
    message_ = message;
    reader_.reset();
    return false;
}

ImageFile ImageFile::open(const std::string& path, Kind kind, const Limits& limits) {
    ImageFile image;
    image.reader_ = std::make_unique<Reader>();
    Reader* r = image.reader_.get();
    r->kind = kind;
    r->file = std::fopen(path.c_str(), "rbe");
    if (!r->file) {
        image.fail(std::string("The image could not be opened: ") + std::strerror(errno));
        return image;
    }
    if (!(kind == Kind::png ? pngHeader(r) : jpegHeader(r))) {
        image.fail(std::string("The ") + nameOf(kind) + " image could not be read: " + r->error);
        return image;
    }
    // Copied before the checks, so a refused image still reports its size and colour.
    image.width_ = r->width;
    image.height_ = r->height;
    image.colour_ = r->colour;
    const std::string size = std::to_string(r->width) + " x " + std::to_string(r->height) + " pixels";
    // The cast makes the whole product size_t. A colour image of 5000 x 4000 takes 60000000 bytes,
    // shown as 57 MiB.
    const std::size_t bytes = static_cast<std::size_t>(r->width) * r->height * (r->colour ? 3 : 1);
    if (r->width == 0 || r->height == 0) {
        image.fail(std::string("The ") + nameOf(kind) + " image has no pixels");
    } else if (r->width > limits.maxWidth || r->height > limits.maxHeight) {
        image.tooLarge_ = true;
        image.fail(std::string("The ") + nameOf(kind) + " image is " + size + ": images up to " +
                   std::to_string(limits.maxWidth) + " x " + std::to_string(limits.maxHeight) + " pixels are printed");
    } else if (limits.maxBytes > 0 && bytes > limits.maxBytes) {
        image.tooLarge_ = true;
        image.fail(std::string("The ") + nameOf(kind) + " image is " + size + ", " +
                   std::to_string(bytes / (1024 * 1024)) + " MiB decoded: images up to " +
                   std::to_string(limits.maxBytes / (1024 * 1024)) + " MiB are printed");
    } else if (r->ppiAcross != r->ppiDown) {
        // The comparison is exact: 300 x 299 is refused, while two unknown densities, both 0,
        // pass.
        image.fail(std::string("The ") + nameOf(kind) + " image's pixels are not square (" +
                   std::to_string(r->ppiAcross) + " x " + std::to_string(r->ppiDown) + " pixels per inch)");
    } else {
        image.ppi_ = r->ppiAcross > 0 ? r->ppiAcross : 0;
    }
    return image;
}

bool ImageFile::decode(int channels, std::vector<unsigned char>& pixels) {
    // No Reader means that open() failed or an earlier decode() ended. After a successful decode
    // the message is still empty, so a second call returns false while ok() stays true.
    if (!reader_) return false;
    if (channels != 1 && channels != 3) return fail("The image cannot be printed with " + std::to_string(channels) + " colours");
    Reader* r = reader_.get();
    const bool decoded = r->kind == Kind::png ? pngDecode(r, channels, &pixels) : jpegDecode(r, channels, &pixels);
    if (!decoded) {
        // A failure part way can leave some lines filled in; the caller gets an empty buffer
        // instead.
        pixels.clear();
        return fail(std::string("The ") + nameOf(r->kind) + " image could not be read: " + r->error);
    }
    reader_.reset();
    return true;
}
