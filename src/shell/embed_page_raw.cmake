# Writes a .cpp whose landing_page_html() returns the file INPUT byte for
# byte: the landing page of builds that have no Brotli (cross builds).
# Run with cmake -P.
file(READ "${INPUT}" _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
string(LENGTH "${_hex}" _hex_length)
math(EXPR _length "${_hex_length} / 2")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from dist/index.html by src/shell/embed_page_raw.cmake.\n"
  "#include \"shell/embedded_content.h\"\n\n"
  "namespace korvane::shell {\nnamespace {\n"
  "const char kLandingPageBytes[${_length}] = {${_bytes}};\n"
  "}  // namespace\n\n"
  "std::string landing_page_html() { return std::string(kLandingPageBytes, sizeof kLandingPageBytes); }\n\n"
  "}  // namespace korvane::shell\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
