# Runs Doxygen for the docs target: cmake -DDOXYGEN=<path or empty> -DDOXYFILE=<file> -DOUT=<dir>
# -P doxygen.cmake. Doxygen is looked for again here, at build time, so that installing it
# (tools/ensure-deps --docs) is enough: no reconfigure is needed.
if(NOT DOXYGEN OR NOT EXISTS "${DOXYGEN}")
  find_program(DOXYGEN doxygen)
endif()
if(NOT DOXYGEN)
  message(FATAL_ERROR "zuvovev docs: doxygen not found; install it with tools/ensure-deps --docs")
endif()
file(REMOVE_RECURSE ${OUT}/html)
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zuvovev docs: doxygen failed (a warning fails the reference)")
endif()
