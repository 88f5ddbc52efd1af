# Debian packages, one a component: the program with its module, the GIMP
# plug-in, and what other hosts build against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rq-sep)
set(CPACK_PACKAGE_VENDOR "RQ_SEP")
set(CPACK_PACKAGE_CONTACT "RQ_SEP developers <rq-sep@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENTS_ALL program dev)
if(TARGET rq-sep-gimp)
  list(APPEND CPACK_COMPONENTS_ALL gimp)
endif()
if(TARGET rq_sep_frei0r)
  list(APPEND CPACK_COMPONENTS_ALL frei0r)
endif()

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME rq-sep)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
  "Sepia-tone filter for image files\n"
  "rq-sep tones images sepia with the RQ_SEP filter plug-in, which it installs.")

set(CPACK_DEBIAN_GIMP_PACKAGE_NAME rq-sep-gimp)
set(CPACK_DEBIAN_GIMP_PACKAGE_DEPENDS "rq-sep (= ${PROJECT_VERSION}), gimp (>= 2.10)")
set(CPACK_COMPONENT_GIMP_DESCRIPTION
  "Sepia-tone filter for GIMP 2.10\n"
  "Filters > Artistic > the RQ_SEP filter, run by the module rq-sep installs.")

set(CPACK_DEBIAN_FREI0R_PACKAGE_NAME rq-sep-frei0r)
set(CPACK_DEBIAN_FREI0R_PACKAGE_DEPENDS "rq-sep (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_FREI0R_DESCRIPTION
  "Sepia-tone filter for ffmpeg, GStreamer, MLT, Kdenlive and Shotcut\n"
  "The frei0r plug-in rq_sep, run by the module that rq-sep installs.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME librq-sep-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "rq-sep (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Sepia-tone filter plug-in: header, pkg-config and CMake files for hosts\n"
  "For programs that load the RQ_SEP module: its interface, and where it is installed.")

include(CPack)
