# What Debian wants in each package's share/doc folder: the licence as a
# machine-readable copyright file, the packaging's changelog and the
# project's own, both compressed as gzip -9n makes them.
set(RQ_SEP_MAINTAINER "RQ_SEP developers <dev@rq-sep.org>")

# The copyright file's licence and holders are LICENSE's, indented as a
# copyright file's paragraphs are, an empty line as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
set(LICENCE_HOLDERS ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*\n\n(Permission)" "\\1" licence_text "${licence}")
string(STRIP "${licence_text}" licence_text)
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text " ${licence_text}")
set(LICENCE_TEXT "${licence_text}")
configure_file(debian/copyright.in debian/copyright @ONLY)

set(package_docs ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright)
macro(add_gzipped from name)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/debian/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${from} ${copy}
    COMMAND ${RQ_SEP_GZIP} -9nf ${copy}
    DEPENDS ${from} VERBATIM)
  list(APPEND package_docs ${copy}.gz)
endmacro()
add_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog changelog.Debian)
add_gzipped(${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog)
add_custom_target(rq_sep_package_docs ALL DEPENDS ${package_docs})

# rq_sep_package_docs(COMPONENT PACKAGE): the files above in PACKAGE's
# share/doc folder, installed with COMPONENT, and what lintian is told.
function(rq_sep_package_docs component package)
  install(FILES ${package_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component})
  set(overrides ${CMAKE_CURRENT_BINARY_DIR}/debian/lintian-overrides/${package})
  file(WRITE ${overrides} "\
# The project packages itself: no bug in Debian's tracker asks for it.
${package}: initial-upload-closes-no-bugs
")
  install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    COMPONENT ${component})
endfunction()

# installed with every component, so made whenever the program is
add_dependencies(rq-sep rq_sep_package_docs)
