# The tiff format's sources, which the host's format list builds.
set(format_sources
  tiff_format.cpp tiff_source.cpp tiff_sink.cpp tiff_exif.cpp tiff_file.cpp tiff_strip.cpp tiff_samples.cpp
)
