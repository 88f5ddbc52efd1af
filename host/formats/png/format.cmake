# The png format's sources, which the host's format list builds.
set(format_sources
  png_format.cpp png_file_end.cpp png_errors.cpp png_source.cpp png_sink.cpp png_metadata.cpp png_chunk_walk.cpp
  png_chunk_check.cpp png_row_filter.cpp parallel_idat.cpp deflate_piece.cpp zlib_data.cpp
  png_read_feed.cpp idat_inflater.cpp png_unfilter.cpp png_row_kind.cpp fast_png_rows.cpp inflated_strips.cpp
)
