/*
 * Paths are joined as plain text onto installDir(), which reads the environment anew at every
 * call.
 */
#include "install_paths.h"

#include <cstdlib>

#ifndef VORN_INSTALL_DIR
#define VORN_INSTALL_DIR "/opt/apps/vorn-vornlaser/bin/"
#endif

std::string installDir() {
  const char* over = std::getenv("VORNLASER_INSTALL_DIR");
  std::string dir = (over != nullptr && over[0] != '\0') ? over : VORN_INSTALL_DIR;
  // Names are appended directly, so "/a" must become "/a/".
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string workspaceDir() { return installDir() + "tmp/printfiles/"; }

std::string installPath(const std::string& name) { return installDir() + name; }
