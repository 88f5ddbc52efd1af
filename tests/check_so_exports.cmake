# The shared object defines exactly the two Filter routines for others to see.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${MODULE}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${symbols}")
list(TRANSFORM names STRIP)
list(SORT names)
if(NOT names STREQUAL "FilterGetTitle;FilterProc")
  message(FATAL_ERROR "${MODULE} exports [${names}], not just FilterGetTitle and FilterProc")
endif()
