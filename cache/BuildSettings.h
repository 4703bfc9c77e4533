#ifndef VQIP_BUILD_SETTINGS_H
#define VQIP_BUILD_SETTINGS_H

#include <string>
#include <vector>

// Settings fixed when the backend is built (CMake: VQIP_PPD_DIRS,
// VQIP_VALIDATE_CONNECTION_SUPPORTED, VQIP_CONNECTION_SUPPORTED_BY_DEFAULT);
// they stand where a bundle's information dictionary would.

// The PPD directories the model cache scans, in scan order.
const std::vector<std::string>& defaultPPDDirectories();
// "ValidateVQConnectionSupported"
bool bundleValidateConnectionSupported();
// "VQIPConnectionSupportedByDefault"
bool bundleConnectionSupportedByDefault();

#endif
