# Run by `cmake --install`: lays out the driver's writable files under
# VORN_TREE (the install directory, with final slash) and, when run as root,
# gives them to VORN_FILTER_USER, the user CUPS runs filters as.
#
#   <tree>                      0755 root
#   <tree>tmp/                  0755 root
#   <tree>tmp/printfiles/       0700 filter user   (job workspace)
#   <tree>PrinterState_ravlen   0644 filter user   (created empty when missing)
#   <tree>duplexFlagInfo_ravlen 0644 filter user
#   <tree>ravlen_print_log      0644 filter user

set(level_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(state_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(MAKE_DIRECTORY "${VORN_TREE}tmp/printfiles")
file(CHMOD "${VORN_TREE}" "${VORN_TREE}tmp" PERMISSIONS ${level_mode})
file(CHMOD "${VORN_TREE}tmp/printfiles" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
message(STATUS "Workspace: ${VORN_TREE}tmp/printfiles/")

set(owned "${VORN_TREE}tmp/printfiles")
foreach(name PrinterState_ravlen duplexFlagInfo_ravlen ravlen_print_log)
  set(path "${VORN_TREE}${name}")
  if(NOT EXISTS "${path}")
    file(TOUCH "${path}")
    message(STATUS "Created: ${path}")
  endif()
  file(CHMOD "${path}" PERMISSIONS ${state_mode})
  list(APPEND owned "${path}")
endforeach()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  execute_process(COMMAND chown "${VORN_FILTER_USER}" ${owned} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(WARNING "Could not give ${owned} to ${VORN_FILTER_USER}")
  endif()
else()
  message(WARNING "Not run as root: the workspace and the state files stay owned by you; "
                  "CUPS filters (user ${VORN_FILTER_USER}) cannot print until they belong to it.")
endif()
