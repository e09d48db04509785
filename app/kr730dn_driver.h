// The one driver of the app: the VORN KR730DN. It fills PAPPL's driver data
// from the tables of kr730dn_tables.h and names the job callbacks.
#pragma once

#include <pappl/pappl.h>

inline constexpr const char* kDriverName = "vorn_kr730dn";
inline constexpr const char* kDeviceId = "MFG:Vorn;MDL:KR730DN;CMD:JBIG;CLS:PRINTER;DES:Vorn KR730DN;";
// The printer's own data, as the PPD's last filter produces it.
inline constexpr const char* kPrinterFormat = "application/vnd.vornlaser-printer";

// The driver list for papplMainloop / papplSystemSetPrinterDrivers.
pappl_pr_driver_t* kr730dnDrivers();
int kr730dnDriverCount();

// PAPPL's driver callback: fills data and the vendor attributes.
bool kr730dnDriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                           const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);

// PAPPL's printer creation callback: the printer's supplies.
void kr730dnPrinterCreated(pappl_printer_t* printer, void* data);

// PAPPL's auto-add callback: the driver for a printer whose IEEE-1284 device
// id names the maker Vorn and the model KR730DN, else nullptr.
const char* kr730dnAutoAdd(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data);

// True when an IEEE-1284 device id names this printer (MFG/MANUFACTURER and
// MDL/MODEL, letter case ignored).
bool deviceIdMatches(const char* deviceId);
