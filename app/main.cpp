// vornlaser-app: the VORN KR730DN as a driverless IPP Everywhere printer.
// PAPPL runs the server, the web interface, DNS-SD and the devices; the
// driver's own stages print every job.
#include <pappl/pappl.h>

#include "app_system.h"
#include "kr730dn_driver.h"

#ifndef VORN_APP_VERSION
#define VORN_APP_VERSION "0.1"
#endif

int main(int argc, char* argv[]) {
  return papplMainloop(argc, argv, VORN_APP_VERSION, nullptr, kr730dnDriverCount(), kr730dnDrivers(),
                       kr730dnAutoAdd, kr730dnDriverCallback, nullptr, nullptr, createAppSystem, printAppUsage,
                       nullptr);
}
