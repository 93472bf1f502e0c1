# Runs the archiver on an MRI script: one archive made of several (AR and SCRIPT given with -D).
execute_process(COMMAND "${AR}" -M INPUT_FILE "${SCRIPT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${AR} -M failed on ${SCRIPT}: ${result}")
endif()
