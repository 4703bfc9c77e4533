#ifndef VQIP_BUILD_SETTINGS_H
#define VQIP_BUILD_SETTINGS_H

#include <string>
#include <vector>

// Settings fixed when an executable is built (CMake: VQIP_PPD_DIRS, VQIP_PPD_RECURSIVE,
// VQIP_VALIDATE_CONNECTION_SUPPORTED, VQIP_CONNECTION_SUPPORTED_BY_DEFAULT);
// they stand where a bundle's information dictionary would. The model cache
// takes them through its constructor.
struct BuildSettings {
    // The PPD directories the model cache scans, in scan order.
    std::vector<std::string> ppdDirectories;
    // Whether the folders below each of them are scanned too.
    bool scanSubdirectories = false;
    // "ValidateVQConnectionSupported"
    bool validateConnectionSupported = false;
    // "VQIPConnectionSupportedByDefault"
    bool connectionSupportedByDefault = false;
};

// This executable's settings. Each executable links the one settings library
// it is built with (vqip_build_settings; vqip-sim its own PPD folder).
BuildSettings buildSettings();

#endif
