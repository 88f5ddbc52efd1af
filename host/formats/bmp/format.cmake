# The bmp format's sources, which the host's format list builds.
set(format_sources
  bmp_format.cpp bmp_file_end.cpp bmp_source.cpp bmp_sink.cpp bmp_profile.cpp
)
