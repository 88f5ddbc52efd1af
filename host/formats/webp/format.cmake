# The webp format's sources, which the host's format list builds.
set(format_sources
  webp_format.cpp webp_source.cpp webp_sink.cpp
)
