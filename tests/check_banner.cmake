# Runs dazaveri2 with arguments and checks that it prints exactly the banner and exits 0.
execute_process(COMMAND ${EXE} some arguments --and flags RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dazaveri2 exited with ${rc}")
endif()
if(NOT out STREQUAL "DAZAVERI2: Cuda Library Tests.\n")
  message(FATAL_ERROR "dazaveri2 printed [${out}]")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "dazaveri2 wrote to standard error: [${err}]")
endif()
