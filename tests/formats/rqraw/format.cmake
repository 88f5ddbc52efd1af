# The tests' uncompressed format, which proves that a format is its own
# folder and one entry of the host's format list.
set(format_sources rqraw_format.cpp)
