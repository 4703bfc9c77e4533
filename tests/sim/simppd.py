"""The vendor PPD files of the simulated network: their text and the folder
the simulated-network build of the backend (vqip-sim) reads them from."""

import os
import tempfile

# Models the vendor PPD files written by write_ppds() serve.
SUPPORTED_MODELS = ["Writer 9000", "Writer 9000dn", "Writer 7100"]


def ppd_text(model):
    """A small vendor PPD file that serves one model through this backend."""
    short = model.replace(" ", "")
    return "\n".join([
        '*PPD-Adobe: "4.3"',
        '*FormatVersion: "4.3"',
        '*FileVersion: "1.0"',
        '*LanguageVersion: English',
        '*LanguageEncoding: ISOLatin1',
        '*PCFileName: "%s.PPD"' % short[:8].upper(),
        '*Manufacturer: "VQ"',
        # What cups-driverd matches a printer's device ID against.
        '*1284DeviceID: "MFG:VQ;MDL:%s;CMD:PCL;"' % model,
        '*Product: "(%s)"' % model,
        '*ModelName: "VQ %s"' % model,
        '*ShortNickName: "VQ %s"' % model,
        '*NickName: "VQ %s"' % model,
        '*PSVersion: "(3010.000) 0"',
        '*LanguageLevel: "3"',
        '*ColorDevice: False',
        '*DefaultColorSpace: Gray',
        '*FileSystem: False',
        '*Throughput: "20"',
        '*LandscapeOrientation: Plus90',
        '*TTRasterizer: Type42',
        '*VQConnectionSupported vqip: "True"',
        '*OpenUI *PageSize/Media Size: PickOne',
        '*OrderDependency: 10 AnySetup *PageSize',
        '*DefaultPageSize: A4',
        '*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"',
        '*CloseUI: *PageSize',
        '*OpenUI *PageRegion: PickOne',
        '*OrderDependency: 10 AnySetup *PageRegion',
        '*DefaultPageRegion: A4',
        '*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"',
        '*CloseUI: *PageRegion',
        '*DefaultImageableArea: A4',
        '*ImageableArea A4/A4: "12 12 583 830"',
        '*DefaultPaperDimension: A4',
        '*PaperDimension A4/A4: "595 842"',
        '*DefaultFont: Courier',
        '*Font Courier: Standard "(002.004S)" Standard ROM',
        '',
    ])


def sim_ppd_dir(build_dir):
    """The PPD folder compiled into vqip-sim: VQIP_SIM_PPD_DIR, else the build's
    CMake cache entry of that name, else build_dir/sim/ppd."""
    value = os.environ.get("VQIP_SIM_PPD_DIR")
    if not value:
        try:
            with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
                for line in f:
                    if line.startswith("VQIP_SIM_PPD_DIR:"):
                        value = line.split("=", 1)[1].strip()
                        break
        except OSError:
            pass
    return value or os.path.join(build_dir, "sim", "ppd")


def write_ppds(ppd_dir, models=SUPPORTED_MODELS):
    """Writes one vendor PPD per model into ppd_dir (and makes its en.lproj)
    and returns it. Unchanged files are left alone so the backend's model
    cache need not parse them again."""
    os.makedirs(os.path.join(ppd_dir, "en.lproj"), exist_ok=True)
    for d in (os.path.dirname(ppd_dir), ppd_dir, os.path.join(ppd_dir, "en.lproj")):
        os.chmod(d, 0o755)  # the backend reads them as CUPS's unprivileged user
    for model in models:
        path = os.path.join(ppd_dir, "VQ %s.ppd" % model)
        text = ppd_text(model)
        try:
            with open(path) as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        # Sim modules may run at once and write the same files: each writes
        # a temporary file of its own, outside the scanned folder, and renames
        # it into place.
        fd, tmp = tempfile.mkstemp(dir=os.path.dirname(ppd_dir), prefix=".ppd-")
        with os.fdopen(fd, "w") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.rename(tmp, path)
    return ppd_dir
