# The DLL exports exactly FilterGetTitle at ordinal 1 and FilterProc at
# ordinal 2, undecorated, and imports nothing but KERNEL32's global-memory
# routines: no C runtime, no libgcc.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump could not read ${MODULE}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${dump}")
if(NOT dlls STREQUAL "DLL Name: KERNEL32.dll")
  message(FATAL_ERROR "imports from [${dlls}], not only KERNEL32.dll")
endif()

string(REGEX MATCH "DLL Name: KERNEL32.dll\n[^\n]*\n(([^\n]+\n)+)" kernel32 "${dump}")
string(REGEX MATCHALL "[0-9a-f]+\t +[0-9]+  ([A-Za-z]+)" entries "${CMAKE_MATCH_1}")
set(imports)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".* ([A-Za-z]+)$" "\\1" name "${entry}")
  list(APPEND imports ${name})
endforeach()
list(SORT imports)
if(NOT imports STREQUAL "GlobalAlloc;GlobalFree;GlobalHandle;GlobalLock;GlobalUnlock")
  message(FATAL_ERROR "imports [${imports}] from KERNEL32.dll")
endif()

if(NOT dump MATCHES "Ordinal Base[ \t]+1\n")
  message(FATAL_ERROR "the ordinals do not start at 1")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([^\n]+\n)+)" table "${dump}")
string(REGEX REPLACE "[ \t]+" " " table "${CMAKE_MATCH_1}")
if(NOT table STREQUAL " [ 0] FilterGetTitle\n [ 1] FilterProc\n")
  message(FATAL_ERROR "exports, by ordinal - base:\n${table}")
endif()

# Nothing in the module unwinds, so it carries no unwind tables.
execute_process(COMMAND ${OBJDUMP} -h ${MODULE} OUTPUT_VARIABLE sections)
if(sections MATCHES "\\.eh_frame")
  message(FATAL_ERROR "${MODULE} has an .eh_frame section")
endif()
