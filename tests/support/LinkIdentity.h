#ifndef VQIP_TEST_PRINTER_LINK_IDENTITY_H
#define VQIP_TEST_PRINTER_LINK_IDENTITY_H

#include <string>

namespace vqip_test {

// The interface's index and its hardware address, as the kernel reports them:
// what a printer's agent serves in IF-MIB, and so what its parameter string holds.
struct LinkIdentity {
    std::string index;
    unsigned char mac[6];
};
LinkIdentity linkIdentity(const std::string& interfaceName);

}  // namespace vqip_test

#endif
