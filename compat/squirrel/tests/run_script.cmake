# Runs one corpus script through sq and compares its standard output with the .out file.
# A script may expect a failure: the first line of its .out file is then "#exit N".
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
execute_process(COMMAND ${SQ} ${SCRIPT}
  WORKING_DIRECTORY ${dir}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${dir}/${name}.out expected)
set(want_rc 0)
if(expected MATCHES "^#exit ([0-9]+)\n")
  set(want_rc ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^#exit [0-9]+\n" "" expected "${expected}")
endif()
if(NOT rc STREQUAL want_rc)
  message(FATAL_ERROR "exit status ${rc}, expected ${want_rc}\nstderr:\n${err}")
endif()
if(NOT out STREQUAL expected)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual "${out}")
  message(FATAL_ERROR "output differs from ${name}.out\n--- got:\n${out}\n--- stderr:\n${err}")
endif()
