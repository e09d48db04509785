// The driver tree: the install directory the stages of the app's jobs work
// under (VORNLASER_INSTALL_DIR), inside the app's state directory. It holds
// what the install directory of a CUPS installation holds: the workspace
// "tmp/printfiles/", the printer state files, the print log, and links to the
// cancel program and the watermark images of the installed driver.
#pragma once

#include <string>

// Makes the state directory and the driver tree: missing directories, the
// two printer state files (empty, only when missing) and the two links.
// False, with the reason, when the tree cannot be made.
bool prepareDriverTree(const std::string& stateDir, const std::string& tree, const std::string& driverFilesDir,
                       std::string& why);

// The workspace of the tree.
std::string treeWorkspace(const std::string& tree);
// The print log of the tree.
std::string treePrintLog(const std::string& tree);
