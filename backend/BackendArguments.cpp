/*
 * Sorts the command line by its argument count alone: one means discovery, six or seven a print
 * job, and any other count keeps the Usage default. The copies argument is read only when a file
 * is named.
 */
#include "backend/BackendArguments.h"

#include <cctype>
#include <climits>
#include <cstddef>

BackendArguments::BackendArguments(int argc, char* argv[]) {
    if (argc >= 1 && argv[0] != nullptr) programName_ = argv[0];
    if (argc == 1) {
        mode_ = Mode::Discovery;
    } else if (argc == 6 || argc == 7) {
        mode_ = Mode::Print;
        if (argc == 7) {
            hasFile_ = true;
            file_ = argv[6];
            copies_ = parseCount(argv[4]);
        }
    }
}

int BackendArguments::parseCount(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping at INT_MAX + 1 keeps the next multiplication in range and still lets
        // "-2147483648" come out exactly.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}
