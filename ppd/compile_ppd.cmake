# Compiles DRV with PPDC into the directory OUT and compares the result with
# the PPD file PPD, leaving out the comment lines (`*%`: ppdc names its own
# CUPS version there). With WRITE=ON it writes the compiled PPD to PPD instead.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${PPDC}" -d "${OUT}" "${DRV}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS "${OUT}/vornlaser.ppd")
  message(FATAL_ERROR "ppdc could not compile ${DRV} into vornlaser.ppd: ${err}")
endif()

if(WRITE)
  file(COPY_FILE "${OUT}/vornlaser.ppd" "${PPD}")
  message(STATUS "Wrote ${PPD}")
  return()
endif()

function(ppd_lines path out)
  file(STRINGS "${path}" lines)
  list(FILTER lines EXCLUDE REGEX "^\\*%")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
ppd_lines("${OUT}/vornlaser.ppd" compiled)
ppd_lines("${PPD}" kept)
if(NOT compiled STREQUAL kept)
  message(FATAL_ERROR "${PPD} is not what ${DRV} compiles to (see ${OUT}/vornlaser.ppd); "
                      "run `cmake --build <build> -t ppd` after changing the .drv")
endif()
message(STATUS "${PPD} matches ${DRV}")
