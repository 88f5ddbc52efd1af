# WebAssembly through emscripten: emscripten's own toolchain file, found
# through em-config wherever emscripten is installed (Debian's is in
# /usr/share/emscripten). Debian's system libraries come prebuilt in a
# read-only cache, which emscripten uses as it is: no EM_CACHE is set.
find_program(RQ_SEP_EM_CONFIG NAMES em-config REQUIRED)
execute_process(COMMAND ${RQ_SEP_EM_CONFIG} EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE rq_sep_emscripten_root OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE rq_sep_em_config_failed)
if(rq_sep_em_config_failed OR NOT EXISTS "${rq_sep_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "em-config names no emscripten with a CMake toolchain: '${rq_sep_emscripten_root}'")
endif()
include(${rq_sep_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)

# emscripten's JavaScript optimiser needs acorn, which Debian installs for
# its own Node (node-acorn, in /usr/share/nodejs). A Node from elsewhere
# does not look there, so the link is told where to.
find_program(RQ_SEP_NODE NAMES node nodejs)
if(RQ_SEP_NODE)
  execute_process(COMMAND ${RQ_SEP_NODE} -e "require('acorn')" RESULT_VARIABLE rq_sep_no_acorn
    OUTPUT_QUIET ERROR_QUIET)
  if(rq_sep_no_acorn AND EXISTS /usr/share/nodejs/acorn)
    set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  endif()
endif()
