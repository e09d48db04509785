# Removes the installed driver: every file named in MANIFEST (the
# install_manifest.txt of the last `cmake --install`), the state files and the
# workspace under VORN_TREE, and the directories left empty. The print log
# stays for the administrator.

if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "No ${MANIFEST}: nothing was installed from this build directory.")
endif()
file(STRINGS "${MANIFEST}" files)
list(APPEND files "${VORN_TREE}PrinterState_ravlen" "${VORN_TREE}duplexFlagInfo_ravlen")

set(dirs "${VORN_TREE}tmp/printfiles" "${VORN_TREE}tmp" "${VORN_TREE}WaterMark"
         "${VORN_PPD_DIR}" "${VORN_TREE}")
foreach(file IN LISTS files)
  set(path "$ENV{DESTDIR}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
endforeach()

# Only directories that are empty now go; rmdir refuses the others.
foreach(dir IN LISTS dirs)
  set(path "$ENV{DESTDIR}${dir}")
  if(IS_DIRECTORY "${path}")
    execute_process(COMMAND rmdir "${path}" RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(STATUS "Kept ${path} (not empty)")
    endif()
  endif()
endforeach()
