# Debian packages, one a component: the program with its module, the GIMP
# plug-in, the frei0r plug-in, what other hosts build against, and the
# Python package. Each binary is stripped, its debug symbols split into a
# -dbgsym package of its own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rq-sep)
set(CPACK_PACKAGE_VENDOR "RQ_SEP")
set(CPACK_PACKAGE_CONTACT "${RQ_SEP_MAINTAINER}")
# Each package's description starts with its own synopsis; CPack would put
# the project's summary before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# the first packaging of this version: 1.0.0-1, as the packaging's changelog says
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(package_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_COMPONENTS_ALL "")

# rq_sep_package(COMPONENT PACKAGE SYNOPSIS LINE...): the component as the
# package, described by its synopsis and the lines after it, each a line
# of the package's long description.
function(rq_sep_package component package synopsis)
  string(TOUPPER ${component} upper)
  set(description "${synopsis}")
  foreach(line IN LISTS ARGN)
    string(APPEND description "\n${line}")
  endforeach()
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${description}" PARENT_SCOPE)
  set(components ${CPACK_COMPONENTS_ALL})
  list(APPEND components ${component})
  set(CPACK_COMPONENTS_ALL ${components} PARENT_SCOPE)
  rq_sep_package_docs(${component} ${package})
endfunction()

rq_sep_package(program rq-sep "sepia-tone filter for image files"
  "rq-sep tones image files sepia with the RQ_SEP filter plug-in, which it"
  "installs for every host: one file or a batch in parallel, its metadata"
  "kept.")

if(TARGET rq-sep-gimp)
  rq_sep_package(gimp rq-sep-gimp "sepia-tone filter for GIMP 2.10"
    "Filters > Artistic > the RQ_SEP filter, run by the module that rq-sep"
    "installs.")
  set(CPACK_DEBIAN_GIMP_PACKAGE_DEPENDS "rq-sep (= ${package_version}), gimp (>= 2.10)")
endif()

if(TARGET rq_sep_frei0r)
  rq_sep_package(frei0r rq-sep-frei0r
    "sepia-tone filter for ffmpeg, GStreamer, MLT, Kdenlive and Shotcut"
    "The frei0r plug-in rq_sep tones each frame of a video sepia, at a strength"
    "from 0 to 1, in any frei0r host: ffmpeg's frei0r filter, GStreamer's"
    "frei0r elements and MLT. It runs the module that rq-sep installs.")
  set(CPACK_DEBIAN_FREI0R_PACKAGE_DEPENDS "rq-sep (= ${package_version})")
endif()

rq_sep_package(dev librq-sep-dev "sepia-tone filter plug-in: files for hosts to build against"
  "The RQ_SEP module's interface, and where it is installed: its header,"
  "pkg-config and CMake files, for programs that load the module.")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "rq-sep (= ${package_version})")

if(TARGET _rq_sep)
  rq_sep_package(python python3-rq-sep "sepia-tone filter for numpy images, image files and Dask"
    "The rq_sep Python package: the RQ_SEP filter over numpy arrays and over"
    "image files as rq-sep tones them, and rq-sep-dask, rq-sep's batch spread"
    "over a Dask cluster.")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "rq-sep (= ${package_version}), ${RQ_SEP_PYTHON_DEPENDS}, python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS python3-distributed)
endif()

set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/finish_packages.cmake)

include(CPack)
