/*
 * Turns what a printer's SNMP agent reports into the texts that identify it: a model name cut out
 * of the device identification, and a physical address found in two queries. The lookup fills the
 * index and the bytes that the two formatting functions then take; both share one helper and
 * differ in zero padding.
 */
#include "printer/DeviceIdentity.h"

#include <cstdio>

#include "snmp/SnmpSupport.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

// In order of preference.
const ignorecase_string kModelTokens[] = {"MODEL:", "MDL:"};
const ignorecase_string kFieldTerminator = ";";

}  // namespace

ignorecase_string extractModel(const ignorecase_string& deviceId) {
    ignorecase_string model;
    for (const ignorecase_string& token : kModelTokens) {
        if (!model.empty()) break;
        const auto at = deviceId.find(token);
        if (at == ignorecase_string::npos) continue;
        const auto start = at + token.size();
        const auto end = deviceId.find(kFieldTerminator, start);
        // In "MFG:Acme;MDL:Writer 9000;" the key MDL: is found at 9, so start is 13, end is 24 and
        // 11 characters are taken. Without a closing semicolon the rest of the text is the value.
        model = deviceId.substr(start, end == ignorecase_string::npos ? ignorecase_string::npos
                                                                      : end - start);
    }
    return model;
}

int32_t queryMacAddress(SnmpSupport& snmp, const std::string& host, int32_t port,
                        std::string& ifIndex, unsigned char (&mac)[kMacAddressLength]) {
    std::string index;
    snmp.getOIDText(kIfIndexOidPrefix + host, index, host, port);
    int32_t length = 0;
    // Must follow the first query, whose answer is the last part of this OID.
    snmp.getOIDValue(kPhysAddressOidPrefix + index, mac, kMacAddressLength, &length, host, port);
    ifIndex = index;
    return length;
}

namespace {

// The six bytes in hex, separated by dots; each in two digits when padded.
std::string dottedHex(const unsigned char (&mac)[kMacAddressLength], bool padded) {
    std::string text;
    char part[4];
    for (int i = 0; i < kMacAddressLength; ++i) {
        if (i != 0) text += '.';
        std::snprintf(part, sizeof part, padded ? "%02x" : "%x", mac[i]);
        text += part;
    }
    return text;
}

}  // namespace

std::string macParameterText(const std::string& ifIndex,
                             const unsigned char (&mac)[kMacAddressLength]) {
    return ifIndex + ":" + dottedHex(mac, false);
}

std::string macAddressText(const unsigned char (&mac)[kMacAddressLength]) {
    return dottedHex(mac, true);
}

}  // namespace SNMP_Printing
}  // namespace VQ
