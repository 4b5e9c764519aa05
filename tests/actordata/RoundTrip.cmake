# Builds an archive from a JSON description with kestav-actor, dumps it back and requires the
# dump to equal the description (the descriptions are written in the dump's own layout).
execute_process(COMMAND ${TOOL} build ${DESCRIPTION} -o ${OUT} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "kestav-actor build ${DESCRIPTION} failed")
endif()
execute_process(COMMAND ${TOOL} dump ${OUT} OUTPUT_FILE ${OUT}.json RESULT_VARIABLE dumped)
if(NOT dumped EQUAL 0)
  message(FATAL_ERROR "kestav-actor dump ${OUT} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DESCRIPTION} ${OUT}.json RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "the dump of ${OUT} differs from ${DESCRIPTION}")
endif()
