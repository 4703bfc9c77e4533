#ifndef VQIP_DEVICE_URI_H
#define VQIP_DEVICE_URI_H

#include <map>
#include <optional>
#include <string>

// The device URI of a vqip queue names one printer by three components: its
// IPv4 address, its model text and its parameter string (interface index and
// MAC address). Discovery builds it for each printer it lists; print mode gets
// it back as the program name.
//
// Written form: "vqip://" ADDRESS "/" MODEL "/" PARAMS, each component
// percent-encoded so that it reads back exactly. URIs of the older form
// "vqip://" ADDRESS ":" MODEL "/" PARAMS, which CUPS cannot store as a queue's
// device URI but which may still be found in existing setups, are read too.
//     auto uri = buildDeviceURI("10.0.1.20", "Writer 9000 (ABC)", "2:0.1e.b.2c.3d.4e");
//     auto dict = parseDeviceURI(*uri);  // "Address", "Model", "Params"

// Components parsed out of a device URI, under "Address", "Model" and "Params";
// each present value is valid UTF-8.
using DeviceURIDict = std::map<std::string, std::string>;

// The URI for the three UTF-8 texts. When a text is not valid UTF-8 it cannot
// be encoded, and the result is the bare "vqip://".
std::optional<std::string> buildDeviceURI(const std::string& address, const std::string& model,
                                          const std::string& params);

// None when `uri` is not a well-formed URL of the vqip scheme. Otherwise the
// components found; one whose escapes are broken or decode to text that is not
// UTF-8 is left out, and the dictionary may be empty.
std::optional<DeviceURIDict> parseDeviceURI(const std::string& uri);

// The components as they stand in the URI, still percent-encoded, so a caller
// can tell a component that is absent from one that does not decode. None
// exactly when parseDeviceURI gives none.
std::optional<DeviceURIDict> splitDeviceURI(const std::string& uri);

// Copies the value under `key` into `out`; false, leaving `out` alone, when
// the key is absent or the value is longer than 1023 bytes.
bool getDictString(const DeviceURIDict& dict, const std::string& key, std::string& out);

#endif
