// Raster documents (PWG raster, Apple raster, JPEG, PNG) through PAPPL's
// raster interface. The app plays ripstage's part: it writes the print log
// head, creates the stage markers and the job channel, announces copies, page
// count and expected page size, and writes every page as the page file that
// codestage expects, at the size ripstage renders the paper at. codestage and
// sendstage run as programs, as for a PDF.
#pragma once

#include <pappl/pappl.h>

bool rasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool rasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool rasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                     const unsigned char* line);
bool rasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool rasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
