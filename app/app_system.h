// The system object of the app: PAPPL's server with the KR730DN driver, the
// document filters of the stages, the state file and the driver tree.
#pragma once

#include <pappl/pappl.h>

// papplMainloop's system callback. The server's "-o" options, besides the
// app's own (app_settings.h): log-file, log-level, server-port,
// listen-hostname, server-hostname, system-name, auth-service,
// private-server and server-options (none, no-tls, no-web-interface, web-log).
pappl_system_t* createAppSystem(int numOptions, cups_option_t* options, void* data);

// The usage text of the program (papplMainloop's usage callback).
void printAppUsage(void* data);
