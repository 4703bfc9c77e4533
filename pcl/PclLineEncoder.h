#ifndef VQ_PCL_LINE_ENCODER_H
#define VQ_PCL_LINE_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VQ {
namespace SNMP_Printing {

// PCL's raster compression methods that every PCL 5 printer decodes.
enum class PclCompression : int { Unencoded = 0, RunLength = 1, Tiff = 2, DeltaRow = 3 };

// Compresses one raster row at a time with whichever of PCL's methods 0 to 3
// gives the fewest bytes, counting the two bytes a change of method costs, and
// keeps the seed row that delta row compression works against.
//
// The seed row is the previous row as the printer decoded it: every method
// replaces it with the full row (methods 0 to 2 fill the bytes they leave out
// with zeros). After raster start or a Y offset the printer's seed is zeros in
// PCL's rules; the encoder does not lean on that and sends no delta row until
// a row has set the seed again (forgetSeed()).
//
// Each call is linear in the row's length and allocates nothing: the buffers
// are sized once by reset().
//     PclLineEncoder encoder;
//     encoder.reset(rowBytes, true);
//     const PclLineEncoder::Encoded e = encoder.encode(row, current);
class PclLineEncoder {
public:
    struct Encoded {
        PclCompression method;
        const unsigned char* data;  // valid until the next encode() or reset()
        std::size_t size;
    };

    // Rows of `rowBytes` bytes from now on; forgets the seed.
    // Monochrome rows use every method, and methods 0 to 2 leave out
    // trailing zero bytes (the printer fills them with zeros, white). Colour
    // rows (24-bit RGB by pixel) are sent whole, since 0 is black there, and
    // only unencoded or as delta rows: whether run-length and TIFF count bytes
    // or pixels in that mode is not settled among printers, while delta row
    // is what the Color LaserJet contone drivers send.
    void reset(std::size_t rowBytes, bool monochrome);
    void forgetSeed() { seedValid_ = false; }

    // The smallest encoding of `row` (rowBytes bytes) when the printer is in
    // method `current`; the row becomes the seed.
    Encoded encode(const unsigned char* row, PclCompression current);

    // The encodings themselves, for the tests of each method. Given a
    // `limit`, each stops once it passes it and return a size
    // above it: such an encoding is not the smallest anyway.
    static std::size_t runLength(const unsigned char* row, std::size_t size, unsigned char* out) {
        return runLength(row, size, out, SIZE_MAX);
    }
    static std::size_t runLength(const unsigned char* row, std::size_t size, unsigned char* out, std::size_t limit);
    static std::size_t tiff(const unsigned char* row, std::size_t size, unsigned char* out) {
        return tiff(row, size, out, SIZE_MAX);
    }
    static std::size_t tiff(const unsigned char* row, std::size_t size, unsigned char* out, std::size_t limit);
    static std::size_t deltaRow(const unsigned char* row, const unsigned char* seed, std::size_t size,
                                unsigned char* out) {
        return deltaRow(row, seed, size, out, SIZE_MAX);
    }
    static std::size_t deltaRow(const unsigned char* row, const unsigned char* seed, std::size_t size,
                                unsigned char* out, std::size_t limit);
    // What each of them may need at most for `size` bytes of row.
    static std::size_t worstCase(std::size_t size) { return 2 * size + 16; }

private:
    std::size_t rowBytes_ = 0;
    bool monochrome_ = true;
    bool seedValid_ = false;
    std::vector<unsigned char> seed_;
    std::vector<unsigned char> runLength_;
    std::vector<unsigned char> tiff_;
    std::vector<unsigned char> delta_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
