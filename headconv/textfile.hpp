// A text file given where a binary array file belongs: what kind of MODFLOW input it looks
// like, so that the message can say which file the user took for the head file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "headfile.hpp"

namespace headconv {

// When the file is text (no byte of a binary file among its first 64 KiB): the message that
// says so, naming the kind of input it looks like (a MODFLOW 6 input file of BEGIN blocks, a
// name file, a DIS file, a basic-package file) where it looks like one. Empty for a binary
// file. The file's position is left as it was.
std::optional<std::string> text_file_description(InFile& in);

// The same for the bytes of a file's beginning.
std::optional<std::string> text_description(std::string_view head);

}  // namespace headconv
