# The jpeg format's sources, which the host's format list builds.
set(format_sources
  jpeg_format.cpp jpeg_file_end.cpp jpeg_source.cpp jpeg_sink.cpp jpeg_metadata.cpp jpeg_errors.cpp jpeg_bytes.cpp
  jpeg_scan_walk.cpp jpeg_coding.cpp jpeg_kept_markers.cpp
)
