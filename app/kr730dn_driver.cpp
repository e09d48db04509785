/*
 * Describes the printer to PAPPL and recognises it by its device id. PAPPL calls
 * kr730dnDriverCallback with the driver's name; it fills the driver data from the tables, adds the
 * IPP attributes and hooks in the raw file and raster callbacks that run the jobs. deviceIdMatches
 * is the single test of identity, used both by the auto-add callback here and by the USB search on
 * a first start.
 */
#include "kr730dn_driver.h"

#include <strings.h>

#include <cstring>

#include "kr730dn_tables.h"
#include "printer_job.h"
#include "raster_job.h"

namespace {

pappl_pr_driver_t drivers[] = {
    {kDriverName, "Vorn KR730DN", kDeviceId, nullptr},
};

// The PPD's imageable area leaves 12 points on every side: 4.23 mm.
constexpr int kMarginHundredthsMm = 423;

void copyText(char* to, std::size_t size, const char* from) {
  // strncpy writes no end mark when the text fills the space, so the last byte is set by hand.
  // Longer text is cut; size must be at least 1.
  std::strncpy(to, from, size - 1);
  to[size - 1] = '\0';
}

pappl_media_col_t mediaOf(const char* sizeName, const char* source, const char* type) {
  pappl_media_col_t media{};
  pwg_media_t* pwg = pwgMediaForPWG(sizeName);
  // A size name that CUPS does not know gets the measures of A4, in hundredths of a millimetre.
  media.size_width = pwg != nullptr ? pwg->width : 21000;
  media.size_length = pwg != nullptr ? pwg->length : 29700;
  media.bottom_margin = media.top_margin = kMarginHundredthsMm;
  media.left_margin = media.right_margin = kMarginHundredthsMm;
  copyText(media.size_name, sizeof media.size_name, sizeName);
  copyText(media.source, sizeof media.source, source);
  copyText(media.type, sizeof media.type, type);
  return media;
}

void fillMedia(pappl_pr_driver_data_t* data) {
  data->num_media = 0;
  // The counters double as the next free index. PAPPL's arrays have a fixed size and nothing here
  // checks it, so a table that grows must still fit.
  for (const IppToPpd& size : kMediaSizes) data->media[data->num_media++] = size.ipp;
  data->num_source = 0;
  for (const IppToPpd& source : kSources) {
    // The row index is num_source before the increment below, so media_ready and source stay in
    // step: each source is announced as loaded with the first size and the first type, A4 and
    // stationery.
    data->media_ready[data->num_source] = mediaOf(kMediaSizes[0].ipp, source.ipp, kMediaTypes[0].ipp);
    data->source[data->num_source++] = source.ipp;
  }
  data->num_type = 0;
  for (const IppToPpd& type : kMediaTypes) data->type[data->num_type++] = type.ipp;
  // The default is the first source's entry, so the order of kSources decides it; at present that
  // is "auto".
  data->media_default = data->media_ready[0];
  data->left_right = data->bottom_top = kMarginHundredthsMm;
}

void fillResolutions(pappl_pr_driver_data_t* data) {
  data->num_resolution = 0;
  // The table must stay in ascending order, as PAPPL picks a resolution by its position: of 200,
  // 300 and 600, draft gets the first, normal the second and high the last.
  for (const ResolutionRow& row : kResolutions) {
    data->x_resolution[data->num_resolution] = data->y_resolution[data->num_resolution] = row.dpi;
    ++data->num_resolution;
  }
  data->x_default = data->y_default = kDefaultDpi;
}

// Attributes PAPPL leaves to the driver: the rendering intent (none is
// chosen: the stages render as the document says) and no preferred attributes.
void addFixedAttributes(ipp_t* attrs) {
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-default", nullptr, "auto");
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-supported", nullptr,
               "auto");
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
}

