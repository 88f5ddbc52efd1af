# Run by CPack once the packages are made, to mend what CPack 3.25 gets
# wrong for Debian:
# - a -dbgsym package's md5sums name its files by the staging folder's
#   absolute path, so that no file of the installed package matches; and
#   it has no share/doc, where debhelper's link to the package's own;
# - a package with a shared object anywhere under /usr/lib gets a postinst
#   and postrm that run ldconfig, though a plug-in in a folder of its own
#   (/usr/lib/frei0r-1) is no library ld.so looks for.
find_program(DPKG_DEB dpkg-deb REQUIRED)

function(unpacked deb folder)
  file(REMOVE_RECURSE ${folder})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${deb} ${folder} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(packed folder deb)
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build ${folder} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${folder})
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(folder ${deb}.unpacked)
  if(deb MATCHES "\\.ddeb$")
    unpacked(${deb} ${folder})
    file(STRINGS ${folder}/DEBIAN/md5sums sums)
    list(TRANSFORM sums REPLACE "^([0-9a-f]+)  .*/(usr/lib/debug/)" "\\1  \\2")
    list(JOIN sums "\n" sums)
    file(WRITE ${folder}/DEBIAN/md5sums "${sums}\n")
    file(STRINGS ${folder}/DEBIAN/control package REGEX "^Package: ")
    string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" package "${package}")
    file(MAKE_DIRECTORY ${folder}/usr/share/doc)
    file(CREATE_LINK ${package} ${folder}/usr/share/doc/${package}-dbgsym SYMBOLIC)
    packed(${folder} ${deb})
    continue()
  endif()
  execute_process(COMMAND ${DPKG_DEB} --contents ${deb} OUTPUT_VARIABLE contents
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${DPKG_DEB} --info ${deb} OUTPUT_VARIABLE info
    COMMAND_ERROR_IS_FATAL ANY)
  # a shared object only where ld.so looks: the system's library folders
  string(REGEX MATCH "\\./usr/lib/([^/ ]+/)?lib[^/ ]+\\.so[.0-9]*\n" library "${contents}")
  if(info MATCHES "postinst" AND NOT library)
    unpacked(${deb} ${folder})
    foreach(script postinst postrm)
      file(READ ${folder}/DEBIAN/${script} text)
      string(REGEX REPLACE "\n*if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n"
        "" kept "${text}")
      string(REGEX REPLACE "^#!/bin/sh\n+set -e\n*$" "" kept "${kept}")
      if(NOT kept STREQUAL "")
        message(FATAL_ERROR "${deb}: ${script} does more than run ldconfig:\n${text}")
      endif()
      file(REMOVE ${folder}/DEBIAN/${script})
    endforeach()
    packed(${folder} ${deb})
  endif()
endforeach()
