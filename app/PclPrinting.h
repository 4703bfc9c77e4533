#ifndef VQIP_PCL_PRINTING_H
#define VQIP_PCL_PRINTING_H

#include <pappl/pappl.h>

// Documents to pages in the printer's language, every one on the same path:
// the raster PAPPL decodes itself (PWG raster, Apple raster, JPEG, PNG)
// through its raster callbacks, and PDF and PostScript rendered by
// Ghostscript in a sandbox (render/), each feeding the pcl library's
// PclRasterDriver, whose bytes go to the job's device. A printer whose
// device ID lists PostScript or PDF gets those documents unchanged while its
// setting says so (on by default). Each job's state lives in the PAPPL job's
// data from its start to its end.
namespace PclPrinting {

bool startJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool startPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool writeLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
               const unsigned char* line);
bool endPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool endJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// The MIME filter for application/pdf and application/postscript; `data`
// points to the application's options (ApplicationOptions): the rendering's
// time limit and interpreters.
bool printDocument(pappl_job_t* job, pappl_device_t* device, void* data);

// The MIME filter for image/png and image/jpeg; `data` points to the
// ImageFile::Limits images are held to.
bool printImage(pappl_job_t* job, pappl_device_t* device, void* data);

// The media sizes the driver offers: those PCL has a page size for.
int supportedMedia(const char** media, int most);

}  // namespace PclPrinting

#endif
