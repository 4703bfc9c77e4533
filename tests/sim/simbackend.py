"""The backend under test, as CTest hands it to the simulated-network
modules, and the device line it always lists first."""

import os

from simproc import SimNetError

BACKEND = os.environ.get("VQIP_SIM_BACKEND", "")
BUILD_DIR = os.environ.get("VQIP_SIM_BUILD_DIR", "")
# The generic entry: URI, device class, make and model, info.
GENERIC = ("vqip", "network", "Unknown", "Network Printer (VQ IP)")
GENERIC_LINE = '%s %s "%s" "%s"' % (GENERIC[1], GENERIC[0], GENERIC[2], GENERIC[3])


def require_backend():
    """Fails (not skips) a module run without a built vqip-sim: a suite that
    silently tested nothing would look green."""
    if not (os.access(BACKEND, os.X_OK) and os.path.isdir(BUILD_DIR)):
        raise SimNetError("VQIP_SIM_BACKEND (%r) and VQIP_SIM_BUILD_DIR (%r) must name the "
                          "built vqip-sim and its build folder" % (BACKEND, BUILD_DIR))
