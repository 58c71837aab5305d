// The checks every command makes before it reads or writes anything.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace quorvia {

struct ServiceInputOptions;

// The regular file an input reads: the file at `path`, or for "-" the one standard input
// reads. False when there is none (a pipe, a terminal, a device, a missing file).
bool InputFile(const std::string &path, struct stat &info);

// True when writing the file `output` (not "-") would replace the regular file that the
// input `input` ("-": standard input) reads, through any link or name.
bool OutputIsInput(const std::string &input, const std::string &output);

// Refuses an output that is the input, before anything is read or written: says
// "COMMAND: the output 'OUTPUT' is the input" on `err` and returns false.
bool CheckOutputIsNotInput(std::string_view command, const std::string &input, const std::string &output,
                           std::ostream &err);

// The file or driver path that a reading command's options name as its input.
const std::string &InputPath(const ServiceInputOptions &input);

// True when standard input is a terminal, from which no recording can be read.
bool StandardInputIsTerminal();

} // namespace quorvia