// "name-supported" (the keywords) and "name-default" (the first) of every vendor option.
void fillVendorOptions(pappl_pr_driver_data_t* data, ipp_t** attrs) {
  *attrs = ippNew();
  addFixedAttributes(*attrs);
  data->num_vendor = 0;
  for (const VendorOption& option : kVendorOptions) {
    data->vendor[data->num_vendor++] = option.attribute;
    // Takes at most 32 values of an option; the longest table now has 16.
    const char* values[32];
    std::size_t count = 0;
    for (; count < option.count && count < 32; ++count) values[count] = option.values[count].ipp;
    const std::string name = option.attribute;
    // IPP_CONST_TAG makes CUPS keep the value pointers instead of copying the texts, so these must
    // be constants such as the tables' literals. The attribute name is copied, so a temporary will
    // do.
    ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), (name + "-supported").c_str(),
                  static_cast<int>(count), nullptr, values);
    // Needs at least one value in each option's table, for the first is the default.
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), (name + "-default").c_str(), nullptr,
                 values[0]);
  }
}

// A missing text matches nothing, not even another missing one.
bool sameText(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

}  // namespace

pappl_pr_driver_t* kr730dnDrivers() { return drivers; }

int kr730dnDriverCount() { return static_cast<int>(sizeof drivers / sizeof drivers[0]); }

bool kr730dnDriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                           const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata) {
  (void)system;
  (void)deviceUri;
  (void)deviceId;
  (void)cbdata;
  // Another driver name is refused before anything in data or attrs is touched.
  if (std::strcmp(driverName, kDriverName) != 0) return false;

  copyText(data->make_and_model, sizeof data->make_and_model, "Vorn KR730DN");
  data->format = kPrinterFormat;
  data->ppm = 30;
  data->kind = PAPPL_KIND_DOCUMENT;
  data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  // PAPPL renders draft at the lowest resolution, normal at the middle one
  // and high at the highest: high (600 dpi) is what the PPD defaults to.
  data->quality_default = IPP_QUALITY_HIGH;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->duplex = PAPPL_DUPLEX_NORMAL;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  fillResolutions(data);
  fillMedia(data);
  fillVendorOptions(data, attrs);

  // Files already in the printer's own format go to printRawFile; the five raster callbacks below
  // take the pages that PAPPL renders.
  data->printfile_cb = printRawFile;
  data->rstartjob_cb = rasterStartJob;
  data->rstartpage_cb = rasterStartPage;
  data->rwriteline_cb = rasterWriteLine;
  data->rendpage_cb = rasterEndPage;
  data->rendjob_cb = rasterEndJob;
  return true;
}

void kr730dnPrinterCreated(pappl_printer_t* printer, void* data) {
  (void)data;
  // The printer does not tell its toner level; the toner is there until it
  // reports it low or empty (toner-low, toner-empty).
  pappl_supply_t toner{};
  toner.color = PAPPL_SUPPLY_COLOR_BLACK;
  copyText(toner.description, sizeof toner.description, "Black Toner");
  toner.is_consumed = true;
  toner.level = -1;
  toner.type = PAPPL_SUPPLY_TYPE_TONER;
  papplPrinterSetSupplies(printer, 1, &toner);
}

bool deviceIdMatches(const char* deviceId) {
  if (deviceId == nullptr || deviceId[0] == '\0') return false;
  cups_option_t* pairs = nullptr;
  const int count = papplDeviceParseID(deviceId, &pairs);
  const char* make = cupsGetOption("MFG", count, pairs);
  // The long key is tried only when the short one is absent; an MFG with another maker's name is
  // not overruled by MANUFACTURER.
  if (make == nullptr) make = cupsGetOption("MANUFACTURER", count, pairs);
  const char* model = cupsGetOption("MDL", count, pairs);
  if (model == nullptr) model = cupsGetOption("MODEL", count, pairs);
  // Must be worked out before the pairs are freed, because make and model point into them.
  // "MFG:VORN;MDL:kr730dn;" matches; an id without a model does not.
  const bool matches = sameText(make, "Vorn") && sameText(model, "KR730DN");
  cupsFreeOptions(count, pairs);
  return matches;
}

const char* kr730dnAutoAdd(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data) {
  (void)deviceInfo;
  (void)deviceUri;
  (void)data;
  // For PAPPL, nullptr means that this device is not to be added.
  return deviceIdMatches(deviceId) ? kDriverName : nullptr;
}
