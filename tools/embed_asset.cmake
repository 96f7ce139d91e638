# Writes the bytes of INPUT as a C++ source OUTPUT that defines
# `std::string_view sorv::<NAME>()`, so the tool serves the file without
# reading it at run time. Run as: cmake -DINPUT=.. -DOUTPUT=.. -DNAME=.. -P embed_asset.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp "// Made from ${INPUT} by embed_asset.cmake; do not edit.
#include <string_view>

namespace sorv {
namespace {
const char kBytes[] = {
${bytes}0};
}  // namespace

std::string_view ${NAME}() { return std::string_view(kBytes, ${size}); }

}  // namespace sorv
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
